#!/usr/bin/env bash
# Installs the Debian packages Quorvane needs to build, run and test.
# Idempotent: packages that dpkg already shows installed are skipped, and
# apt-get update only runs when something is missing.
set -euo pipefail

PACKAGES=(
  # tool chain
  build-essential cmake pkg-config flex bison ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the product links
  libtiff-dev libgeotiff-dev libpng-dev libjpeg-dev zlib1g-dev libminizip-dev libxml2-dev
  libgsl-dev libproj-dev proj-data libfftw3-dev libhdf5-dev libnetcdf-dev
  libglib2.0-dev libgtk2.0-dev libglade2-dev libshp-dev
  # tools the tests use to judge outputs (never linked by the product)
  proj-bin gdal-bin netcdf-bin hdf5-tools libtiff-tools libxml2-utils
  xvfb xauth python3 python3-numpy python3-scipy python3-h5py libjpeg-turbo-progs
  python3-fastkml python3-sarsen
  # the workbench's GUI tests: a real window under Xvfb driven through AT-SPI,
  # a stub desktop opener, a screenshot, and the short manual built with groff
  libatk-adaptor libgail-common at-spi2-core python3-pyatspi dbus-daemon
  xdotool x11-apps x11-utils netpbm xdg-utils groff
  # coverage-guided fuzzing of the readers (scripts/fuzz.sh, -DQOR_FUZZ=ON)
  clang libclang-rt-14-dev libfuzzer-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
