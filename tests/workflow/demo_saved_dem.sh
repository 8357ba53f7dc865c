#!/usr/bin/env bash
# The demo's chain run twice, without and with "save terrcorr dem" (and
# once more each with "geoid adjust"): saving the clipped DEM is a side
# product and must not change the terrain-corrected, geocoded product by a
# bit; the saved DEM holds the heights the correction used (the geoid added
# once with "geoid adjust", never by the saving). The demo's log carries at
# most a handful of warnings.
#
# usage: demo_saved_dem.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
ROOT=$(cd "$1" && pwd)
BUILD=$(cd "$2" && pwd)
OUT=$(mktemp -d "${TMPDIR:-/tmp}/qor_demo_saved_dem_XXXXXX")
trap 'rm -rf "$OUT"' EXIT
export LC_ALL=C.UTF-8

bash "$ROOT/scripts/demo_chain.sh" "$BUILD" "$OUT" >"$OUT/chain.out"
warnings=$(grep -c '^\*\* Warning' "$OUT/demo.log" || true)
if [[ $warnings -gt 4 ]]; then
  echo "The demo's log holds $warnings warnings:"
  grep -A1 '^\*\* Warning' "$OUT/demo.log" | sort | uniq -c
  exit 1
fi

run() { # NAME EXTRA_TERRAIN_LINES
  mkdir -p "$OUT/$1"
  sed -e "s#^output file = .*#output file = $OUT/$1/scene_rtc#" \
      -e "s#^status file = .*#status file = $OUT/$1.status#" \
      -e "s#^save incidence angles = 1#save incidence angles = 1\n$2#" \
      "$OUT/demo.cfg" >"$OUT/$1.cfg"
  QOR_SHARE_DIR="$ROOT/share" "$BUILD/qor_quorvane" -log "$OUT/$1.log" "$OUT/$1.cfg" \
    >"$OUT/$1.out" 2>&1 || { cat "$OUT/$1.out"; exit 1; }
}
run saved 'save terrcorr dem = 1' &
run geoid 'geoid adjust = 1' &
run geoid_saved 'geoid adjust = 1\nsave terrcorr dem = 1' &
wait

/usr/bin/python3 - "$OUT" <<'EOF'
import subprocess, sys
import numpy as np
from osgeo import gdal, osr

out = sys.argv[1]

def read(path):
    d = gdal.Open(path)
    return d.ReadAsArray().astype(np.float64), d.GetGeoTransform()

for plain, saved in (("result", "saved"), ("geoid", "geoid_saved")):
    a, ga = read(f"{out}/{plain}/scene_rtc_AMP.tif")
    b, gb = read(f"{out}/{saved}/scene_rtc_AMP.tif")
    assert ga == gb and a.shape == b.shape, (plain, ga, gb, a.shape, b.shape)
    assert np.array_equal(a, b), f"{saved}: {np.count_nonzero(a != b)} pixels differ"

# The saved DEMs, on one grid where they meet: the geoid once between them.
d, gd = read(f"{out}/saved/scene_rtc_dem.tif")
e, ge = read(f"{out}/geoid_saved/scene_rtc_dem.tif")
dx = int(round((ge[0] - gd[0]) / gd[1])); dy = int(round((ge[3] - gd[3]) / gd[5]))
h = min(d.shape[0] - dy, e.shape[0]); w = min(d.shape[1] - dx, e.shape[1])
d = d[dy:dy + h, dx:dx + w]; e = e[:h, :w]
m = (d > 0) & (e != 0)
raised = float(np.median(e[m] - d[m]))
x = gd[0] + gd[1] * (dx + w / 2); y = gd[3] + gd[5] * (dy + h / 2)
s = osr.SpatialReference(wkt=gdal.Open(f"{out}/saved/scene_rtc_dem.tif").GetProjection())
t = osr.SpatialReference(); t.ImportFromEPSG(4326)
t.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
lon, lat, _ = osr.CoordinateTransformation(s, t).TransformPoint(x, y)
cct = subprocess.run(["cct", "-d", "4", "+proj=vgridshift", "+grids=egm96_15.gtx",
                      "+multiplier=1"], input="%.8f %.8f 0 0\n" % (lon, lat),
                     capture_output=True, text=True, check=True)
undulation = float(cct.stdout.split()[2])
assert m.sum() > 1000 and abs(raised - undulation) < 1.0, (m.sum(), raised, undulation)

# Without geoid adjust the saved DEM holds the input DEM's heights.
i, gi = read(f"{out}/input/dem.tif")
cols = np.floor((gd[0] + gd[1] * (np.arange(d.shape[1]) + dx + 0.5) - gi[0]) / gi[1]).astype(int)
rows = np.floor((gd[3] + gd[5] * (np.arange(d.shape[0]) + dy + 0.5) - gi[3]) / gi[5]).astype(int)
ok = (rows[:, None] >= 0) & (rows[:, None] < i.shape[0]) & (cols >= 0) & (cols < i.shape[1])
src = i[np.clip(rows, 0, i.shape[0] - 1)][:, np.clip(cols, 0, i.shape[1] - 1)]
k = ok & (d > 0)
assert abs(float(np.median(d[k] - src[k]))) < 0.5, float(np.median(d[k] - src[k]))
print("saved DEM: product unchanged, geoid %.2f m once (EGM96 %.2f m)" % (raised, undulation))
EOF
echo "Demo with the saved DEM passed."
