// A CEOS product's leader (and, after a line "--", its data file) through
// record access, the product description, the common SAR metadata, the state
// vectors and the projection blocks.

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
    ceos_description *d = get_ceos_description_ext(base.c_str(), REPORT_LEVEL_NONE, 1);
    meta_parameters *meta = raw_init();
    ceos_init_sar_general(d, base.c_str(), meta, parts[1].empty() ? 1 : 0);
    ceos_init_stVec(base.c_str(), d, meta);
    map_proj_data_rec mpdr{};
    if (get_mpdr(base.c_str(), &mpdr) == 1)
      ceos_init_proj(meta, &d->dssr, &mpdr, nullptr, nullptr);
    jaxa_facility_rec jaxa{};
    get_jaxa_facdr(base.c_str(), &jaxa);
    attitude_data_rec atdr{};
    if (get_atdr(base.c_str(), &atdr) == 1)
      free_attitude_points(&atdr);
    FREE(d);
    meta_free(meta);
  });
  return 0;
}
