// Range compression: fast correlation of every raw line of a patch with the
// chirp, stored transposed so that azimuth runs contiguously.

#include "focus_internal.h"

#include <algorithm>
#include <memory>

namespace qor_focus {

namespace {
std::vector<complexFloat> fft; // one line of the transform length, kept for the process

struct DebugCopy {
  const char *name;
  std::unique_ptr<patch, void (*)(patch *)> copy{nullptr, destroyPatch};
};
} // namespace

void rciq(patch *p, const getRec *signal, const rangeRef *r) {
  const int flags = g.debug_flag;
  DebugCopy refMap{"range_ref_map"}, rawT{"range_raw_t"}, rawF{"range_raw_f"}, xF{"range_X_f"};
  if (flags & 0x100)
    refMap.copy.reset(copyPatch(p));
  if (flags & 0x1000)
    rawF.copy.reset(copyPatch(p));
  if (flags & 0x2000)
    rawT.copy.reset(copyPatch(p));
  if (flags & 0x200)
    xF.copy.reset(copyPatch(p));

  int64_t L = int64_t(p->n_range) + r->refLen;
  if (p->skipFile + L > signal->sampleCount)
    L = signal->sampleCount - p->skipFile;
  L = std::clamp<int64_t>(L, 0, r->fftLen);
  const int n = r->fftLen;
  if (static_cast<int>(fft.size()) != n)
    fft.assign(static_cast<std::size_t>(n), Czero());
  cfft1d(n, fft.data(), 0);

  auto store = [&](patch *target, int l, const complexFloat *line) {
    for (int j = 0; j < p->n_range; ++j)
      target->trans[static_cast<std::size_t>(j) * p->n_az + l] = line[j];
  };
  // Lines are compressed a tile at a time and then stored by range bin.
  constexpr int kTile = 128;
  std::vector<complexFloat> tile(static_cast<std::size_t>(kTile) * p->n_range);
  const complexFloat *ref = r->ref.data();
  for (int l0 = 0; l0 < p->n_az; l0 += kTile) {
    const int count = std::min(kTile, p->n_az - l0);
    for (int t = 0; t < count; ++t) {
      const int l = l0 + t;
      if (l % 1024 == 0 && loud())
        qorPrintStatus("   ...Processing Line %i\n", l);
      getSignalLine(signal, int64_t(p->firstLine) + l, fft.data(), p->skipFile,
                    static_cast<int>(L));
      std::fill(fft.begin() + L, fft.end(), Czero());
      if (rawT.copy)
        store(rawT.copy.get(), l, fft.data());
      cfft1d(n, fft.data(), -1);
      if (rawF.copy)
        store(rawF.copy.get(), l, fft.data());
      if (!(flags & 0x4000))
        for (int k = 0; k < n; ++k)
          fft[k] = Cmul(fft[k], ref[k]);
      if (xF.copy)
        store(xF.copy.get(), l, fft.data());
      cfft1d(n, fft.data(), 1);
      std::copy(fft.begin(), fft.begin() + p->n_range,
                tile.begin() + static_cast<std::ptrdiff_t>(t) * p->n_range);
      if (refMap.copy)
        store(refMap.copy.get(), l, ref);
    }
    scatter_rows(p, l0, count, tile.data());
  }
  for (DebugCopy *d : {&refMap, &rawT, &rawF, &xF})
    if (d->copy)
      debugWritePatch(d->copy.get(), d->name);
}

} // namespace qor_focus
