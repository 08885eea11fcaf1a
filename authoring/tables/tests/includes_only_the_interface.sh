#!/usr/bin/env bash
# The table fitting sees scatter data only through the ScatterSource interface: no file in tables/
# includes a reader, a model or anything else of sources/ but the interface and its error type.
# Prints the includes that break the rule and fails; prints nothing and passes otherwise.
set -euo pipefail
tables=$1
allowed='authoring/sources/(scatter_source|source_error)\.h'
found=$(grep -HnE '#include "authoring/sources/' "$tables"/*.h "$tables"/*.cpp | grep -vE "\"$allowed\"" || true)
also=$(grep -HnE '#include "authoring/(reports|fits)/' "$tables"/*.h "$tables"/*.cpp || true)
if [ -n "$found$also" ]; then
  echo "tables/ must see scatter data through authoring/sources/scatter_source.h alone:"
  printf "%s\n" "$found" "$also" | grep -v "^$"
  exit 1
fi
