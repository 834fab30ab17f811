# Shared by scripts/run and scripts/test: installs what is missing, then configures and builds.
# Sourced, not run.

QUOBRAN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages the build and the tests need; each is installed only when missing.
QUOBRAN_PACKAGES=(
  g++ cmake ninja-build pkg-config
  zlib1g-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  btrfs-progs btrfs-compsize e2fsprogs util-linux coreutils python3
  qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core
  qt6-multimedia-dev xvfb xdotool
  dpkg-dev desktop-file-utils man-db
)
# Only scripts/test needs these: the Windows cross-build and its tests (the mingw-w64 compiler with
# posix threads, zlib built for it, GoogleTest's sources to build for it, and 64-bit Wine: wine
# gives the wine and wineserver commands, wine64 the loader; no 32-bit Wine is needed), and unzip
# and file for the check of the Windows ZIP.
QUOBRAN_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 unzip file
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_missing_packages [PACKAGE...]: those named, else QUOBRAN_PACKAGES.
install_missing_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${QUOBRAN_PACKAGES[@]}")
  local missing=()
  local package
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure DIR [cmake options...]
configure() {
  local dir=$1
  shift
  cmake -S "$QUOBRAN_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
  configure "$@"
  cmake --build "$1" -- -j"$(nproc)"
}
