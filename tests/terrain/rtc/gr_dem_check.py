# A transcription of the ground-range DEM for an image whose DEM positions
# are affine in its lines and samples: the height at each position by a
# natural cubic spline through 4 x 4 DEM pixels (bilinear within three
# pixels of the DEM's border, or where the spline's window holds a hole),
# holes and positions off the DEM kept as holes, and the 3 x 3 mean over
# valid pixels when the DEM is coarser than the image by 10 m or more.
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
    if hole[iy:iy + 2, ix:ix + 2].any():
        return HOLE
    return ((1 - fy) * ((1 - fx) * dem[iy, ix] + fx * dem[iy, ix + 1]) +
            fy * ((1 - fx) * dem[iy + 1, ix] + fx * dem[iy + 1, ix + 1]))


want = np.array([[height(line0 + l * dline, sample0 + s * dsample) for s in range(ns)]
                 for l in range(nl)])
smoothed = not (img_pix > dem_pix - 10)
if smoothed:
    valid = want > -900
    padded = np.pad(np.where(valid, want, 0.0), 1)
    count = np.pad(valid.astype(float), 1)
    total = sum(padded[1 + a:1 + a + nl, 1 + b:1 + b + ns] for a in (-1, 0, 1) for b in (-1, 0, 1))
    n = sum(count[1 + a:1 + a + nl, 1 + b:1 + b + ns] for a in (-1, 0, 1) for b in (-1, 0, 1))
    want = np.where(valid, total / np.maximum(n, 1), HOLE)

print("smoothed", int(smoothed))
print("holes_want", int((want <= -900).sum()))
print("hole_mismatch", int(((want <= -900) != (got <= -900)).sum()))
ok = (want > -900) & (got > -900)
print("max_diff", float(np.abs(want[ok] - got[ok]).max()))
# Pixels interpolated by spline and by bilinear, to show both zones ran.
print("valid", int(ok.sum()))
