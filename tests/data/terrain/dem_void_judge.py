# Judges a terrain correction over a DEM with a void against the same
# correction over the DEM without it. Each product is an image ".img"/".meta"
# pair (big-endian REAL32, all bands) and its layover/shadow mask.
#
# Over a plane (or a tilted plane of gentle slopes) nothing is layover or
# shadow: both masks hold only 1 (normal) and 5 (outside the coverage). A void
# may change only the pixels whose ground lies in it: the pixels that the
# void run marks 5 and the reference does not ("void pixels") hold no data
# (0) in every band, and every other pixel of mask and image equals the
# reference's (the image to a relative tolerance). "void": the void pixels
# cover the void's area (the no-data pixels of the void DEM, a GeoTIFF, by
# its pixel size, against the pixel size of the corrected product) within
# 15% and form one block; "filled": there are none.
#
# usage: dem_void_judge.py REF_IMAGE REF_MASK IMAGE MASK VOID_DEM.tif
#                          void|filled TOLERANCE
# Prints "ok" and the number of void pixels, or the faults found (exit 1).
import re
import sys

import numpy as np
from osgeo import gdal
from scipy import ndimage

ref_img, ref_mask, img, mask, void_dem, mode, tol = sys.argv[1:8]
tol = float(tol)


def field(text, key):
    return re.search(r"\b%s: *([-+.\deE]+)" % key, text).group(1)


def product(base):
    meta = open(base + ".meta").read()
    lines, samples = int(field(meta, "line_count")), int(field(meta, "sample_count"))
    bands = int(field(meta, "band_count"))
    data = np.fromfile(base + ".img", ">f4").reshape(bands, lines, samples)
    return data, float(field(meta, "x_pixel_size")), float(field(meta, "y_pixel_size"))


faults = []
ri, _, _ = product(ref_img)
vi, dx, dy = product(img)
rm, vm = product(ref_mask)[0][0], product(mask)[0][0]
if ri.shape != vi.shape or rm.shape != vm.shape:
    sys.exit("shapes differ: %s %s, masks %s %s" % (ri.shape, vi.shape, rm.shape, vm.shape))

for name, m in (("reference", rm), ("void run", vm)):
    codes = sorted(set(np.unique(m).tolist()) - {1.0, 5.0})
    if codes:
        faults.append("%s mask holds codes %s (%s pixels)" %
                      (name, codes, [int((m == c).sum()) for c in codes]))

void = (vm == 5) & (rm != 5)
outside = ~void
if (vm[outside] != rm[outside]).any():
    faults.append("%d mask pixels outside the void differ" % (vm[outside] != rm[outside]).sum())
if (vi[:, void] != 0).any():
    faults.append("%d void pixels hold data" % (vi[:, void] != 0).sum())
scale = max(float(np.abs(ri).mean()), 1e-30)
diff = np.abs(vi - ri)[:, outside]
bad = diff > tol * np.maximum(np.abs(ri[:, outside]), scale)
if bad.any():
    faults.append("%d pixel values outside the void differ, by up to %.3g%% of the mean" %
                  (bad.sum(), 100.0 * diff.max() / scale))

count = int(void.sum())
if mode == "void":
    d = gdal.Open(void_dem)
    gt = d.GetGeoTransform()
    band = d.GetRasterBand(1)
    a = band.ReadAsArray().astype(float)
    nodata = band.GetNoDataValue()
    holes = ~np.isfinite(a) | (a < -900)
    if nodata is not None and np.isfinite(nodata):
        holes |= a == nodata
    area = holes.sum() * abs(gt[1] * gt[5])
    want = area / (dx * dy)
    if not 0.85 * want <= count <= 1.15 * want:
        faults.append("%d void pixels, where the void covers %.1f" % (count, want))
    labels, blocks = ndimage.label(void)
    if blocks != 1:
        faults.append("the void pixels form %d blocks" % blocks)
    elif count:
        ys, xs = np.nonzero(void)
        box = (np.ptp(ys) + 1) * (np.ptp(xs) + 1)
        if box > 1.5 * count:
            faults.append("the void pixels spread over a box of %d pixels" % box)
elif count:
    faults.append("%d void pixels where the void was filled" % count)

if faults:
    print("\n".join(faults))
    sys.exit(1)
print("ok", count)
