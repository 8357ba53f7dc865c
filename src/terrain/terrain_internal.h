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

} // namespace qor_terrain

#endif // QOR_TERRAIN_INTERNAL_H
