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
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "geolocation"))
from sar_record import Record  # noqa: E402


ref, other = Record(sys.argv[1]), Record(sys.argv[4])
rl, rs = float(sys.argv[2]), float(sys.argv[3])
ol, os_ = float(sys.argv[5]), float(sys.argv[6])
p = ref.ground(rl, rs)
along = ref.ground(rl + 1, rs) - p
across = ref.ground(rl, rs + 1) - p
d = other.ground(ol, os_) - p
(dl, ds), *_ = np.linalg.lstsq(np.stack([along, across], axis=1), d, rcond=None)
print("%.6f %.6f %.4f" % (dl, ds, np.linalg.norm(d)))
