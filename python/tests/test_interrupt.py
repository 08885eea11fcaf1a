"""Ctrl-C and a progress callback that raises stop the work where it is, nothing written."""

import os
import signal

import pytest

import tabscatter
from conftest import SHADE


def test_build_reports_progress_on_the_calling_thread(shade):
    import threading
    lines, threads = [], set()

    def progress(line):
        lines.append(line)
        threads.add(threading.get_ident())

    tabscatter.build(shade, progress=progress)
    assert lines[0] == f"fitting 35 tables to {SHADE}"
    assert "  28 of 35 tables" in lines
    assert lines[-1] == "integrating the transmittance at each node"
    assert threads == {threading.get_ident()}


@pytest.mark.parametrize("how", ["raise", "signal"])
def test_ctrl_c_stops_a_build(shade, how, tmp_path):
    seen = []

    def progress(line):
        seen.append(line)
        if line == "  7 of 35 tables":
            if how == "raise":
                raise KeyboardInterrupt
            os.kill(os.getpid(), signal.SIGINT)  # as Ctrl-C: the handler runs at the next check

    with pytest.raises(KeyboardInterrupt):
        tabscatter.build(shade, progress=progress).write(tmp_path / "set")
    assert "  28 of 35 tables" not in seen
    assert not (tmp_path / "set").exists()


def test_an_error_in_a_progress_callback_ends_the_build_with_it(shade):
    def progress(line):
        raise ArithmeticError("from the callback")

    with pytest.raises(ArithmeticError, match="from the callback"):
        tabscatter.build(shade, progress=progress)


def test_ctrl_c_stops_a_trace(shade_dir):
    seen = []

    def progress(line):
        seen.append(line)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        # One thread and many rays, so that the first progress call comes long before the end.
        tabscatter.trace(shade_dir, 5.0, 0.0, rays=3_000_000, threads=1, progress=progress)
    assert len(seen) == 1 and seen[0].startswith("tracing: ")


def test_ctrl_c_stops_a_verify(shade_dir):
    seen = []

    def progress(line):
        seen.append(line)
        if len(seen) == 3:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        tabscatter.verify(shade_dir, rays=2000, progress=progress)
    assert len(seen) < 35
