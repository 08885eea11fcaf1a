"""Every fault a Python exception with the tool's one line, never a crash."""

import os

import numpy as np
import pytest

import tabscatter
from conftest import SHADE, abg_scan, lobe_angle_table


def angles(**changes):
    columns = dict(zip(["theta_i", "phi_i", "theta_s", "phi_s", "bsdf"], lobe_angle_table()))
    columns.update(changes)
    return columns


def one_line(error):
    text = str(error.value)
    assert "\n" not in text and text
    return text


@pytest.mark.parametrize("contents, exception, message", [
    ("", tabscatter.SourceError, "the file is empty"),
    ("theta_i,theta_s,bsdf\n0,1,x\n", tabscatter.SourceError, r"line 2: bsdf 'x' is not a number"),
    ("theta_i,phi_i,theta_s,phi_s,bsdf\n0,0,95,0,1\n", tabscatter.SourceError,
     r"line 2: theta_s 95 lies outside 0..90 degrees"),
    ("<WindowElement><Optical>", tabscatter.SourceError, ""),
    ("hello\n", tabscatter.SourceError, "accepted|header"),
])
def test_bad_files_raise_source_error_naming_file_and_line(contents, exception, message,
                                                           tmp_path):
    path = tmp_path / "data.csv"
    path.write_text(contents)
    with pytest.raises(exception, match=message) as error:
        tabscatter.read(path)
    assert one_line(error).startswith(str(path))
    assert isinstance(error.value, ValueError)
    assert error.value.source == str(path)


def test_files_that_cannot_be_read_raise_oserror(tmp_path):
    with pytest.raises(FileNotFoundError, match="no such file"):
        tabscatter.read(tmp_path / "missing.csv")
    with pytest.raises(IsADirectoryError, match="is a directory; only a regular file is read"):
        tabscatter.read(tmp_path)
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with pytest.raises(OSError, match="is a FIFO"):  # refused, never opened and waited on
        tabscatter.read(fifo)


@pytest.mark.parametrize("changes, message", [
    (dict(theta_s=np.r_[np.nan, lobe_angle_table()[2][1:]]),
     r"arrays: point 0: theta_s nan is not a finite number"),
    (dict(bsdf=np.r_[lobe_angle_table()[4][:-1], np.inf]), r"point \d+: bsdf inf is not a finite"),
    (dict(theta_i=np.r_[lobe_angle_table()[0][:-1], 91.0]),
     r"point \d+: theta_i 91 lies outside 0..90 degrees"),
    (dict(bsdf=-lobe_angle_table()[4]), r"point 0: bsdf -3\.02 is negative"),
    (dict(phi_s=lobe_angle_table()[3][:-1]), r"theta_i holds \d+ values and phi_s \d+"),
    (dict(theta_i=[], phi_i=[], theta_s=[], phi_s=[], bsdf=[]), "the arrays hold no point"),
])
def test_bad_arrays_raise_source_error_naming_the_point(changes, message):
    with pytest.raises(tabscatter.SourceError, match=message) as error:
        tabscatter.from_angles(**angles(**changes))
    one_line(error)


def test_a_point_given_twice_is_named_by_both_indexes():
    theta_i, theta_s, bsdf = abg_scan()
    with pytest.raises(tabscatter.SourceError,
                       match=r"point 1: theta_s=-85 is given twice for theta_i=0 \(also point 0\)"):
        tabscatter.from_scan(np.r_[0.0, theta_i], np.r_[-85.0, theta_s], np.r_[1.0, bsdf])
    with pytest.raises(tabscatter.SourceError, match=r"points 0\.\.\d+: the scan of theta_i=0"):
        tabscatter.from_scan([0.0, 0.0, 0.0], [-5.0, -3.0, -1.0], [1.0, 1.0, 1.0])


