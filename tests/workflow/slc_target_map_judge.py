# Where a geocoded product puts bright targets of a single-look complex
# scene, against where the scene's own timing and ranging put them:
#
#   slc_target_map_judge.py SCENE_JSON TIF
#
# SCENE_JSON gives the orbit of the leader's platform position record (a
# circular orbit of radius `radius` in the earth-fixed frame, descending
# through latitude 45 degrees on the meridian `lon` at `t_ref`, seconds of
# day), the time of the first line and between lines, the slant range of the
# first sample and between samples, and the targets' fractional lines and
# samples. Each target's true position is the point of the WGS84 ellipsoid
# at that slant range, at zero Doppler from the satellite at that time, on
# the right of the track (solved with numpy, taken into the GeoTIFF's
# system by GDAL). Its position in the GeoTIFF is the power-weighted centre
# of the pixels around it. Prints one JSON line per target.
import json
import sys

import numpy as np
from osgeo import gdal, osr

scene = json.load(open(sys.argv[1]))
GM = 3.986004418e14
radius, lon0 = scene["radius"], np.radians(scene["lon"])
omega = np.sqrt(GM / radius) / radius
A, B = 6378137.0, 6356752.314245


def satellite(t):
    u = np.pi / 4 - omega * (t - scene["t_ref"])
    pos = radius * np.array([np.cos(u) * np.cos(lon0), np.cos(u) * np.sin(lon0), np.sin(u)])
    vel = radius * omega * np.array([np.sin(u) * np.cos(lon0), np.sin(u) * np.sin(lon0),
                                     -np.cos(u)])
    return pos, vel


def target(line, sample):
    t = scene["t0"] + line * scene["dt"]
    r = scene["r0"] + sample * scene["dr"]
    S, V = satellite(t)
    up = S / np.linalg.norm(S)
    side = np.cross(V, up)
    side /= np.linalg.norm(side)
    T = up * 6367000.0 + side * np.sqrt(r**2 - (np.linalg.norm(S) - 6367000.0) ** 2)

    def f(T):
        d = T - S
        return np.array([np.linalg.norm(d) - r, V.dot(d) / np.linalg.norm(V),
                         (T[0]**2 + T[1]**2) / A**2 + T[2]**2 / B**2 - 1.0])

    for _ in range(50):
        F = f(T)
        J = np.stack([f(T + e) - F for e in np.eye(3)], axis=1)
        step = np.linalg.solve(J, -F)
        T = T + step
        if np.linalg.norm(step) < 1e-6:
            break
    return T


d = gdal.Open(sys.argv[2])
a = d.GetRasterBand(1).ReadAsArray().astype(float)
a[~np.isfinite(a)] = 0
power = np.maximum(a, 0) ** 2
g = d.GetGeoTransform()
ecef = osr.SpatialReference()
ecef.ImportFromEPSG(4978)
crs = osr.SpatialReference()
crs.ImportFromWkt(d.GetProjection())
crs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
to_map = osr.CoordinateTransformation(ecef, crs)
h = int(scene["window"] / abs(g[1]))
for k, (line, sample) in enumerate(scene["targets"]):
    e, n, _ = to_map.TransformPoint(*target(line, sample))
    i, j = int((n - g[3]) / g[5]), int((e - g[0]) / g[1])
    w = power[i - h:i + h + 1, j - h:j + h + 1]
    rows, cols = np.mgrid[i - h:i + h + 1, j - h:j + h + 1]
    ce = g[0] + ((w * cols).sum() / w.sum() + 0.5) * g[1]
    cn = g[3] + ((w * rows).sum() / w.sum() + 0.5) * g[5]
    print(json.dumps(dict(target=k, east=ce - e, north=cn - n, miss=float(np.hypot(ce - e, cn - n)))))
