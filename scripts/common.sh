# Shared set-up for the scripts: install missing Debian packages, build a preset.
# Sourced, not run.

# The programs the scripts run need a UTF-8 locale, whatever the caller's: Wine names files and
# writes console text in the Unix locale's character set, and the tests' paths hold umlauts, Greek
# and Chinese letters. An empty environment (a minimal container, no LANG) is the POSIX locale,
# plain ASCII. C.UTF-8 is part of Debian's libc; nothing needs installing.
export LC_ALL=C.UTF-8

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

# pybind11-dev, python3-dev, python3-numpy: the Python package the default preset builds.
base_packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libfmt-dev libstb-dev
  libpugixml-dev libnanoflann-dev libeigen3-dev libboost-math-dev nlohmann-json3-dev nodejs
  pybind11-dev python3-dev python3-numpy)
# npm: the build installs the report page's plotting library with npm ci. Debian's package, unless
# the installed nodejs brings its own (as NodeSource's does, which conflicts with Debian's npm).
command -v npm >/dev/null || base_packages+=(npm)
