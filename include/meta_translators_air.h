#ifndef QOR_META_TRANSLATORS_AIR_H
#define QOR_META_TRANSLATORS_AIR_H

// Translators of airborne, GAMMA, Vexcel Plain, SMAP and ALOS mosaic product
// metadata into the metadata record. Included from qor_meta.h.

#include "uavsar.h"
#include "airsar.h"
#include "gamma.h"
#include "vexcel_plain.h"
#include "smap.h"
#include "alos_mosaic.h"

#endif // QOR_META_TRANSLATORS_AIR_H
