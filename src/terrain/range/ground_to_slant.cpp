// Ground range to slant range: every band resampled linearly along each line
// onto a slant-range grid (the line grid stays), the record rewritten for
// slant range and the range Doppler polynomial refitted to slant samples.

#include "range_geometry.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "band_names.h"
#include "qor.h"
#include "qor_meta.h"
#include "range_internal.h"
#include "raster_lines.h"
#include "sar_geometry.h"
#include "terrain_internal.h"

using qor_range::kMaxTable;
using qor_range::positive_finite;

namespace {

// Refits c0 + c1 p + c2 p^2 in ground samples p to slant samples.
void refit_doppler(meta_sar *sar, int ons, const std::vector<float> &gpos) {
  // Points into the record, so the assignments after the fit change the output record directly.
  // The old values are copied out first, because the lambda and the diagnostics still need them.
  double *c = sar->range_doppler_coefficients;
  const double c0 = c[0], c1 = c[1], c2 = c[2];
  // Leaves out c0: the fit covers only the part that varies with range, and c0 is added back to
  // the fitted constant term afterwards.
  auto doppler = [c1, c2](double p) { return c1 * p + c2 * p * p; };
  std::vector<double> x(1000), y(1000);
  for (int i = 0; i < 1000; ++i) {
    // Spreads 1000 abscissas evenly from 0 to just short of ons - 1, so the truncated index into
    // gpos stays inside the first ons entries whatever the image width.
    x[i] = (ons - 1) * (i / 1000.0);
    y[i] = doppler(gpos[static_cast<int>(x[i])]);
  }
  double k[3];
  qor_range::fit_quadratic(x, y, k);
  c[0] = c0 + k[0];
  c[1] = k[1];
  c[2] = k[2];

  // Diagnostics only: every 100th sample adds to the error sum and every 1000th is printed. The
  // record already holds its new coefficients here.
  double err = 0.0;
  for (int i = 0; i < ons; i += 100) {
    const double unfitted = doppler(gpos[i]);
    const double fitted = k[0] + k[1] * i + k[2] * i * static_cast<double>(i);
    err += std::fabs(unfitted - fitted);
    if (i % 1000 == 0)
      std::printf("%5d -> %8.3f %8.3f   %5d -> %5d   %7.4f\n", i, unfitted, fitted,
                  static_cast<int>(gpos[i]), i, std::fabs(unfitted - fitted));
  }
  std::printf("Original: %14.9f %14.9f %14.9f\n", 0.0, c1, c2);
  std::printf("Modified: %14.9f %14.9f %14.9f\n\n", k[0], k[1], k[2]);
  std::printf("Overall errors: %8.4f\n", err);
}

// Works in two stages: it first builds a table of the ground position of each slant sample, then
// interpolates every line of every band through that one table. A negative srPixSize asks for a
// spacing derived from the record, and use_pp_radius selects which earth radius the arc is
// computed on. Returns 1.
int gr2sr_impl(const char *infile, const char *outfile, float srPixSize, bool use_pp_radius) {
  meta_parameters *inMeta = meta_read(infile);
  if (!inMeta->sar || inMeta->sar->image_type != 'G')
    qorPrintError("gr2sr only works with ground range images!\n");
  const int nl = inMeta->general->line_count;
  const int ns = inMeta->general->sample_count;
  // The derived spacing is the speed of light over twice the range sampling rate, times orig / ns.
  // An image that keeps half of its original samples thus gets twice the spacing. Without a usable
  // original count the factor is 1.
  if (srPixSize < 0) {
    const int orig = meta_is_valid_int(inMeta->sar->original_sample_count) &&
                             inMeta->sar->original_sample_count > 0
                         ? inMeta->sar->original_sample_count
                         : ns;
    srPixSize = static_cast<float>(
        299792456.2 / (2.0 * inMeta->sar->range_sampling_rate * ns / orig));
  }
  const double g = inMeta->general->x_pixel_size;
  if (!positive_finite(srPixSize) || !positive_finite(g) || nl < 1 || ns < 1)
    qorPrintError("gr2sr: pixel sizes must be positive and finite and the image not empty "
                  "(slant %g m, ground %g m, %d x %d pixels)\n",
                  srPixSize, g, nl, ns);

  // Double precision throughout: in single precision the arc of a slant
  // range near 1 rad of acos argument loses metres, a quarter of a pixel.
  const double h = meta_get_sat_height(inMeta, 0, 0);
  const double s0 = meta_get_slant(inMeta, 0, 0);
  const double r = use_pp_radius ? meta_get_earth_radius_pp(inMeta)
                                 : meta_get_earth_radius(inMeta, 0, 0);
  // H is h / r, the orbit radius in earth radii. By the law of cosines, the angle at the earth's
  // centre for slant range s has the cosine (1 + H^2 - (s/r)^2) / (2H), and r times that angle is
  // the ground arc. With r = 6400 km, h = 7200 km and s0 = 900 km the cosine is 0.99816 and g0
  // about 389 km.
  const double H = (h - r) / r + 1.0;
  const double Q = 1.0 + H * H;
  const double P = 2.0 * H;
  const double ratio = s0 / r;
  const double g0 = r * std::acos((Q - ratio * ratio) / P);

  // Ground positions of the slant samples until one reaches the input's
  // last sample (or leaves the earth: NaN).
  std::vector<float> gpos;
  // Negative means still searching. The count ends one below the index that stopped the loop: with
  // ns = 100 and positions 0, 40, 80, 120 it stops at i = 3 with ons = 2, while gpos holds three
  // entries. Later code must therefore go by ons, not by gpos.size().
  int ons = -1;
  for (long i = 0; ons < 0; ++i) {
    // Bounds memory and time when a tiny slant spacing would need a huge number of samples to
    // cross the image.
    if (i >= kMaxTable)
      qorPrintError("gr2sr: the slant-range sample count would exceed %ld\n", kMaxTable);
    const double x = (static_cast<double>(srPixSize) * i + s0) / r;
    const float pos = static_cast<float>((r * std::acos((Q - x * x) / P) - g0) / g);
    // The comparison is negated so that NaN, which compares false with everything, ends the loop
    // too.
    if (!(pos < static_cast<float>(ns)))
      ons = static_cast<int>(i) - 1;
    else
      gpos.push_back(pos);
  }
  if (ons < 1)
    qorPrintError("gr2sr: the geometry of the input gives no slant-range samples\n");

  qorPrintStatus("Input image is %dx%d\n", nl, ns);
  qorPrintStatus("Output image will be %dx%d\n", nl, ons);

  // Neighbours and weights depend on the sample alone, so they are worked out once for all lines
  // and bands. Position 12.25 gives low 12, high 13, frac 0.25 and comp 0.75.
  std::vector<int> low(ons), high(ons);
  std::vector<float> frac(ons), comp(ons);
  for (int j = 0; j < ons; ++j) {
    low[j] = static_cast<int>(gpos[j]);
    high[j] = low[j] + 1;
    frac[j] = gpos[j] - low[j];
    comp[j] = 1.0f - frac[j];
    if (low[j] >= ns)
      low[j] = ns - 1;
    // A position between ns - 1 and ns has its upper neighbour outside the line; the last sample
    // then stands on both sides.
    if (high[j] >= ns)
      high[j] = ns - 1;
  }

  meta_parameters *outMeta = meta_read(infile);
  const double start_sample = inMeta->general->start_sample;
  if (start_sample != 0.0) {
    // The first output sample is the input's first stored sample: its slant
    // range becomes the first slant range.
    meta_parameters *full = meta_copy(inMeta);
    // The copy differs from inMeta in the start sample alone, so the difference of the two slant
    // ranges is exactly what the cut adds.
    full->general->start_sample = 0;
    outMeta->sar->slant_range_first_pixel +=
        meta_get_slant(inMeta, 0, 0) - meta_get_slant(full, 0, 0);
    meta_free(full);
  }
  // The cut now lives in slant_range_first_pixel; a start sample left in place would count it
  // twice.
  outMeta->general->start_sample = 0;
  outMeta->sar->sample_increment = 1.0;
  outMeta->sar->image_type = 'S';
  outMeta->general->x_pixel_size = srPixSize;
  outMeta->general->sample_count = ons;
  if (start_sample != 0.0) {
    // The Doppler polynomial counts samples of the full image.
    std::vector<float> full(gpos.begin(), gpos.begin() + ons);
    for (float &v : full)
      v += static_cast<float>(start_sample);
    refit_doppler(outMeta->sar, ons, full);
  } else {
    refit_doppler(outMeta->sar, ons, gpos);
  }

  const std::string inImg = qor_terrain::name_with(infile, ".img");
  const std::string outImg = qor_terrain::name_with(outfile, ".img");
  FILE *in = FOPEN(inImg.c_str(), "rb");
  FILE *out = FOPEN(outImg.c_str(), "wb");
  std::vector<float> inLine(static_cast<size_t>(ns)), outLine(static_cast<size_t>(ons));
  const int band_count = inMeta->general->band_count > 0 ? inMeta->general->band_count : 1;
  char **names = extract_band_names(inMeta->general->bands, band_count);
  for (int b = 0; b < band_count; ++b) {
    if (band_count > 1)
      qorPrintStatus("Converting to slant range: band %s\n", names ? names[b] : "???");
    for (int k = 0; k < nl; ++k) {
      // Bands lie one after another in the file, so line k of band b is row b * nl + k. The same
      // row number serves the output, since the line count does not change.
      get_float_line(in, inMeta, b * nl + k, inLine.data());
      for (int j = 0; j < ons; ++j)
        outLine[j] = inLine[low[j]] * comp[j] + inLine[high[j]] * frac[j];
      put_float_line(out, outMeta, b * nl + k, outLine.data());
      qorLineMeter(k, nl);
    }
  }
  meta_write(outMeta, outfile);
  if (names) {
    for (int b = 0; b < band_count; ++b)
      FREE(names[b]);
    FREE(names);
  }
  meta_free(inMeta);
  meta_free(outMeta);
  FCLOSE(in);
  FCLOSE(out);
  return 1;
}

} // namespace

// The negative size makes gr2sr_impl derive the spacing from the record.
int gr2sr(const char *infile, const char *outfile) { return gr2sr_impl(infile, outfile, -1.0f, false); }

int gr2sr_pixsiz(const char *infile, const char *outfile, float srPixSize) {
  return gr2sr_impl(infile, outfile, srPixSize, false);
}

int gr2sr_pixsiz_pp(const char *infile, const char *outfile, float srPixSize) {
  return gr2sr_impl(infile, outfile, srPixSize, true);
}
