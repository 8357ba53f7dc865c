// TIFF and GeoTIFF files through the footprint readers of the vector
// converter: read_geotiff (sample layout, georeferencing, the corner ring
// from the GeoTIFF metadata) and the CSV and KML footprints written from it.
// Every corner of a footprint that was read must be a number or unset, never
// an infinity, and the CSV must be one header line and one row of as many
// fields. The footprint is also written as a shapefile, from a list file
// that names the TIFF (for one input in four while fuzzing). The input is
// the TIFF file.

#include "fuzz_support.h"

#include "qor_vector.h"

#include <dirent.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

constexpr const char kCatalogue[] = "[GEOTIFF]\nID = STRING\nFORMAT = STRING\n"
                                    "BITS_SAMPLES = INTEGER\nPLANES = STRING\n"
                                    "NUM_BANDS = INTEGER\nLAT = DOUBLE\nLON = DOUBLE\n";

// The descriptors open now: a TIFF handle left open by a reader that ended
// through exit() is closed afterwards, so that the fuzzer does not run out.
std::set<int> open_descriptors() {
  std::set<int> fds;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        fds.insert(std::atoi(e->d_name));
    closedir(d);
  }
  return fds;
}

std::size_t commas(const std::string &line) {
  std::size_t n = 0;
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      ++n;
  }
  return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool setup = [] {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    set_qor_tmp_dir(qor_fuzz::scratch_dir().c_str());
    quietflag = 2;
    return true;
  }();
  (void)setup;
  static const std::string catalogue = qor_fuzz::write_file(
      "header.lst", reinterpret_cast<const uint8_t *>(kCatalogue), sizeof kCatalogue - 1);
  const std::string tif = qor_fuzz::write_file("in.tif", data, size);
  const std::string dir = qor_fuzz::scratch_dir();
  const std::string csv = dir + "/out.csv", kml = dir + "/out.kml";
  const std::set<int> before = open_descriptors();
  qor_fuzz::guarded([&] {
    geotiff_footprint *fp = read_geotiff(tif.c_str());
    for (int i = 0; i < 5; ++i)
      if (std::isinf(fp->lat[i]) || std::isinf(fp->lon[i]))
        std::abort();
    free_geotiff(fp);
  });
  qor_fuzz::guarded([&] {
    geotiff2csv_ext(tif.c_str(), csv.c_str(), catalogue.c_str());
    FILE *in = std::fopen(csv.c_str(), "r");
    if (!in)
      std::abort();
    std::string text;
    for (int c; (c = std::fgetc(in)) != EOF;)
      text += static_cast<char>(c);
    std::fclose(in);
    const std::size_t end = text.find('\n');
    if (end == std::string::npos || text.back() != '\n' ||
        commas(text.substr(0, end)) != commas(text.substr(end + 1, text.size() - end - 2)))
      std::abort();
  });
  qor_fuzz::guarded([&] { geotiff2kml_ext(tif.c_str(), kml.c_str(), catalogue.c_str()); });
  if (qor_fuzz::replaying() || size % 4 == 0) {
    const std::string list = qor_fuzz::write_file("in.lst", tif + "\n\n");
    qor_fuzz::guarded([&] { geotiff2shape(list.c_str(), (dir + "/out").c_str(), 1); });
  }
  for (int fd : open_descriptors())
    if (!before.count(fd))
      close(fd);
  for (const char *name : {"out.csv", "out.kml", "out.shp", "out.shx", "out.dbf", "out.prj"})
    qor_fuzz::remove_file(name);
  return 0;
}
