# numpy reference of the entropy/anisotropy/alpha benchmark: the same 5 x 5
# window averages of the coherency matrix (rows and samples inside the
# image), batched eigh, entropy, anisotropy and alpha, written as three
# float bands. Works through blocks of lines so that memory stays bounded.
import sys
import numpy as np

d = sys.argv[1]
L = S = 4000
BLOCK = 64
src = np.memmap(d + '/quad.img', dtype='>f4', mode='r', shape=(8, L, S))
out = np.memmap(d + '/haa_ref.img', dtype='>f4', mode='w+', shape=(3, L, S))


def coherency(l0, l1):
    a = src[:, l0:l1].astype(np.float64)
    hh, hv, vh, vv = (a[2 * c] * np.exp(1j * a[2 * c + 1]) for c in range(4))
    k = np.stack([hh + vv, hh - vv, hv + vh], axis=-1)  # (rows, S, 3)
    return 0.5 * k[..., :, None] * k.conj()[..., None, :]  # (rows, S, 3, 3)


def box(x, axis, n):
    # Sums over a window of 5 along axis, clipped at the ends, and counts.
    c = np.cumsum(x, axis=axis)
    pad = [(0, 0)] * x.ndim
    pad[axis] = (1, 0)
    c = np.pad(c, pad)
    idx = np.arange(n)
    hi = np.minimum(idx + 3, n)
    lo = np.maximum(idx - 2, 0)
    return np.take(c, hi, axis=axis) - np.take(c, lo, axis=axis), hi - lo


for l0 in range(0, L, BLOCK):
    l1 = min(L, l0 + BLOCK)
    r0, r1 = max(0, l0 - 2), min(L, l1 + 2)
    t = coherency(r0, r1)
    ts, ns = box(t, 1, S)
    rows = np.arange(l0, l1)
    lo = np.maximum(rows - 2, 0) - r0
    hi = np.minimum(rows + 3, L) - r0
    c = np.pad(np.cumsum(ts, axis=0), [(1, 0), (0, 0), (0, 0), (0, 0)])
    tw = c[hi] - c[lo]
    tw /= ((hi - lo)[:, None] * ns[None, :])[..., None, None]
    w, v = np.linalg.eigh(tw)
    w = w[..., ::-1]
    v = v[..., ::-1]
    tr = w.sum(-1, keepdims=True)
    w = np.where(w < 1e-9 * tr, 0.0, w)
    s = w.sum(-1, keepdims=True)
    p = np.divide(w, s, out=np.zeros_like(w), where=s > 0)
    with np.errstate(divide='ignore', invalid='ignore'):
        logs = np.where(p > 0, np.log(np.where(p > 0, p, 1)), 0.0)
    H = np.clip(-(p * logs).sum(-1) / np.log(3), 0, 1)
    m = w[..., 1] + w[..., 2]
    A = np.divide(w[..., 1] - w[..., 2], m, out=np.zeros_like(m), where=m > 0)
    al = (p * np.degrees(np.arccos(np.minimum(np.abs(v[..., 0, :]), 1)))).sum(-1)
    out[0, l0:l1] = H
    out[1, l0:l1] = A
    out[2, l0:l1] = al
out.flush()
