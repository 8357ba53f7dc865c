# Textbook geometry of a ground-range line over a spherical Earth, for the
# terrain-correction tests: heights on the DEM's input frame (sample i at the
# slant range R0 + i dR of a point at height 0), the expected slant position
# of every output ground pixel, and the expected layover (4) and shadow (3)
# codes from the fold and look-angle tests (a hidden point is shadow, a seen
# point that shares its slant range with another is layover).
#
# usage: terrain_geometry.py Re H R0 dR n outdir [ridges|planes]
#
# ridges: three ridges across the swath and all three on one line.
# planes: one line per plane, each tilted by the incidence angle at its
#   middle plus or minus 3 degrees towards the radar (layover, or only
#   foreshortening), by 90 degrees less the incidence plus or minus 3 away
#   from it (shadow or not), and a cone's cross-section (3000 m above 300 m,
#   flanks of 75 degrees). In this mode closed.raw holds the closed form per
#   ground pixel: 4 on a plane tilted towards the radar by more than the
#   incidence there, 3 on one tilted away by more than 90 degrees less the
#   incidence, 1 on a plane short of both, 0 off the planes.
import sys
import numpy as np

Re, H, R0, dR = map(float, sys.argv[1:5])
n = int(sys.argv[5])
out = sys.argv[6]
mode = sys.argv[7] if len(sys.argv) > 7 else "ridges"


def centre(R):
    return np.arccos((Re**2 + H**2 - R**2) / (2 * H * Re))


phi0 = centre(R0)
k = (n - 1) / (centre(R0 + (n - 1) * dR) - phi0)
gp = Re / k  # ground pixel size, m
i = np.arange(n, dtype=float)
g_in = (centre(R0 + i * dR) - phi0) * k  # ground pixel of input sample i
j = np.arange(n, dtype=float)
phi = phi0 + j / k


def incidence_at(x):
    """Ellipsoid incidence (radians) at ground pixel x, height 0."""
    p = phi0 + x / k
    R = np.sqrt(Re**2 + H**2 - 2 * H * Re * np.cos(p))
    return np.arcsin(H * np.sin(p) / R)


def ridge(x, foot, rise_deg, top, fall_deg, base=100.0):
    up = foot + (top - base) / (np.tan(np.radians(rise_deg)) * gp)
    down = up + (top - base) / (np.tan(np.radians(fall_deg)) * gp)
    h = np.full_like(x, base)
    a = (x >= foot) & (x < up)
    h[a] = base + (x[a] - foot) * np.tan(np.radians(rise_deg)) * gp
    b = (x >= up) & (x < down)
    h[b] = top - (x[b] - up) * np.tan(np.radians(fall_deg)) * gp
    return h


lines, closed = [], []
if mode == "ridges":
    features = [
        (300, 60, 800, 20),    # near range, steeper than the incidence: layover
        (1500, 15, 600, 10),   # below the incidence: foreshortening only
        (2500, 20, 1600, 75),  # far range, back slope beyond 90 - incidence: shadow
    ]
    for f in features:
        lines.append(ridge(g_in, *f))
    both = np.full(n, 100.0)
    for f in features:
        both = np.maximum(both, ridge(g_in, *f))
    lines.append(both)
else:
    base, foot = 100.0, n // 2
    mid = foot + 40  # about the middle of every plane
    theta = np.degrees(incidence_at(mid))
    # (slope towards the radar in degrees, > 0 rising with range), one line each
    slopes = [theta + 3, theta - 3, -(90 - theta + 3), -(90 - theta - 3)]
    for s in slopes:
        t = np.tan(np.radians(abs(s)))
        rise = 800.0 if s > 0 else 2000.0
        run = rise / (t * gp)  # ground pixels of the plane
        if s > 0:  # rising with range, then a plateau
            h = base + np.clip(g_in - foot, 0, run) * t * gp
        else:  # a plateau, then falling with range
            h = base + rise - np.clip(g_in - foot, 0, run) * t * gp
        lines.append(h)
        # closed form on the plane's interior (the ground grid)
        on = (j > foot + 1) & (j < foot + run - 1)
        th = np.degrees(incidence_at(j))
        c = np.zeros(n)
        if s > 0:
            c[on] = np.where(s > th[on], 4, 1)
        else:
            c[on] = np.where(-s > 90 - th[on], 3, 1)
        closed.append(c)
    # the cone: 300 m plus max(0, 3000 - r tan 75 deg) across its axis
    r = np.abs(g_in - foot) * gp
    lines.append(300.0 + np.maximum(0.0, 3000.0 - r * np.tan(np.radians(75.0))))
    run = 3000.0 / np.tan(np.radians(75.0)) / gp
    c = np.zeros(n)
    th = np.degrees(incidence_at(j))
    near = (j > foot - run + 1) & (j < foot - 1)
    far = (j > foot + 1) & (j < foot + run - 1)
    c[near] = np.where(75.0 > th[near], 4, 1)
    c[far] = np.where(75.0 > 90 - th[far], 3, 1)
    closed.append(c)
dem = np.array(lines, dtype=np.float32)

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
    hidden = look < look_max
    c[hidden] = 3
    c[((s <= near_max) | (s >= far_min)) & ~hidden] = 4
    codes.append(c)
    pos.append(s)
dem.tofile(out + "/dem.raw")
np.array(codes, dtype=np.float32).tofile(out + "/codes.raw")
np.array(pos, dtype=np.float32).tofile(out + "/pos.raw")
if closed:
    np.array(closed, dtype=np.float32).tofile(out + "/closed.raw")
print("lines", len(lines))
print("ground_pixel", gp)
if mode == "planes":
    print("theta", theta)
