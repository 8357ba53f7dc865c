// latlon_to_linesamp: the image position of a geographic point.

#include "ceos.h"
#include "geolocate.h"
#include "qor.h"
#include "qor_meta.h"
#include "qor_tools.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Converts a latitude, a longitude and an optional height into a line and sample of an image and
// prints both. main checks the argument count once the common options are handled, metadata_of
// chooses the metadata source from the file name, and meta_get_lineSamp does the conversion. A
// wrong count ends in usage, which exits and does not return.
[[noreturn]] void usage(const char *name) {
  std::printf("\nUsage: %s <image file> <lat> <lon> [height]\n"
              "   image file     Name of a CEOS or QOR Internal file\n"
              "   lat            Latitude (in degrees)\n"
              "   lon            Longitude (in degrees)\n"
              "   height         Height (in meters), optional with default 0\n\n",
              name);
  std::exit(TOOL_USAGE);
}

bool ends_with_case(const std::string &text, const char *suffix) {
  const std::string s = suffix;
  // The size test comes first, because the pointer would otherwise start before the text when the
  // name is shorter than the suffix.
  return text.size() >= s.size() &&
         strcmp_case(text.c_str() + text.size() - s.size(), s.c_str()) == 0;
}

meta_parameters *metadata_of(const std::string &name) {
  if (ends_with_case(name, ".L"))
    return fileExists(name.c_str()) ? meta_create(name.c_str()) : nullptr;
  if (ends_with_case(name, ".meta"))
    return fileExists(name.c_str()) ? meta_read(name.c_str()) : nullptr;
  // The suffix goes after the whole name, so scene.img looks for scene.img.meta before the image
  // file itself is used.
  const std::string meta_name = name + ".meta";
  if (fileExists(meta_name.c_str()))
    return meta_read(meta_name.c_str());
  return meta_create(name.c_str());
}

} // namespace

int main(int argc, char *argv[]) {
  handle_common_qor_args(&argc, &argv, "latlon_to_linesamp");
  if (argc != 4 && argc != 5)
    usage(argv[0]);
  const double lat = std::atof(argv[2]);
  const double lon = std::atof(argv[3]);
  const double height = argc == 5 ? std::atof(argv[4]) : 0.0;

  meta_parameters *meta = metadata_of(argv[1]);
  if (!meta)
    qorPrintError("Could not find metadata file: %s\n", argv[1]);
  double line = 0, sample = 0;
  const int failed = meta_get_lineSamp(meta, lat, lon, height, &line, &sample);
  meta_free(meta);
  if (failed) {
    std::printf("Couldn't determine line/sample values.\n");
    return TOOL_FAILURE;
  }
  std::printf("Line:   %f\nSample: %f\n", line, sample);
  return TOOL_SUCCESS;
}
