"""Range-Doppler answers for the geolocation tests, from a record's orbit
and timing (sar_record.py), and the ALOS coordinate-transform polynomials
fitted to ground points.

  range_doppler.py image RECORD.meta POINTS  (lines "lat lon height")
      prints "line sample": the stored pixel in which the record sees the
      geodetic point (WGS84 degrees, metres above the ellipsoid).
  range_doppler.py fit TERMS POINTS          (lines "line sample lat lon")
      fits the transform polynomials of 25 or 4 terms, forward (pixel to
      latitude and longitude) and reverse (latitude and longitude to pixel),
      in the forms the records hold them, and prints lines "name values...":
      x, y (forward), samples, lines (reverse), origin (pixel, line, lat,
      lon) for 25 terms.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sar_record import Record, geodetic_to_ecef  # noqa: E402


def image(path, points):
    rec = Record(path)
    for raw in open(points):
        if raw.strip():
            lat, lon, h = (float(v) for v in raw.split())
            line, sample = rec.image(geodetic_to_ecef(lat, lon, h))
            print("%.9f %.9f" % (line, sample))


def expand_bilinear(b, c1, c2):
    """b0 + b1 u + b2 v + b3 u v with u = p - c1, v = q - c2, as
    a0 + a1 p + a2 q + a3 p q."""
    return [b[0] - b[1] * c1 - b[2] * c2 + b[3] * c1 * c2, b[1] - b[3] * c2, b[2] - b[3] * c1,
            b[3]]


def fit25(p, q, value, scale_p, scale_q):
    """value = sum c[5i+j] p^(4-i) q^(4-j)."""
    cols = [(p / scale_p) ** (4 - i) * (q / scale_q) ** (4 - j) for i in range(5) for j in range(5)]
    c, *_ = np.linalg.lstsq(np.stack(cols, axis=1), value, rcond=None)
    return [c[5 * i + j] / (scale_p ** (4 - i) * scale_q ** (4 - j))
            for i in range(5) for j in range(5)]


def fit(terms, points):
    d = np.loadtxt(points, ndmin=2)
    line, sample, lat, lon = d[:, 0], d[:, 1], d[:, 2], d[:, 3]
    out = {}
    if terms == 25:
        op, ol = np.mean(sample), np.mean(line)
        olat, olon = np.mean(lat), np.mean(lon)
        f, g = sample - op, line - ol
        Y, X = lat - olat, lon - olon
        sf, sg = max(np.abs(f).max(), 1.0), max(np.abs(g).max(), 1.0)
        sy, sx = np.abs(Y).max(), np.abs(X).max()
        out["x"] = fit25(f, g, lat, sf, sg)  # latitude
        out["y"] = fit25(f, g, lon, sf, sg)  # longitude
        out["samples"] = fit25(Y, X, sample, sy, sx)
        out["lines"] = fit25(Y, X, line, sy, sx)
        out["origin"] = [op, ol, olat, olon]
    elif terms == 4:
        # Forward: c0 + c1 Y + c2 X + c3 X Y with X = sample + 1, Y = line + 1.
        X, Y = sample + 1, line + 1
        cx, cy = np.mean(X), np.mean(Y)
        A = np.stack([np.ones_like(X), Y - cy, X - cx, (X - cx) * (Y - cy)], axis=1)
        for name, v in (("y", lat), ("x", lon)):
            b, *_ = np.linalg.lstsq(A, v, rcond=None)
            # b0 + b1 (Y-cy) + b2 (X-cx) + b3 (X-cx)(Y-cy), Y first
            out[name] = expand_bilinear([b[0], b[1], b[2], b[3]], cy, cx)
        # Reverse: a0 + a1 lat + a2 lon + a3 lat lon, pixels counted from 1.
        clat, clon = np.mean(lat), np.mean(lon)
        A = np.stack([np.ones_like(lat), lat - clat, lon - clon, (lat - clat) * (lon - clon)],
                     axis=1)
        for name, v in (("samples", sample + 1), ("lines", line + 1)):
            b, *_ = np.linalg.lstsq(A, v, rcond=None)
            out[name] = expand_bilinear(b, clat, clon)
    else:
        sys.exit("TERMS must be 25 or 4")
    for name, values in out.items():
        print(name, " ".join("%.17g" % v for v in values))


if sys.argv[1] == "image":
    image(sys.argv[2], sys.argv[3])
elif sys.argv[1] == "fit":
    fit(int(sys.argv[2]), sys.argv[3])
else:
    sys.exit(__doc__)
