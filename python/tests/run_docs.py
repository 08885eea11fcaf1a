"""Runs the ```python blocks of a documentation page in order, in one namespace, as a user would
paste them into a session at the checkout's root: in a fresh temporary directory that holds the
checkout's examples/ and docs/examples/ (linked), so that nothing is written into the checkout.

    run_docs.py PAGE.md CHECKOUT
"""

import os
import pathlib
import re
import sys
import tempfile


def blocks(page):
    return re.findall(r"^```python\n(.*?)^```", page.read_text(), re.M | re.S)


def main(page, checkout):
    page, checkout = pathlib.Path(page).resolve(), pathlib.Path(checkout).resolve()
    code = blocks(page)
    if not code:
        sys.exit(f"{page}: no python blocks")
    with tempfile.TemporaryDirectory(prefix="tabscatter-docs-") as directory:
        root = pathlib.Path(directory)
        (root / "docs").mkdir()
        os.symlink(checkout / "examples", root / "examples")
        os.symlink(checkout / "docs" / "examples", root / "docs" / "examples")
        os.chdir(root)
        namespace = {"__name__": "__main__"}
        for number, block in enumerate(code, 1):
            print(f"== block {number} of {page.name}", flush=True)
            exec(compile(block, f"{page.name}, python block {number}", "exec"), namespace)
    print(f"{len(code)} blocks of {page.name} ran")


if __name__ == "__main__":
    main(*sys.argv[1:])