@pytest.mark.parametrize("call, exception, message", [
    (lambda: tabscatter.from_angles([[0.0]], [0.0], [0.0], [0.0], [1.0]), ValueError,
     "theta_i must be a one-dimensional array"),
    (lambda: tabscatter.from_scan(["a"], [0.0], [1.0]), ValueError, "theta_i must be an array"),
    (lambda: tabscatter.model("abg", A=0.0), tabscatter.ToolError, "--A 0 must be above 0"),
    (lambda: tabscatter.model("abg", C=1.0), ValueError, "takes no parameter C .it takes A, B, g"),
    (lambda: tabscatter.model("lobe"), ValueError, "model_tables"),
    (lambda: tabscatter.model("phong"), ValueError, "unknown model 'phong'"),
    (lambda: tabscatter.model_tables("cone", radius=-1.0), tabscatter.ToolError,
     "--radius must be above 0"),
    (lambda: tabscatter.model("abg").bsdf(0.0, 0.0, 95.0, 0.0), ValueError,
     "theta_s 95 lies outside 0..90"),
    (lambda: tabscatter.model("abg").bsdf(np.nan, 0.0, 5.0, 0.0), ValueError,
     "theta_i nan lies outside"),
    (lambda: tabscatter.model("abg").bsdf("a", 0.0, 5.0, 0.0), ValueError,
     "the angles must be numbers"),
    (lambda: tabscatter.model("abg").bsdf([0.0, 1.0], 0.0, [5.0, 6.0, 7.0], 0.0), ValueError,
     "broadcast"),
    (lambda: tabscatter.model("abg", A="x"), (TypeError, RuntimeError), "."),
    (lambda: tabscatter.build("examples/roller-shade.xml"), TypeError, "build takes a Source"),
    (lambda: tabscatter.build(tabscatter.model("abg"), threads=0), ValueError,
     "threads must lie within"),
    (lambda: tabscatter.build(tabscatter.model("abg"), progress=3), TypeError, "callable"),
    (lambda: tabscatter.read(SHADE, format="png"), tabscatter.SourceError,
     "unknown source format 'png'"),
    (lambda: tabscatter.fit("abg", tabscatter.model("abg")), ValueError, "is a model"),
    (lambda: tabscatter.fit("abg", ([0.0, 0.0], [1.0, 2.0], [1.0, 1.0])), tabscatter.SourceError,
     "never reaches the straight-through ray"),
    (lambda: tabscatter.fit("phong", abg_scan()), tabscatter.ToolError, "unknown model 'phong'"),
    (lambda: tabscatter.fit("abg", 42), TypeError, "expected a Source"),
])
def test_bad_arguments_raise_python_exceptions(call, exception, message):
    with pytest.raises(exception, match=message) as error:
        call()
    one_line(error)


@pytest.mark.parametrize("kwargs, exception, message", [
    (dict(rays=0), ValueError, "rays must be at least 1"),
    (dict(seeds="other"), ValueError, "seeds must be 'random', 'sequential' or an array"),
    (dict(seeds=np.zeros(3)), ValueError, "seeds holds 3 values for 10 rays"),
    (dict(normal=(0.0, 0.0)), ValueError, "normal must hold three numbers"),
    (dict(normal=(0.0, 0.0, 0.0)), tabscatter.ToolError, "is not a direction"),
    (dict(normal=(1.0, 0.0, 0.0)), tabscatter.ToolError, "is not along z"),
    (dict(threads=2000), ValueError, "threads must lie within 1..1024"),
    (dict(library="/nonexistent/libtabscatter.so"), OSError, "libtabscatter.so: cannot"),
])
def test_bad_trace_arguments(shade_dir, kwargs, exception, message):
    with pytest.raises(exception, match=message) as error:
        tabscatter.trace(shade_dir, 5.0, 0.0, **{"rays": 10, **kwargs})
    one_line(error)


def test_bad_tables_for_trace_and_verify(tmp_path, shade_dir):
    with pytest.raises(OSError, match="cannot be opened"):
        tabscatter.trace(tmp_path, 5.0, 0.0, rays=10)
    with pytest.raises(tabscatter.ToolError, match="--rays must be at least 100"):
        tabscatter.verify(shade_dir, rays=10)
    with pytest.raises(ValueError, match="no grid index"):
        tabscatter.TableSet.read(shade_dir).density(108)


@pytest.mark.parametrize("values", [
    [1e308, 1e308, 1e308, 1e308],
    [5e-324, 0.0, 5e-324, 0.0],
    [0.0, 0.0, 0.0, 0.0],
])
def test_hostile_values_fail_as_python_errors_or_build(values):
    # Values at the ends of the doubles' range: a table or a SourceError, never a crash.
    theta_i, phi_i = [0.0] * 4, [0.0] * 4
    try:
        source = tabscatter.from_angles(theta_i, phi_i, [0.0, 10.0, 20.0, 30.0],
                                        [0.0, 0.0, 90.0, 180.0], values, isotropic=True,
                                        dsf=True)
        tabscatter.build(source)
    except (ValueError, tabscatter.ToolError) as error:
        assert "\n" not in str(error)
