#!/usr/bin/env bash
# Installs what is missing, then builds Quorvane twice and runs every test
# in each build: under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-test), and as an optimised release build (build-release-test),
# where faults that only optimisation shows come out. The compiler cache
# is used when installed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

JOBS=$(nproc)
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LC_ALL=C.UTF-8

# The real third-party samples beside the tree, or beside the checkout this
# one was cloned from (a fresh clone elsewhere); tests that need one skip
# without them.
if [[ -z ${QOR_REALDATA_DIR:-} ]]; then
  origin=$(git config --get remote.origin.url 2> /dev/null || true)
  for candidate in ../shared/realdata "${origin:-/nonexistent}/../shared/realdata"; do
    if [[ -z ${QOR_REALDATA_DIR:-} && -d $candidate ]]; then
      QOR_REALDATA_DIR=$(cd "$candidate" && pwd)
      export QOR_REALDATA_DIR
    fi
  done
fi

# build_and_test <build dir> <cmake options...>
build_and_test() {
  local build=$1
  shift
  local start=$SECONDS
  cmake -S . -B "$build" "${LAUNCHER[@]}" -DQOR_BUILD_TESTS=ON "$@"
  cmake --build "$build" -j "$JOBS"
  (cd "$build" && ctest --output-on-failure -j "$JOBS" --timeout 900)
  echo "test.sh: $build built and tested in $((SECONDS - start)) s"
}

build_and_test "${QOR_TEST_BUILD_DIR:-build-test}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQOR_SANITIZE=ON
build_and_test "${QOR_RELEASE_TEST_BUILD_DIR:-build-release-test}" -DCMAKE_BUILD_TYPE=Release \
  -DQOR_SANITIZE=OFF
