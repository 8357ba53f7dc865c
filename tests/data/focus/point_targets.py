# Point targets for the focusing processor, simulated from an analytic orbit
# and measured after focusing.
#
#   point_targets.py sim DIR CASE      writes DIR/scene.txt, DIR/raw.img, DIR/raw.fmt
#   point_targets.py measure DIR CASE  measures DIR/out_cpx.img against theory
#
# CASE: "plain" (no weighting, zero Doppler), "hamming" (azimuth Hamming,
# range weight 0.8), "squint" (Doppler centroid 0.23 PRF, deskewed),
# "doppler" (raw data only, Doppler centroid 0.23 PRF), "map" (as "plain",
# the targets in the middle of a look group of 1000-line patches).
#
# Positions are judged against the range-Doppler equation solved here with
# the focused product's own records: its state vectors, times and ranges.
import json
import sys

import numpy as np
from scipy.optimize import brentq, fsolve

C = 299792458.0
WE = 7.2921151467e-5
GM = 3.986004418e14
A_WGS, B_WGS = 6378137.0, 6356752.314245

LAMBDA = 0.0565646
PRF = 1679.902
FS = 18.96e6
T_PULSE = 10.0e-6
BW = 15.55e6
K = BW / T_PULSE
AZ_RES = 8.0
LINES = 2200
SAMPLES = 640
NUM = 512
VALID = 1000
R_FIRST = 850000.0
AMP = 30.0
ALT = 785000.0
INCL = np.radians(98.5)


def orbit(t):
    """Earth-fixed position and velocity of a circular orbit at times t (s)."""
    t = np.atleast_1d(np.asarray(t, float))
    a = A_WGS + ALT
    n = np.sqrt(GM / a**3)
    u = 0.3 + n * t
    ri = a * np.stack([np.cos(u), np.sin(u) * np.cos(INCL), np.sin(u) * np.sin(INCL)], -1)
    vi = a * n * np.stack([-np.sin(u), np.cos(u) * np.cos(INCL), np.cos(u) * np.sin(INCL)], -1)
    th = WE * t
    c, s = np.cos(th), np.sin(th)
    def rot(v):
        return np.stack([c * v[:, 0] + s * v[:, 1], -s * v[:, 0] + c * v[:, 1], v[:, 2]], -1)
    r = rot(ri)
    w = np.array([0, 0, WE])
    v = rot(vi) - np.cross(w, r)
    return r, v


def target_at(t0, r0):
    """Point on the ellipsoid seen at zero Doppler from time t0 at slant range r0 (right looking)."""
    p, v = orbit(t0)
    p, v = p[0], v[0]
    up = p / np.linalg.norm(p)
    along = v / np.linalg.norm(v)
    right = np.cross(along, up)
    h = np.linalg.norm(p) - A_WGS
    ground = np.sqrt(max(r0**2 - h**2, 1.0))
    guess = p - h * up + ground * right
    def eq(x):
        d = p - x
        return [np.linalg.norm(d) - r0, np.dot(d, v) / np.linalg.norm(v),
                A_WGS * ((x[0]**2 + x[1]**2) / A_WGS**2 + x[2]**2 / B_WGS**2 - 1.0)]
    sol = fsolve(eq, guess, xtol=1e-13)
    return sol


def slant(t, x):
    p, _ = orbit(t)
    return np.linalg.norm(p - x, axis=-1)


def doppler(t, x):
    p, v = orbit(t)
    d = p - x
    return -2.0 / LAMBDA * np.sum(d * v, -1) / np.linalg.norm(d, axis=-1)


def constants():
    p, v = orbit(LINES / 2 / PRF)
    vel = float(np.linalg.norm(v[0]))
    re = 6371000.0
    height = float(np.linalg.norm(p[0]) - re)
    azpix = np.float32(vel * re / (re + height) / PRF)
    ref_per_range = np.float32(LAMBDA / (2 * AZ_RES * azpix))
    return vel, re, height, ref_per_range


