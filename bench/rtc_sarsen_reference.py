# The peer of rtc_bench: sarsen's backward geocoding and gamma flattening of
# the scene that "rtc_bench make" wrote, on the reference's DEM grid (the
# same terrain as the scene's DEM, 10 m posts by default), in square tiles
# with an overlap (as sarsen's own chunked run does), sampling the SAR image
# at each DEM point and dividing by the simulated gamma area. It writes
# sarsen_gamma.npy (the flattened image, gamma0) and sarsen_factor.npy
# (gamma0/beta0, the reciprocal of the normalised gamma area) in DIR.
#
# Its area sums need several DEM posts per SAR pixel: on a 30 m DEM a
# 20 m x 35 m pixel gets fewer than one and its factor comes out lumpy and
# far too small. --plane checks the factor against the closed form on
# tilted planes seen in the scene's geometry, at 30 m and 10 m.
#
# usage: rtc_sarsen_reference.py DIR           flattens the scene
#        rtc_sarsen_reference.py --plane DIR   the check on planes
import math
import os
import sys

import numpy as np
import pyproj
import xarray as xr
from sarsen import geocoding, radiometry

C = 299792458.0
BASE = np.datetime64("2020-04-09T01:00:00", "ns")  # time 0 of the state vectors
# The area sums are made on cells of 3 x 3 SAR pixels, as sarsen's own
# terrain correction does by default (its grouping_area_factor): a cell then
# holds enough DEM posts for a smooth sum.
# RTC_SARSEN_GROUPING in the environment sets another.
GROUPING = int(os.environ.get("RTC_SARSEN_GROUPING", "3"))


def load_scene(d):
    p = {}
    for line in open(d + "/scene.txt"):
        k, v = line.split()
        p[k] = v if k == "dem" else float(v)
    vectors = np.loadtxt(d + "/vectors.txt")
    t = BASE + (vectors[:, 0] * 1e9).astype("timedelta64[ns]")
    coords = {"azimuth_time": t, "axis": [0, 1, 2]}
    p["pos"] = xr.DataArray(vectors[:, 1:4], dims=("azimuth_time", "axis"), coords=coords)
    p["vel"] = xr.DataArray(vectors[:, 4:7], dims=("azimuth_time", "axis"), coords=coords)
    p["utm"] = pyproj.CRS.from_dict({"proj": "utm", "zone": int(p["zone"]),
                                     "south": not p["north"], "datum": "WGS84"})
    p["to_ecef"] = pyproj.Transformer.from_crs(p["utm"].to_3d(), "EPSG:4978", always_xy=True)
    return p


def geocode(p, xs, ys, heights, grouping=GROUPING):
    """sarsen's geocoding of DEM points (easting xs, northing ys, heights[y, x]):
    the acquisition, the slant range and the normalised gamma area of the
    cell each point falls in, cells of grouping x grouping SAR pixels."""
    X, Y = np.meshgrid(xs, ys)
    ex, ey, ez = p["to_ecef"].transform(X, Y, np.asarray(heights, dtype=float))
    dem_ecef = xr.DataArray(np.stack([ex, ey, ez]), dims=("axis", "y", "x"),
                            coords={"axis": [0, 1, 2], "y": ys, "x": xs})
    acq = geocoding.backward_geocode(dem_ecef, p["pos"], p["vel"])
    slant = np.sqrt((acq.dem_distance**2).sum("axis"))
    coords = xr.Dataset({"azimuth_time": acq.azimuth_time, "slant_range_time": 2.0 / C * slant,
                         "gamma_area": radiometry.compute_gamma_area(
                             dem_ecef, acq.dem_distance / slant)})
    area = radiometry.gamma_weights_bilinear(
        coords, 2.0 * p["R0"] / C, BASE, 2.0 * grouping * p["dR"] / C, grouping * p["atpp"],
        slant_range_spacing_m=grouping * p["dR"],
        azimuth_spacing_m=grouping * p["az_spacing"]).values
    return dem_ecef, acq, slant.values, area


