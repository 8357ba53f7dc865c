// Set-up of a focusing run: pixel spacings, transform length and valid
// lines, secondary range compression, the final parameter file, the range
// reference and the records the stages share; the geometry of each patch.

#include "focus_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qor_focus {

tirvo_params g;
int n_az = 4096;
float azpix = 0, rngpix = 0, refPerRange = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;

float dop_at(const tirvo_params &p, double n) {
  return static_cast<float>(p.dop_const + p.dop_lin * n + p.dop_quad * n * n);
}

float slant_last(const tirvo_params &p) {
  return static_cast<float>(p.range_first + rngpix * float(p.first_sample + p.num_samples));
}

float deskew_factor(const tirvo_params &p) {
  return p.deskew_flag == 1 ? static_cast<float>(p.wavelength / (2.0 * p.velocity * azpix)) : 0.0f;
}

// Messages of the set-up that also reach the log.
void announce(const char *text) {
  if (loud())
    qorPrintStatus("%s\n", text);
  else if (logflag)
    qorPrintToLogOnly("%s\n", text);
}

void write_text_ref(const char *suffix, const complexFloat *ref, int count) {
  const std::string name = std::string(g.in_file) + suffix + ".txt";
  FILE *fp = FOPEN(name.c_str(), "w");
  for (int i = 0; i < count; ++i)
    std::fprintf(fp, "%i  %f %f  %f %f\n", i, double(Cabs(ref[i])),
                 std::atan2(double(ref[i].imag), double(ref[i].real)), double(ref[i].real),
                 double(ref[i].imag));
  FCLOSE(fp);
}

} // namespace

int smallestPow2(int v) {
  int p = 2;
  while (p < v)
    p *= 2;
  return p;
}

int extra_lines(const tirvo_params &p) {
  const float sL = slant_last(p);
  const float D = deskew_factor(p);
  const double n = p.num_samples;
  const double X1 = double(sL) * D * p.prf * dop_at(p, n);
  const double X0 = double(p.range_first) * D * p.prf * p.dop_const;
  return static_cast<int>(double(refPerRange) * sL + std::trunc(std::fabs(X1 - X0)));
}

void tirvo_setup(const tirvo_params *params, meta_parameters *meta, int *n_az_out, int *n_range,
                 satellite **s, rangeRef **r, file **f, getRec **signal) {
  g = *params;
  n_az = 4096;
  azpix = static_cast<float>(g.velocity * double(g.earth_radius) /
                             (double(g.earth_radius) + g.height) / g.prf);
  rngpix = static_cast<float>(299792458.0 / (2.0 * g.range_fs));
  refPerRange = static_cast<float>(g.wavelength / (2.0 * g.az_res * azpix));

  if (g.nlooks < 1)
    qorPrintError("The number of azimuth looks (%d) must be at least 1.\n", g.nlooks);
  if (g.num_samples < 1)
    qorPrintError("The number of range samples to process (%d) must be at least 1.\n",
                  g.num_samples);
  const int extra = extra_lines(g);
  if (g.lines_per_patch < 0) {
    g.lines_per_patch = ((4096 - extra) / g.nlooks) * g.nlooks;
    if (g.lines_per_patch < 1)
      qorPrintError("The azimuth reference function (%d lines) does not fit in a patch of 4096 "
                    "lines: no output lines would remain.\n",
                    extra);
  } else {
    if (g.lines_per_patch < 1)
      qorPrintError("The output lines per patch (%d) must be at least 1.\n", g.lines_per_patch);
    if (double(extra) + g.lines_per_patch > 1 << 26)
      qorPrintError("The patch of %d output lines and %d reference lines is too long.\n",
                    g.lines_per_patch, extra);
    n_az = smallestPow2(extra + g.lines_per_patch);
  }

  meta->sar->slant_shift = 0;
  // The first output line is row (n_az - valid lines) / 2 of the patch, in
  // whole lines (newFile): its time is that of the raw line as many lines in.
  meta->sar->time_shift = double((n_az - g.lines_per_patch) / 2) / g.prf;
  std::snprintf(meta->general->processor, sizeof meta->general->processor, "QOR/TIRVO/%.2f", 3.1);

  *signal = fillOutGetRec(g.in_file);

  // Secondary range compression.
  qorPrintStatus("   Applying secondary range migration\n");
  {
    const float m = 0.5f * float(g.num_samples);
    const double f_dc = double(g.prf) * dop_at(g, m);
    const float r_mid = g.range_first + rngpix * m;
    const double f_R = -2.0 * double(g.velocity) * g.velocity / (double(r_mid) * g.wavelength);
    const double k = g.chirp_slope;
    g.chirp_slope = static_cast<float>(k / (1.0 + k * double(g.wavelength) * g.wavelength * f_dc *
                                                      f_dc / (f_R * 8.987551787368176e16)));
  }

  print_params(g.out_file, &g, "tirvo");
  meta->sar->original_line_count = static_cast<int>((*signal)->lineCount);
  meta_write(meta, (std::string(g.out_file) + "_cpx").c_str());

  *r = newRangeRef(g.num_samples);
  calc_range_ref((*r)->ref.data(), (*r)->fftLen, (*r)->refLen);

  *s = newSatellite();
  *f = newFile();
  *n_az_out = n_az;
  *n_range = g.num_samples;
}

