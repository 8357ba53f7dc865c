# The peer of rtc_bench: sarsen's backward geocoding and gamma flattening of
# the scene that "rtc_bench make" wrote, on the DEM grid, in blocks of DEM
# rows with an overlap (as sarsen's own chunked run does), sampling the SAR
# image at each DEM point and dividing by the simulated gamma area.
#
# usage: rtc_sarsen_reference.py DIR
import sys

import numpy as np
import pyproj
import xarray as xr
from sarsen import geocoding, radiometry

d = sys.argv[1]
p = {}
for line in open(d + "/scene.txt"):
    k, v = line.split()
    p[k] = float(v)
C = 299792458.0
nl, ns = int(p["lines"]), int(p["samples"])
snl, sns = int(p["sar_lines"]), int(p["sar_samples"])
dem = np.memmap(d + "/dem.img", dtype=">f4", mode="r", shape=(nl, ns))
sar = np.memmap(d + "/sar.img", dtype=">f4", mode="r", shape=(snl, sns))
vectors = np.loadtxt(d + "/vectors.txt")
base = np.datetime64("2020-04-09T01:00:00", "ns")
t = base + (vectors[:, 0] * 1e9).astype("timedelta64[ns]")
pos = xr.DataArray(vectors[:, 1:4], dims=("azimuth_time", "axis"),
                   coords={"azimuth_time": t, "axis": [0, 1, 2]})
vel = xr.DataArray(vectors[:, 4:7], dims=("azimuth_time", "axis"),
                   coords={"azimuth_time": t, "axis": [0, 1, 2]})
utm = pyproj.CRS.from_dict({"proj": "utm", "zone": int(p["zone"]), "south": not p["north"],
                            "datum": "WGS84"})
to_ecef = pyproj.Transformer.from_crs(utm.to_3d(), "EPSG:4978", always_xy=True)
xs = p["startX"] + (np.arange(ns) + 0.5) * p["per"]
out = np.lib.format.open_memmap(d + "/sarsen_gamma.npy", mode="w+", dtype=np.float32,
                                shape=(nl, ns))
block, overlap = 512, 16
for r0 in range(0, nl, block):
    a, b = max(0, r0 - overlap), min(nl, r0 + block + overlap)
    ys = p["startY"] - (np.arange(a, b) + 0.5) * p["per"]
    X, Y = np.meshgrid(xs, ys)
    ex, ey, ez = to_ecef.transform(X, Y, np.asarray(dem[a:b], dtype=float))
    dem_ecef = xr.DataArray(np.stack([ex, ey, ez]), dims=("axis", "y", "x"),
                            coords={"axis": [0, 1, 2], "y": ys, "x": xs})
    acq = geocoding.backward_geocode(dem_ecef, pos, vel)
    slant = np.sqrt((acq.dem_distance**2).sum("axis"))
    coords = xr.Dataset({"azimuth_time": acq.azimuth_time, "slant_range_time": 2.0 / C * slant,
                         "gamma_area": radiometry.compute_gamma_area(
                             dem_ecef, acq.dem_distance / slant)})
    area = radiometry.gamma_weights_bilinear(coords, 2.0 * p["R0"] / C, base, 2.0 * p["dR"] / C,
                                             p["atpp"], slant_range_spacing_m=p["dR"],
                                             azimuth_spacing_m=20.0).values
    li = ((acq.azimuth_time.values - base) / np.timedelta64(1, "ns") * 1e-9) / p["atpp"]
    si = (slant.values - p["R0"]) / p["dR"]
    ok = (li >= 0) & (li < snl - 1) & (si >= 0) & (si < sns - 1)
    l0, s0 = np.where(ok, li, 0).astype(int), np.where(ok, si, 0).astype(int)
    fl, fs = np.where(ok, li - l0, 0), np.where(ok, si - s0, 0)
    amp = ((1 - fl) * ((1 - fs) * sar[l0, s0] + fs * sar[l0, s0 + 1]) +
           fl * ((1 - fs) * sar[l0 + 1, s0] + fs * sar[l0 + 1, s0 + 1]))
    gamma = np.where(ok & (area > 0), amp**2 / np.where(area > 0, area, 1), 0)
    out[r0:min(nl, r0 + block)] = gamma[r0 - a:r0 - a + min(block, nl - r0)]
out.flush()
print("sarsen gamma flattening: %d x %d DEM points" % (nl, ns))
