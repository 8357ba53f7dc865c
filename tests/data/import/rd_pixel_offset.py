"""Where two slant-range products put two pixels on the ground, by the
range-Doppler equations solved with numpy from each product's own record
(state vectors, time and range of a pixel, Doppler), not by the system's
geolocation.

usage: rd_pixel_offset.py REF.meta LINE SAMPLE OTHER.meta LINE SAMPLE
Prints the ground offset of the OTHER pixel from the REF pixel in lines and
samples of REF (by REF's local derivatives, from the same solution), and in
metres.

A pixel (l, s) of the stored image is seen at the azimuth time
(l + start_line) * azimuth_time_per_pixel + time_shift after the state
vectors' reference instant, at the slant range
(s + start_sample) * x_pixel_size + slant_range_first_pixel + slant_shift,
and at the Doppler c0 + c1 s' + c2 s'^2 + a1 l' + a2 l'^2 of the full-image
pixel (l', s') (zero when the image is deskewed). The point lies on the
record's ellipsoid, on the side the radar looks to.
"""
import sys

import numpy as np


def read_meta(path):
    blocks, values, vectors = [], {}, []
    for raw in open(path):
        line = raw.split("#", 1)[0].strip()
        if line.endswith("{"):
            blocks.append(line[:-1].strip())
            if blocks[-1] == "vector":
                vectors.append({})
        elif line == "}":
            blocks.pop()
        elif ":" in line:
            key, value = (v.strip() for v in line.split(":", 1))
            if blocks and blocks[-1] == "vector":
                vectors[-1][key] = float(value)
            else:
                values[".".join(blocks + [key])] = value
    return values, vectors


class Record:
    def __init__(self, path):
        v, vecs = read_meta(path)
        num = lambda k: float(v[k])
        self.atpp, self.shift = num("sar.azimuth_time_per_pixel"), num("sar.time_shift")
        self.r0, self.rshift = num("sar.slant_range_first_pixel"), num("sar.slant_shift")
        self.dx = num("general.x_pixel_size")
        self.l0, self.s0 = num("general.start_line"), num("general.start_sample")
        self.deskewed = int(v["sar.deskewed"]) == 1
        self.rdop = [num("sar.dopRangeCen"), num("sar.dopRangeLin"),
                     num("sar.dopRangeQuad")]
        self.adop = [num("sar.dopAzLin"), num("sar.dopAzQuad")]
        self.lam = num("sar.wavelength")
        self.right = v["sar.look_direction"].upper().startswith("R")
        self.a, self.b = num("general.re_major"), num("general.re_minor")
        self.t = np.array([w["time"] for w in vecs])
        self.pos = np.array([[w["x"], w["y"], w["z"]] for w in vecs])
        self.vel = np.array([[w["vx"], w["vy"], w["vz"]] for w in vecs])

    def state(self, t):
        # Cubic Hermite between the neighbouring vectors.
        i = int(np.clip(np.searchsorted(self.t, t) - 1, 0, len(self.t) - 2))
        h = self.t[i + 1] - self.t[i]
        u = (t - self.t[i]) / h
        p0, p1, v0, v1 = self.pos[i], self.pos[i + 1], self.vel[i] * h, self.vel[i + 1] * h
        pos = ((2 * u**3 - 3 * u**2 + 1) * p0 + (u**3 - 2 * u**2 + u) * v0
               + (-2 * u**3 + 3 * u**2) * p1 + (u**3 - u**2) * v1)
        vel = ((6 * u**2 - 6 * u) * p0 + (3 * u**2 - 4 * u + 1) * v0
               + (-6 * u**2 + 6 * u) * p1 + (3 * u**2 - 2 * u) * v1) / h
        return pos, vel

    def ground(self, line, sample):
        lf, sf = line + self.l0, sample + self.s0
        t = lf * self.atpp + self.shift
        r = sf * self.dx + self.r0 + self.rshift
        f = 0.0 if self.deskewed else (self.rdop[0] + self.rdop[1] * sf + self.rdop[2] * sf**2
                                       + self.adop[0] * lf + self.adop[1] * lf**2)
        S, V = self.state(t)
        up = S / np.linalg.norm(S)
        side = np.cross(V, up)
        side /= np.linalg.norm(side)
        if not self.right:
            side = -side
        # Start on the sphere below the satellite, across the track.
        re = 6371000.0
        g = np.sqrt(max(r**2 - (np.linalg.norm(S) - re) ** 2, 1.0))
        T = up * re + side * g + V / np.linalg.norm(V) * (f * self.lam * r / (2 * np.linalg.norm(V)))

        def equations(T):
            d = T - S
            rr = np.linalg.norm(d)
            return np.array([rr - r,
                             2 * V.dot(d) / (self.lam * rr) - f,
                             (T[0]**2 + T[1]**2) / self.a**2 + T[2]**2 / self.b**2 - 1.0])

        for _ in range(50):
            F = equations(T)
            J = np.empty((3, 3))
            for k in range(3):
                step = np.zeros(3)
                step[k] = 1.0
                J[:, k] = equations(T + step) - F
            dT = np.linalg.solve(J, -F)
            T = T + dT
            if np.linalg.norm(dT) < 1e-6:
                break
        return T


ref, other = Record(sys.argv[1]), Record(sys.argv[4])
rl, rs = float(sys.argv[2]), float(sys.argv[3])
ol, os_ = float(sys.argv[5]), float(sys.argv[6])
p = ref.ground(rl, rs)
along = ref.ground(rl + 1, rs) - p
across = ref.ground(rl, rs + 1) - p
d = other.ground(ol, os_) - p
(dl, ds), *_ = np.linalg.lstsq(np.stack([along, across], axis=1), d, rcond=None)
print("%.6f %.6f %.4f" % (dl, ds, np.linalg.norm(d)))
