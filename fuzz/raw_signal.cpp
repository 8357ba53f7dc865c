// The focusing processor's raw signal reader: a raw-format file (".fmt")
// and its raw byte image (".img"), cut from one input at a "--" line, then
// lines read at the edges of the file and the line.

#include "fuzz_support.h"

#include "../src/sar/focus/focus_internal.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor_fuzz::remove_file("raw.D");
  const std::vector<std::string> paths = qor_fuzz::write_parts(data, size, {"raw.fmt", "raw.img"});
  const std::string base = paths[0].substr(0, paths[0].size() - 4);
  qor_fuzz::guarded([&] {
    qor_focus::getRec *r = qor_focus::fillOutGetRec(base.c_str());
    const int n = r->sampleCount > 64 ? 64 : static_cast<int>(r->sampleCount) + 3;
    std::vector<complexFloat> out(static_cast<std::size_t>(n));
    for (int64_t line : {int64_t(-1), int64_t(0), r->lineCount / 2, r->lineCount - 1, r->lineCount})
      for (int first : {-3, 0, static_cast<int>(r->sampleCount) - 2})
        qor_focus::getSignalLine(r, line, out.data(), first, n);
    qor_focus::freeGetRec(r);
  });
  return 0;
}
