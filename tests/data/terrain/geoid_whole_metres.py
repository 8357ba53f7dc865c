# Judges a geoid-corrected whole-metre DEM against the DEM it came from, by
# PROJ's EGM96 grid shift (cct): prints the pixels corrected, those that are
# not the nearest whole metre of height + N, those changed that should have
# been kept (no-data, holes), the smallest and largest N, and GDAL's type of
# the corrected DEM.
#
# usage: geoid_whole_metres.py CORRECTED SOURCE [STRIDE]
# Both are rasters GDAL reads on one grid (the corrected one through an ENVI
# header); SOURCE carries the grid's georeferencing and its no-data value.
# With STRIDE only every STRIDE-th line and sample are judged.
import subprocess
import sys

import numpy as np
from osgeo import gdal, osr

corrected, source = sys.argv[1], sys.argv[2]
stride = int(sys.argv[3]) if len(sys.argv) > 3 else 1
o = gdal.Open(corrected)
a = o.ReadAsArray().astype(float)[::stride, ::stride]
t = gdal.Open(source)
h = t.ReadAsArray().astype(float)[::stride, ::stride]
gt = t.GetGeoTransform()
no_data = t.GetRasterBand(1).GetNoDataValue()
s = osr.SpatialReference(wkt=t.GetProjection())
w = osr.SpatialReference()
w.ImportFromEPSG(4326)
for r in (s, w):
    r.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
rows, cols = np.mgrid[0:h.shape[0], 0:h.shape[1]]
x = (gt[0] + (stride * cols.ravel() + 0.5) * gt[1]).tolist()
y = (gt[3] + (stride * rows.ravel() + 0.5) * gt[5]).tolist()
ll = np.array(osr.CoordinateTransformation(s, w).TransformPoints(list(zip(x, y))))
pts = '\n'.join('%.10f %.10f 0 0' % (lon, lat) for lon, lat in ll[:, :2]) + '\n'
res = subprocess.run(['cct', '-d', '6', '+proj=vgridshift', '+grids=egm96_15.gtx',
                      '+multiplier=1'], input=pts, capture_output=True, text=True, check=True)
n = np.array([float(line.split()[2]) for line in res.stdout.splitlines()
              if line.strip()]).reshape(h.shape)
valid = h > -900
if no_data is not None:
    valid &= h != no_data
want = h + n
# The nearest whole metre where the two lookups of the grid (a few
# millimetres apart) cannot disagree on it; within half a metre everywhere.
clear = valid & (np.abs(want - np.floor(want) - 0.5) > 0.01)
wrong = np.sum((clear & (a != np.round(want))) | (valid & (np.abs(a - want) > 0.51)))
kept = np.sum(~valid & (a != h))
print(int(valid.sum()), int(wrong), int(kept), '%.3f %.3f' % (n[valid].min(), n[valid].max()),
      gdal.GetDataTypeName(o.GetRasterBand(1).DataType))
