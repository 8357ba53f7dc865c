// AirSAR scenes: the main header text and one polarimetric data file (its
// 50-byte general, parameter, calibration and DEM header records and its
// pixels), through the header readers, the metadata record and the import.
// The input is the main header text, a line "--", then the data file.

#include "fuzz_support.h"

#include <cstdlib>
#include <string>

#include "import_sar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string main_header = qor_fuzz::write_file("s_meta.airsar", parts[0]);
  const std::string data_file = qor_fuzz::write_file("s_c.dat", parts[1]);
  const std::string base = main_header.substr(0, main_header.size() - 12);
  qor_fuzz::guarded([&] { std::free(read_airsar_header(data_file.c_str())); });
  qor_fuzz::guarded([&] { std::free(read_airsar_params(data_file.c_str())); });
  qor_fuzz::guarded([&] { std::free(read_airsar_dem(data_file.c_str())); });
  qor_fuzz::guarded([&] { std::free(read_airsar_cal(data_file.c_str())); });
  qor_fuzz::guarded([&] {
    std::string name = base;
    import_airsar(name.data(), r_SIGMA, (qor_fuzz::scratch_dir() + "/out").c_str());
  });
  return 0;
}
