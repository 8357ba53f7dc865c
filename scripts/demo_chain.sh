#!/usr/bin/env bash
# The demo's chain, on a built tree: writes a small ERS-2 single-look
# complex product in CEOS level-1 form and a UTM GeoTIFF DEM
# (make_demo_scene), then has the workflow driver qor_quorvane import the
# product, terrain correct it with the radiometric correction, geocode it to
# UTM and export a GeoTIFF, as a configuration file says. GDAL and numpy
# judge the result; the script fails unless it is the expected one.
#
# usage: demo_chain.sh BUILD_DIR [OUT_DIR]
# Without OUT_DIR the run lives in a scratch folder that is removed at the
# end (as the test suite runs it). QOR_DEMO_DRIVER_OPTIONS holds further
# options of the driver (-quiet, -real-quiet); with QOR_DEMO_DRIVER_OUT the
# driver's console output goes to that file.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
if [[ $# -ge 2 ]]; then
  mkdir -p "$2"
  OUT=$(cd "$2" && pwd)
else
  OUT=$(mktemp -d "${TMPDIR:-/tmp}/qor_demo_chain_XXXXXX")
  trap 'rm -rf "$OUT"' EXIT
fi
export LC_ALL=C.UTF-8

rm -rf "$OUT/input" "$OUT/result" "$OUT/demo.cfg" "$OUT/demo.log" "$OUT/demo.status"
mkdir -p "$OUT/input" "$OUT/result"
"$BUILD/demo/make_demo_scene" "$OUT/input"

cat >"$OUT/demo.cfg" <<CFG
qor_quorvane configuration file

[General]
input file = $OUT/input/scene
output file = $OUT/result/scene_rtc
import = 1
terrain correction = 1
geocoding = 1
export = 1
status file = $OUT/demo.status

[Import]
format = CEOS
radiometry = AMPLITUDE_IMAGE
multilook SLC = 1

[Terrain correction]
digital elevation model = $OUT/input/dem.tif
pixel spacing = 30
do radiometric = 1
save incidence angles = 1

[Geocoding]
projection = utm
pixel spacing = 30
resampling = BILINEAR
datum = WGS84

[Export]
format = GEOTIFF
byte conversion = NONE
band = AMP
CFG

echo
echo "== Quorvane demo: ERS-2 CEOS level-1 SLC + UTM DEM -> RTC, UTM GeoTIFF"
echo "Input: $OUT/input/scene.L, scene.D and dem.tif"
gdalinfo "$OUT/input/dem.tif" | grep -E "^(Size is|Origin|Pixel Size)"
echo
read -r -a DRIVER_OPTIONS <<<"${QOR_DEMO_DRIVER_OPTIONS:-}"
DRIVER=(env QOR_SHARE_DIR="$ROOT/share" "$BUILD/qor_quorvane" "${DRIVER_OPTIONS[@]}"
        -log "$OUT/demo.log" "$OUT/demo.cfg")
if [[ -n "${QOR_DEMO_DRIVER_OUT:-}" ]]; then
  "${DRIVER[@]}" >"$QOR_DEMO_DRIVER_OUT" 2>&1
else
  "${DRIVER[@]}"
fi

RESULT="$OUT/result/scene_rtc_AMP.tif"
echo "== Result: $RESULT (status: $(cat "$OUT/demo.status"))"
gdalinfo "$RESULT" 2>/dev/null | grep -E "^(Size is|Origin|Pixel Size)|Type="
gdalsrsinfo -o epsg "$RESULT" 2>/dev/null | grep -E "EPSG"

/usr/bin/python3 "$ROOT/scripts/demo_judge.py" "$OUT"
grep -q "Successful completion!" "$OUT/demo.log"
echo "Demo passed."
