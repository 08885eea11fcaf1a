#!/usr/bin/env bash
# Fails unless the shared library exports exactly UserParamNames and UserScatterDefinition.
set -euo pipefail
exports=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
expected="UserParamNames UserScatterDefinition "
if [ "$exports" != "$expected" ]; then
  echo "exported symbols: $exports"
  echo "expected:         $expected"
  exit 1
fi
echo "exports: $exports"
