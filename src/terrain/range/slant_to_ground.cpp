// Slant range to ground range: every band resampled bilinearly onto square
// ground pixels, the record rewritten for ground range and the range Doppler
// polynomial refitted to ground samples.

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

// Resamples a slant-range image to square ground pixels through two tables that hold, for each
// output sample and line, its fractional position in the input. slant_to_ground_pixsiz first
// rewrites the output record, because slant_to_ground_vec takes its geometry from that record.
// positions_up_to then fills the sample table with slant_to_ground_vec and the line table with
// ml_vec, and the lengths it finds become the output size. update_doppler refits the Doppler
// polynomial through the sample table. The record is written before the raster, whose bands are
// then interpolated from two buffered input lines.
void slant_to_ground_vec(meta_parameters *meta, float *table, int count, float slantPixSize,
                         float grPixSize) {
  const double h = meta_get_sat_height(meta, 0, 0);
  const double r = meta_get_earth_radius(meta, 0, 0);
  const double s0 = meta_get_slant(meta, 0, 0);
  // Law of cosines in the triangle of earth's centre, satellite and ground point: s^2 = q - p
  // cos(theta), where h is measured from the earth's centre. theta0 is the angle that belongs to
  // the first slant range.
  const double q = h * h + r * r;
  const double p = 2.0 * r * h;
  const double theta0 = std::acos((q - s0 * s0) / p);
  // e is the arc along the ground. Each entry advances it by one ground pixel, turns it back into
  // a slant range and expresses that as input samples past s0, so entry 0 comes out as 0 up to
  // rounding.
  double e = r * theta0;
  for (int i = 0; i < count; ++i) {
    table[i] = static_cast<float>((std::sqrt(q - std::cos(e / r) * p) - s0) / slantPixSize);
    e += grPixSize;
  }
}

// Entry i is i * out_pixel_size / in_pixel_size: 4 m lines brought to 10 m give 0, 2.5, 5, 7.5.
// The running distance is kept in long double so that rounding does not build up over many lines.
void ml_vec(float *table, int count, float in_pixel_size, float out_pixel_size) {
  long double product = 0.0L;
  for (int i = 0; i < count; ++i) {
    table[i] = static_cast<float>(product / in_pixel_size);
    product += out_pixel_size;
  }
}

// pos gives the slant sample of each of the gns ground samples. The old polynomial is evaluated at
// those positions and refitted against the ground sample number, and the result replaces the
// coefficients in sar. The constant c0 stays out of the fit and is added back to the fitted
// constant.
void update_doppler(int ns, int gns, const float *pos, meta_sar *sar) {
  double *c = sar->range_doppler_coefficients;
  const double c0 = c[0], c1 = c[1], c2 = c[2];
  auto doppler = [c1, c2](double s) { return c1 * s + c2 * s * s; };

  std::vector<double> g(1000), y(1000);
  for (int i = 0; i < 1000; ++i) {
    // The abscissas stop just short of gns - 1, so the truncated index never leaves pos.
    g[i] = (i / 1000.0) * (gns - 1);
    y[i] = doppler(pos[static_cast<int>(g[i])]);
  }
  double k[3];
  qor_range::fit_quadratic(g, y, k);
  c[0] = c0 + k[0];
  c[1] = k[1];
  c[2] = k[2];

  // Diagnostics: a two-point estimate through the middle and the last
  // ground sample, and both estimates against the unfitted values.
  const int m = gns / 2, n = gns - 1;
  const double ym = doppler(pos[m]), yn = doppler(ns - 1);
  // Determinant of the two equations A i + B i^2 = y at i = m and i = n. It is 0 when the points
  // coincide or lie at the origin: gns = 2 gives m = n = 1. A and B then stay 0.
  const double det = static_cast<double>(m) * n * n - static_cast<double>(n) * m * m;
  double A = 0.0, B = 0.0;
  if (det != 0.0) {
    A = (ym * n * n - yn * static_cast<double>(m) * m) / det;
    B = (static_cast<double>(m) * yn - static_cast<double>(n) * ym) / det;
  }
  // Both error sums are only printed; the record keeps the least-squares coefficients.
  double err_two = 0.0, err_fit = 0.0;
  for (int i = 0; i < gns; i += 100) {
    const double unfitted = doppler(pos[i]);
    const double two = A * i + B * i * static_cast<double>(i);
    const double fitted = k[0] + k[1] * i + k[2] * i * static_cast<double>(i);
    err_two += std::fabs(unfitted - two);
    err_fit += std::fabs(unfitted - fitted);
    if (i % 1000 == 0)
      std::printf("%5d -> %8.3f %8.3f %8.3f   %5d -> %5d   %7.4f %7.4f\n", i, unfitted, two,
                  fitted, static_cast<int>(pos[i]), i, std::fabs(unfitted - two),
                  std::fabs(unfitted - fitted));
  }
  std::printf("Original: %14.9f %14.9f %14.9f\n", 0.0, c1, c2);
  std::printf("First   : %14.9f %14.9f %14.9f\n", 0.0, A, B);
  std::printf("Second  : %14.9f %14.9f %14.9f\n\n", k[0], k[1], k[2]);
  std::printf("Overall errors: %8.4f %8.4f\n", err_two, err_fit);
}

