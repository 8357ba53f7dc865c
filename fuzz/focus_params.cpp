// The focusing processor's parameter file (".in") and pulse replica
// (".replica"), cut from one input at a "--" line: the parameters read,
// written back and read again, laid onto a record, and the replica read.

#include "fuzz_support.h"

#include "../src/sar/focus/focus_internal.h"
#include "ceos.h"
#include "qor_meta.h"
#include "tirvo.h"
#include "tirvo_params.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string> paths =
      qor_fuzz::write_parts(data, size, {"scene.in", "scene.replica"});
  const std::string base = paths[0].substr(0, paths[0].size() - 3);
  qor_fuzz::guarded([&] {
    tirvo_params p{};
    fill_default_tirvo_params(&p);
    read_params(base.c_str(), &p);
    // What was read is written back and read again.
    const std::string again = qor_fuzz::scratch_dir() + "/again";
    print_params(again.c_str(), &p, "fuzz");
    tirvo_params q{};
    read_params(again.c_str(), &q);
    meta_parameters *meta = raw_init();
    meta->sar = meta_sar_init();
    tirvo_init(base.c_str(), meta);
    meta_free(meta);
  });
  qor_fuzz::guarded([&] {
    std::vector<complexFloat> replica(300);
    qor_focus::fetchReferenceFunction(base.c_str(), replica.data(),
                                      static_cast<int>(replica.size()));
  });
  return 0;
}
