// The SAR steps on a product from outside: complex to polar, calibration
// (bytes, so that the dual-polarisation stack is reached too), the Faraday
// correction, the conversion to decibels and a polarimetric decomposition
// (Pauli, Freeman-Durden or entropy/anisotropy/alpha by the input's size).
// The input is the ".meta" text, a line "--", then the raster bytes.

#include "fuzz_support.h"

#include "c2p.h"
#include "faraday.h"
#include "polarimetry.h"
#include "qor_calibrate.h"
#include "qor_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string meta_path = qor_fuzz::write_file("in.meta", parts[0]);
  qor_fuzz::write_file("in.img", parts[1]);
  const std::string base = meta_path.substr(0, meta_path.size() - 5);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  quietflag = 2;
  qor_fuzz::guarded([&] { c2p(base.c_str(), out.c_str(), 0, 1); });
  qor_fuzz::guarded([&] { qor_calibrate(base.c_str(), out.c_str(), r_SIGMA, 1); });
  qor_fuzz::guarded([&] { faraday_correct(base.c_str(), out.c_str(), -1, 1, 0, r_SIGMA_DB, 3); });
  qor_fuzz::guarded([&] { qor_logscale(base.c_str(), out.c_str()); });
  qor_fuzz::guarded([&] {
    switch (size % 3) {
    case 0:
      cpx2pauli(base.c_str(), out.c_str(), 0);
      break;
    case 1:
      cpx2freeman_durden(base.c_str(), out.c_str(), 0);
      break;
    default:
      cpx2entropy_anisotropy_alpha(base.c_str(), out.c_str(), 0);
    }
  });
  return 0;
}
