#ifndef QOR_TEXT_OUT_INTERNAL_H
#define QOR_TEXT_OUT_INTERNAL_H

// Small helpers of the ENVI header and XML writers: locale-independent
// number texts, checked whole-file writes, and the map-to-geographic step of
// the ENVI translation.

#include <string>

struct meta_projection;

namespace qor_text {

// printf's "%.<precision>f" in the "C" form ("nan" for NaN).
std::string fixed(double value, int precision);
// printf's "%.<precision>g" in the "C" form.
std::string general(double value, int precision);

// Creates or replaces the file with the text. The file is opened with FOPEN
// (which ends the process when it cannot be created) and written in one
// unbuffered FWRITE, so a failing write (a full disk) ends the process with
// the write-error code instead of leaving a cut file behind unnoticed. Under
// the continue-on-error behaviour an unopenable file writes nothing and
// gives false.
bool write_file(const char *file_name, const std::string &text);

// Latitude and longitude (degrees, on the block's ellipsoid) of map
// coordinates of a projection block; false when the type has no inverse
// here or the point does not convert.
bool map_to_latlon(const meta_projection *projection, double x, double y, double &lat_deg,
                   double &lon_deg);

} // namespace qor_text

#endif // QOR_TEXT_OUT_INTERNAL_H
