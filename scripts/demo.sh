#!/usr/bin/env bash
# Installs what is missing, builds Quorvane (release) and runs the main job
# (scripts/demo_chain.sh): a small ERS-2 single-look complex product in CEOS
# level-1 form and a UTM DEM, both written by the project's make_demo_scene,
# are imported by the workflow driver qor_quorvane, terrain corrected with
# the radiometric correction, geocoded to UTM and exported as a GeoTIFF.
# GDAL and numpy then judge the result; the script fails unless it is the
# expected one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=${QOR_DEMO_BUILD_DIR:-build-release}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "${QOR_DEMO_JOBS:-$(nproc)}" --target qor_quorvane make_demo_scene

OUT=${QOR_DEMO_OUT:-out/demo}
bash scripts/demo_chain.sh "$BUILD" "$OUT"
