#ifndef QOR_SMAP_H
#define QOR_SMAP_H

#include "qor_meta.h"

// SMAP "Metadata" group attributes to a new metadata record (meta_free).
// Line and sample counts and the corners are left to the importer.
meta_parameters *smap2meta(smap_meta *smap);

#endif // QOR_SMAP_H
