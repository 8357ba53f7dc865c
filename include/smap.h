#ifndef QOR_SMAP_H
#define QOR_SMAP_H

// The metadata record and the base helpers (this header is also included
// from qor_meta.h, after the record).
#include "qor_meta.h"

// SMAP "Metadata" group attributes to a new metadata record (meta_free).
// Line and sample counts and the corners are left to the importer.
meta_parameters *smap2meta(smap_meta *smap);

#endif // QOR_SMAP_H