satellite *newSatellite() {
  auto *s = new satellite{};
  s->wavelength = g.wavelength;
  s->velocity = g.velocity;
  s->prf = g.prf;
  s->refPerRange = refPerRange;
  s->deskew = g.deskew_flag;
  s->debugFlags = g.debug_flag;
  s->firstRange = g.range_first;
  s->fd = g.dop_const;
  s->fdd = g.dop_lin;
  s->fddd = g.dop_quad;
  s->hamming = g.ham_flag;
  s->kaiser = g.kaiser_flag;
  s->powerFlag = g.pwr_flag;
  s->sigmaFlag = g.sigma_flag;
  s->gammaFlag = g.gamma_flag;
  s->betaFlag = g.beta_flag;

  if (s->hamming == 1 && s->kaiser == 1) {
    announce("   You can't have both a Kaiser and a Hamming window simultaneously");
    announce("   Using a rectangular window in azimuth");
    s->hamming = s->kaiser = 0;
  } else if (s->hamming == 1) {
    announce("   Using Hamming window on Azimuth Reference function");
  } else if (s->kaiser == 1) {
    announce("   Using Kaiser window on Azimuth Reference function");
  }
  if (s->powerFlag)
    announce("   Calculating power image");
  if (s->sigmaFlag)
    announce("   Calculating sigma_0 image");
  if (s->gammaFlag)
    announce("   Calculating gamma_0 image");
  if (s->betaFlag)
    announce("   Calculating beta_0 image");

  auto cut = [](float c, const char *text) {
    if (c > 0.0f && c < 1.0f) {
      char line[128];
      std::snprintf(line, sizeof line, text, double(c) * 100.0);
      if (loud())
        qorPrintStatus("%s", line);
      else if (logflag)
        qorPrintToLogOnly("%s", line);
      return c;
    }
    return 0.0f;
  };
  s->rangeBwCut = cut(g.bw_trunc_range, "   Truncating range bandwidth by %.1f percent\n");
  s->azimuthBwCut = cut(g.bw_trunc_az, "   Truncating azimuthal bandwidth by %.1f percent\n");

  if (std::strncmp(g.ant_file, "NO", 3) != 0)
    qorPrintError("Antenna-pattern (calibration parameter) files are not supported by the "
                  "focusing processor: %s\nUse \"NO\" and calibrate the focused product instead.\n",
                  g.ant_file);

  s->dopDeskew = deskew_factor(g);
  const float sF = g.range_first + rngpix * float(g.first_sample);
  const float sL = slant_last(g);
  if (loud())
    qorPrintStatus("   Slant to first=%.2f; slant to last=%.2f\n", double(sF), double(sL));
  s->maxRefLength = static_cast<int>(refPerRange * sL);
  if (loud())
    qorPrintStatus("   The azimuth reference function is at most %d lines long\n", s->maxRefLength);
  const double n = g.num_samples;
  s->precompPixels = (static_cast<int>(double(s->dopDeskew) * g.prf * g.dop_const * g.range_first) +
                      static_cast<int>(double(s->dopDeskew) * g.prf * dop_at(g, n) * sL)) /
                     2;
  if (s->deskew == 1 && loud())
    qorPrintStatus("   Precompensating by %d pixels for doppler deskew...\n", s->precompPixels);

  // Whole lines and samples of the first patch's offsets move the start.
  const int azShift = static_cast<int>(g.inter_az);
  g.first_line += azShift;
  g.inter_az -= float(azShift);
  const int rgShift = static_cast<int>(g.inter_range);
  g.iq_skip += rgShift;
  g.inter_range -= float(rgShift);
  s->rangeSlope = g.slope_range;
  s->rangeInterceptFraction = g.inter_range;
  s->azimuthSlope = g.slope_az;
  s->azimuthInterceptFraction = g.inter_az;
  s->rangeSlopeDelta = g.dslope_range;
  s->rangeInterceptDelta = g.dinter_range;
  s->azimuthSlopeDelta = g.dslope_az;
  s->azimuthInterceptDelta = g.dinter_az;

  s->gainCount = 0;
  s->noise = 0.0;
  s->scale = 1.0;
  return s;
}

