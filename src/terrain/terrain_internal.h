#ifndef QOR_TERRAIN_INTERNAL_H
#define QOR_TERRAIN_INTERNAL_H

// Small helpers shared by the terrain families.

#include <cstring>
#include <string>

#include "qor.h"

namespace qor_terrain {

// The name without its known extension, followed by ext (create_name).
inline std::string name_with(const char *name, const char *ext) {
  std::string buffer(std::strlen(name) + std::strlen(ext) + 1, '\0');
  create_name(buffer.data(), name, ext);
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// How a radiometric slope correction applies to a band, by its name: phase
// and angle bands stay as they are, polarimetric matrix elements and
// decomposition powers take the factor itself, amplitudes are calibrated.
enum class BandKind { unchanged, power, amplitude };
BandKind band_kind(const std::string &name);

} // namespace qor_terrain

#endif // QOR_TERRAIN_INTERNAL_H
