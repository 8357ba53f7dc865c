#ifndef QOR_IMPORT_AIRSAR_INTERNAL_H
#define QOR_IMPORT_AIRSAR_INTERNAL_H

// Shared by the AirSAR and UAVSAR imports: the decoding of one pixel of a
// compressed scattering matrix.

#include <string>

#include "qor_meta.h"

namespace qor_airsar {

// Ten signed bytes b0..b9 to the nine bands AMP, then amplitude and phase of
// HH, HV, VH and VV. The amplitude bands hold the power (amplitude squared)
// for r_SIGMA, the amplitude otherwise.
void decode_polarimetric_pixel(const signed char *bytes, radiometry_t radiometry, float *out);

// The main header of a scene base name.
std::string main_header_name(const char *base);

} // namespace qor_airsar

#endif // QOR_IMPORT_AIRSAR_INTERNAL_H