def case_setup(case):
    fd = 0.23 * PRF if case in ("squint", "doppler") else 0.0
    # With 1000 valid lines in 2048-line transforms raw line 524 + n is line
    # n of the focused image, and its lines 5 k to 5 k + 4 are line k of the
    # amplitude image (5 looks). The targets of "map" lie in the middle of a
    # look, where multilooking leaves them; the others at different places
    # in one (focused lines 476, 579 and 677).
    lines = (1001, 1101, 1201) if case == "map" else (1000, 1103, 1201)
    targets = []
    for k, (line, sample) in enumerate(zip(lines, (140, 260, 380))):
        t0 = line / PRF
        r0 = R_FIRST + sample * C / (2 * FS)
        targets.append((t0, r0))
    return fd, targets


def simulate(outdir, case):
    fd, targets = case_setup(case)
    vel, re, height, ref_per_range = constants()
    t_lines = np.arange(LINES) / PRF
    data = np.zeros((LINES, SAMPLES), np.complex128)
    ref_len = int(np.float32(T_PULSE) * np.float32(FS))
    info = []
    for t0, r0 in (targets if case != "doppler" else []):
        x = target_at(t0, r0)
        # beam centre: where the target's Doppler equals the centroid
        tc = brentq(lambda t: doppler(t, x)[0] - fd, t0 - 1.0, t0 + 1.0, xtol=1e-12) if fd else t0
        rc = float(slant(tc, x)[0])
        # the processor's reference length at the output range bin
        bin_range = np.float32(rc if case != "squint" else r0)
        n = int(np.float32(bin_range * ref_per_range)) // 2
        if case == "doppler":
            n = 400
        lines = np.nonzero(np.abs(t_lines - tc) <= (n + 0.5) / PRF)[0]
        for l in lines:
            r = float(slant(t_lines[l], x)[0])
            tau_d = 2 * r / C - 2 * R_FIRST / C
            k = np.arange(SAMPLES)
            tt = k / FS - tau_d
            inside = (tt >= 0) & (tt < T_PULSE)
            ph = np.pi * K * (tt - T_PULSE / 2) ** 2 - 4 * np.pi * r / LAMBDA
            data[l, inside] += AMP * np.exp(1j * ph[inside])
        info.append(dict(t0=t0, r0=r0, tc=tc, rc=rc, n=n))
    if case == "doppler":
        # distributed clutter: every range sample a random process whose
        # azimuth spectrum (antenna pattern, sinc squared) centres on fd
        rng = np.random.default_rng(7)
        white = rng.standard_normal(data.shape) + 1j * rng.standard_normal(data.shape)
        f = np.fft.fftfreq(LINES, 1.0 / PRF)
        off = (f - fd + PRF / 2) % PRF - PRF / 2
        shape = np.sinc(off / (0.6 * PRF))
        data = 20.0 * np.fft.ifft(np.fft.fft(white, axis=0) * shape[:, None], axis=0)
        data /= np.sqrt(np.mean(np.abs(data) ** 2)) / 20.0
    iq = np.empty((LINES, 2 * SAMPLES))
    iq[:, 0::2] = data.real + 127.5
    iq[:, 1::2] = data.imag + 127.5
    np.clip(np.rint(iq), 0, 255).astype(np.uint8).tofile(outdir + "/raw.img")
    with open(outdir + "/raw.fmt", "w") as f:
        f.write("%d 0       ! Bytes per line, bytes per header.\n" % (2 * SAMPLES))
        f.write("127.500000 127.500000      ! i,q bias\nn          ! Flip i/q?\n")
        f.write("! Starting line #, Window Shift (pixels), AGC Scaling\n")
        f.write("0               0.000          1\n")
    # state vectors every second over the data, +/- 10 s
    times = np.arange(-10.0, LINES / PRF + 11.0, 1.0)
    p, v = orbit(times)
    with open(outdir + "/scene.txt", "w") as f:
        f.write("wavelength %.10g\nprf %.10g\nfs %.10g\nchirp_slope %.10g\npulse %.10g\n"
                % (LAMBDA, PRF, FS, K, T_PULSE))
        f.write("lines %d\nsamples %d\nnum_samples %d\nvalid %d\nrange_first %.10g\n"
                % (LINES, SAMPLES, NUM, VALID, R_FIRST))
        f.write("velocity %.10g\nearth_radius %.10g\nheight %.10g\naz_res %.10g\n"
                % (vel, re, height, AZ_RES))
        f.write("fd %.10g\n" % (fd / PRF))
        f.write("vectors %d\n" % len(times))
        for t, pp, vv in zip(times, p, v):
            f.write("%.6f %.6f %.6f %.6f %.9f %.9f %.9f\n" % (t, *pp, *vv))
    with open(outdir + "/targets.json", "w") as f:
        json.dump(info, f)


