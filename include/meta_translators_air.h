#ifndef QOR_META_TRANSLATORS_AIR_H
#define QOR_META_TRANSLATORS_AIR_H

// Translators of airborne, GAMMA, Vexcel Plain, SMAP and ALOS mosaic product
// metadata into the metadata record. Included from qor_meta.h.

#include "airsar.h"
#include "alos_mosaic.h"
#include "gamma.h"
#include "smap.h"
#include "uavsar.h"
#include "vexcel_plain.h"

#endif // QOR_META_TRANSLATORS_AIR_H
