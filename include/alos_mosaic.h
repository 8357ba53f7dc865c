#ifndef QOR_ALOS_MOSAIC_H
#define QOR_ALOS_MOSAIC_H

// The metadata record and the base helpers (this header is also included
// from qor_meta.h, after the record).
#include "qor_meta.h"

// ALOS PALSAR mosaic header to a new metadata record (meta_free), with a
// map projection block for the UTM, polar stereographic, Lambert conformal
// conic, Mercator and equirectangular mosaics.
meta_parameters *alos_mosaic2meta(alos_mosaic_header *header);

#endif // QOR_ALOS_MOSAIC_H
