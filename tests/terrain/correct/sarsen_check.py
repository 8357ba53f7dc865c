# Judges a terrain-corrected scene, mapped to UTM, against sarsen's backward
# geocoder. For every mapped pixel, the slant-range and azimuth
# indexes that sarsen finds for that point of the DEM surface against the
# indexes the scene carries in its two bands.
#
# usage: sarsen_check.py img lines samples startX startY perX perY zone north
#                        vectors.txt R0 dR atpp hill_x hill_y
import sys

import numpy as np
import pyproj
import xarray as xr
from sarsen import geocoding

img = sys.argv[1]
lines, samples = int(sys.argv[2]), int(sys.argv[3])
startX, startY, perX, perY = map(float, sys.argv[4:8])
zone, north = int(sys.argv[8]), int(sys.argv[9])
vectors = np.loadtxt(sys.argv[10])
R0, dR, atpp, hx, hy = map(float, sys.argv[11:16])


def hill(x, y):
    return 300.0 + 700.0 * np.exp(-((x - hx) ** 2 + (y - hy) ** 2) / (2 * 2500.0**2))


bands = np.fromfile(img, dtype=">f4").reshape(2, lines, samples)
rng, az = bands[0], bands[1]
# Only pixels well inside the corrected area: bilinear sampling next to the
# background, or past the first and last line and sample, mixes in zeros or
# edge values.
valid = (rng > 2) & (az > 2) & (rng < rng.max() - 2) & (az < az.max() - 2)
from scipy.ndimage import binary_erosion

valid = binary_erosion(valid, iterations=3)
y, x = np.nonzero(valid)
# The geocoder samples each output pixel at its centre.
X = startX + (x + 0.5) * perX
Y = startY + (y + 0.5) * perY
h = hill(X, Y)
utm = pyproj.CRS.from_dict({"proj": "utm", "zone": zone, "south": not north, "datum": "WGS84"})
to_ecef = pyproj.Transformer.from_crs(utm.to_3d(), "EPSG:4978", always_xy=True)
ex, ey, ez = to_ecef.transform(X, Y, h)

base = np.datetime64("2020-04-09T01:00:00", "ns")
t = base + (vectors[:, 0] * 1e9).astype("timedelta64[ns]")
axis = [0, 1, 2]
pos = xr.DataArray(vectors[:, 1:4], dims=("azimuth_time", "axis"),
                   coords={"azimuth_time": t, "axis": axis})
vel = xr.DataArray(vectors[:, 4:7], dims=("azimuth_time", "axis"),
                   coords={"azimuth_time": t, "axis": axis})
dem_ecef = xr.DataArray(np.stack([ex, ey, ez]), dims=("axis", "point"), coords={"axis": axis})
acq = geocoding.backward_geocode(dem_ecef, pos, vel)
slant = np.sqrt((acq.dem_distance**2).sum("axis")).values
tsec = (acq.azimuth_time.values - base) / np.timedelta64(1, "ns") * 1e-9
want_rng = (slant - R0) / dR
want_az = tsec / atpp
d_rng = np.abs(want_rng - rng[y, x])
d_az = np.abs(want_az - az[y, x])
print("compared", len(x))
print("max_range_diff", d_rng.max())
print("max_azimuth_diff", d_az.max())
print("mean_range_diff", (want_rng - rng[y, x]).mean())
print("mean_azimuth_diff", (want_az - az[y, x]).mean())
