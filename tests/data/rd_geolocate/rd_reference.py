#!/usr/bin/env python3
"""Reference targets for the range-Doppler tests, solved independently of
the look/yaw search: Newton iteration on the ellipsoid surface point T for
|T - P| = R and -2/(lambda R) (P - T).(V - w z x T) = f (positive when
approaching), started on the right
of the ground track. Run once; the numbers are pasted into
tests/geolocation/rd_geolocate_test.cpp."""
import math

W = 7.292116792292688e-05
LAM = 0.0565646
RE, RP = 6378137.0, 6356752.314245179

def sub(a, b): return [x - y for x, y in zip(a, b)]
def dot(a, b): return sum(x * y for x, y in zip(a, b))
def norm(a): return math.sqrt(dot(a, a))

lat0, lon0, r0 = math.radians(35.0), math.radians(-100.0), 7078137.0
P = [r0 * math.cos(lat0) * math.cos(lon0), r0 * math.cos(lat0) * math.sin(lon0), r0 * math.sin(lat0)]
n = [-math.sin(lat0) * math.cos(lon0), -math.sin(lat0) * math.sin(lon0), math.cos(lat0)]
e = [-math.sin(lon0), math.cos(lon0), 0.0]
h = math.radians(-10.0)
Vf = [7450.0 * (math.cos(h) * a + math.sin(h) * b) for a, b in zip(n, e)]
V = [Vf[0] - W * P[1], Vf[1] + W * P[0], Vf[2]]  # earth-fixed plus w x r
print("P", ["%.9f" % v for v in P])
print("V", ["%.9f" % v for v in V])

def solve(R, f, re, rp):
    def T(u, v):
        return [re * math.cos(u) * math.cos(v), re * math.cos(u) * math.sin(v), rp * math.sin(u)]
    def g(u, v):
        t = T(u, v)
        d = sub(t, P)
        vt = [-W * t[1], W * t[0], 0.0]
        return [norm(d) - R, 2.0 / (LAM * R) * dot(d, sub(V, vt)) - f]
    # start: right of the track (velocity x radial points left)
    up = [c / norm(P) for c in P]
    left = [up[1] * V[2] - up[2] * V[1], up[2] * V[0] - up[0] * V[2], up[0] * V[1] - up[1] * V[0]]
    left = [c / norm(left) for c in left]
    guess = [p - 450000.0 * l - 700000.0 * u for p, l, u in zip(P, left, up)]
    u = math.atan2(guess[2] / rp, math.hypot(guess[0], guess[1]) / re)
    v = math.atan2(guess[1], guess[0])
    for _ in range(50):
        g0 = g(u, v)
        eps = 1e-9
        gu, gv = g(u + eps, v), g(u, v + eps)
        J = [[(gu[0] - g0[0]) / eps, (gv[0] - g0[0]) / eps], [(gu[1] - g0[1]) / eps, (gv[1] - g0[1]) / eps]]
        det = J[0][0] * J[1][1] - J[0][1] * J[1][0]
        du = (J[1][1] * g0[0] - J[0][1] * g0[1]) / det
        dv = (-J[1][0] * g0[0] + J[0][0] * g0[1]) / det
        u, v = u - du, v - dv
        if abs(du) + abs(dv) < 1e-15: break
    t = T(u, v)
    r = norm(t)
    latc = math.asin(t[2] / r)
    lon = math.atan2(t[1], t[0])
    latd = math.degrees(math.atan(math.tan(latc) * (re / rp) ** 2))
    return latc, lon, r, latd, g(u, v)

for R, f, hgt in ((850000.0, 0.0, 0.0), (850000.0, -1234.5, 0.0), (900000.0, 2500.0, 1500.0)):
    latc, lon, r, latd, res = solve(R, f, RE + hgt, RP + hgt)
    print(R, f, hgt, "%.12f %.12f %.4f geodetic_deg %.10f lon_deg %.10f" % (latc, lon, r, latd, math.degrees(lon)), res)
