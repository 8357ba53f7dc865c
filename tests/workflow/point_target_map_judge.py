# Where geocoded products put the simulated point targets:
#
#   point_target_map_judge.py TARGETS_JSON TIF [TIF ...]
#
# Every target's true position (the simulator's point on the ellipsoid,
# taken into each GeoTIFF's own coordinate system by GDAL) against the
# target's position in each GeoTIFF: the power-weighted centre of the
# pixels above half the peak. Prints one JSON line per target and product
# and exits with 1 when a target lies more than one pixel from its true
# position, or from its position in the first product.
import json
import os
import sys

import numpy as np
from osgeo import gdal, osr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "focus"))
import point_targets as pt  # noqa: E402

targets = json.load(open(sys.argv[1]))
truth = [pt.target_at(t["t0"], t["r0"]) for t in targets]
ecef = osr.SpatialReference()
ecef.ImportFromEPSG(4978)
found = []
failed = False
for tif in sys.argv[2:]:
    d = gdal.Open(tif)
    a = d.GetRasterBand(1).ReadAsArray().astype(float)
    a[~np.isfinite(a)] = 0
    power = np.maximum(a, 0) ** 2
    g = d.GetGeoTransform()
    crs = osr.SpatialReference()
    crs.ImportFromWkt(d.GetProjection())
    crs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to_map = osr.CoordinateTransformation(ecef, crs)
    pixel = abs(g[1])
    here = []
    for k, x in enumerate(truth):
        e, n, _ = to_map.TransformPoint(*x)
        col, row = (e - g[0]) / g[1], (n - g[3]) / g[5]
        h = int(60 / pixel) + 2
        i, j = int(row), int(col)
        w = power[i - h:i + h + 1, j - h:j + h + 1]
        rows, cols = np.mgrid[i - h:i + h + 1, j - h:j + h + 1]
        w = w * (w >= 0.5 * w.max())
        # pixel centres
        ce = g[0] + ((w * cols).sum() / w.sum() + 0.5) * g[1]
        cn = g[3] + ((w * rows).sum() / w.sum() + 0.5) * g[5]
        here.append((ce - e, cn - n))
        miss = float(np.hypot(ce - e, cn - n))
        apart = float(np.hypot(ce - e - found[0][k][0], cn - n - found[0][k][1])) if found else 0.0
        print(json.dumps(dict(product=os.path.basename(tif), target=k, east=ce - e, north=cn - n,
                              miss=miss, apart=apart, pixel=pixel)))
        if miss > pixel or apart > pixel:
            failed = True
    found.append(here)
sys.exit(1 if failed else 0)
