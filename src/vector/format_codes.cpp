// Format names and codes of the vector conversion.

#include "qor_vector.h"

#include "qor.h"

#include <cstring>

namespace {

// Translates vector format names to integer codes and back through one table, which both
// directions scan from the top, so the order of entries matters.
struct FormatName {
  const char *name;
  vector_format code;
};

// In the order the names are tested.
constexpr FormatName kNames[] = {
    {"META", vector_format::META},
    {"LEADER", vector_format::LEADER},
    {"CEOS", vector_format::LEADER},
    {"STF", vector_format::STF},
    {"POINT", vector_format::POINT},
    {"POLYGON", vector_format::POLYGON},
    {"CSV", vector_format::CSV},
    {"AUIG", vector_format::AUIG},
    {"MULTIMATCH", vector_format::MULTIMATCH},
    {"GEOTIFF", vector_format::GEOTIFF},
    {"KML", vector_format::KML},
    {"SHAPE", vector_format::SHAPE},
    {"VORN", vector_format::VORN},
    {"DATAPOOL", vector_format::DATAPOOL},
    {"HAP", vector_format::HAP},
    {"TERRASAR", vector_format::TERRASAR},
    {"FOOT_PRINT", vector_format::FOOT_PRINT},
    {"SMAP", vector_format::SMAP},
};

} // namespace

// A null or unlisted name gives CUSTOM, not an error.
int str2format(const char *format) {
  if (format)
    for (const FormatName &f : kNames)
      if (strcmp_case(format, f.name) == 0)
        return static_cast<int>(f.code);
  return static_cast<int>(vector_format::CUSTOM);
}

char *format2str(int format) {
  // Zero-filled, so an unlisted code returns an empty string; a name may have at most 24
  // characters.
  char *text = static_cast<char *>(CALLOC(25, 1));
  // LEADER is listed twice, and the scan alone would pick "LEADER"; presetting the name yields
  // "CEOS".
  const char *name = format == static_cast<int>(vector_format::LEADER) ? "CEOS" : nullptr;
  for (const FormatName &f : kNames)
    if (!name && static_cast<int>(f.code) == format)
      name = f.name;
  if (name)
    std::strcpy(text, name);
  return text;
}
