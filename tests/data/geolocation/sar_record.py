"""The SAR geometry of a product's ".meta" record, solved with numpy from the
record's own fields (state vectors, azimuth timing, slant or ground range,
Doppler), not by the system's geolocation.

A pixel (l, s) of the stored image is seen at the azimuth time
(l + start_line) * azimuth_time_per_pixel + time_shift after the state
vectors' reference instant and at the Doppler c0 + c1 s' + c2 s'^2 + a1 l' +
a2 l'^2 of the full-image pixel (l', s') = (l + start_line, s + start_sample)
(zero when the image is deskewed). A slant-range image ('S') puts it at the
slant range s' * x_pixel_size + slant_range_first_pixel + slant_shift; a
ground-range image ('G') at the ground distance s' * x_pixel_size along the
arc of the earth radius er from the point seen at slant_range_first_pixel,
with the satellite at its distance h from the earth's centre:
R = sqrt(h^2 + er^2 - 2 h er cos(phi0 + s' x_pixel_size / er)) + slant_shift.
h and er are the record's satellite_height and earth_radius, or, where those
are unset, the satellite's distance and the radius of the record's ellipse
at the satellite's geocentric latitude.
"""
import math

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


def geodetic_to_ecef(lat, lon, h, a=6378137.0, b=6356752.314245179):
    """Earth-fixed position of a geodetic point (degrees, metres)."""
    e2 = 1.0 - (b / a) ** 2
    p, q = math.radians(lat), math.radians(lon)
    n = a / math.sqrt(1.0 - e2 * math.sin(p) ** 2)
    return np.array([(n + h) * math.cos(p) * math.cos(q), (n + h) * math.cos(p) * math.sin(q),
                     (n * (1.0 - e2) + h) * math.sin(p)])


class Record:
    def __init__(self, path):
        v, vecs = read_meta(path)

        def num(key, default=float("nan")):
            try:
                return float(v[key])
            except (KeyError, ValueError):
                return default
        self.type = v.get("sar.image_type", "S").strip()[:1]
        self.atpp, self.shift = num("sar.azimuth_time_per_pixel"), num("sar.time_shift")
        self.r0, self.rshift = num("sar.slant_range_first_pixel"), num("sar.slant_shift", 0.0)
        self.dx = num("general.x_pixel_size")
        self.l0, self.s0 = num("general.start_line", 0.0), num("general.start_sample", 0.0)
        self.deskewed = int(v["sar.deskewed"]) == 1
        self.rdop = [num("sar.dopRangeCen"), num("sar.dopRangeLin"),
                     num("sar.dopRangeQuad")]
        self.adop = [num("sar.dopAzLin"), num("sar.dopAzQuad")]
        self.lam = num("sar.wavelength")
        self.right = v["sar.look_direction"].upper().startswith("R")
        self.a, self.b = num("general.re_major"), num("general.re_minor")
        self.earth_radius, self.sat_height = num("sar.earth_radius"), num("sar.satellite_height")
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

    def doppler(self, lf, sf):
        if self.deskewed:
            return 0.0
        return (self.rdop[0] + self.rdop[1] * sf + self.rdop[2] * sf**2
                + self.adop[0] * lf + self.adop[1] * lf**2)

    def radii(self, t):
        """Satellite distance and earth radius of the ground-range arc."""
        S, _ = self.state(t)
        h = self.sat_height if math.isfinite(self.sat_height) else np.linalg.norm(S)
        if math.isfinite(self.earth_radius):
            return h, self.earth_radius
        a = self.a if math.isfinite(self.a) else 6378137.0
        b = self.b if math.isfinite(self.b) else 6356752.31414
        phi = math.asin(S[2] / np.linalg.norm(S))
        return h, a * b / math.hypot(b * math.cos(phi), a * math.sin(phi))

    def time_range(self, line, sample):
        """Azimuth time, slant range and Doppler of a stored pixel."""
        lf, sf = line + self.l0, sample + self.s0
        t = lf * self.atpp + self.shift
        if self.type == "G":
            h, er = self.radii(t)
            phi0 = math.acos((h * h + er * er - self.r0**2) / (2 * h * er))
            r = math.sqrt(h * h + er * er - 2 * h * er * math.cos(phi0 + sf * self.dx / er))
        else:
            r = sf * self.dx + self.r0
        return t, r + self.rshift, self.doppler(lf, sf)

    def ground(self, line, sample):
        """The point of the record's ellipsoid that the pixel sees."""
        t, r, f = self.time_range(line, sample)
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

    def image(self, T):
        """The stored pixel (line, sample) in which the record sees the
        earth-fixed point T: the azimuth time at which the point has the
        pixel's Doppler, and the pixel of its slant range."""
        line, sample = 0.0, 0.0
        for _ in range(4):  # the Doppler depends on the pixel found
            f = self.doppler(line + self.l0, sample + self.s0)
            t = (line + self.l0) * self.atpp + self.shift
            for _ in range(60):
                S, V = self.state(t)
                d = T - S
                rr = np.linalg.norm(d)
                g = 2 * V.dot(d) / (self.lam * rr) - f
                S2, V2 = self.state(t + 1e-3)
                d2 = T - S2
                g2 = 2 * V2.dot(d2) / (self.lam * np.linalg.norm(d2)) - f
                dt = -g * 1e-3 / (g2 - g)
                t += dt
                if abs(dt) < 1e-10:
                    break
            S, _ = self.state(t)
            r = np.linalg.norm(T - S) - self.rshift
            line = (t - self.shift) / self.atpp - self.l0
            if self.type == "G":
                h, er = self.radii(t)
                phi0 = math.acos((h * h + er * er - self.r0**2) / (2 * h * er))
                phi = math.acos((h * h + er * er - r * r) / (2 * h * er))
                sample = (phi - phi0) * er / self.dx - self.s0
            else:
                sample = (r - self.r0) / self.dx - self.s0
        return line, sample