namespace {

// Positions from fill(table, count) for as many entries as it takes until
// one truncates above limit; the output size is the index of that entry.
template <class Fill>
std::vector<float> positions_up_to(int limit, Fill fill, int *size, const char *what) {
  // The table starts at 1024 entries and doubles until the limit is passed; every round fills it
  // again from the start.
  std::vector<float> table;
  long count = 1024;
  for (;;) {
    table.resize(static_cast<size_t>(count));
    fill(table.data(), static_cast<int>(count));
    // Positions that are not numbers or stop growing never reach the limit.
    if (!std::isfinite(table[count - 1]) || table[count - 1] <= table[count / 2])
      qorPrintError("slant_to_ground: the geometry of the input gives no ground-range %s "
                    "(satellite height, earth radius and slant range disagree)\n",
                    what);
    // Entry 0 is the origin of the table, so the size is at least 1. With limit 6, the positions
    // 0, 2.5, 5, 7.5 give size 3, as 7.5 is the first to truncate above 6. Kept positions can lie
    // up to, but not including, limit + 1.
    for (long i = 1; i < count; ++i)
      if (std::trunc(static_cast<double>(table[i])) > limit) {
        *size = static_cast<int>(i);
        // The table is usually longer than *size; entries from that index on lie outside the
        // output.
        return table;
      }
    if (count >= kMaxTable)
      qorPrintError("slant_to_ground: the ground-range %s would exceed %ld; the geometry of the "
                    "input does not allow the conversion\n",
                    what, kMaxTable);
    count *= 2;
  }
}

} // namespace

