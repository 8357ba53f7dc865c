"""Expected bands of a CEOS level-1 import, computed with numpy from the data
file's bytes by the rules of the import (not by its code).

usage: ceos_level1_expect.py DATA OUT FIRST RECLEN LINES SAMPLES TYPE FLIP MODE [AZ RG] [GAIN]
  FIRST   offset of line 0's first image sample (after the left border)
  TYPE    u1, u2 (detected) or ci2 (complex 16-bit pairs)
  MODE    amp, power, ml (amplitude and phase after AZ x RG looks),
          mlpower (power and phase), complex (pairs kept)
  GAIN    factor applied to power (ERS-2 gain fix)
Writes the bands one after another as big-endian float32 (complex: pairs).
"""
import sys

import numpy as np

data, out = sys.argv[1], sys.argv[2]
first, reclen, lines, samples = (int(v) for v in sys.argv[3:7])
typ, flip, mode = sys.argv[7], sys.argv[8] == "1", sys.argv[9]
az = int(sys.argv[10]) if len(sys.argv) > 10 else 1
rg = int(sys.argv[11]) if len(sys.argv) > 11 else 1
gain = float(sys.argv[12]) if len(sys.argv) > 12 else 1.0

raw = np.fromfile(data, dtype=np.uint8)
width = {"u1": 1, "u2": 2, "ci2": 4}[typ] * samples
rows = np.stack([raw[first + y * reclen: first + y * reclen + width] for y in range(lines)])
if typ == "u1":
    img = rows.astype(np.float64)
elif typ == "u2":
    img = rows.view(">u2").astype(np.float64)
else:
    pairs = rows.view(">i2").astype(np.float64).reshape(lines, samples, 2)
    img = pairs[..., 0] + 1j * pairs[..., 1]
if flip:
    img = img[:, ::-1]

if mode == "amp":
    bands = [img]
elif mode == "power":
    bands = [img * img * gain]
elif mode == "complex":
    bands = [img]
else:
    nl, ns = lines // az, samples // rg
    blk = img[:nl * az].reshape(nl, az, samples)
    cut = (ns - 1) * rg
    head = blk[:, :, :cut].reshape(nl, az, ns - 1, rg)
    tail = blk[:, :, cut:]
    mean = np.concatenate([head.mean(axis=(1, 3)), tail.mean(axis=(1, 2))[:, None]], axis=1)
    power = np.concatenate([(np.abs(head) ** 2).mean(axis=(1, 3)),
                            (np.abs(tail) ** 2).mean(axis=(1, 2))[:, None]], axis=1)
    amp = power * gain if mode == "mlpower" else np.sqrt(power)
    phase = np.arctan2(mean.imag, mean.real)
    bands = [amp, phase]

with open(out, "wb") as f:
    for b in bands:
        if np.iscomplexobj(b):
            pairs = np.stack([b.real, b.imag], axis=-1)
            f.write(pairs.astype(">f4").tobytes())
        else:
            f.write(b.astype(">f4").tobytes())