file *newFile() {
  auto *f = new file{};
  f->inputName = g.in_file;
  f->outputBase = g.out_file;
  f->cpxName = f->outputBase + "_cpx.img";
  f->ampName = f->outputBase + "_amp.img";
  f->pwrName = f->outputBase + "_pwr.img";
  f->sigName = f->outputBase + "_sig.img";
  f->gamName = f->outputBase + "_gam.img";
  f->betName = f->outputBase + "_bet.img";
  f->azpix = azpix;
  f->rngpix = rngpix;
  f->firstLineToProcess = g.first_line;
  f->firstOutputLine = (n_az - g.lines_per_patch) / 2;
  f->skipFile = g.first_sample + g.iq_skip;
  f->skipSamp = g.first_sample;
  f->validLines = g.lines_per_patch;
  f->looks = g.nlooks;
  f->patchCount = g.npatches;
  if (f->firstLineToProcess > 0 && loud())
    qorPrintStatus("   First line to process: %d\n", f->firstLineToProcess);
  return f;
}

patch *newPatch(int nAz, int nRange) {
  auto *p = new patch{};
  p->n_az = nAz;
  p->n_range = nRange;
  // 8 samples: one 64-byte line
  p->colStride = static_cast<std::size_t>(nAz) + 8;
  p->trans.assign(p->colStride * static_cast<std::size_t>(nRange), complexFloat{0.0f, 0.0f});
  p->slantPer = rngpix;
  return p;
}

void *allocate_patch_memory(std::size_t bytes) {
  constexpr std::size_t kHuge = std::size_t(2) << 20;
  const bool huge = bytes >= 4 * kHuge;
  const std::size_t align = huge ? kHuge : 64;
  // aligned_alloc wants a multiple of the alignment
  const std::size_t size = (std::max<std::size_t>(bytes, 1) + align - 1) / align * align;
  void *p = std::aligned_alloc(align, size);
  if (!p)
    throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (huge)
    madvise(p, size, MADV_HUGEPAGE); // advice only: the pages work either way
#endif
  return p;
}

void free_patch_memory(void *p, std::size_t) {
  std::free(p);
}

namespace {
// Rows and columns of one block of the patch moved together: a block row
// of kBlockCols samples fills a cache line, and the kBlockRows samples of a
// column are contiguous. The columns lie far apart, so the hardware does not
// see the next ones coming: they are fetched kAhead columns ahead.
constexpr int kBlockRows = 16;
constexpr int kBlockCols = 8;
constexpr int kAhead = 32;

inline void fetch_ahead(const complexFloat *col, int rows, bool write) {
  // 8 samples to a 64-byte line (the blocks start on a line in the stages
  // that move whole patches)
  for (int r = 0; r < rows; r += 8) {
    if (write)
      __builtin_prefetch(col + r, 1);
    else
      __builtin_prefetch(col + r, 0);
  }
}
} // namespace

