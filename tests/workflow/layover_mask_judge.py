# Judges a geocoded layover/shadow mask, as the workflow exports it (the
# codes through the look-up table layover_mask.lut), against the closed form
# of the geometry over a known terrain: a cone (300 m plus
# max(0, 3000 - r tan 75 deg) around cx, cy in the map) or the heights of a
# DEM GeoTIFF. The look vector comes from the product's state vectors (zero
# Doppler: the point of closest approach) and the ellipsoid normal, the map
# directions from pyproj. Along the azimuth line of every map pixel (a line
# across the track on the sphere through the point; 10 km either side on the
# cone, 3 km on a DEM, more than its relief can reach): the pixel is in
# shadow when a nearer point is seen at a larger look angle, else in layover
# when the slant range folds (a nearer point at a larger or equal slant
# range, or a farther one at a smaller or equal one), else normal. The
# pixels whose closed-form code does not change within a pixel must carry
# that code, all but 0.05% on the cone and 0.2% on a DEM (whose heights both
# sides interpolate): the mask's clean-up closes gaps of one or two pixels
# in layover, along ragged edges too. The mask's pixels outside the image's
# coverage (black, as the background) are left out; on the cone, the flank
# facing the radar must be layover throughout and the far flank beyond the
# grazing angle shadow.
#
# usage: layover_mask_judge.py mask.tif product.meta layover_mask.lut cone CX CY
#        layover_mask_judge.py mask.tif product.meta layover_mask.lut dem DEM.tif
import re
import sys

import numpy as np
import pyproj
from osgeo import gdal
from scipy.ndimage import map_coordinates, maximum_filter, minimum_filter

mask_tif, meta_file, lut_file, terrain = sys.argv[1:5]
cone = terrain == "cone"
base, top, slope = 300.0, 3000.0, np.radians(75.0)
foot = top / np.tan(slope)

# the mask codes by their colours in the look-up table
colours = {}
for line in open(lut_file):
    w = line.split("#")[0].split()
    if len(w) == 4 and 1 <= int(w[0]) <= 4:
        colours[int(w[0])] = tuple(map(int, w[1:]))
ds = gdal.Open(mask_tif)
gt = ds.GetGeoTransform()
rgb = np.stack([ds.GetRasterBand(b).ReadAsArray().astype(int) for b in (1, 2, 3)], axis=-1)
code = np.zeros(rgb.shape[:2], int)
for c, col in colours.items():
    code[np.all(rgb == np.array(col), axis=-1)] = c
srs = pyproj.CRS.from_wkt(ds.GetProjection())
X = gt[0] + (np.arange(ds.RasterXSize) + 0.5) * gt[1]
Y = gt[3] + (np.arange(ds.RasterYSize) + 0.5) * gt[5]

if cone:
    cx, cy = float(sys.argv[5]), float(sys.argv[6])

    def height(px, py):
        return base + np.maximum(0.0, top - np.hypot(px - cx, py - cy) * np.tan(slope))
