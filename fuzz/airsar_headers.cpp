// AirSAR scenes: the main header text and one polarimetric data file (its
// 50-byte general, parameter, calibration and DEM header records and its
// pixels), through the header readers, the metadata record and the import;
// then, when the input holds them, the cross-track interferometric layers
// that the main header announces (the DEM, amplitude and coherence files,
// each with the same 50-byte headers), through the import's layer ingest
// and the XML metadata of the layers. The input is the main header text, a
// line "--", the data file, then optionally the DEM, amplitude and
// coherence files, cut at lines "--"; a missing or empty part leaves its
// file out.

#include "fuzz_support.h"

#include <cstdlib>
#include <string>

#include "import_sar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[5];
  qor_fuzz::split_input(data, size, parts, 5);
  const std::string main_header = qor_fuzz::write_file("s_meta.airsar", parts[0]);
  const std::string data_file = qor_fuzz::write_file("s_c.dat", parts[1]);
  const char *const layers[] = {"s_c.demi2", "s_c.vvi2", "s_c.corgr"};
  bool any_layer = false;
  for (int i = 0; i < 3; ++i) {
    if (parts[2 + i].empty()) {
      qor_fuzz::remove_file(layers[i]);
    } else {
      qor_fuzz::write_file(layers[i], parts[2 + i]);
      any_layer = true;
    }
  }
  const std::string base = main_header.substr(0, main_header.size() - 12);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  // The DEM and calibration headers are read where the general header
  // gives them, as the import reads them (the replay's child ends at the
  // first refusal, and the import comes after these).
  int dem_offset = 0, cal_offset = 0;
  qor_fuzz::guarded([&] {
    airsar_header *h = read_airsar_header(data_file.c_str());
    dem_offset = h->dem_offset;
    cal_offset = h->cal_offset;
    std::free(h);
  });
  qor_fuzz::guarded([&] { std::free(read_airsar_params(data_file.c_str())); });
  if (dem_offset > 0)
    qor_fuzz::guarded([&] { std::free(read_airsar_dem(data_file.c_str())); });
  if (cal_offset > 0)
    qor_fuzz::guarded([&] { std::free(read_airsar_cal(data_file.c_str())); });
  qor_fuzz::guarded([&] {
    std::string name = base;
    import_airsar(name.data(), r_SIGMA, out.c_str());
  });
  if (any_layer)
    qor_fuzz::guarded([&] {
      std::string name = base;
      read_meta_airsar(name.data(), out.c_str());
    });
  qor_fuzz::clear_scratch({}, {"s_meta.airsar", "s_c.dat", "s_c.demi2", "s_c.vvi2", "s_c.corgr"});
  return 0;
}
