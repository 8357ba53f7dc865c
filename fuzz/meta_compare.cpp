// meta_compare's validation and comparison of two ".meta" files: the input
// is the baseline, then after a line "--" the new version. An odd-sized
// input is checked as a GeoTIFF's metadata (the relaxed tests).

#include "fuzz_support.h"

#include "meta_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string baseline = qor_fuzz::write_file("baseline.meta", parts[0]);
  const std::string version = qor_fuzz::write_file("version.meta", parts[1]);
  const std::string report = qor_fuzz::scratch_dir() + "/report.txt";
  const int is_not_a_geotiff = size % 2 == 0 ? 1 : 0;
  qor_fuzz::guarded([&] {
    diff_check_metadata(report.c_str(), is_not_a_geotiff, baseline.c_str(), version.c_str());
  });
  return 0;
}
