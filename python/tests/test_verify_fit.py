"""verify and fit: the tool's verdicts and the tool's fits."""

import json
import re

import numpy as np
import pytest

import tabscatter
from conftest import EXAMPLES, SHADE, run_tool

SCAN = EXAMPLES.parent / "docs" / "examples" / "abg-scan.csv"


def test_verify_against_the_data(shade_dir, shade):
    result = tabscatter.verify(shade_dir, against=shade, rays=2000)
    assert result["sampling_ok"] and result["fidelity_ok"]
    nodes = result["nodes"]
    assert [n["grid_index"] for n in nodes] == tabscatter.TableSet.grid_indices.tolist()
    for node in nodes:
        assert node["fidelity"] <= node["best"] + 0.02 and node["fidelity_ok"]
        assert node["rays"] == 2000 and node["refused"] == 0 and node["p"] >= 1e-4
    # A path is read as read() reads it.
    assert tabscatter.verify(shade_dir, against=SHADE, rays=2000)["nodes"] == nodes


def test_verify_alone_gives_the_tools_figures(shade_dir):
    printed = run_tool("verify", shade_dir, "--rays", 1000).stdout
    tool = {int(g): (float(chi2), int(dof), float(p)) for g, chi2, dof, p in re.findall(
        r"node (\d+) .* chi2 +([\d.]+) +dof +(\d+) +p ([\d.]+)", printed)}
    lines = []
    result = tabscatter.verify(shade_dir, rays=1000, progress=lines.append)
    assert result["fidelity_ok"] is None and result["sampling_ok"]
    assert len(tool) == 35 and lines == [l for l in printed.splitlines() if l.startswith("node ")]
    for node in result["nodes"]:
        chi2, dof, p = tool[node["grid_index"]]
        assert (round(node["chi2"], 2), node["dof"], round(node["p"], 4)) == (chi2, dof, p)
        assert node["fidelity"] is None


def test_verify_against_other_data_fails_fidelity(shade_dir):
    result = tabscatter.verify(shade_dir, against=tabscatter.model("abg"), rays=500)
    assert result["sampling_ok"] and result["fidelity_ok"] is False


@pytest.mark.parametrize("kind", ["abg", "abg2", "auto"])
def test_fit_is_the_tools_fit(kind, tmp_path):
    run_tool("fit", kind, SCAN, "--json", tmp_path / "fit.json")
    assert tabscatter.fit(kind, str(SCAN)) == json.loads((tmp_path / "fit.json").read_text())


def test_fit_of_arrays_finds_their_model():
    from conftest import abg_scan
    fitted = tabscatter.fit("abg", abg_scan(a=0.02, b=0.001, g=2.1))
    assert (fitted["A"], fitted["B"], fitted["g"]) == pytest.approx((0.02, 0.001, 2.1), rel=1e-6)
    assert fitted["file"] == "scan" and fitted["format"] == "inplane"
    chosen = tabscatter.fit("auto", abg_scan())
    assert chosen["chosen"] == "abg"


def test_version_is_the_tools():
    assert run_tool("--version").stdout.strip() == f"tabscatter {tabscatter.__version__}"


def test_stubs_name_every_public_name():
    import pathlib
    stubs = (pathlib.Path(tabscatter.__file__).parent / "__init__.pyi").read_text()
    for name in tabscatter.__all__:
        assert re.search(rf"^(def|class) {name}\b|^{name}:", stubs, re.M), name
    assert (pathlib.Path(tabscatter.__file__).parent / "py.typed").exists()


def test_every_public_function_is_documented():
    for name in tabscatter.__all__:
        obj = getattr(tabscatter, name)
        if callable(obj):
            assert obj.__doc__ and len(obj.__doc__) > 40, name
