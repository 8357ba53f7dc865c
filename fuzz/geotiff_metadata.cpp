// TIFF and GeoTIFF files through the GeoTIFF import: tags, geo keys,
// classification, projection parameters, band statistics and the row
// readers. The input is the TIFF file.

#include "fuzz_support.h"

#include "geotiff_import.h"
#include "qor_meta.h"

#include <dirent.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

namespace {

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
  const std::string tif = qor_fuzz::write_file("in.tif", data, size);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  const std::set<int> before = open_descriptors();
  qor_fuzz::guarded([&] { import_generic_geotiff(tif.c_str(), out.c_str(), nullptr); });
  for (int fd : open_descriptors())
    if (!before.count(fd))
      close(fd);
  tiff_row_cache_release();
  return 0;
}
