// A CEOS product's metadata record through meta_create: the leader's
// records classified, the common SAR part, the facility's rules and the
// calibration parameters (or the optical builder). The input is the leader;
// after a line "--" it may carry the data file (imagery options record and
// first signal data records).

#include "fuzz_support.h"

#include "qor_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string leader = qor_fuzz::write_file("scene.L", parts[0]);
  if (parts[1].empty())
    qor_fuzz::remove_file("scene.D");
  else
    qor_fuzz::write_file("scene.D", parts[1]);
  const std::string base = leader.substr(0, leader.size() - 2);
  qor_fuzz::guarded([&] {
    meta_parameters *meta = meta_create(base.c_str());
    meta_free(meta);
  });
  return 0;
}
