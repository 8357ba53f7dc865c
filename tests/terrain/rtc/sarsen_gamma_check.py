# Judges the radiometric terrain correction against sarsen's gamma
# flattening (area integration). The scene's amplitude was 1 everywhere:
# ellipsoid sigma0 = 1, so beta0 = 1 / sin(theta_ell). Ours, geocoded onto a
# UTM grid: gamma0 = corrected power / cos(local incidence). Sarsen's, for
# the DEM surface at the same grid's pixel centres: beta0 divided by the
# normalised gamma area of compute_gamma_area / gamma_weights_bilinear.
#
# Sarsen's area integration bins DEM points into slant-range pixels: single
# pixels carry a sampling noise of several per cent (on flat ground too), so
# besides the per-pixel figures both fields are compared averaged over a
# box of about 2 x 2 SAR pixels.
#
# usage: sarsen_gamma_check.py out.img side.img lines samples startX startY
#        perX perY zone north vectors.txt R0 dR atpp az_spacing hill_x hill_y
#        box_rows box_cols
import sys

import numpy as np
import pyproj
import xarray as xr
from scipy.ndimage import binary_erosion, uniform_filter
from sarsen import geocoding, radiometry

out_img, side_img = sys.argv[1], sys.argv[2]
lines, samples = int(sys.argv[3]), int(sys.argv[4])
startX, startY, perX, perY = map(float, sys.argv[5:9])
zone, north = int(sys.argv[9]), int(sys.argv[10])
vectors = np.loadtxt(sys.argv[11])
R0, dR, atpp, az_spacing, hx, hy = map(float, sys.argv[12:18])
box = (int(sys.argv[18]), int(sys.argv[19]))
C = 299792458.0


def hill(x, y):
    return 300.0 + 600.0 * np.exp(-((x - hx) ** 2 + (y - hy) ** 2) / (2 * 1500.0**2))


out = np.fromfile(out_img, dtype=">f4").reshape(lines, samples).astype(float)
side = np.fromfile(side_img, dtype=">f4").reshape(4, lines, samples).astype(float)
theta_ell, theta_loc = np.radians(side[0]), np.radians(side[1])
ours = out**2 / np.cos(theta_loc)

xs = startX + (np.arange(samples) + 0.5) * perX
ys = startY + (np.arange(lines) + 0.5) * perY
X, Y = np.meshgrid(xs, ys)
utm = pyproj.CRS.from_dict({"proj": "utm", "zone": zone, "south": not north, "datum": "WGS84"})
to_ecef = pyproj.Transformer.from_crs(utm.to_3d(), "EPSG:4978", always_xy=True)
ex, ey, ez = to_ecef.transform(X, Y, hill(X, Y))
dem_ecef = xr.DataArray(np.stack([ex, ey, ez]), dims=("axis", "y", "x"),
                        coords={"axis": [0, 1, 2], "y": ys, "x": xs})

base = np.datetime64("2020-04-09T01:00:00", "ns")
t = base + (vectors[:, 0] * 1e9).astype("timedelta64[ns]")
pos = xr.DataArray(vectors[:, 1:4], dims=("azimuth_time", "axis"),
                   coords={"azimuth_time": t, "axis": [0, 1, 2]})
vel = xr.DataArray(vectors[:, 4:7], dims=("azimuth_time", "axis"),
                   coords={"azimuth_time": t, "axis": [0, 1, 2]})
acq = geocoding.backward_geocode(dem_ecef, pos, vel)
slant = np.sqrt((acq.dem_distance**2).sum("axis"))
gamma_area = radiometry.compute_gamma_area(dem_ecef, acq.dem_distance / slant)
coords = xr.Dataset({"azimuth_time": acq.azimuth_time, "slant_range_time": 2.0 / C * slant,
                     "gamma_area": gamma_area})
area = radiometry.gamma_weights_bilinear(coords, 2.0 * R0 / C, base, 2.0 * dR / C, atpp,
                                         slant_range_spacing_m=dR,
                                         azimuth_spacing_m=az_spacing).values
sarsen_gamma = 1.0 / (np.sin(theta_ell) * area)

valid = (out > 0) & (side[1] > 1) & (side[0] > 1) & np.isfinite(area) & (area > 0)
valid = binary_erosion(valid, iterations=3)
ratio_db = 10 * np.log10(ours[valid] / sarsen_gamma[valid])
print("compared", int(valid.sum()))
print("pixel_p99_abs_db", float(np.percentile(np.abs(ratio_db), 99)))
print("mean_db", float(ratio_db.mean()))
weight = uniform_filter(valid.astype(float), box)
box_ours = uniform_filter(np.where(valid, ours, 0), box) / np.maximum(weight, 1e-12)
box_sarsen = uniform_filter(np.where(valid, sarsen_gamma, 0), box) / np.maximum(weight, 1e-12)
inner = binary_erosion(valid, iterations=max(box) // 2 + 1)
box_db = 10 * np.log10(box_ours[inner] / box_sarsen[inner])
print("box_compared", int(inner.sum()))
print("box_max_abs_db", float(np.abs(box_db).max()))
# How much the terrain changes gamma0 here, to show the comparison bites.
flat = 1.0 / np.sin(theta_ell[valid]) / (np.cos(theta_ell[valid]) / np.sin(theta_ell[valid]))
print("terrain_range_db", float(np.ptp(10 * np.log10(sarsen_gamma[valid] / flat))))