void gather_rows(const patch *p, int row0, int count, complexFloat *out, std::size_t stride) {
  const int nr = p->n_range;
  const std::size_t naz = p->colStride;
  if (stride == 0)
    stride = static_cast<std::size_t>(nr);
  const complexFloat *base = p->trans.data() + row0;
  for (int r0 = 0; r0 < count; r0 += kBlockRows) {
    const int rn = std::min(kBlockRows, count - r0);
    for (int j0 = 0; j0 < nr; j0 += kBlockCols) {
      const int jn = std::min(kBlockCols, nr - j0);
      for (int jj = 0; jj < jn; ++jj) {
        if (j0 + jj + kAhead < nr)
          fetch_ahead(base + static_cast<std::size_t>(j0 + jj + kAhead) * naz + r0, rn, false);
        const complexFloat *col = base + static_cast<std::size_t>(j0 + jj) * naz + r0;
        complexFloat *o = out + static_cast<std::size_t>(r0) * stride + j0 + jj;
        for (int r = 0; r < rn; ++r)
          o[static_cast<std::size_t>(r) * stride] = col[r];
      }
    }
  }
}

void scatter_rows(patch *p, int row0, int count, const complexFloat *in, std::size_t stride) {
  const int nr = p->n_range;
  const std::size_t naz = p->colStride;
  if (stride == 0)
    stride = static_cast<std::size_t>(nr);
  complexFloat *base = p->trans.data() + row0;
  for (int r0 = 0; r0 < count; r0 += kBlockRows) {
    const int rn = std::min(kBlockRows, count - r0);
    // Whole cache lines of the columns are written past the caches (the
    // patch is far larger than they are), so they are not read first.
    const bool stream =
        rn == kBlockRows && (reinterpret_cast<std::uintptr_t>(base + r0) & 63) == 0 && naz % 8 == 0;
    for (int j0 = 0; j0 < nr; j0 += kBlockCols) {
      const int jn = std::min(kBlockCols, nr - j0);
      for (int jj = 0; jj < jn; ++jj) {
        complexFloat *col = base + static_cast<std::size_t>(j0 + jj) * naz + r0;
        const complexFloat *i = in + static_cast<std::size_t>(r0) * stride + j0 + jj;
        int r = 0;
#if defined(__SSE2__)
        if (stream) {
          for (; r < rn; r += 2) {
            const __m128 lo = _mm_castpd_ps(_mm_load_sd(
                reinterpret_cast<const double *>(i + static_cast<std::size_t>(r) * stride)));
            const __m128 both = _mm_loadh_pi(
                lo, reinterpret_cast<const __m64 *>(i + static_cast<std::size_t>(r + 1) * stride));
            _mm_stream_ps(reinterpret_cast<float *>(col + r), both);
          }
          continue;
        }
#endif
        if (j0 + jj + kAhead < nr)
          fetch_ahead(base + static_cast<std::size_t>(j0 + jj + kAhead) * naz + r0, rn, true);
        for (; r < rn; ++r)
          col[r] = i[static_cast<std::size_t>(r) * stride];
      }
    }
  }
#if defined(__SSE2__)
  _mm_sfence(); // the streamed lines are in place before anything reads them
#endif
}

patch *copyPatch(const patch *p) {
  auto *c = new patch(*p);
  c->geo = nullptr;
  if (p->geo) {
    c->geo = static_cast<geolocate_context *>(MALLOC(sizeof(geolocate_context)));
    *c->geo = *p->geo;
  }
  return c;
}

void destroyPatch(patch *p) {
  if (!p)
    return;
  if (p->geo)
    free_geolocate(p->geo);
  delete p;
}

rangeRef *newRangeRef(int nRange) {
  auto *r = new rangeRef{};
  r->refLen = static_cast<int>(g.pulse_length * g.range_fs);
  if (r->refLen < 1 || double(nRange) + r->refLen > (1 << 26))
    qorPrintError("The range reference (pulse of %g s at %g Hz) is %d samples long: it must be "
                  "at least 1 sample long and fit a transform with the %d range samples.\n",
                  double(g.pulse_length), double(g.range_fs), r->refLen, nRange);
  r->fftLen = smallestPow2(nRange + r->refLen);
  r->ref.assign(static_cast<std::size_t>(r->fftLen), complexFloat{0.0f, 0.0f});
  return r;
}