// A negative grPixSize asks for the azimuth pixel size of the input, while zero is refused with
// the other unusable sizes. Returns 1.
int slant_to_ground_pixsiz(const char *infile, const char *outfile, float grPixSize) {
  meta_parameters *inMeta = meta_read(infile);
  if (!inMeta->sar) {
    meta_free(inMeta);
    qorPrintError("slant_to_ground only works with slant range images!\n");
  }
  meta_parameters *outMeta = meta_copy(inMeta);
  const int nl = inMeta->general->line_count;
  const int ns = inMeta->general->sample_count;

  // The shift is cleared in both records so that the geometry is computed without it, and goes
  // back into the output record just before that is written.
  const float savedShift = static_cast<float>(inMeta->sar->slant_shift);
  inMeta->sar->slant_shift = 0.0;
  outMeta->sar->slant_shift = 0.0;

  // The increments turn the nominal pixel sizes into the distance between stored samples and
  // lines.
  const float slantPixSize =
      static_cast<float>(inMeta->general->x_pixel_size * inMeta->sar->sample_increment);
  const float azPixSize =
      static_cast<float>(inMeta->general->y_pixel_size * inMeta->sar->line_increment);
  if (grPixSize < 0)
    grPixSize = azPixSize;

  std::printf("Entering slant_to_ground_pixsiz\n");
  std::printf("\tinfile %s\n", infile);
  std::printf("\toutfile %s\n", outfile);
  std::printf("\tgrPixSize %f\n", grPixSize);
  std::printf("Creating slant_to_ground with pixsize %f\n", grPixSize);

  if (inMeta->sar->image_type != 'S')
    qorPrintError("slant_to_ground only works with slant range images!\n");
  if (!positive_finite(grPixSize) || !positive_finite(slantPixSize) ||
      !positive_finite(azPixSize) || nl < 1 || ns < 1)
    qorPrintError("slant_to_ground: pixel sizes must be positive and finite and the image not "
                  "empty (ground %g m, slant %g m, azimuth %g m, %d x %d pixels)\n",
                  grPixSize, slantPixSize, azPixSize, nl, ns);

  // The output record. The first ground pixel is the input's first stored
  // pixel: a start sample of a cut image moves the first slant range.
  meta_sar *sar = outMeta->sar;
  meta_general *gen = outMeta->general;
  const double start_sample = inMeta->general->start_sample;
  // The cut's start line becomes a time and its start sample a slant distance. Both are read from
  // inMeta, which keeps its values while the output's start positions are set to 0.
  sar->time_shift += inMeta->general->start_line * inMeta->sar->azimuth_time_per_pixel;
  sar->slant_range_first_pixel += start_sample * inMeta->general->x_pixel_size;
  gen->start_line = 0;
  gen->start_sample = 0;
  // A line now spans grPixSize along track, so its time grows in proportion: going from 4 m to 10
  // m multiplies it by 2.5.
  sar->azimuth_time_per_pixel *= grPixSize / inMeta->general->y_pixel_size;
  sar->line_increment = 1.0;
  sar->sample_increment = 1.0;
  if (outMeta->transform)
    outMeta->transform->target_pixel_size = grPixSize;
  sar->image_type = 'G';
  gen->x_pixel_size = grPixSize;
  gen->y_pixel_size = grPixSize;

  int gns = 0, gnl = 0;
  // The lambda queries outMeta, so the first slant range and start sample must already be updated
  // here.
  std::vector<float> spos = positions_up_to(
      ns,
      [&](float *t, int n) { slant_to_ground_vec(outMeta, t, n, slantPixSize, grPixSize); },
      &gns, "sample count");
  std::vector<float> lpos = positions_up_to(
      nl, [&](float *t, int n) { ml_vec(t, n, azPixSize, grPixSize); }, &gnl, "line count");

  gen->line_count = gnl;
  // Fewer output lines mean a larger scaling: 1000 lines turned into 400 multiply it by 2.5.
  gen->line_scaling *= static_cast<double>(nl) / gnl;
  gen->sample_scaling = 1.0;
  gen->sample_count = gns;
  if (outMeta->projection) {
    outMeta->projection->perX = grPixSize;
    outMeta->projection->perY = grPixSize;
  }
  // The Doppler polynomial counts samples of the full image.
  if (start_sample != 0.0) {
    std::vector<float> full(spos.begin(), spos.begin() + gns);
    for (float &v : full)
      v += static_cast<float>(start_sample);
    update_doppler(ns, gns, full.data(), sar);
  } else {
    update_doppler(ns, gns, spos.data(), sar);
  }
  // Must come after the tables, which need the shift at 0, and before meta_write.
  sar->slant_shift = savedShift;
  meta_write(outMeta, outfile);

  const std::string inImg = qor_terrain::name_with(infile, ".img");
  const std::string outImg = qor_terrain::name_with(outfile, ".img");
  FILE *in = fopenImage(inImg.c_str(), "rb");
  FILE *out = fopenImage(outImg.c_str(), "wb");

  std::vector<int> lineIdx(gnl), lowIdx(gns), highIdx(gns);
  std::vector<float> lineFrac(gnl), lineComp(gnl), sampFrac(gns), sampComp(gns);
  for (int i = 0; i < gnl; ++i) {
    lineIdx[i] = static_cast<int>(lpos[i]);
    lineFrac[i] = lpos[i] - lineIdx[i];
    lineComp[i] = 1.0f - lineFrac[i];
  }
  for (int i = 0; i < gns; ++i) {
    lowIdx[i] = static_cast<int>(spos[i]);
    // Kept positions truncate to ns at most, so this index reaches ns + 1 at most, the last entry
    // of the line buffers. Buffers without the two extra entries would be read past their end.
    highIdx[i] = lowIdx[i] + 1;
    sampFrac[i] = spos[i] - lowIdx[i];
    sampComp[i] = 1.0f - sampFrac[i];
  }

  // Two extra zero entries serve as neighbours beyond the last sample.
  std::vector<float> upper(static_cast<size_t>(ns) + 2, 0.0f);
  std::vector<float> lower(static_cast<size_t>(ns) + 2, 0.0f);
  std::vector<float> outLine(static_cast<size_t>(gns));

  const int band_count = inMeta->general->band_count > 0 ? inMeta->general->band_count : 1;
  char **names = extract_band_names(inMeta->general->bands, band_count);
  for (int b = 0; b < band_count; ++b) {
    qorPrintStatus("Working on band: %s\n", names ? names[b] : "???");
    // Lines held in the two buffers (-1: none yet).
    int held_upper = -1, held_lower = -1;
    for (int L = 0; L < gnl; ++L) {
      // Past the last pair of input lines the last line stands on both
      // sides.
      const int k = lineIdx[L];
      const int want_upper = k + 1 < nl ? k : nl - 1;
      const int want_lower = k + 1 < nl ? k + 1 : nl - 1;
      // A line is read only when the wanted number changes, so output lines that fall between the
      // same two input lines reuse both buffers. Starting from -1 forces the first read in each
      // band.
      if (want_upper != held_upper) {
        get_band_float_line(in, inMeta, b, want_upper, upper.data());
        held_upper = want_upper;
      }
      if (want_lower != held_lower) {
        get_band_float_line(in, inMeta, b, want_lower, lower.data());
        held_lower = want_lower;
      }
      const float lc = lineComp[L], lf = lineFrac[L];
      for (int j = 0; j < gns; ++j) {
        const int lo = lowIdx[j], hi = highIdx[j];
        // The four weights sum to 1 up to rounding: a line fraction of 0.25 and a sample fraction
        // of 0.5 weigh the upper pair 0.375 each and the lower pair 0.125 each.
        outLine[j] = lc * (sampComp[j] * upper[lo] + sampFrac[j] * upper[hi]) +
                     lf * (sampComp[j] * lower[lo] + sampFrac[j] * lower[hi]);
      }
      put_band_float_line(out, outMeta, b, L, outLine.data());
      qorLineMeter(L, gnl);
    }
  }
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

// The negative size selects the azimuth pixel size of the input.
int slant_to_ground(const char *infile, const char *outfile) {
  return slant_to_ground_pixsiz(infile, outfile, -1.0f);
}
