// Range compression: fast correlation of every raw line of a patch with the
// chirp, stored transposed so that azimuth runs contiguously.

#include "focus_internal.h"

#include <algorithm>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qor_focus {

void range_products(complexFloat *line, const complexFloat *ref, int n, bool oneByOne) {
  int k = 0;
#if defined(__SSE2__)
  // Two samples at a time, with the same bits as one by one.
  if (!oneByOne)
    for (; k + 1 < n; k += 2) {
      float *c = reinterpret_cast<float *>(line + k);
      _mm_storeu_ps(
          c, complex_mul2(_mm_loadu_ps(c), _mm_loadu_ps(reinterpret_cast<const float *>(ref + k))));
    }
#endif
  for (; k < n; ++k)
    line[k] = Cmul(line[k], ref[k]);
}

namespace {
ComplexBuffer fft;      // a block of lines of the transform length, kept for the process
ComplexBuffer spectrum; // one line's
ComplexBuffer scaledRef;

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
  // Lines are compressed a block at a time, each in its own line of the
  // transform length, and the block is then stored by range bin.
  constexpr int kTile = 16;
  if (fft.size() != static_cast<std::size_t>(kTile) * n)
    fft.assign(static_cast<std::size_t>(kTile) * n, Czero());
  // Each line is transformed into `spectrum` and back (out of place).
  if (spectrum.size() != static_cast<std::size_t>(n))
    spectrum.assign(static_cast<std::size_t>(n), Czero());
  complexFloat *spec = spectrum.data();

  // (scaled by `scale`: the products are kept with the 1/n folded in)
  auto store = [&](patch *target, int l, const complexFloat *line, float scale = 1.0f) {
    for (int j = 0; j < p->n_range; ++j)
      target->column(j)[l] = Csmul(scale, line[j]);
  };
  // The reference with the inverse transform's 1/n folded in (exact: n is a
  // power of two).
  if (scaledRef.size() != static_cast<std::size_t>(n))
    scaledRef.resize(static_cast<std::size_t>(n));
  const float inverseScale = 1.0f / static_cast<float>(n);
  for (int k = 0; k < n; ++k)
    scaledRef[k] = Csmul(inverseScale, r->ref[k]);
  const complexFloat *ref = scaledRef.data();
  const bool multiply = !(flags & 0x4000);
  auto row = [&](int t) { return fft.data() + static_cast<std::size_t>(t) * n; };
  for (int l0 = 0; l0 < p->n_az; l0 += kTile) {
    const int count = std::min(kTile, p->n_az - l0);
    for (int t = 0; t < count; ++t) {
      const int l = l0 + t;
      complexFloat *line = row(t);
      if (l % 1024 == 0 && loud())
        qorPrintStatus("   ...Processing Line %i\n", l);
      getSignalLine(signal, int64_t(p->firstLine) + l, line, p->skipFile, static_cast<int>(L));
      std::fill(line + L, line + n, Czero());
      if (rawT.copy)
        store(rawT.copy.get(), l, line);
    }
    for (int t = 0; t < count; ++t) {
      complexFloat *line = row(t);
      fft_forward_apart(n, line, spec);
      if (rawF.copy)
        store(rawF.copy.get(), l0 + t, spec);
      if (multiply)
        range_products(spec, ref, n, false);
      if (xF.copy)
        store(xF.copy.get(), l0 + t, spec, multiply ? static_cast<float>(n) : 1.0f);
      if (refMap.copy)
        store(refMap.copy.get(), l0 + t, r->ref.data());
      if (multiply) {
        fft_inverse_apart_unscaled(n, spec, line);
      } else {
        std::copy(spec, spec + n, line);
        cfft1d(n, line, 1);
      }
    }
    scatter_rows(p, l0, count, fft.data(), static_cast<std::size_t>(n));
  }
  for (DebugCopy *d : {&refMap, &rawT, &rawF, &xF})
    if (d->copy)
      debugWritePatch(d->copy.get(), d->name);
}

} // namespace qor_focus
