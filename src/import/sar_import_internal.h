#ifndef QOR_IMPORT_SAR_IMPORT_INTERNAL_H
#define QOR_IMPORT_SAR_IMPORT_INTERNAL_H

// Shared by the TerraSAR-X and RADARSAT-2 imports: data file names taken
// from a product's annotation, and the check of a detected or complex
// 16-bit GeoTIFF layer; and by every SAR and DEM import, the check that a
// raster file holds what its header announces.

#include <cstdint>
#include <string>

#include "qor_meta.h"

typedef struct tiff TIFF;

namespace qor_sar_import {

// The annotation: the input name when that file exists, else the name with
// ".xml".
std::string annotation_name(const char *in_name);

// The data file `relative` (a name from the annotation) in the annotation's
// folder. A name that leaves the folder (absolute, or with a ".." part) ends
// the process.
std::string product_file(const std::string &annotation, const std::string &relative);

// Opens a layer's GeoTIFF and checks its keys, its size against the record
// and its samples (16-bit integers, `samples_per_pixel` per pixel); every
// problem ends the process with the texts of the product imports.
TIFF *open_layer_tiff(const std::string &file, const meta_parameters *meta, int samples_per_pixel,
                      std::string *citation);

// True when `file` holds `lines` lines of `samples` samples of
// `sample_bytes` bytes from byte `offset`: every count positive (the offset
// not negative), the product computed without overflow.
inline bool file_holds(const char *file, int64_t offset, int64_t lines, int64_t samples,
                       int64_t sample_bytes) {
  if (offset < 0 || lines <= 0 || samples <= 0 || sample_bytes <= 0)
    return false;
  const __int128 need =
      static_cast<__int128>(offset) + static_cast<__int128>(lines) * samples * sample_bytes;
  return static_cast<__int128>(fileSize(file)) >= need;
}

} // namespace qor_sar_import

#endif // QOR_IMPORT_SAR_IMPORT_INTERNAL_H
