#!/usr/bin/env bash
# cmake --install puts the package where the interpreter finds it under the prefix, with the
# library beside the module, and trace from the installed package loads that library.
#   install_test.sh BUILD_DIR PYTHON PACKAGE_DIR_UNDER_PREFIX
set -euo pipefail
build=$1 python=$2 under=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --component python >/dev/null
cd "$prefix"
PYTHONPATH="$prefix/$under" "$python" - "$prefix/$under" <<'PY'
import os, sys
import tabscatter
package = os.path.join(sys.argv[1], "tabscatter")
assert os.path.dirname(tabscatter.__file__) == package, tabscatter.__file__
assert tabscatter.default_library() == os.path.join(package, "libtabscatter.so")
tabscatter.model_tables("lobe").write("set")
traced = tabscatter.trace("set", 5.0, 30.0, rays=1000)
assert traced["library"] == tabscatter.default_library() and (traced["results"] == 0).all()
print("installed package in", package, "traces through", traced["library"])
PY
