"""Sources from files and from arrays: the same readers, the same numbers, the same tables."""

import numpy as np
import pytest

import tabscatter
from conftest import (EXAMPLES, SHADE, abg_scan, lobe_angle_table, run_tool, table_bytes,
                      write_csv)

ANGLE_HEADER = ["theta_i", "phi_i", "theta_s", "phi_s"]


@pytest.mark.parametrize("kind, dsf", [("angles", False), ("angles", True), ("inplane", False)])
def test_arrays_build_the_tables_the_tool_builds_from_their_csv(kind, dsf, tmp_path):
    if kind == "angles":
        columns = lobe_angle_table(dsf)
        from_arrays = tabscatter.from_angles(*columns, isotropic=True, dsf=dsf)
        csv = write_csv(tmp_path / "data.csv", ANGLE_HEADER + ["dsf" if dsf else "bsdf"],
                        columns)
        options = ["--isotropic"]
        from_file = tabscatter.read(csv, isotropic=True)
    else:
        columns = abg_scan()
        from_arrays = tabscatter.from_scan(*columns)
        csv = write_csv(tmp_path / "data.csv", ["theta_i", "theta_s", "bsdf"], columns)
        options = []
        from_file = tabscatter.read(csv)
    assert from_file.format == from_arrays.format == kind
    np.testing.assert_array_equal(from_arrays.incidences, from_file.incidences)

    tabscatter.build(from_arrays).write(tmp_path / "arrays")
    tabscatter.build(from_file).write(tmp_path / "file")
    run_tool("build", "--from", csv, *options, "--out", tmp_path / "tool")
    tool = table_bytes(tmp_path / "tool")
    assert len(tool) == 35
    assert table_bytes(tmp_path / "arrays") == tool
    assert table_bytes(tmp_path / "file") == tool


def test_a_file_reads_as_the_tool_reads_it(shade):
    assert shade.name == str(SHADE)
    assert shade.format == "klems"
    assert shade.read_as == "BSDF XML data (Klems matrix, Transmission Front, band 'Visible')"
    assert not shade.reflection
    assert shade.incidences.shape == (145, 2)
    assert shade.incidences[0].tolist() == [0.0, 0.0]
    assert shade.warnings == []


def test_bsdf_of_measured_data_is_its_value_at_a_measured_point():
    theta_i, phi_i, theta_s, phi_s, bsdf = lobe_angle_table()
    source = tabscatter.from_angles(theta_i, phi_i, theta_s, phi_s, bsdf, isotropic=True)
    # Points on the regular grid off the normal: the bilinear interpolation passes through them.
    off = theta_s > 0
    np.testing.assert_allclose(
        source.bsdf(theta_i[off], phi_i[off], theta_s[off], phi_s[off]), bsdf[off], rtol=1e-12)
    # Broadcast: one incidence against a grid of directions.
    grid = source.bsdf(10.0, 0.0, np.array([[5.0], [7.5]]), np.array([0.0, 15.0, 30.0]))
    assert grid.shape == (2, 3)
    with pytest.raises(ValueError, match=r"\(5, 0\) is no measured incidence.*\(0, 0\), "
                                         r"\(10, 0\), \(20, 0\)"):
        source.bsdf(5.0, 0.0, 10.0, 0.0)


def test_a_scan_is_its_values_in_the_plane_of_incidence():
    theta_i, theta_s, bsdf = abg_scan()
    source = tabscatter.from_scan(theta_i, theta_s, bsdf)
    # theta_s < 0 lies at phi_s 180 in the library's frame.
    pick = slice(None, None, 37)
    values = source.bsdf(theta_i[pick], 0.0, np.abs(theta_s[pick]),
                         np.where(theta_s[pick] < 0, 180.0, 0.0))
    np.testing.assert_allclose(values, bsdf[pick], rtol=1e-9)


@pytest.mark.parametrize("theta_i, phi_i", [(0.0, 0.0), (15.0, 40.0), (20.0, 250.0)])
def test_abg_model_is_a_over_b_plus_rho_to_the_g_in_direction_cosines(theta_i, phi_i):
    a, b, g = 0.02, 0.003, 1.7
    source = tabscatter.model("abg", A=a, B=b, g=g)
    theta_s = np.linspace(0.0, 80.0, 9)[:, None]
    phi_s = np.linspace(0.0, 345.0, 24)[None, :]
    t, p = np.radians(theta_s), np.radians(phi_s)
    ti, pi = np.radians(theta_i), np.radians(phi_i)
    rho = np.hypot(np.sin(t) * np.cos(p) - np.sin(ti) * np.cos(pi),
                   np.sin(t) * np.sin(p) - np.sin(ti) * np.sin(pi))
    np.testing.assert_allclose(source.bsdf(theta_i, phi_i, theta_s, phi_s),
                               a / (b + rho ** g), rtol=1e-12)
    assert source.incidences.shape == (0, 2)
    assert source.format is None


def test_transmittance_is_the_reports_hemispherical_at_a_measured_node(shade, shade_set):
    node = shade_set.report["nodes"][0]
    assert node["grid_index"] == 101 and node["source"] == "measured"
    assert shade.transmittance(0.0, 0.0) == pytest.approx(node["hemispherical"], rel=1e-12)
    assert shade.transmittance([0.0, 0.0], [0.0, 90.0]).shape == (2,)


def test_reflection_is_read_and_reported(tmp_path):
    source = tabscatter.read(SHADE, reflection=True)
    assert source.reflection
    assert "Reflection Front" in source.read_as
    tables = tabscatter.build(source)
    assert tables.report["scatter"] == "reflection"
    assert tables.record["scatter"] == "reflection"
    tables.write(tmp_path / "set")
    assert "made from" in run_tool("check", tmp_path / "set").stdout
    assert "reflection" in run_tool("check", tmp_path / "set").stdout


def test_bands_of_a_bsdf_xml_file():
    assert tabscatter.bands(SHADE) == ["Visible"]


def test_reader_warnings_reach_the_source():
    # A scan that peaks at theta_s = -theta_i: the other convention, warned of.
    theta_i, theta_s, bsdf = abg_scan()
    source = tabscatter.from_scan(theta_i, -theta_s, bsdf)
    assert any("theta_s = -theta_i" in w for w in source.warnings)


def test_scan_example_reads_as_the_tool_reads_it():
    source = tabscatter.read(EXAMPLES.parent / "docs" / "examples" / "abg-scan.csv")
    assert source.format == "inplane" and source.isotropic
    assert source.incidences[:, 0].tolist() == [0.0, 10.0, 20.0]