def read_meta(name):
    """The blocks of a ".meta" file as one dict ("general.line_count", ...)
    and its state vectors as a list of dicts."""
    m, stack, vectors = {}, [], []
    for line in open(name):
        s = line.split("#", 1)[0].strip()
        if not s:
            continue
        if s.endswith("{"):
            stack.append(s[:-1].strip())
            if stack[-1] == "vector":
                vectors.append({})
        elif s == "}":
            stack.pop()
        else:
            k, v = (x.strip() for x in s.split(":", 1))
            if stack and stack[-1] == "vector":
                vectors[-1][k] = float(v)
            else:
                m[".".join(stack + [k])] = v
    m["vectors"] = vectors
    return m


def value(m, key):
    return float(m[key])


def state_at(m, t):
    """Position and velocity at t by cubic Hermite interpolation between the
    record's neighbouring state vectors."""
    vs = m["vectors"]
    ts = np.array([v["time"] for v in vs])
    i = int(np.clip(np.searchsorted(ts, t) - 1, 0, len(vs) - 2))
    a, b = vs[i], vs[i + 1]
    h = b["time"] - a["time"]
    u = (t - a["time"]) / h
    p0, p1 = (np.array([v["x"], v["y"], v["z"]]) for v in (a, b))
    v0, v1 = (np.array([v["vx"], v["vy"], v["vz"]]) * h for v in (a, b))
    pos = ((2 * u**3 - 3 * u**2 + 1) * p0 + (u**3 - 2 * u**2 + u) * v0
           + (-2 * u**3 + 3 * u**2) * p1 + (u**3 - u**2) * v1)
    vel = ((6 * u**2 - 6 * u) * p0 + (3 * u**2 - 4 * u + 1) * v0
           + (-6 * u**2 + 6 * u) * p1 + (3 * u**2 - 2 * u) * v1) / h
    return pos, vel


def image_position(m, x):
    """Line and sample at which a slant-range product's records put the
    Earth-fixed point x: the time at which the point's Doppler is the
    product's (0 when deskewed), and the slant range then."""
    lam = value(m, "sar.wavelength")
    dt = value(m, "sar.azimuth_time_per_pixel")
    t0 = value(m, "sar.time_shift") + value(m, "general.start_line") * dt
    c = [value(m, "sar.dopRange" + k) for k in ("Cen", "Lin", "Quad")]
    a = [value(m, "sar.dopAz" + k) for k in ("Lin", "Quad")]
    deskewed = m["sar.deskewed"] == "1"

    def doppler(t):
        p, v = state_at(m, t)
        d = p - x
        return -2.0 / lam * np.dot(d, v) / np.linalg.norm(d), np.linalg.norm(d)

    t, line, sample = t0, 0.0, 0.0
    for _ in range(5):
        s_full = sample + value(m, "general.start_sample")
        l_full = line + value(m, "general.start_line")
        fd = 0.0 if deskewed else (c[0] + c[1] * s_full + c[2] * s_full**2
                                   + a[0] * l_full + a[1] * l_full**2)
        t = brentq(lambda tt: doppler(tt)[0] - fd, t - 5.0, t + 5.0, xtol=1e-12)
        r = doppler(t)[1] - value(m, "sar.slant_shift")
        line = (t - t0) / dt
        sample = ((r - value(m, "sar.slant_range_first_pixel")) / value(m, "general.x_pixel_size")
                  - value(m, "general.start_sample"))
    return line, sample


def read_image(outdir, name, m):
    nl, ns = int(value(m, "general.line_count")), int(value(m, "general.sample_count"))
    img = np.fromfile(outdir + "/" + name + ".img", ">f4").astype(np.float64)
    if m["general.data_type"].startswith("COMPLEX"):
        assert img.size == 2 * nl * ns, (img.size, nl, ns)
        return (img[0::2] + 1j * img[1::2]).reshape(nl, ns)
    assert img.size == nl * ns, (img.size, nl, ns)
    return img.reshape(nl, ns)


def centroid(x, axis):
    spec = np.abs(np.fft.fft(x, axis=axis)) ** 2
    spec = spec.sum(axis=1 - axis)
    n = len(spec)
    ang = np.angle(np.sum(spec * np.exp(2j * np.pi * np.arange(n) / n)))
    return ang / (2 * np.pi)


