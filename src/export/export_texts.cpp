// Texts of the export's format and byte-scaling codes.

#include "export.h"

#include "qor.h"

#include <cstring>

// Turns the export's format and byte-scaling codes into fixed texts and decides whether a band
// list makes a multiband export. The texts are string literals that the caller must not free, and
// an unlisted code gives a placeholder text, never null.
const char *format2str(export_format_t format) {
  switch (format) {
  case export_format_t::ENVI:
    return "ENVI";
  case export_format_t::ESRI:
    return "ESRI";
  case export_format_t::GEOTIFF:
    return "GEOTIFF";
  case export_format_t::TIFF:
    return "TIFF";
  case export_format_t::JPEG:
    return "JPEG";
  case export_format_t::PGM:
    return "PGM";
  case export_format_t::PNG:
    return "PNG";
  case export_format_t::PNG_ALPHA:
    return "PNG ALPHA";
  case export_format_t::PNG_GE:
    return "PNG GOOGLE EARTH";
  case export_format_t::KML:
    return "KML";
  case export_format_t::POLSARPRO:
    return "POLSARPRO with ENVI header";
  default:
    return "???";
  }
}

const char *sample_mapping2string(sample_mapping_t sample_mapping) {
  switch (sample_mapping) {
  case TRUNCATE:
    return "TRUNCATE";
  case MINMAX:
    return "MIN-MAX";
  case SIGMA:
    return "2-SIGMA";
  case HISTOGRAM_EQUALIZE:
    return "HISTOGRAM EQUALIZE";
  case NONE:
    return "NONE";
  default:
    return "UNKNOWN or UNRECOGNIZED";
  }
}

// Gives 1 for HDF5 or netCDF with at least two non-empty names at the head of the list. num_bands
// merely has to be positive; the names decide. The tests run left to right, so the second entry is
// read only after a non-empty first one: "HH" followed by null gives 0.
int multiband(const char *format, char **band_names, int num_bands) {
  if (!format || (strcmp_case(format, "HDF5") != 0 && strcmp_case(format, "netCDF") != 0))
    return 0;
  return num_bands > 0 && band_names && band_names[0] && band_names[0][0] && band_names[1] &&
                 band_names[1][0]
             ? 1
             : 0;
}
