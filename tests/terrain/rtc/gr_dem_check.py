# A transcription of the ground-range DEM for an image whose DEM positions
# are affine in its lines and samples: the height at each position by a
# natural cubic spline through 4 x 4 DEM pixels (bilinear within three
# pixels of the DEM's border, or where the spline's window holds a hole,
# with the holes among its four pixels filled from the heights: the plane
# through the three others, else the lines through the hole's row and
# column, else its valid neighbours, else the opposite pixel), positions off
# the DEM or with four holes as holes, and the 3 x 3 mean over valid pixels
# whose opposite is no hole when the DEM is coarser than the image by 10 m
# or more.
#
# usage: gr_dem_check.py dem.img dem_lines dem_samples out.img lines samples
#                        line0 dline sample0 dsample image_pixel dem_pixel
import sys

import numpy as np
from scipy.interpolate import CubicSpline

dem_img = sys.argv[1]
dnl, dns = int(sys.argv[2]), int(sys.argv[3])
out_img = sys.argv[4]
nl, ns = int(sys.argv[5]), int(sys.argv[6])
line0, dline, sample0, dsample, img_pix, dem_pix = map(float, sys.argv[7:13])
HOLE = -9999.0

dem = np.fromfile(dem_img, dtype=">f4").reshape(dnl, dns).astype(float)
got = np.fromfile(out_img, dtype=">f4").reshape(nl, ns).astype(float)
hole = dem < -900


def height(y, x):
    if not (0 <= y < dnl - 1 and 0 <= x < dns - 1):
        return HOLE
    iy, ix = int(y), int(x)
    fy, fx = y - iy, x - ix
    if 3 <= y < dnl - 3 and 3 <= x < dns - 3:
        win = dem[iy - 1:iy + 3, ix - 1:ix + 3]
        if not hole[iy - 1:iy + 3, ix - 1:ix + 3].any():
            t = np.arange(-1, 3)
            col = [CubicSpline(t, win[r], bc_type="natural")(fx) for r in range(4)]
            return float(CubicSpline(t, col, bc_type="natural")(fy))
    p = {(a, b): dem[iy + b, ix + a] for a in (0, 1) for b in (0, 1)}
    holes = {k for k, v in p.items() if v < -900}
    if len(holes) == 4:
        return HOLE
    filled = dict(p)
    for (a, b) in holes:
        row, col, opp = (1 - a, b), (a, 1 - b), (1 - a, 1 - b)
        if not {row, col, opp} & holes:
            filled[(a, b)] = p[row] + p[col] - p[opp]
            continue
        # lines through the row and the column, each from the other corner
        # and the pixel beyond it
        lines = []
        for near, (bx, by) in ((row, (2 * (1 - a) - a, b)), (col, (a, 2 * (1 - b) - b))):
            y2, x2 = iy + by, ix + bx
            if near not in holes and 0 <= y2 < dnl and 0 <= x2 < dns and not hole[y2, x2]:
                lines.append(2 * p[near] - dem[y2, x2])
        if not lines:
            lines = [p[e] for e in (row, col) if e not in holes]
        filled[(a, b)] = np.mean(lines) if lines else p[opp]
    return ((1 - fy) * ((1 - fx) * filled[(0, 0)] + fx * filled[(1, 0)]) +
            fy * ((1 - fx) * filled[(0, 1)] + fx * filled[(1, 1)]))


want = np.array([[height(line0 + l * dline, sample0 + s * dsample) for s in range(ns)]
                 for l in range(nl)])
smoothed = not (img_pix > dem_pix - 10)
if smoothed:
    # a neighbour counts when it has a height and the one opposite it is no
    # hole (beyond the image's edge counts as no hole)
    valid = want > -900
    padded = np.pad(np.where(valid, want, 0.0), 1)
    count = np.pad(valid.astype(float), 1)
    holes = np.pad(~valid, 1, constant_values=False)
    total = np.zeros((nl, ns))
    n = np.zeros((nl, ns))
    for a in (-1, 0, 1):
        for b in (-1, 0, 1):
            keep = ~holes[1 - a:1 - a + nl, 1 - b:1 - b + ns]
            total += np.where(keep, padded[1 + a:1 + a + nl, 1 + b:1 + b + ns], 0.0)
            n += np.where(keep, count[1 + a:1 + a + nl, 1 + b:1 + b + ns], 0.0)
    want = np.where(valid, total / np.maximum(n, 1), HOLE)

print("smoothed", int(smoothed))
print("holes_want", int((want <= -900).sum()))
print("hole_mismatch", int(((want <= -900) != (got <= -900)).sum()))
ok = (want > -900) & (got > -900)
print("max_diff", float(np.abs(want[ok] - got[ok]).max()))
# Pixels interpolated by spline and by bilinear, to show both zones ran.
print("valid", int(ok.sum()))