def upsample(chip, f=8):
    """Chip upsampled f times after moving its spectrum to baseband."""
    n0, n1 = chip.shape
    c0, c1 = centroid(chip, 0), centroid(chip, 1)
    chip = chip * np.exp(-2j * np.pi * c0 * np.arange(n0))[:, None]
    chip = chip * np.exp(-2j * np.pi * c1 * np.arange(n1))[None, :]
    spec = np.fft.fftshift(np.fft.fft2(chip))
    big = np.zeros((n0 * f, n1 * f), complex)
    o0, o1 = (n0 * f - n0) // 2, (n1 * f - n1) // 2
    big[o0:o0 + n0, o1:o1 + n1] = spec
    return np.fft.ifft2(np.fft.ifftshift(big)) * f * f


def cut_metrics(p, f=8):
    """IRW (input samples), PSLR and ISLR (dB) of a 1-D intensity cut p."""
    k = int(np.argmax(p))
    pk = p[k]
    half = pk / 2
    i = k
    while i > 0 and p[i] > half:
        i -= 1
    left = i + (half - p[i]) / (p[i + 1] - p[i])
    j = k
    while j < len(p) - 1 and p[j] > half:
        j += 1
    right = j - 1 + (p[j - 1] - half) / (p[j - 1] - p[j])
    irw = (right - left) / f
    a = k
    while a > 0 and p[a - 1] < p[a]:
        a -= 1
    b = k
    while b < len(p) - 1 and p[b + 1] < p[b]:
        b += 1
    side = np.concatenate([p[:a], p[b + 1:]])
    pslr = 10 * np.log10(side.max() / pk)
    islr = 10 * np.log10(side.sum() / p[a:b + 1].sum())
    return irw, pslr, islr


def peak(intensity, f=8):
    k0, k1 = np.unravel_index(np.argmax(intensity), intensity.shape)
    def parab(m, c, p):
        if c == 0 or c == len(m) - 1:
            return 0.0
        den = m[c - 1] - 2 * m[c] + m[c + 1]
        return 0.5 * (m[c - 1] - m[c + 1]) / den if den != 0 else 0.0
    d0 = parab(intensity[:, k1], k0, 0)
    d1 = parab(intensity[k0, :], k1, 1)
    return (k0 + d0) / f, (k1 + d1) / f


