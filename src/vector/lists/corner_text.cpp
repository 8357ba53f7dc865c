// The four corners of a product as a polygon text.

#include "qor_vector.h"

#include "caplib.h"
#include "ceos.h"
#include "geotiff_import.h"
#include "meta_read.h"
#include "qor.h"
#include "../vector_internal.h"

#include <string>
#include <vector>

using namespace vector_detail;

namespace {

// The file the GeoTIFF probe accepts for the name (the name itself, or the
// name or its base name with ".tif" or ".tiff"); empty when none.
std::string geotiff_file(const char *name) {
  // Order matters, because the first existing file decides. For "a.img" the candidates are
  // "a.img", "a.img.tif", "a.tif" and "a.tiff"; if "a.img" exists but is no GeoTIFF, the result is
  // empty and the others are not tried.
  std::vector<std::string> names = {name, std::string(name) + ".tif"};
  char *stem = stripExt(name);
  names.push_back(std::string(stem ? stem : name) + ".tif");
  names.push_back(std::string(stem ? stem : name) + ".tiff");
  FREE(stem);
  for (const std::string &file : names)
    if (fileExists(file.c_str()))
      return isgeotiff(file.c_str()) ? file : std::string();
  return {};
}

// Tries GeoTIFF, then leader file, then metadata file, and returns null when none fits. The caller
// frees the result.
meta_parameters *product_metadata(const char *name) {
  const std::string tiff = geotiff_file(name);
  if (!tiff.empty()) {
    int ignore[MAX_BANDS] = {0};
    return read_generic_geotiff_metadata(tiff.c_str(), ignore, nullptr);
  }
  if (isleader(name))
    return meta_create(name);
  if (ismetadata(name))
    return meta_read(name);
  return nullptr;
}

// Latitude comes first, matching the column heading in meta2text: 64.5 and -147.25 give
// "64.500000, -147.250000".
std::string corner(double lat, double lon) {
  return fixed(lat, 6) + ", " + fixed(lon, 6) + "\n";
}

} // namespace

void meta2text(const char *name, FILE *out) {
  meta_parameters *meta = name && *name ? product_metadata(name) : nullptr;
  std::string s = std::string("# File type        , polygon\n# Polygon ID (name), ") +
                  (name ? name : "") + "\n#\n# Latitude, Longitude\n";
  if (meta && meta->location) {
    const meta_location *l = meta->location;
    // Near start, far start, far end, near end walks round the outline; another order could make
    // the polygon cross itself.
    s += corner(l->lat_start_near_range, l->lon_start_near_range);
    s += corner(l->lat_start_far_range, l->lon_start_far_range);
    s += corner(l->lat_end_far_range, l->lon_end_far_range);
    s += corner(l->lat_end_near_range, l->lon_end_near_range);
  } else {
    qorPrintWarning("No location coordinates found in %s\n", name ? name : "");
    s += std::string("# WARNING: No location information found in source file (") +
         (name ? name : "") + ")\n#          Values shown below are invalid\n";
    // Four zero corners keep the block's layout the same as for a located product.
    for (int k = 0; k < 4; ++k)
      s += corner(0.0, 0.0);
  }
  s += "\n";
  // Metadata can exist without a location, so it is freed outside the branch.
  if (meta)
    meta_free(meta);
  put(out, s);
}

void geotiff2text(const char *name, FILE *out) {
  // No separate path is needed, as product_metadata probes for a GeoTIFF first.
  meta2text(name, out);
}
