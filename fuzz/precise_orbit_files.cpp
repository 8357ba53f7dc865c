// Precision-orbit arcs and ODR files: the input is an arclist text and an
// ODR file, split at a line "--". The arclist is searched for a date; the
// ODR file refines the orbit of a small ERS-2 product (nine vectors around
// its middle when the records allow it), by its name and through a
// precise-orbit folder whose arclist names it (and through the arclist's
// own name): the settings' two ways of giving precise orbits.

#include "fuzz_support.h"

#include "import_ceos.h"
#include "qor.h"
#include "qor_meta.h"

#include <string>
#include <string_view>

namespace {

std::string product(const std::string &dir) {
  const std::string base = dir + "fuzz_scene";
  meta_parameters *meta = raw_init();
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "ERS2");
  std::snprintf(meta->general->acquisition_date, sizeof meta->general->acquisition_date,
                "03-Jan-1995, 10:00:00");
  meta->state_vectors = meta_state_vectors_init(3);
  meta->state_vectors->year = 1995;
  meta->state_vectors->julDay = 3;
  meta->state_vectors->second = 36000.0;
  for (int i = 0; i < 3; ++i)
    meta->state_vectors->vecs[i].time = 10.0 * i;
  meta_write(meta, (base + ".meta").c_str());
  meta_free(meta);
  return base;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string arclist = qor_fuzz::write_file("arclist", parts[0]);
  const std::string odr = qor_fuzz::write_file("ODR.001", parts[1]);
  const std::string dir = arclist.substr(0, arclist.size() - 7);
  qor_fuzz::guarded([&] {
    char *name = findInArcList("03-Jan-1995, 10:00:00", arclist.c_str());
    FREE(name);
  });
  qor_fuzz::guarded([&] {
    odr_record *recs = nullptr;
    int n = 0;
    if (read_odr_file(odr.c_str(), &recs, &n) && n >= 9)
      for (int i = 0; i < 9; ++i) {
        double out[4];
        interpolate_prc_vectors(recs, 0, 8, recs[i].time + 0.5, out);
      }
    FREE(recs);
  });
  const std::string base = product(dir);
  qor_fuzz::guarded([&] { update_state_vectors(base.c_str(), odr.c_str()); });
  // A folder of arcs: its arclist and the ODR file under the names of the
  // seeds' arcs.
  static const std::string arcs = qor_fuzz::scratch_subdir("arcs");
  const std::string folder_arclist = qor_fuzz::write_file("arcs/arclist", parts[0]);
  for (const char *name : {"arcs/ODR.001", "arcs/ODR.012"})
    qor_fuzz::write_file(name, parts[1]);
  for (const std::string &path : {arcs, folder_arclist}) {
    product(dir); // as it was before the refinement above
    qor_fuzz::guarded([&] { update_state_vectors(base.c_str(), path.c_str()); });
  }
  return 0;
}
