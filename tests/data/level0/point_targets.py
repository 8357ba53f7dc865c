# Point targets in ERS level-0 echoes, and where they focus.
#
#   point_targets.py sim FILE LINES   writes LINES echo lines of 5616 5-bit
#                                     offset-binary I/Q values (one a byte)
#   point_targets.py compare A B      the targets of the focused images A and
#                                     B (".img" and ".meta" base names): how
#                                     far apart in lines and samples, at most
#
# The targets lie on a hyperbolic range history seen from the ERS timing the
# tests' echo headers give (PRI code 2604, window code 3200, ERS-1), with the
# velocity, earth radius and height of the tests' leader orbit.
import re
import sys

import numpy as np

C = 299792458.0
FS, K, T = 18962468.0, 419137500000.0, 3.71e-5
LAMBDA = C / 5299963899.938125
PRF = 1.0 / ((2604 + 2) * 2.1094e-7)
GATE = 3200 * 2.1094e-7 + 9 / PRF - 7.8e-6
V, RE, H = 7466.48, 6364767.62, 785232.38
SAMPLES = 5616
TARGETS = [(1500, 1000), (2200, 2500), (2900, 4000)]  # (line, sample)


def simulate(path, lines):
    r_first = GATE * C / 2
    v_eff = V * np.sqrt(RE / (RE + H))
    t = np.arange(lines) / PRF
    k = np.arange(SAMPLES)
    echo = np.zeros((lines, SAMPLES), np.complex128)
    for line, sample in TARGETS:
        r0 = r_first + sample * C / (2 * FS)
        for l in np.nonzero(np.abs(t - line / PRF) < 430 / PRF)[0]:
            r = np.hypot(r0, v_eff * (t[l] - line / PRF))
            tt = k / FS - 2 * (r - r_first) / C
            inside = (tt >= 0) & (tt < T)
            ph = np.pi * K * (tt - T / 2) ** 2 - 4 * np.pi * r / LAMBDA
            echo[l, inside] += 3.0 * np.exp(1j * ph[inside])
    noise = np.random.default_rng(1).standard_normal((lines, SAMPLES, 2)) * 2.0
    iq = np.stack([echo.real, echo.imag], -1) + noise
    np.clip(np.floor(iq + 16.0), 0, 31).astype(np.uint8).tofile(path)


def amplitude(base):
    meta = open(base + ".meta").read()
    lines = int(re.search(r"\bline_count:\s*(\d+)", meta).group(1))
    samples = int(re.search(r"\bsample_count:\s*(\d+)", meta).group(1))
    a = np.fromfile(base + ".img", ">f4").reshape(lines, samples, 2)
    return np.hypot(a[..., 0], a[..., 1])


def peaks(a):
    a = a.copy()
    found = []
    for _ in TARGETS:
        i, j = np.unravel_index(np.argmax(a), a.shape)
        y = a[i - 1 : i + 2, j]
        x = a[i, j - 1 : j + 2]
        di = 0.5 * (y[0] - y[2]) / (y[0] - 2 * y[1] + y[2])
        dj = 0.5 * (x[0] - x[2]) / (x[0] - 2 * x[1] + x[2])
        found.append((i + di, j + dj))
        a[max(i - 50, 0) : i + 50, max(j - 50, 0) : j + 50] = 0
    return sorted(found)


def compare(a, b):
    pa, pb = peaks(amplitude(a)), peaks(amplitude(b))
    dl = max(abs(p[0] - q[0]) for p, q in zip(pa, pb))
    ds = max(abs(p[1] - q[1]) for p, q in zip(pa, pb))
    print("%.4f %.4f" % (dl, ds))


if __name__ == "__main__":
    if sys.argv[1] == "sim":
        simulate(sys.argv[2], int(sys.argv[3]))
    else:
        compare(sys.argv[2], sys.argv[3])
