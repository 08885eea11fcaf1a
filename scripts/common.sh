# Shared set-up for the scripts: install missing Debian packages, build a preset.
# Sourced, not run.

# Installs the named Debian packages that are not installed yet.
need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if [ -z "${TABSCATTER_APT_UPDATED:-}" ]; then
    $sudo apt-get update -q >/dev/null
    export TABSCATTER_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# Configures and builds one preset (binary dir build/<preset>).
build_preset() {
  local preset=$1
  echo "== configure + build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}

base_packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libfmt-dev libstb-dev
  libpugixml-dev libnanoflann-dev libeigen3-dev)
