#!/usr/bin/env bash
# Fails unless the shared library exports exactly UserParamNames and UserScatterDefinition, and
# uses no thread-local storage: no TLS segment for the loader to set aside in every thread, no
# symbol of type TLS, no call to __tls_get_addr or to an emulated-TLS runtime.
set -euo pipefail
library=$1
faults=()

exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
expected="UserParamNames UserScatterDefinition "
echo "exports: $exports"
[ "$exports" = "$expected" ] || faults+=("exported symbols: $exports(expected: $expected)")

if readelf -lW "$library" | grep -qw TLS; then
  faults+=("has a thread-local storage segment")
fi
tls_symbols=$(readelf -sW "$library" | awk '$4 == "TLS" {print $8}' | sort -u | tr '\n' ' ')
[ -z "$tls_symbols" ] || faults+=("has thread-local symbols: $tls_symbols")
tls_calls=$(nm -D --undefined-only "$library" | awk '{print $2}' | grep -E '^(__tls_get_addr|__emutls)' |
            tr '\n' ' ' || true)
[ -z "$tls_calls" ] || faults+=("calls the thread-local storage runtime: $tls_calls")

if [ ${#faults[@]} -gt 0 ]; then
  printf '%s\n' "${faults[@]}"
  exit 1
fi