def reference_1d(chirp_phase, window, n_out=64, f=8, sig=None, taper=False):
    """numpy's own matched filter of a 1-D chirp: metrics of the compressed
    response of `sig` (the chirp itself by default); `taper` takes the
    processor's notch at zero frequency into the filter."""
    ref = np.exp(1j * chirp_phase) * window
    if sig is None:
        sig = np.exp(1j * chirp_phase)
    m = 4096
    spec = np.conj(np.fft.fft(ref, m))
    if taper:
        spec[0] = 0
        spec[[1, -1]] *= 0.25
        spec[[2, -2]] *= 0.75
    out = np.fft.ifft(np.fft.fft(sig, m) * spec)
    out = np.fft.fftshift(out)
    c = m // 2
    chip = out[c - n_out // 2:c + n_out // 2]
    up = upsample(chip[None, :].repeat(4, 0), f)[0]
    return cut_metrics(np.abs(up) ** 2, f)


def look_line(amp, line, sample, looks=5):
    """Line of a point target in a multilooked image: the mean of the focused
    lines whose power makes the image's lines near it, each line of the
    image standing at the middle of its looks."""
    k0, s0 = int(round(line)), int(round(sample))
    rows = np.arange(k0 - 3, k0 + 4)
    power = (amp[rows, s0 - 2:s0 + 3] ** 2).sum(axis=1)
    return float((rows * power).sum() / power.sum())


def measure(outdir, case):
    info = json.load(open(outdir + "/targets.json"))
    meta = read_meta(outdir + "/out_cpx.meta")
    img = read_image(outdir, "out_cpx", meta)
    amp_meta = read_meta(outdir + "/out_amp.meta")
    amp = read_image(outdir, "out_amp", amp_meta)
    ref_len = int(np.float32(T_PULSE) * np.float32(FS))
    vel, re, height, ref_per_range = constants()
    failures = []
    hamming = case == "hamming"
    range_weight = 0.8 if hamming else 1.0
    # numpy's reference responses; in range the echo of the whole pulse
    # (a fraction of a sample longer than the reference) through the
    # processor's reference
    i = np.arange(ref_len)
    t = (i - T_PULSE * FS / 2) / FS
    rwin = range_weight - (1 - range_weight) * np.cos(2 * np.pi * i / ref_len)
    te = np.arange(int(np.ceil(T_PULSE * FS))) / FS - T_PULSE / 2
    rng_ref = reference_1d(np.pi * K * t**2, rwin, sig=np.exp(1j * np.pi * K * te**2), taper=True)
    results = []
    for tg in info:
        x = target_at(tg["t0"], tg["r0"])
        line_exp, samp_exp = image_position(meta, x)
        l0, s0 = int(round(line_exp)), int(round(samp_exp))
        h = 32
        chip = img[l0 - h:l0 + h, s0 - h:s0 + h]
        up = upsample(chip)
        inten = np.abs(up) ** 2
        pl, ps = peak(inten)
        pl += l0 - h
        ps += s0 - h
        amp_exp = image_position(amp_meta, x)
        amp_line = look_line(amp, *amp_exp)
        k0, k1 = np.unravel_index(np.argmax(inten), inten.shape)
        rg = cut_metrics(inten[k0, :])
        az = cut_metrics(inten[:, k1])
        # azimuth: the processor's reference at this range
        n = tg["n"]
        ta = np.arange(-n, n + 1) / PRF
        # the azimuth FM rate from the orbit at the target
        dt = 1e-3
        fdot = (doppler(tg["tc"] + dt, x)[0] - doppler(tg["tc"] - dt, x)[0]) / (2 * dt)
        if hamming:
            idx = np.abs(np.arange(-n, n + 1))
            awin = 0.8 + 0.2 * np.cos(2 * np.pi * idx / (2 * n))
        else:
            awin = np.ones(2 * n + 1)
        az_ref = reference_1d(np.pi * fdot * ta**2, awin)
        b_az = abs(fdot) * (2 * n + 1) / PRF
        res = dict(line=pl, line_exp=line_exp, sample=ps, sample_exp=samp_exp,
                   amp_line=amp_line, amp_line_exp=amp_exp[0],
                   irw_rg=rg[0], irw_rg_theory=0.886 * FS / BW, irw_az=az[0],
                   irw_az_theory=0.886 * PRF / b_az, pslr_rg=rg[1], pslr_az=az[1],
                   islr_rg=rg[2], islr_az=az[2], np_rg=rng_ref, np_az=az_ref)
        results.append(res)
        def check(ok, what):
            if not ok:
                failures.append(what + " " + json.dumps(res))
        pos_tol = 0.1
        check(abs(pl - line_exp) <= pos_tol, "azimuth position")
        check(abs(ps - samp_exp) <= pos_tol, "range position")
        # the looks of a line span 5 focused lines: the target's power lies
        # in the lines of the amplitude image whose looks hold it
        check(abs(amp_line - amp_exp[0]) <= 0.5, "azimuth position of the looks")
        if hamming:
            check(abs(rg[0] / rng_ref[0] - 1) <= 0.05, "range IRW vs numpy")
            check(abs(az[0] / az_ref[0] - 1) <= 0.05, "azimuth IRW vs numpy")
            check(abs(rg[1] - rng_ref[1]) <= 0.5, "range PSLR vs numpy")
            check(abs(az[1] - az_ref[1]) <= 0.5, "azimuth PSLR vs numpy")
        else:
            check(abs(rg[0] / res["irw_rg_theory"] - 1) <= 0.05, "range IRW")
            check(abs(az[0] / res["irw_az_theory"] - 1) <= 0.05, "azimuth IRW")
            check(abs(rg[1] + 13.3) <= 0.5, "range PSLR")
            check(abs(az[1] + 13.3) <= 0.5, "azimuth PSLR")
        check(abs(rg[2] - rng_ref[2]) <= 1.0, "range ISLR vs numpy")
        check(abs(az[2] - az_ref[2]) <= 1.0, "azimuth ISLR vs numpy")
    for r in results:
        print(json.dumps(r))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    mode, outdir, case = sys.argv[1:4]
    if mode == "sim":
        simulate(outdir, case)
        sys.exit(0)
    sys.exit(measure(outdir, case))
