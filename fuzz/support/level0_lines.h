#ifndef QOR_FUZZ_LEVEL0_LINES_H
#define QOR_FUZZ_LEVEL0_LINES_H

// The level-0 decoder targets' line loop: up to `max_lines` lines decoded,
// each put in its place by its line counter as the drivers do (the
// look-ahead reads the next record or frame).

#include "level0.h"

#include "../../src/import/level0/level0_internal.h"

#include <cstdint>
#include <vector>

namespace qor_fuzz {

inline void decode_lines(bin_state *s, readPulseFunc reader, const char *prodName,
                         const char *outName, int max_lines) {
  std::vector<unsigned char> line(2 * static_cast<size_t>(s->nSamples > 0 ? s->nSamples : 1));
  qor_level0::LinePlacement placement("in", max_lines);
  for (int i = 0; i < max_lines && reader(s, line.data(), prodName, outName); ++i) {
    const int64_t missing = placement.place(s, s->linesWritten);
    if (missing >= 0)
      s->linesWritten += static_cast<int>(missing) + 1;
  }
  (void)placement.where();
}

} // namespace qor_fuzz

#endif // QOR_FUZZ_LEVEL0_LINES_H
