#!/usr/bin/env bash
# The demo's scene (make_demo_scene, 2000 x 400) over two terrains on the
# grid of its own DEM: a cone, 300 m plus max(0, 3000 - r tan 75 deg) (flanks
# of 75 degrees) at the DEM's centre, and the demo's own hills. The workflow
# driver terrain corrects the scene without matching, saves the
# layover/shadow mask and geocodes it to UTM at 30 m; layover_mask_judge.py
# judges the exported mask against the closed form of the geometry along
# every azimuth line (the look vector from the product's state vectors,
# pyproj for the map): on the cone, the flank facing the radar in layover
# with the ground whose slant range it overlaps, the far flank beyond the
# grazing angle and the ground behind it in shadow, the rest normal.
#
# usage: demo_cone_layover.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
ROOT=$(cd "$1" && pwd)
BUILD=$(cd "$2" && pwd)
OUT=$(mktemp -d "${TMPDIR:-/tmp}/qor_demo_cone_XXXXXX")
trap 'rm -rf "$OUT"' EXIT
export LC_ALL=C.UTF-8

"$BUILD/demo/make_demo_scene" "$OUT/input" 2000 400 >/dev/null
centre=$(/usr/bin/python3 - "$OUT/input/dem.tif" "$OUT/input/cone.tif" <<'PY'
import sys
import numpy as np
from osgeo import gdal
src = gdal.Open(sys.argv[1])
gt = src.GetGeoTransform()
x = gt[0] + (np.arange(src.RasterXSize) + 0.5) * gt[1]
y = gt[3] + (np.arange(src.RasterYSize) + 0.5) * gt[5]
cx, cy = x[len(x) // 2], y[len(y) // 2]
r = np.hypot(*np.meshgrid(x - cx, y - cy))
h = 300.0 + np.maximum(0.0, 3000.0 - r * np.tan(np.radians(75.0)))
out = gdal.GetDriverByName("GTiff").CreateCopy(sys.argv[2], src)
out.GetRasterBand(1).WriteArray(h.astype(np.float32))
out = None
print(cx, cy)
PY
)

run() { # NAME DEM
  mkdir -p "$OUT/$1"
  cat >"$OUT/$1.cfg" <<CFG
qor_quorvane configuration file

[General]
input file = $OUT/input/scene
output file = $OUT/$1/scene
import = 1
terrain correction = 1
geocoding = 1
export = 1
status file = $OUT/$1.status

[Import]
format = CEOS
radiometry = AMPLITUDE_IMAGE
multilook SLC = 1

[Terrain correction]
digital elevation model = $2
pixel spacing = 30
no matching = 1
save terrcorr layover mask = 1

[Geocoding]
projection = utm
pixel spacing = 30
resampling = BILINEAR
datum = WGS84

[Export]
format = GEOTIFF
byte conversion = NONE
CFG
  QOR_SHARE_DIR="$ROOT/share" "$BUILD/qor_quorvane" -log "$OUT/$1.log" "$OUT/$1.cfg" \
    >"$OUT/$1.out" 2>&1 || { cat "$OUT/$1.out"; exit 1; }
  grep -q "Successful completion!" "$OUT/$1.log"
}
run cone "$OUT/input/cone.tif" &
cone=$!
run hills "$OUT/input/dem.tif" &
hills=$!
wait $cone
wait $hills

JUDGE=("$ROOT/tests/workflow/layover_mask_judge.py")
LUT="$ROOT/share/look_up_tables/layover_mask.lut"
echo "== cone"
# shellcheck disable=SC2086
/usr/bin/python3 "${JUDGE[@]}" "$OUT/cone/scene_layover_mask.tif" "$OUT/cone/scene.meta" "$LUT" \
  cone $centre
echo "== the demo's hills"
/usr/bin/python3 "${JUDGE[@]}" "$OUT/hills/scene_layover_mask.tif" "$OUT/hills/scene.meta" "$LUT" \
  dem "$OUT/input/dem.tif"
echo "The layover/shadow masks match the closed form."
