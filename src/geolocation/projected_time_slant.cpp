// Time and slant range of a pixel of a map-projected or georeferenced SAR
// image. The answer comes from the SAR geolocation (meta_get_timeSlantDop),
// which goes from the pixel to its latitude and longitude and back to the
// zero-Doppler time and range.

#include "qor_meta.h"

#include "sar_geometry_internal.h"

void projected_time_slant(const meta_parameters *meta, double yLine, double xSample, double *time,
                          double *slant) {
  meta_get_timeSlantDop(const_cast<meta_parameters *>(meta), yLine, xSample, time, slant, nullptr);
}
