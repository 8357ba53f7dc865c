# Compares rtc_bench's radiometric correction with the reference's in one
# convention, gamma0/beta0: ours is the sigma0 factor cos(psi)/sin(theta_ell)
# of each corrected output pixel, which times sin(theta_ell)/cos(theta_loc)
# is gamma0/beta0; the reference's (sarsen_factor.npy) lies on its DEM grid
# and is read at the output pixel's position at height 0 (where the
# ground-range output places it). Needs "rtc_bench run DIR", "rtc_bench
# factors DIR" and "rtc_sarsen_reference.py DIR" first. Both are also set
# against the exact gamma0/beta0 that the simulation of the scene's image
# knows for the slant-range pixel in which it saw each output pixel's
# terrain.
#
# usage: rtc_compare.py DIR
import sys

import numpy as np

d = sys.argv[1]
p = {}
for line in open(d + "/scene.txt"):
    k, v = line.split()
    p[k] = v if k == "dem" else float(v)
nl, ns, per = int(p["lines"]), int(p["samples"]), p["per"]
theirs = np.load(d + "/sarsen_factor.npy", mmap_mode="r")
ours = np.fromfile(d + "/ours_factors.f64", dtype="<f8").reshape(-1, 6)
x, y, sigma_factor, ell, loc, truth = ours.T
col = np.floor((x - p["startX"]) / per).astype(int)
row = np.floor((p["startY"] - y) / per).astype(int)
inside = (col >= 0) & (col < ns) & (row >= 0) & (row < nl)
ref = np.zeros(len(x))
ref[inside] = theirs[row[inside], col[inside]]
ours_gamma = sigma_factor * np.sin(np.radians(ell)) / np.cos(np.radians(loc))
valid = inside & (ref > 0) & np.isfinite(ref) & (np.cos(np.radians(loc)) > 0) & (truth > 0)
print("gamma0/beta0 over %d of %d sampled output pixels" % (valid.sum(), len(x)))
print("%-22s %7s %15s %15s %15s %9s %9s" % ("ratio", "median", "p25-p75", "p5-p95", "p1-p99",
                                             "within 2%", "within 5%"))
for name, a, b in (("ours / reference", ours_gamma, ref), ("ours / exact", ours_gamma, truth),
                   ("reference / exact", ref, truth)):
    r = a[valid] / b[valid]
    q = np.percentile(r, [1, 5, 25, 50, 75, 95, 99])
    print("%-22s %7.4f %7.4f-%.4f %7.4f-%.4f %7.4f-%.4f %8.1f%% %8.1f%%" % (
        name, q[3], q[2], q[4], q[1], q[5], q[0], q[6], 100 * np.mean(np.abs(r - 1) <= 0.02),
        100 * np.mean(np.abs(r - 1) <= 0.05)))
