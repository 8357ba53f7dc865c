# Textbook geometry of a ground-range line over a spherical Earth, for the
# terrain-correction tests: heights on the DEM's input frame (sample i at the
# slant range R0 + i dR of a point at height 0), the expected slant position
# of every output ground pixel, and the expected layover (4) and shadow (3)
# codes from the fold and look-angle tests.
#
# usage: terrain_geometry.py Re H R0 dR n outdir
import sys
import numpy as np

Re, H, R0, dR = map(float, sys.argv[1:5])
n = int(sys.argv[5])
out = sys.argv[6]


def centre(R):
    return np.arccos((Re**2 + H**2 - R**2) / (2 * H * Re))


phi0 = centre(R0)
k = (n - 1) / (centre(R0 + (n - 1) * dR) - phi0)
gp = Re / k  # ground pixel size, m
i = np.arange(n, dtype=float)
g_in = (centre(R0 + i * dR) - phi0) * k  # ground pixel of input sample i


def ridge(x, foot, rise_deg, top, fall_deg, base=100.0):
    up = foot + (top - base) / (np.tan(np.radians(rise_deg)) * gp)
    down = up + (top - base) / (np.tan(np.radians(fall_deg)) * gp)
    h = np.full_like(x, base)
    a = (x >= foot) & (x < up)
    h[a] = base + (x[a] - foot) * np.tan(np.radians(rise_deg)) * gp
    b = (x >= up) & (x < down)
    h[b] = top - (x[b] - up) * np.tan(np.radians(fall_deg)) * gp
    return h


features = [
    (300, 60, 800, 20),    # near range, steeper than the incidence: layover
    (1500, 15, 600, 10),   # below the incidence: foreshortening only
    (2500, 20, 1600, 75),  # far range, back slope beyond 90 - incidence: shadow
]
lines = []
for f in features:
    lines.append(ridge(g_in, *f))
both = np.full(n, 100.0)
for f in features:
    both = np.maximum(both, ridge(g_in, *f))
lines.append(both)
dem = np.array(lines, dtype=np.float32)

j = np.arange(n, dtype=float)
phi = phi0 + j / k
gr2sr = (np.sqrt(Re**2 + H**2 - 2 * H * Re * np.cos(phi)) - R0) / dR
codes, pos = [], []
for row in dem.astype(float):
    h = np.interp(gr2sr, i, row)  # the DEM resampled onto the ground grid
    R1 = Re + h
    R = np.sqrt(H**2 + R1**2 - 2 * H * R1 * np.cos(phi))
    s = (R - R0) / dR
    near_max = np.concatenate(([-np.inf], np.maximum.accumulate(s)[:-1]))
    far_min = np.concatenate((np.minimum.accumulate(s[::-1])[::-1][1:], [np.inf]))
    look = np.arccos((R**2 + H**2 - R1**2) / (2 * R * H))
    look_max = np.concatenate(([-np.inf], np.maximum.accumulate(look)[:-1]))
    c = np.ones(n)
    c[look < look_max] = 3
    c[(s <= near_max) | (s >= far_min)] = 4
    codes.append(c)
    pos.append(s)
dem.tofile(out + "/dem.raw")
np.array(codes, dtype=np.float32).tofile(out + "/codes.raw")
np.array(pos, dtype=np.float32).tofile(out + "/pos.raw")
print("lines", len(lines))
print("ground_pixel", gp)
