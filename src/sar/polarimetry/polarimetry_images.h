#ifndef QOR_SAR_POLARIMETRY_IMAGES_H
#define QOR_SAR_POLARIMETRY_IMAGES_H

// The one-band images beside a decomposition (histograms, class map).

#include "qor_meta.h"

#include <string>
#include <vector>

namespace qor_pol {

// Writes `values` (line after line) as base + ".img" of the data type with
// a record of image data type IMAGE and one band named `band`; replaces an
// earlier image only when complete. A NaN no-data value is left unset.
void write_single_band(const std::string &base, int lines, int samples, data_type_t type,
                       const char *band, const std::vector<float> &values, float no_data);

} // namespace qor_pol

#endif // QOR_SAR_POLARIMETRY_IMAGES_H
