#!/usr/bin/env python3
"""Earth-fixed state vectors of a circular orbit, written into the
hand-made annotation fixtures, and the values the translation tests expect.

Usage: orbit.py RADIUS_M INCLINATION_DEG U0_DEG THETA0_DEG T0 STEP COUNT [T...]
Prints one line "t x y z vx vy vz |r|" per time: COUNT vectors from T0 in
steps of STEP seconds, then one line per extra time T.
"""
import math
import sys

GM = 3.986004418e14
OMEGA = 7.2921158553e-5  # earth rotation, rad/s


def state(radius, inc, u0, theta0, t):
    n = math.sqrt(GM / radius**3)
    v = n * radius
    u = u0 + n * t
    px, py, pz = radius * math.cos(u), radius * math.sin(u) * math.cos(inc), radius * math.sin(u) * math.sin(inc)
    vx, vy, vz = -v * math.sin(u), v * math.cos(u) * math.cos(inc), v * math.cos(u) * math.sin(inc)
    th = theta0 + OMEGA * t
    c, s = math.cos(th), math.sin(th)
    x, y = c * px + s * py, -s * px + c * py
    fvx, fvy = c * vx + s * vy, -s * vx + c * vy
    # velocity seen from the rotating earth: v_fixed = R v_inertial - omega x r_fixed
    fvx, fvy = fvx + OMEGA * y, fvy - OMEGA * x
    return x, y, pz, fvx, fvy, vz


def main():
    r, inc, u0, th0 = float(sys.argv[1]), math.radians(float(sys.argv[2])), math.radians(float(sys.argv[3])), math.radians(float(sys.argv[4]))
    t0, step, count = float(sys.argv[5]), float(sys.argv[6]), int(sys.argv[7])
    times = [t0 + k * step for k in range(count)] + [float(a) for a in sys.argv[8:]]
    for t in times:
        x, y, z, vx, vy, vz = state(r, inc, u0, th0, t)
        print("%g %.3f %.3f %.3f %.6f %.6f %.6f %.3f" % (t, x, y, z, vx, vy, vz, math.sqrt(x * x + y * y + z * z)))


main()
