#!/usr/bin/env bash
# Installs what is missing, builds Quorvane (release) and runs the main job
# on the small sample shipped in samples/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=${QOR_DEMO_BUILD_DIR:-build-release}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"

OUT=${QOR_DEMO_OUT:-out/demo}
mkdir -p "$OUT"

echo
echo "== Quorvane demo"
echo "Built libraries: $(ls "$BUILD"/*.a 2>/dev/null | xargs -n1 basename | tr '\n' ' ')"
echo
echo "Built: the base runtime and the metadata library (record, .meta reader and"
echo "writer, raster lines, foreign metadata translators, geolocation, projections)."
echo
echo "Not built yet: the workflow driver qor_quorvane and the import, terrain"
echo "correction, geocoding and export steps it runs, so there is no conversion"
echo "job to run on a sample product yet."
