#!/usr/bin/env python3
"""Reference values for the orbit tests, computed independently of the C++
code: calendar splitting with datetime, the Greenwich hour angle formula,
the earth-fixed/inertial rotation and a fixed-step RK4 integration (0.01 s)
of the same central-gravity + J2 equations. Run once; the printed numbers are
pasted into tests/geolocation/orbit_test.cpp."""
import math
from datetime import datetime, timedelta, date

GM = 3.986004418e14
J2 = 0.00108263
RE2 = 6378137.0 ** 2
W = 7.292116792292688e-05

def split(secs):
    d = datetime(1900, 1, 1) + timedelta(seconds=secs)
    sod = d.hour * 3600 + d.minute * 60 + d.second + d.microsecond / 1e6
    return d.year, d.timetuple().tm_yday, d.hour, d.minute, sod - d.hour * 3600 - d.minute * 60

def gha(secs):
    y, doy, h, m, s = split(secs)
    jd0 = date(y - 1, 12, 31).toordinal() + 1721424.5
    T = (jd0 + doy + h / 24 + m / 1440 + s / 86400 - 2415020) / 36525
    return math.fmod(99.691716 + 36000.7689 * T + 0.0004 * T * T + (3600 * h + 60 * m + s) / 240, 360)

def rotate(st, g_deg, sign):
    # sign +1: earth-fixed -> inertial (add w x r); -1: inertial -> earth-fixed
    g = math.radians(g_deg) * sign
    x, y, z, vx, vy, vz = st
    c, s = math.cos(g), math.sin(g)
    X, Y = c * x - s * y, s * x + c * y
    VX, VY = c * vx - s * vy, s * vx + c * vy
    return [X, Y, z, VX - sign * W * Y, VY + sign * W * X, vz]

def f(st):
    x, y, z, vx, vy, vz = st
    r2 = x * x + y * y + z * z
    r = math.sqrt(r2)
    k = 1.5 * J2 * GM * RE2 / r ** 5
    zr = 5 * z * z / r2
    return [vx, vy, vz,
            -GM * x / r ** 3 + k * x * (zr - 1),
            -GM * y / r ** 3 + k * y * (zr - 1),
            -GM * z / r ** 3 - k * z * (3 - zr)]

def rk4(st, dt, h=0.01):
    n = int(round(abs(dt) / h))
    h = dt / n
    for _ in range(n):
        k1 = f(st)
        k2 = f([a + h / 2 * b for a, b in zip(st, k1)])
        k3 = f([a + h / 2 * b for a, b in zip(st, k2)])
        k4 = f([a + h * b for a, b in zip(st, k3)])
        st = [a + h / 6 * (b + 2 * c + 2 * d + e) for a, b, c, d, e in zip(st, k1, k2, k3, k4)]
    return st

def propagate(st, t1, t2):
    return rotate(rk4(rotate(st, gha(t1), +1), t2 - t1), gha(t2), -1)

T1 = 3382092129.0  # 2007-03-05 14:02:09
S0 = [-2000000.0, 4500000.0, 5000000.0, -5123.45, -4321.0, 1846.7]
for dt in (60.0, 600.0, -600.0):
    print(dt, ["%.6f" % v for v in propagate(S0, T1, T1 + dt)])
# A state-vector block: vectors at -10, 2 and 15 s from the reference
# instant T1 + 0.5 s, all on the same true orbit; and the truth at 0, 5, 10 s.
ref = T1 + 0.5
for t in (-10.0, 2.0, 15.0, 0.0, 5.0, 10.0):
    print("block", t, ["%.6f" % v for v in propagate(S0, T1, ref + t)])
