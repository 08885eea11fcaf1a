"""The Python package against the tool, in one run: the same work timed both ways.

  trace  10^6 rays at theta 12, phi 200 through the library, into numpy arrays (no Python per
         ray), against `tabscatter trace` of the same rays (goal: within 1.2 times the tool's);
  build  examples/roller-shade.xml read, fitted and written as a set, against `tabscatter build`
         of the same file (goal: within 5%).

Each side is timed whole, as a user meets it: the tool's process from start to exit (reading the
set, loading the library, tracing, its summary), the Python call from call to return (writing a
private copy of the library and loading it, tracing, the arrays). The best of several runs is
kept, so that another job on the machine costs neither side. Run from the checkout's root:

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python_bench.py [build/default/tools/tabscatter]
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import time

import tabscatter

RUNS = 7
RAYS = 1_000_000
SHADE = "examples/roller-shade.xml"



def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main(tool):
    with tempfile.TemporaryDirectory(prefix="tabscatter-bench-") as directory:
        base = pathlib.Path(directory)
        tables = base / "shade"
        tabscatter.build(tabscatter.read(SHADE)).write(tables)

        def tool_trace():
            return timed(lambda: subprocess.run(
                [tool, "trace", "--tables", tables, "--theta", "12", "--phi", "200", "--rays",
                 str(RAYS)], check=True, stdout=subprocess.DEVNULL))

        def python_trace():
            return timed(lambda: tabscatter.trace(tables, 12.0, 200.0, rays=RAYS))

        def tool_build():
            return timed(lambda: subprocess.run(
                [tool, "build", "--from", SHADE, "--out", base / "tool-set", "--force"],
                check=True, stdout=subprocess.DEVNULL))

        def python_build():
            return timed(lambda: tabscatter.build(tabscatter.read(SHADE)).write(
                base / "python-set", force=True))

        # Interleaved, so that a slower stretch of the machine falls on both.
        trace_tool = trace_python = build_tool = build_python = float("inf")
        for _ in range(RUNS):
            trace_tool = min(trace_tool, tool_trace())
            trace_python = min(trace_python, python_trace())
            build_tool = min(build_tool, tool_build())
            build_python = min(build_python, python_build())

    cores = os.cpu_count()
    print(f"python_bench: best of {RUNS}, {cores} cores, tabscatter {tabscatter.__version__}")
    print(f"  trace {RAYS} rays   tool {trace_tool * 1e3:8.1f} ms   python "
          f"{trace_python * 1e3:8.1f} ms   python / tool {trace_python / trace_tool:.2f} "
          f"(goal <= 1.2)")
    print(f"  build {SHADE}   tool {build_tool * 1e3:8.1f} ms   python "
          f"{build_python * 1e3:8.1f} ms   python / tool {build_python / build_tool:.2f} "
          f"(goal <= 1.05)")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/default/tools/tabscatter")
