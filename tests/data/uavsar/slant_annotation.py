#!/usr/bin/python3
"""Writes a UAVSAR annotation of a slant-range product whose approximate
corners come from the flat peg geometry: the platform flies along the peg
heading at the average altitude above the sphere that touches the ellipsoid
at the peg point with the earth's curvature along the heading; the slant
range of each column reaches ground at the average terrain height on that
sphere, beside the track on the look side.

usage: slant_annotation.py OUT.ann KIND
  KIND: insar2 (newer InSAR keys), insar1 (older InSAR keys) or polsar (MLC,
  right-looking, to try the other side)

Besides the annotation, OUT.ann.expect holds "lat lon" of the centre pixel
(line rows/2, sample cols/2, whole-number halves) at the terrain height.
"""

import sys

import numpy as np

A = 6378137.0
E2 = 0.00669437999014

out, kind = sys.argv[1], sys.argv[2]

peg_lat, peg_lon, heading = 34.62, -118.05, -47.3
altitude, terrain = 12495.0, 760.0
rows, cols = 2400, 3300
near_range, range_spacing, azimuth_spacing = 13450.0, 4.99654, 7.2
row_addr = -3600.0
look = "Right" if kind == "polsar" else "Left"


def unit(v):
    return v / np.linalg.norm(v)


phi, lam, hdg = np.radians([peg_lat, peg_lon, heading])
w = 1.0 - E2 * np.sin(phi) ** 2
N = A / np.sqrt(w)
M = A * (1.0 - E2) / w ** 1.5
ra = N * M / (N * np.cos(hdg) ** 2 + M * np.sin(hdg) ** 2)

up = np.array([np.cos(phi) * np.cos(lam), np.cos(phi) * np.sin(lam), np.sin(phi)])
east = np.array([-np.sin(lam), np.cos(lam), 0.0])
north = np.cross(up, east)
along = unit(np.sin(hdg) * east + np.cos(hdg) * north)
left = unit(np.cross(up, along))
peg = np.array([N * np.cos(phi) * np.cos(lam), N * np.cos(phi) * np.sin(lam),
                N * (1.0 - E2) * np.sin(phi)])
centre = peg - ra * up  # centre of the peg sphere


def ground_point(line, sample):
    s = (row_addr + line * azimuth_spacing) / ra
    track = np.cos(s) * up + np.sin(s) * along  # below the platform
    slant = near_range + sample * range_spacing
    rp, rt = ra + altitude, ra + terrain
    gamma = np.arccos((rp * rp + rt * rt - slant * slant) / (2.0 * rp * rt))
    side = left if look == "Left" else -left
    point = centre + rt * (np.cos(gamma) * track + np.sin(gamma) * side)
    platform = centre + rp * track
    assert abs(np.linalg.norm(point - platform) - slant) < 1e-6
    return geodetic(point)


def geodetic(xyz):
    x, y, z = xyz
    p = np.hypot(x, y)
    lat = np.arctan2(z, p * (1.0 - E2))
    for _ in range(20):
        n = A / np.sqrt(1.0 - E2 * np.sin(lat) ** 2)
        h = p / np.cos(lat) - n
        lat = np.arctan2(z, p * (1.0 - E2 * n / (n + h)))
    return np.degrees(lat), np.degrees(np.arctan2(y, x))


corners = {
    "Upper Left": ground_point(0, 0),
    "Upper Right": ground_point(0, cols - 1),
    "Lower Left": ground_point(rows - 1, 0),
    "Lower Right": ground_point(rows - 1, cols - 1),
}


def line(key, unit_text, value):
    return "%-40s%-16s= %s\n" % (key, "(" + unit_text + ")", value)


text = "; UAVSAR annotation written by the test (%s)\n" % kind
if kind == "polsar":
    text += line("Site Description", "&", "Peg geometry trial")
    text += line("Acquisition Mode", "&", "PolSAR")
    text += line("Date of Acquisition", "&", "17-Jun-2009 19:00:24 UTC")
    text += line("mlc_pwr.set_rows", "pixels", rows)
    text += line("mlc_pwr.set_cols", "pixels", cols)
    text += line("mlc_pwr.set_proj", "&", "SCX")
    text += line("mlc_pwr.row_addr", "m", row_addr)
    text += line("mlc_pwr.col_addr", "m", near_range)
    text += line("mlc_pwr.row_mult", "m/pixel", azimuth_spacing)
    text += line("mlc_pwr.col_mult", "m/pixel", range_spacing)
    text += line("Image Starting Range", "km", near_range / 1000.0)
else:
    text += line("Site Description", "&", "Peg geometry trial")
    text += line("Processing Mode", "&", "RPI")
    text += line("Polarization", "&", "HH")
    if kind == "insar2":
        text += line("Start Time of Acquisition for Pass 1", "&", "17-Jun-2009 19:00:24 UTC")
        text += line("Stop Time of Acquisition for Pass 1", "&", "17-Jun-2009 19:02:31 UTC")
        text += line("Start Time of Acquisition for Pass 2", "&", "01-Jul-2009 18:55:10 UTC")
        text += line("Stop Time of Acquisition for Pass 2", "&", "01-Jul-2009 18:57:17 UTC")
    else:
        text += line("Time of Acquisition for Pass 1", "&", "17-Jun-2009 19:00:24 UTC")
        text += line("Time of Acquisition for Pass 2", "&", "01-Jul-2009 18:55:10 UTC")
    text += line("Slant Range Data Azimuth Lines", "&", rows)
    text += line("Slant Range Data Range Samples", "&", cols)
    text += line("slt.set_proj", "&", "SCX")
    text += line("slt.row_addr", "m", row_addr)
    text += line("slt.col_addr", "m", near_range)
    text += line("Slant Range Data Azimuth Spacing", "m", azimuth_spacing)
    text += line("Slant Range Data Range Spacing", "m", range_spacing)
    text += line("Slant Range Data at Near Range", "m", near_range)
text += line("set_plat", "deg", peg_lat)
text += line("set_plon", "deg", peg_lon)
text += line("set_phdg", "deg", heading)
text += line("Ellipsoid Semi-major Axis", "m", A)
text += line("Ellipsoid Eccentricity Squared", "&", E2)
text += line("Look Direction", "&", look)
altitude_key = "Average GPS Altitude" if kind == "insar1" else "Global Average Altitude"
text += line(altitude_key, "m", altitude)
text += line("Global Average Terrain Height", "m", terrain)
text += line("Center Wavelength", "cm", 23.8403)
for name, (lat, lon) in corners.items():
    text += line("Approximate %s Latitude" % name, "deg", "%.8f" % lat)
    text += line("Approximate %s Longitude" % name, "deg", "%.8f" % lon)

with open(out, "w") as f:
    f.write(text)
with open(out + ".expect", "w") as f:
    f.write("%.10f %.10f\n" % ground_point(rows // 2, cols // 2))
