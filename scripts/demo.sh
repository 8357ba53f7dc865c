#!/usr/bin/env bash
# Installs what is missing, builds Quorvane (release) and runs the main job:
# the workflow driver qor_quorvane imports a small UTM GeoTIFF shipped in the
# repository, geocodes it to latitude/longitude and exports a GeoTIFF. GDAL
# then judges the result; the script fails unless the size and the
# georeferencing are the expected ones.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh

BUILD=${QOR_DEMO_BUILD_DIR:-build-release}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "${QOR_DEMO_JOBS:-$(nproc)}" --target qor_quorvane

OUT=${QOR_DEMO_OUT:-out/demo}
rm -rf "$OUT"
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
SAMPLE="$ROOT/tests/data/workflow/utm_small.tif"

cat >"$OUT/demo.cfg" <<CFG
qor_quorvane configuration file

[General]
input file = $SAMPLE
output file = $OUT/scene_latlon
import = 1
geocoding = 1
export = 1
status file = $OUT/demo.status

[Import]
format = GEOTIFF

[Geocoding]
projection = latlon
resampling = BILINEAR
datum = WGS84

[Export]
format = GEOTIFF
byte conversion = NONE
CFG

echo
echo "== Quorvane demo: UTM zone 33N GeoTIFF -> latitude/longitude GeoTIFF"
echo "Input: $SAMPLE"
gdalinfo "$SAMPLE" | grep -E "^(Size is|Origin|Pixel Size)"
echo
QOR_SHARE_DIR="$ROOT/share" "$BUILD/qor_quorvane" -log "$OUT/demo.log" "$OUT/demo.cfg"

RESULT="$OUT/scene_latlon.tif"
echo "== Result: $RESULT (status: $(cat "$OUT/demo.status"))"
gdalinfo "$RESULT" 2>/dev/null | grep -E "^(Size is|Origin|Pixel Size)|Type="
gdalsrsinfo -o epsg "$RESULT" 2>/dev/null | grep -E "EPSG"

# The source covers 1200 m x 900 m west of and at 45 N on the central
# meridian of zone 33: one arc-second pixels, 54 x 29 of them, from the
# image's upper-left corner at 15.000127 E, 45.009358 N.
/usr/bin/python3 - "$RESULT" <<'PY'
import json, subprocess, sys
d = json.loads(subprocess.run(["gdalinfo", "-json", sys.argv[1]], capture_output=True,
                              check=True).stdout)
want_size = [54, 29]
want_gt = [15.000127, 1 / 3600, 0.0, 45.009358, 0.0, -1 / 3600]
ok = d["size"] == want_size and all(abs(a - b) < 1e-6 for a, b in zip(d["geoTransform"], want_gt))
ok = ok and d["bands"][0]["type"] == "Float32"
print("gdalinfo: size %s, geotransform %s: %s" % (d["size"], d["geoTransform"],
                                                  "as expected" if ok else "NOT as expected"))
sys.exit(0 if ok else 1)
PY
grep -q "Successful completion!" "$OUT/demo.log"
echo "Demo passed."