void calc_range_ref(complexFloat *ref, int fftLen, int refLen) {
  for (int i = 0; i < fftLen; ++i)
    ref[i] = complexFloat{0.0f, 0.0f};
  // The chirp's time 0 lies at the middle of the whole pulse, which is
  // rarely a whole number of samples long: the echo of a target starting at
  // raw sample s then compresses to output sample s itself, at the slant
  // range the record gives that sample. (Centred on the middle of its
  // refLen whole samples, the reference would put every target the
  // remainder late: 0.8 sample for a 10 us pulse at 18.96 MHz.)
  const double centre = 0.5 * double(g.pulse_length) * double(g.range_fs);
  for (int i = 0; i < refLen; ++i) {
    const double t = (double(i) - centre) / g.range_fs;
    const float phase = static_cast<float>(kPi * g.chirp_slope * t * t);
    ref[i] = complexFloat{std::cos(phase), std::sin(phase)};
    const float w = static_cast<float>(g.range_weight -
                                       (1.0 - g.range_weight) * std::cos(2.0 * kPi * i / refLen));
    ref[i] = Csmul(w, ref[i]);
  }
  if (loud())
    qorPrintStatus("\n   Range reference function calculated in time domain\n");
  if (g.debug_flag & 0x800)
    write_text_ref("_range_ref_t", ref, refLen);
  // out of place, as the range compression transforms its lines
  ComplexBuffer timeDomain(ref, ref + fftLen);
  fft_forward_apart(fftLen, timeDomain.data(), ref);
  for (int i = 0; i < fftLen; ++i)
    ref[i] = Csmul(1.0f / float(refLen), Cconj(ref[i]));
  ref[0] = Czero();
  ref[1] = Csmul(0.25f, ref[1]);
  ref[fftLen - 1] = Csmul(0.25f, ref[fftLen - 1]);
  if (fftLen > 2) {
    ref[2] = Csmul(0.75f, ref[2]);
    ref[fftLen - 2] = Csmul(0.75f, ref[fftLen - 2]);
  }
  if (g.debug_flag & 0x400)
    write_text_ref("_range_ref_f", ref, fftLen);
}

void setPatchLoc(patch *p, const satellite *s, const meta_parameters *meta, int skipFile,
                 int skipSamp, int firstLine) {
  const double a = skipFile;
  const double c = firstLine;
  p->slantToFirst = static_cast<float>(a * p->slantPer + s->firstRange);
  p->dop0 = static_cast<float>(s->prf * (s->fd + s->fdd * a + s->fddd * a * a));
  p->dopSlope = static_cast<float>(s->prf * (s->fdd + 2.0 * s->fddd * a));
  p->dopQuad = static_cast<float>(s->prf * s->fddd);
  p->rangeSlope = static_cast<float>(c * s->rangeSlopeDelta + s->rangeSlope);
  p->rangeIntercept = static_cast<float>((c * s->rangeInterceptDelta + s->rangeInterceptFraction) +
                                         p->rangeSlope * skipSamp);
  p->azimuthSlope = static_cast<float>(c * s->azimuthSlopeDelta + s->azimuthSlope);
  p->azimuthIntercept = static_cast<float>(
      (c * s->azimuthInterceptDelta + s->azimuthInterceptFraction) + p->azimuthSlope * skipSamp);
  p->skipFile = skipFile;
  p->firstLine = firstLine;

  // The orbit at the patch's own middle: firstLine counts signal lines,
  // whose times the record gives without the shift of the output's first
  // line (half the reference length) that setup put into time_shift.
  const double time = meta_get_time(meta, firstLine + p->n_az / 2, 0) - meta->sar->time_shift;
  stateVector st = meta_get_stVec(meta, time);
  fixed2gei(&st, 0.0);
  if (p->geo)
    free_geolocate(p->geo);
  p->geo = init_geolocate_meta(&st, meta);
}

} // namespace qor_focus
