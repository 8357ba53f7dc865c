#ifndef QOR_ALOS_MOSAIC_H
#define QOR_ALOS_MOSAIC_H

#include "qor_meta.h"

// ALOS PALSAR mosaic header to a new metadata record (meta_free), with a
// map projection block for the UTM, polar stereographic, Lambert conformal
// conic, Mercator and equirectangular mosaics.
meta_parameters *alos_mosaic2meta(alos_mosaic_header *header);

#endif // QOR_ALOS_MOSAIC_H
