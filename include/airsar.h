#ifndef QOR_AIRSAR_H
#define QOR_AIRSAR_H

#include "qor_meta.h"

// AirSAR headers (general, parameter and optional DEM header, read by the
// AirSAR importer) to a new metadata record (meta_free). The processor
// version text of `header` is cut to its first four characters in place.
// `dem` may be null. The header's MHz and microseconds are stored in the
// record's units: range sampling rate and (chirp bandwidth as) azimuth
// processing bandwidth in Hz, pulse duration in seconds.
meta_parameters *airsar2meta(airsar_header *header, airsar_param_header *params,
                             airsar_dem_header *dem);

#endif // QOR_AIRSAR_H
