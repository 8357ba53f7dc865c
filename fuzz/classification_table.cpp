// A classification table and a feasible-region boundary file (split at a
// line "--") through the table reader, the classifier and the boundary
// reader of the class map (which reads it from the share directory). The
// whole map (512 x 1024 classified, drawn and written) is made for one
// input in 256, and for every input of the replay.

#include "fuzz_support.h"

#include "../src/sar/polarimetry/polarimetry_internal.h"
#include "polarimetry.h"
#include "qor.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A share directory of this process's own, before anything asks for one.
  static const std::string share = qor_fuzz::scratch_share_dir({"classifications"});
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string table = qor_fuzz::write_file("table.cla", parts[0]);
  qor_fuzz::write_file("share/classifications/ea_boundary.txt", parts[1]);
  // The histograms of the eight points that every input classifies (made
  // once: filling their bins costs more than reading a table).
  static const qor_pol::Histograms histograms = [] {
    qor_pol::Histograms h;
    for (int k = 0; k < 8; ++k)
      h.add(qor_pol::EntropyAlpha{k / 7.0f, (k % 3) / 2.0f, k * 12.0f});
    return h;
  }();
  qor_fuzz::guarded([&] {
    classifier *c = read_classifier(table.c_str());
    for (int k = 0; k < 8; ++k)
      classify(c, k / 7.0f, (k % 3) / 2.0f, k * 12.0f);
    std::vector<std::pair<int, int>> bins;
    qor_pol::read_boundary_bins(bins);
    if (qor_fuzz::replaying() || size % 256 == 0)
      qor_pol::do_class_map(histograms, c, size % 2 == 1,
                            (qor_fuzz::scratch_dir() + "/map").c_str());
    free_classifier(c);
  });
  return 0;
}
