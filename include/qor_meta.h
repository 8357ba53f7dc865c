#ifndef QOR_QOR_META_H
#define QOR_QOR_META_H

// The metadata record of one image and everything that reads, writes,
// translates and locates it (metadata, geolocation and CEOS services form
// one library, qor_meta).

#include "qor.h"
#include "qor_proj_types.h"

// ---- the record -----------------------------------------------------------

// ---------------------------------------------------------------------------

#include "ceos.h"
#include "meta_read.h"
#include "raster_lines.h"
#include "meta_legacy.h"
#include "las.h"
#include "iso_meta.h"
#include "envi.h"
#include "xml_util.h"
#include "meta_xml.h"
#include "product_recognize.h"
#include "date_time.h"
#include "orbit.h"
#include "rd_geolocate.h"
#include "sar_geometry.h"
#include "libqor_proj.h"
#include "geolocate.h"
#include "qor_tiff.h"
#include "meta_translators.h"

#endif // QOR_QOR_META_H
