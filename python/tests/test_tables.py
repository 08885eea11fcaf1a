"""Table sets: the report, the arrays, reading back, writing safely, densities."""

import json
import os
import pathlib

import numpy as np
import pytest

import tabscatter
from conftest import SHADE, run_tool, table_bytes


def test_report_is_the_tools_build_report(shade_set, tool_report):
    report, tool_set = tool_report
    assert shade_set.report == report
    assert shade_set.report["scatter"] == "transmission"
    # The text build prints, between its progress lines and "built 35 tables".
    printed = run_tool("build", "--from", SHADE, "--out", tool_set.parent / "again").stdout
    assert shade_set.report_text in printed


def test_written_set_is_byte_for_byte_the_tools(shade_dir, tool_report):
    assert table_bytes(shade_dir) == table_bytes(tool_report[1])


def test_arrays_are_the_table_files_values(shade_set, shade_dir):
    assert shade_set.grid_indices.tolist() == [100 * t + p for t in range(1, 6)
                                               for p in range(1, 8)]
    for slot, g in enumerate(shade_set.grid_indices):
        values = np.fromfile(pathlib.Path(shade_dir) / "QLM" / f"HOV4417WT{g}.bin", "<f8")
        assert values.size == 13030
        np.testing.assert_array_equal(shade_set.row_quantiles[slot], values[:101])
        assert shade_set.table_scalars[slot] == values[101]
        np.testing.assert_array_equal(shade_set.column_quantiles[slot],
                                      values[102:].reshape(128, 101))


def test_read_gives_the_arrays_back_exactly(shade_set, shade_dir):
    read = tabscatter.TableSet.read(shade_dir)
    np.testing.assert_array_equal(read.row_quantiles, shade_set.row_quantiles)
    np.testing.assert_array_equal(read.column_quantiles, shade_set.column_quantiles)
    np.testing.assert_array_equal(read.table_scalars, shade_set.table_scalars)
    assert read.report is None
    assert read.record == shade_set.record
    assert read.record["made_by"] == f"tabscatter {tabscatter.__version__} (Python)"
    assert read.record["transmission"] == shade_set.report["transmission"]


def test_write_replaces_a_set_only_with_force_and_never_a_users_file(shade_set, tmp_path):
    target = tmp_path / "set"
    shade_set.write(target)
    before = table_bytes(target)
    with pytest.raises(tabscatter.ToolError, match="a table set is there already"):
        shade_set.write(target)
    shade_set.write(target, force=True)
    assert table_bytes(target) == before

    mine = tmp_path / "mine"
    mine.mkdir()
    (mine / "notes.txt").write_text("my notes")
    for force in (False, True):
        with pytest.raises(tabscatter.ToolError, match="notes.txt"):
            shade_set.write(mine, force=force)
    assert sorted(os.listdir(mine)) == ["notes.txt"]
    assert (mine / "notes.txt").read_text() == "my notes"
    # No staging directory is left beside or inside either.
    assert sorted(os.listdir(tmp_path)) == ["mine", "set"]
    assert sorted(os.listdir(target)) == ["QLM"]


def test_write_never_replaces_a_qlm_holding_the_users_file(tmp_path):
    # The data file itself inside the QLM that force would replace: refused, the file kept.
    qlm = tmp_path / "set" / "QLM"
    qlm.mkdir(parents=True)
    data = qlm / "shade.xml"
    data.write_bytes(SHADE.read_bytes())
    tables = tabscatter.build(tabscatter.read(data))
    with pytest.raises(tabscatter.ToolError):
        tables.write(tmp_path / "set", force=True)
    assert data.read_bytes() == SHADE.read_bytes()


def test_read_of_a_set_the_library_refuses_names_the_file(shade_dir, tmp_path):
    broken = tmp_path / "broken"
    (broken / "QLM").mkdir(parents=True)
    for name, data in table_bytes(shade_dir).items():
        (broken / "QLM" / name).write_bytes(data)
    (broken / "QLM" / "HOV4417WT304.bin").write_bytes(b"\0" * 100)
    with pytest.raises(tabscatter.TableSetError, match=r"HOV4417WT304\.bin: .*will not load"):
        tabscatter.TableSet.read(broken)
    (broken / "QLM" / "HOV4417WT304.bin").unlink()
    with pytest.raises(OSError, match=r"HOV4417WT304\.bin"):
        tabscatter.TableSet.read(broken)


def density_grid():
    """Every node's density a small blob off the centre: row 100 (a > 0), column 20 (b > 0)."""
    rows, cols = np.mgrid[0:128, 0:128]
    blob = np.exp(-((rows - 100) ** 2 + (cols - 20) ** 2) / 18.0)
    return np.repeat(blob[None], 35, axis=0) * np.linspace(1.0, 2.0, 35)[:, None, None]


def test_density_grid_and_models_build_as_the_tool_builds(tmp_path):
    density = density_grid()
    np.save(tmp_path / "density.npy", density)
    run_tool("build", "--from", tmp_path / "density.npy", "--out", tmp_path / "tool-grid")
    tabscatter.from_density(density).write(tmp_path / "grid")
    tabscatter.from_density(density.reshape(5, 7, 128, 128)).write(tmp_path / "grid-57")
    tabscatter.read_density(tmp_path / "density.npy").write(tmp_path / "grid-file")
    expected = table_bytes(tmp_path / "tool-grid")
    for name in ("grid", "grid-57", "grid-file"):
        assert table_bytes(tmp_path / name) == expected, name

    run_tool("build", "--model", "lobe", "--sigma-a", "0.05", "--out", tmp_path / "tool-lobe")
    tabscatter.model_tables("lobe", sigma_a=0.05).write(tmp_path / "lobe")
    assert table_bytes(tmp_path / "lobe") == table_bytes(tmp_path / "tool-lobe")


def test_density_is_drawn_with_offset_a_up_and_b_to_the_right():
    tables = tabscatter.from_density(density_grid())
    cells = tables.density(101)
    assert cells.shape == (128, 128)
    assert cells.sum() == pytest.approx(1.0, abs=1e-3)
    # The blob at row 100 (a = 100/127 - 0.5 > 0) and column 20 (b = 0.5 - 20/127 > 0):
    # i from a = -0.5 up, j from b = -0.5 to the right.
    i, j = np.unravel_index(np.argmax(cells), cells.shape)
    assert abs(i - 100) <= 1 and abs(j - (127 - 20)) <= 1


@pytest.mark.parametrize("density, message", [
    (np.zeros((35, 128, 128)), "node 101: density is zero everywhere"),
    (np.full((35, 128, 128), -1.0), "node 101 row 0 col 0: density -1 is negative"),
    (np.ones((35, 128, 127)), r"shape \(35, 128, 128\) or \(5, 7, 128, 128\)"),
])
def test_bad_densities_are_refused_by_node(density, message):
    with pytest.raises((tabscatter.ToolError, ValueError), match=message):
        tabscatter.from_density(density)


def test_the_sets_record_is_what_check_shows(shade_dir):
    record = json.loads((pathlib.Path(shade_dir) / "QLM" / "tabscatter-set.json").read_text())
    assert record["source"] == str(SHADE)
    assert f"made from {SHADE}" in run_tool("check", shade_dir).stdout