def flatten(d):
    p = load_scene(d)
    nl, ns, per = int(p["lines"]), int(p["samples"]), p["per"]
    snl, sns = int(p["sar_lines"]), int(p["sar_samples"])
    dem = np.memmap(d + "/" + p["dem"], dtype=">f4", mode="r", shape=(nl, ns))
    sar = np.memmap(d + "/sar.img", dtype=">f4", mode="r", shape=(snl, sns))
    xs_all = p["startX"] + (np.arange(ns) + 0.5) * per
    ys_all = p["startY"] - (np.arange(nl) + 0.5) * per
    out = np.lib.format.open_memmap(d + "/sarsen_gamma.npy", mode="w+", dtype=np.float32,
                                    shape=(nl, ns))
    fac = np.lib.format.open_memmap(d + "/sarsen_factor.npy", mode="w+", dtype=np.float32,
                                    shape=(nl, ns))
    # Tiles of about 2.4 M points; the overlap (320 m) holds every DEM point
    # that adds to a SAR pixel of the tile's interior, foreshortened ones too.
    tile, overlap = 1536, int(math.ceil(320.0 / per))
    for r0 in range(0, nl, tile):
        for c0 in range(0, ns, tile):
            r1, c1 = min(nl, r0 + tile), min(ns, c0 + tile)
            a, b = max(0, r0 - overlap), min(nl, r1 + overlap)
            e, f = max(0, c0 - overlap), min(ns, c1 + overlap)
            _, acq, slant, area = geocode(p, xs_all[e:f], ys_all[a:b], dem[a:b, e:f])
            li = ((acq.azimuth_time.values - BASE) / np.timedelta64(1, "ns") * 1e-9) / p["atpp"]
            si = (slant - p["R0"]) / p["dR"]
            ok = (li >= 0) & (li < snl - 1) & (si >= 0) & (si < sns - 1) & (area > 0)
            l0, s0 = np.where(ok, li, 0).astype(int), np.where(ok, si, 0).astype(int)
            fl, fs = np.where(ok, li - l0, 0), np.where(ok, si - s0, 0)
            amp = ((1 - fl) * ((1 - fs) * sar[l0, s0] + fs * sar[l0, s0 + 1]) +
                   fl * ((1 - fs) * sar[l0 + 1, s0] + fs * sar[l0 + 1, s0 + 1]))
            factor = np.where(ok, 1.0 / np.where(ok, area, 1), 0)
            inner = (slice(r0 - a, r0 - a + r1 - r0), slice(c0 - e, c0 - e + c1 - c0))
            out[r0:r1, c0:c1] = (amp**2 * factor)[inner]
            fac[r0:r1, c0:c1] = factor[inner]
    out.flush()
    fac.flush()
    print("sarsen gamma flattening: %d x %d DEM points of %g m" % (nl, ns, per))


def plane_check(d):
    """sarsen's gamma0/beta0 on tilted planes against the closed form
    cos(psi)/cos(theta_loc) (Ulander's projection angle psi between the
    terrain normal and the normal of the slant-range plane): the ratio, which
    is also that of its sigma0 factor cos(theta_loc)/sin(theta_ell) *
    gamma0/beta0 to cos(psi)/sin(theta_ell)."""
    p = load_scene(d)
    xc = p["startX"] + p["samples"] * p["per"] / 2
    yc = p["startY"] - p["lines"] * p["per"] / 2
    to_geo = pyproj.Transformer.from_crs(p["utm"], "EPSG:4326", always_xy=True)
    # The ground-range direction (away from the radar) at the centre, on the grid.
    _, acq, _, _ = geocode(p, np.array([xc - 1, xc + 1]), np.array([yc + 1, yc - 1]),
                           np.full((2, 2), 600.0))
    lon, lat = np.radians(to_geo.transform(xc, yc))
    east = np.array([-math.sin(lon), math.cos(lon), 0])
    north = np.array([-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon),
                      math.cos(lat)])
    away = acq.dem_distance.isel(x=0, y=0).values
    rng = np.array([away @ east, away @ north])
    rng /= np.linalg.norm(rng)
    azi = np.array([-rng[1], rng[0]])
    half, border = 6000.0, 1500.0
    print("sarsen / closed form, over the points 1.5 km or more inside a 12 km plane")
    print("DEM   cells  slope            median  p1      p99     within 2 %")
    for per, grouping in ((30.0, 1), (10.0, 1), (10.0, 3)):
        xs = np.arange(xc - half, xc + half, per)
        ys = np.arange(yc + half, yc - half, -per)
        X, Y = np.meshgrid(xs, ys)
        for direction, vec in (("range", rng), ("azimuth", azi)):
            for tilt in ((-20, -10, -5, 5, 10, 20) if direction == "range" else (-10, 10)):
                h = 600.0 + math.tan(math.radians(tilt)) * ((X - xc) * vec[0] + (Y - yc) * vec[1])
                dem_ecef, acq, _, area = geocode(p, xs, ys, h, grouping)
                P = dem_ecef.values
                tx = P[:, 1:-1, 2:] - P[:, 1:-1, :-2]
                ty = P[:, :-2, 1:-1] - P[:, 2:, 1:-1]
                n = np.cross(tx, ty, axis=0)
                n /= np.linalg.norm(n, axis=0)
                dist = acq.dem_distance.transpose("axis", "y", "x").values[:, 1:-1, 1:-1]
                look = -dist / np.linalg.norm(dist, axis=0)
                v = acq.satellite_direction.transpose("axis", "y", "x").values[:, 1:-1, 1:-1]
                n_img = np.cross(look, v, axis=0)
                n_img /= np.linalg.norm(n_img, axis=0)
                cos_psi = np.abs((n * n_img).sum(0))
                cos_loc = (n * look).sum(0)
                ratio = (1.0 / area[1:-1, 1:-1]) * cos_loc / cos_psi
                inner = ((np.abs(X - xc) < half - border) & (np.abs(Y - yc) < half - border))
                r = ratio[inner[1:-1, 1:-1] & (area[1:-1, 1:-1] > 0)]
                print("%2g m  %dx%d    %-8s %+4d deg  %.4f  %.4f  %.4f  %5.1f %%" % (
                    per, grouping, grouping, direction, tilt, np.median(r), np.percentile(r, 1),
                    np.percentile(r, 99), 100.0 * np.mean(np.abs(r - 1) <= 0.02)))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--plane":
        plane_check(sys.argv[2])
    elif len(sys.argv) == 2:
        flatten(sys.argv[1])
    else:
        sys.exit("usage: rtc_sarsen_reference.py [--plane] DIR")
