"""Fixtures of the Python package's tests: the tool and the examples of this build, small
measurements made here as arrays, and sets built once per session."""

import csv
import json
import os
import pathlib
import subprocess

import numpy as np
import pytest

import tabscatter

TOOL = os.environ.get("TABSCATTER_TOOL", "tabscatter")
EXAMPLES = pathlib.Path(os.environ.get("TABSCATTER_EXAMPLES", "examples"))
SHADE = EXAMPLES / "roller-shade.xml"


def run_tool(*args, check=True):
    """The tool run as a user runs it: its stdout, or its failure's stderr."""
    done = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"tabscatter {' '.join(map(str, args))}: {done.stderr}")
    return done


def lobe_angle_table(dsf=False):
    """A Gaussian lobe about the straight-through ray on a floor, measured on a regular
    (theta_s, phi_s) grid at three polar angles of incidence: the columns of an angle table."""
    rows = []
    for theta_i in (0.0, 10.0, 20.0):
        k = np.array([np.sin(np.radians(theta_i)), 0.0, np.cos(np.radians(theta_i))])
        for theta_s in np.arange(0.0, 62.5, 2.5):
            for phi_s in np.arange(0.0, 360.0, 15.0):
                t, p = np.radians(theta_s), np.radians(phi_s)
                d = np.array([np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)])
                angle = np.degrees(np.arccos(np.clip(d @ k, -1, 1)))
                bsdf = 3.0 * np.exp(-0.5 * (angle / 6.0) ** 2) + 0.02
                rows.append((theta_i, 0.0, theta_s, phi_s, bsdf * np.cos(t) if dsf else bsdf))
    return [np.array(c) for c in zip(*rows)]


def abg_scan(a=0.0125, b=0.0018, g=2.3):
    """An in-plane scan of ABg, exactly, at three polar angles: theta_i, theta_s, bsdf."""
    rows = []
    for theta_i in (0.0, 10.0, 20.0):
        for theta_s in np.arange(-85.0, 85.5, 0.5):
            rho = abs(np.sin(np.radians(theta_s)) - np.sin(np.radians(theta_i)))
            rows.append((theta_i, theta_s, a / (b + rho ** g)))
    return [np.array(c) for c in zip(*rows)]


def write_csv(path, header, columns):
    """The columns as a CSV of the tool's formats, each number as repr gives it (the shortest
    text that reads back as the same double)."""
    with open(path, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(header)
        for row in zip(*columns):
            out.writerow([repr(float(v)) for v in row])
    return path


def table_bytes(directory):
    """The 35 table files of a set, by name."""
    qlm = pathlib.Path(directory) / "QLM"
    return {p.name: p.read_bytes() for p in sorted(qlm.glob("HOV4417WT*.bin"))}


@pytest.fixture(scope="session")
def shade():
    return tabscatter.read(SHADE)


@pytest.fixture(scope="session")
def shade_set(shade):
    return tabscatter.build(shade)


@pytest.fixture(scope="session")
def shade_dir(shade_set, tmp_path_factory):
    directory = tmp_path_factory.mktemp("sets") / "shade"
    shade_set.write(directory)
    return directory


@pytest.fixture(scope="session")
def tool_report(tmp_path_factory):
    """build --report of the example Klems file, by the tool."""
    base = tmp_path_factory.mktemp("tool")
    run_tool("build", "--from", SHADE, "--out", base / "set", "--report", base / "report.json")
    return json.loads((base / "report.json").read_text()), base / "set"