else:
    d = gdal.Open(sys.argv[5])
    dgt, dem = d.GetGeoTransform(), d.ReadAsArray().astype(float)
    cx, cy = X[len(X) // 2], Y[len(Y) // 2]

    def height(px, py):
        return map_coordinates(dem, [(py - dgt[3]) / dgt[5] - 0.5, (px - dgt[0]) / dgt[1] - 0.5],
                               order=1, mode="nearest")

# state vectors of the product (Earth-fixed)
text = open(meta_file).read()
vecs = []
for blk in re.findall(r"vector \{(.*?)\}", text, re.S):
    f = dict(re.findall(r"(\w+): ([-+.\deE]+)", blk))
    vecs.append([float(f[k]) for k in ("time", "x", "y", "z")])
vecs = np.array(vecs)
t, tm = vecs[:, 0], vecs[:, 0].mean()
fit = [np.polyfit(t - tm, vecs[:, 1 + a], min(len(t) - 1, 5)) for a in range(3)]


def sat(tt):
    return np.array([np.polyval(f, tt - tm) for f in fit])


def vel(tt):
    return np.array([np.polyval(np.polyder(f), tt - tm) for f in fit])


# the look vector at (cx, cy) on the ground, at zero Doppler
to_ecef = pyproj.Transformer.from_crs(srs.to_3d(), "EPSG:4978", always_xy=True)
to_ll = pyproj.Transformer.from_crs(srs, "EPSG:4326", always_xy=True)
h0 = float(height(np.array([cx]), np.array([cy]))[0]) if not cone else base
P = np.array(to_ecef.transform(cx, cy, h0))
tt = tm
for _ in range(50):
    tt += np.dot(P - sat(tt), vel(tt)) / np.dot(vel(tt), vel(tt))
u = sat(tt) - P
u /= np.linalg.norm(u)
lon, lat = to_ll.transform(cx, cy)
la, lo = np.radians(lat), np.radians(lon)
up = np.array([np.cos(la) * np.cos(lo), np.cos(la) * np.sin(lo), np.sin(la)])
east = np.array([-np.sin(lo), np.cos(lo), 0.0])
north = np.cross(up, east)
theta = np.arccos(np.dot(u, up))
away = -(np.dot(u, east) * east + np.dot(u, north) * north)
away /= np.linalg.norm(away)
to_map = pyproj.Transformer.from_crs("EPSG:4979", srs.to_3d(), always_xy=True)
x2, y2, _ = to_map.transform(lon + 1e-3 * np.dot(away, east) / np.cos(la),
                             lat + 1e-3 * np.dot(away, north), h0)
r_dir = np.array([x2 - cx, y2 - cy])
r_dir /= np.linalg.norm(r_dir)
a_dir = np.array([-r_dir[1], r_dir[0]])
cot = 1 / np.tan(theta)
# the sphere through the point, centred at the Earth's centre, and the
# sensor's distance from the centre: slant range and look angle of a point
# x metres farther across the track at height h
Re, Hs = np.linalg.norm(P) - h0, np.linalg.norm(sat(tt))
phi0 = np.arccos(np.dot(P, sat(tt)) / (np.linalg.norm(P) * Hs))


def slant_and_look(x, h):
    r1 = Re + h
    rho = np.sqrt(Hs**2 + r1**2 - 2 * Hs * r1 * np.cos(phi0 + x / Re))
    return rho, np.arccos((Hs**2 + rho**2 - r1**2) / (2 * Hs * rho))


print("incidence %.3f deg, away from the radar towards %.2f deg in the map" %
      (np.degrees(theta), np.degrees(np.arctan2(r_dir[0], r_dir[1]))))

# the closed form, row by row of the map
xs = np.arange(-10000.0, 10000.01, 2.0) if cone else np.arange(-3000.0, 3000.01, 5.0)
k0 = len(xs) // 2
expect = np.zeros(code.shape, int)
for r in range(len(Y)):
    px = X[:, None] + xs[None, :] * r_dir[0]
    py = Y[r] + xs[None, :] * r_dir[1] + 0 * px
    h = height(px, py)
    rho, look = slant_and_look(xs[None, :], h)
    hidden = np.max(look[:, :k0], axis=1) > look[:, k0]
    fold = (np.max(rho[:, :k0], axis=1) >= rho[:, k0]) | (np.min(rho[:, k0 + 1:], axis=1) <= rho[:, k0])
    expect[r] = np.where(hidden, 3, np.where(fold, 4, 1))

failed = False
uniform = (minimum_filter(expect, 3) == maximum_filter(expect, 3)) & (code > 0)
agree = least = 0
for c, name in ((1, "normal"), (3, "shadow"), (4, "layover")):
    sel = uniform & (expect == c)
    got = {int(k): int(v) for k, v in zip(*np.unique(code[sel], return_counts=True))}
    print(f"closed form {name}: {int(sel.sum())} pixels, mask codes {got}")
    agree += got.get(c, 0)
share = agree / max(int(uniform.sum()), 1)
print(f"agreement {100 * share:.3f}% of {int(uniform.sum())} pixels")
print("mask:", {name: int((code == c).sum()) for c, name in ((1, "normal"), (3, "shadow"), (4, "layover"))},
      "closed form:", {name: int(((expect == c) & (code > 0)).sum())
                       for c, name in ((1, "normal"), (3, "shadow"), (4, "layover"))})
if share < (0.9995 if cone else 0.998):
    failed = True
if cone:
    XX, YY = np.meshgrid(X, Y)
    xr = (XX - cx) * r_dir[0] + (YY - cy) * r_dir[1]
    rr = np.hypot(XX - cx, YY - cy)
    # the flank facing the radar is layover throughout, the far flank beyond
    # the grazing angle shadow (a pixel and a half from the foot and from the
    # apex, where the map's pixels straddle both)
    inner = (rr > 45) & (rr < foot - 45) & (code > 0)
    facing = inner & (xr < -30)
    beyond = inner & (xr > 30) & (np.tan(slope) * xr / np.maximum(rr, 1) > cot * 1.15)
    print(f"facing flank: {int(facing.sum())} pixels, {int((code[facing] == 4).sum())} layover")
    print(f"far flank beyond the grazing angle: {int(beyond.sum())} pixels, "
          f"{int((code[beyond] == 3).sum())} shadow")
    for c, name, least in ((1, "normal", 5000), (3, "shadow", 300), (4, "layover", 2000)):
        if (uniform & (expect == c)).sum() < least:
            failed = True
    if facing.sum() < 300 or np.any(code[facing] != 4) or beyond.sum() < 100 or \
            np.any(code[beyond] != 3):
        failed = True
    near = (np.abs(xr) < 2500) & (rr < 2500)
    uncovered = int((near & (code == 0)).sum())
    print("near the cone without a code:", uncovered)
    if uncovered > 10:
        failed = True
elif (uniform & (expect == 4)).sum() < 1000:
    failed = True
if failed:
    sys.exit("the layover/shadow mask differs from the closed form")
