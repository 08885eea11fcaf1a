"""trace through the real library: the tool's rays, bit for bit."""

import csv

import numpy as np
import pytest

import tabscatter
from conftest import run_tool


def tool_rays(tables, theta, phi, rays, seeds, tmp_path):
    out = tmp_path / f"rays-{seeds}.csv"
    run_tool("trace", "--tables", tables, "--theta", theta, "--phi", phi, "--rays", rays,
             "--seeds", seeds, "--csv", out)
    with open(out) as f:
        rows = list(csv.DictReader(f))
    directions = np.array([[float(r["l"]), float(r["m"]), float(r["n"])] for r in rows])
    return directions, np.array([int(r["result"]) for r in rows])


@pytest.mark.parametrize("theta, phi, seeds", [(12.0, 200.0, "random"), (0.0, 0.0, "sequential"),
                                               (24.5, 95.0, "random")])
def test_trace_gives_the_tools_rays(shade_dir, theta, phi, seeds, tmp_path):
    directions, results = tool_rays(shade_dir, theta, phi, 3000, seeds, tmp_path)
    traced = tabscatter.trace(shade_dir, theta, phi, rays=3000, seeds=seeds)
    assert traced["directions"].dtype == np.float64 and traced["results"].dtype == np.int32
    np.testing.assert_array_equal(traced["directions"], directions)
    np.testing.assert_array_equal(traced["results"], results)
    assert traced["transmission"] == 1.0


def test_seeds_given_as_an_array_are_the_seeds_of_the_rays(shade_dir):
    sequential = tabscatter.trace(shade_dir, 7.0, 30.0, rays=500, seeds="sequential", threads=3)
    given = tabscatter.trace(shade_dir, 7.0, 30.0, rays=500, seeds=np.arange(500.0))
    np.testing.assert_array_equal(given["directions"], sequential["directions"])
    shuffled = np.random.default_rng(5).permutation(500)
    again = tabscatter.trace(shade_dir, 7.0, 30.0, rays=500, seeds=shuffled.astype(float))
    np.testing.assert_array_equal(again["directions"], sequential["directions"][shuffled])


def test_each_call_traces_the_set_it_names(shade_dir, tmp_path):
    lobe = tmp_path / "lobe"
    tabscatter.model_tables("lobe").write(lobe)
    for tables in (shade_dir, lobe, shade_dir):
        directions, _ = tool_rays(tables, 5.0, 10.0, 200, "random", tmp_path)
        np.testing.assert_array_equal(
            tabscatter.trace(tables, 5.0, 10.0, rays=200)["directions"], directions)


def test_a_table_set_object_is_traced_as_its_directory(shade_set, shade_dir):
    a = tabscatter.trace(shade_set, 3.0, 45.0, rays=300)
    b = tabscatter.trace(shade_dir, 3.0, 45.0, rays=300)
    np.testing.assert_array_equal(a["directions"], b["directions"])


def test_refused_rays_and_the_transmission_slot(shade_dir):
    traced = tabscatter.trace(shade_dir, 30.0, 0.0, rays=10, allow_refusal=True,
                              transmission=0.4)
    assert traced["results"].tolist() == [-1] * 10 and traced["refused"] == 10
    assert traced["transmission"] == 0.4
    with pytest.raises(tabscatter.ToolError, match="the library would refuse every ray"):
        tabscatter.trace(shade_dir, 30.0, 0.0, rays=10)
