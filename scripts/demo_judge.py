# Judges the demo's result with GDAL and numpy, independently of Quorvane:
# the terrain-corrected, geocoded amplitude GeoTIFF must lie in the DEM's
# UTM zone on the requested 30 m grid, inside the DEM, with data over most
# of it; and the local incidence angles that the radiometric correction
# wrote must agree with the ones numpy derives from the DEM itself (warped
# onto the result's grid by gdalwarp), which holds only when the terrain
# correction and the geocoding put every pixel where it belongs.
#
# usage: demo_judge.py OUT_DIR
import json
import subprocess
import sys
import tempfile

import numpy as np
from osgeo import gdal

out = sys.argv[1]
result = out + "/result/scene_rtc_AMP.tif"
dem_tif = out + "/input/dem.tif"
side = out + "/result/scene_rtc_terrcorr_side_products_%s.tif"


def info(path):
    return json.loads(subprocess.run(["gdalinfo", "-json", path], capture_output=True,
                                     check=True).stdout)


def epsg(d):
    wkt = d["coordinateSystem"]["wkt"]
    return wkt[wkt.rfind('ID["EPSG",'):].split(",")[1].rstrip("]")


failures = []


def check(ok, what):
    print("  %-62s %s" % (what, "ok" if ok else "FAILED"))
    if not ok:
        failures.append(what)


r, d = info(result), info(dem_tif)
gt, dgt = r["geoTransform"], d["geoTransform"]
w, h = r["size"]
print("gdalinfo: %s, size %s, origin (%.3f, %.3f), pixel %.1f m, %s" %
      ("EPSG:" + epsg(r), r["size"], gt[0], gt[3], gt[1], r["bands"][0]["type"]))
check(epsg(r) == epsg(d) and epsg(r).startswith("326"), "UTM zone of the DEM (EPSG %s)" % epsg(d))
check(len(r["bands"]) == 1 and r["bands"][0]["type"] == "Float32", "one Float32 band")
check(gt[1] == 30.0 and gt[5] == -30.0 and gt[2] == 0 and gt[4] == 0, "30 m pixels, north up")
# The footprint of the scene as this demo's generator writes it (2000
# lines one pulse apart: about 8 km along the track; across it, the slant
# range of the image's first and last samples at the heights of the DEM),
# where its metadata put it: the scene is simulated from the DEM's pixel
# centres, so the matching finds no offset to apply. (The imported image's
# first line is the mean of the scene's first 5 and lies at the middle of
# them, 2 lines, 8 m, south of the scene's first line.)
check(abs(w - 686) <= 1 and abs(h - 272) <= 1, "size about 686 x 272")
check(abs(gt[0] - 313300.89) < 5 and abs(gt[3] - 5015088.99) < 5, "origin about (313301, 5015089)")
amp = gdal.Open(result).ReadAsArray().astype(float)
valid = amp > 0
check(valid.mean() > 0.8, "data over %.0f%% of the grid" % (100 * valid.mean()))
# Pixel centres of the data in the DEM's pixels.
rows, cols = np.nonzero(valid)
dc = (gt[0] + (cols + 0.5) * gt[1] - dgt[0]) / dgt[1]
dr = (gt[3] + (rows + 0.5) * gt[5] - dgt[3]) / dgt[5]
inside = (dc >= 0) & (dc < d["size"][0]) & (dr >= 0) & (dr < d["size"][1])
check(inside.mean() > 0.999, "data inside the DEM (%.3f%%)" % (100 * inside.mean()))

# The DEM on the result's grid, and the local incidence angle it implies
# for a look direction along the gradient of the ellipsoid incidence angle
# (which grows away from the ground track).
with tempfile.TemporaryDirectory() as tmp:
    warped = tmp + "/dem.tif"
    subprocess.run(["gdalwarp", "-q", "-r", "cubic", "-te", str(gt[0]), str(gt[3] + h * gt[5]),
                    str(gt[0] + w * gt[1]), str(gt[3]), "-ts", str(w), str(h), dem_tif, warped],
                   check=True)
    z = gdal.Open(warped).ReadAsArray().astype(float)
theta = gdal.Open(side % "INCIDENCE_ANGLE_ELLIPSOID").ReadAsArray().astype(float)
local = gdal.Open(side % "INCIDENCE_ANGLE_LOCAL").ReadAsArray().astype(float)
ok = (theta > 1) & (local > 0)
ok[:8, :] = ok[-8:, :] = ok[:, :8] = ok[:, -8:] = False
ty, tx = np.gradient(np.where(theta > 1, theta, np.nan), -30.0, 30.0)
north, east = np.nanmedian(ty[ok]), np.nanmedian(tx[ok])
ux, uy = east / np.hypot(east, north), north / np.hypot(east, north)
zy, zx = np.gradient(z, -30.0, 30.0)
n = np.stack([-zx, -zy, np.ones_like(z)]) / np.sqrt(zx**2 + zy**2 + 1)
t = np.radians(theta)
to_sat = np.stack([-np.sin(t) * ux, -np.sin(t) * uy, np.cos(t)])
want = np.degrees(np.arccos(np.clip((n * to_sat).sum(0), -1, 1)))
corr = np.corrcoef(local[ok], want[ok])[0, 1]
diff = np.median(np.abs(local[ok] - want[ok]))
print("local incidence: Quorvane's vs numpy's from the DEM: correlation %.3f, median |diff| "
      "%.2f deg (look azimuth %.0f deg)" % (corr, diff, np.degrees(np.arctan2(ux, uy)) % 360))
check(corr > 0.9 and diff < 2.0, "local incidence angles as the DEM implies")
check(15 < np.median(theta[ok]) < 30, "ellipsoid incidence about %.1f deg" % np.median(theta[ok]))
factor = gdal.Open(side % "RADIOMETRIC_CORRECTION").ReadAsArray().astype(float)
check(abs(np.median(factor[ok]) - 1) < 0.1 and factor[ok].std() > 0.1,
      "radiometric correction factors around 1, varying with the slopes")

print("gdalinfo and numpy: %s" % ("as expected" if not failures else
                                  "NOT as expected: " + "; ".join(failures)))
sys.exit(0 if not failures else 1)
