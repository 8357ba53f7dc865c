#ifndef QOR_QOR_TIFF_H
#define QOR_QOR_TIFF_H

// TIFF and GeoTIFF helpers.

#endif // QOR_QOR_TIFF_H
