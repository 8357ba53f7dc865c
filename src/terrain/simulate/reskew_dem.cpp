// The slant-range DEM and the simulated SAR image: the heights of a DEM
// clipped into the SAR frame (sample i at the slant range a point at height 0
// would have) moved to the slant range at which the radar sees them, and the
// brightness of each slant pixel from how many ground metres fold into it.

#include "terrain_correct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "caplib.h"
#include "log.h"
#include "qor_meta.h"
#include "raster_lines.h"
#include "sar_geometry.h"
#include "terrain_internal.h"
#include "terrain_mask.h"

namespace {

// Must stay a power of two, because dem_gr2sr wraps its table index with & (kSpeckleSize - 1).
constexpr int kSpeckleSize = 4096;

// Line widths and geometry, set by the callers before the first line.
struct ReskewState {
  int in_width = 0;
  int out_width = 0;
  double Re = 0.0, H = 0.0, R0 = 0.0, dR = 1.0;
};
ReskewState g_state;

// Speckle: the table is made on the first call of the process and kept.
std::minstd_rand &speckle_random() {
  // The fixed seed makes the sequence, and so the simulated brightness, repeat from one run to the
  // next.
  static std::minstd_rand rng(1);
  return rng;
}
int next_rand() {
  return static_cast<int>(speckle_random()() & 0x7fffffff);
}

const std::vector<float> &speckle_table(int add_speckle) {
  static std::vector<float> table;
  if (table.empty()) {
    table.resize(kSpeckleSize);
    for (float &v : table) {
      if (add_speckle) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
          sum += (next_rand() & 65535) / 65535.0;
        // Half the sum of four values in 0..1 lies in 0..2 and averages about 1, so speckle
        // scatters the brightness without shifting its mean level.
        v = static_cast<float>(0.5 * sum);
      } else {
        v = 1.0f;
      }
    }
  }
  return table;
}

bool near(double a, double b, double tol) {
  return std::fabs(a - b) < tol;
}

constexpr double kBackground = QOR_CLIPPED_DEM_BACKGROUND;
constexpr double kBgTol = QOR_CLIP_BACKGROUND_TOLERANCE;

} // namespace

// One line: slant-range heights into srDEM, simulated brightness into amp.
void dem_gr2sr(const float *grDEM, float *srDEM, float *amp, const float *mask, int add_speckle) {
  (void)mask; // the mask does not change either output
  const ReskewState &st = g_state;
  const std::vector<float> &table = speckle_table(add_speckle);
  // Each line starts at its own random offset, so the same speckle pattern does not line up down
  // the image.
  unsigned g = static_cast<unsigned>(next_rand()) & 65535u;
  auto speckle = [&]() {
    // The step 7 is odd and the table size a power of two, so the index visits all 4096 entries
    // before it repeats.
    g = (g + 7) & (kSpeckleSize - 1);
    return table[g];
  };

  const int n = st.out_width;
  for (int j = 0; j < n; ++j) {
    // Brightness starts at 0 because the loop below adds to it: ground that folds over the same
    // pixel several times piles up. A height of -1 marks a pixel that no point has reached yet.
    amp[j] = 0.0f;
    srDEM[j] = -1.0f;
  }
  // p is the slant position of the last usable point and hp its height. Starting p at -1 makes the
  // first span begin at pixel 0, and hp is 0 only until a usable point has been seen.
  float p = -1.0f, hp = 0.0f;
  const double H2 = st.H * st.H, Re2 = st.Re * st.Re;
  for (int i = 0; i < st.in_width; ++i) {
    float h = grDEM[i];
    // From here on 0 means a hole, so a true height of exactly 0 is nudged to 0.01 to keep it a
    // usable point.
    if (h == 0.0f)
      h = 0.01f;
    else if (qor_terrain::dem_hole(h))
      h = 0.0f;
    const double r = st.R0 + i * st.dR;
    // In the triangle of Earth's centre, satellite and ground point, the law of cosines gives the
    // angle at the centre from the height-0 range r. The same angle with the side lengthened to Re
    // + h then gives the real range. Higher ground is nearer to the radar, so s falls below i.
    const double cosang = (H2 + Re2 - r * r) / (2.0 * st.H * st.Re);
    const double Rh = st.Re + h;
    const double range = std::sqrt(H2 + Rh * Rh - 2.0 * st.H * Rh * cosang);
    const float s = static_cast<float>((range - st.R0) / st.dR);
    // A hole leaves p and hp untouched, so the next usable point is joined to the last one before
    // the hole.
    if (h == 0.0f)
      continue;
    // Keeps last at or below n - 1, which bounds the loops below; the negated form also drops a
    // NaN.
    if (!(s >= 0.0f && s < n))
      continue;
    // The span covers the whole pixels after p up to s: p = 10.4 and s = 13.2 give pixels 11 to
    // 13. When s falls behind p the span is empty, but p still moves back, so the points that
    // follow cross those pixels again and add their brightness.
    const int first = static_cast<int>(p + 1.0f), last = static_cast<int>(s);
    if (near(hp, kBackground, kBgTol) || near(h, kBackground, kBgTol)) {
      for (int j = first; j <= last; ++j)
        srDEM[j] = static_cast<float>(kBackground);
    } else {
      const float m = s - p;
      // Without an earlier height, or across a jump of 2000 pixels or more, there is nothing
      // sensible to interpolate, so the span gets 0 and no brightness.
      if (m >= 2000.0f || hp == 0.0f) {
        for (int j = first; j <= last; ++j)
          srDEM[j] = 0.0f;
      } else {
        // The less slant range a ground step covers, the brighter it is: m = 2 gives about 2.5, m
        // = 1 about 9.8 and m = 0.5 about 37. The 0.1 caps the value at 500 and avoids a division
        // by zero.
        const float bright = 50.0f / (5.0f * m * m + 0.1f);
        for (int j = first; j <= last; ++j)
          amp[j] += bright * speckle();
        if (static_cast<int>(m) != 0) {
          // Each slant pixel takes the height of the terrain seen there,
          // interpolated between the two points; where the terrain folds
          // back over pixels already set, the higher terrain stays.
          for (int j = first; j <= last; ++j) {
            // With p = 10.4, s = 13.2, hp = 100 and h = 128, m is 2.8 and pixels 11, 12 and 13 get
            // 106, 116 and 126.
            const float v = hp + (h - hp) * ((j - p) / m);
            if (srDEM[j] == -1.0f || srDEM[j] < v)
              srDEM[j] = v;
          }
        } else {
          // A step shorter than one pixel sets the pixel after p, even if s has not reached it: p
          // = 10.4 and s = 10.9 put h in pixel 11. A real height already there stays, whichever is
          // higher.
          const int j = static_cast<int>(p) + 1;
          if (j >= 0 && j < n &&
              (near(srDEM[j], -1.0, kBgTol) || near(srDEM[j], kBackground, kBgTol) ||
               near(srDEM[j], 0.0, kBgTol)))
            srDEM[j] = h;
        }
      }
    }
    p = s;
    hp = h;
  }

  // Tidy the edges and the gaps; every look stays inside the line.
  if (n > 0 && srDEM[0] == 0.0f) {
    // If the first usable point lands at 2.3, pixels 0 to 2 hold 0; the first non-zero value among
    // pixels 1 to 4 is copied back over them.
    for (int k = 1; k <= 4 && k < n; ++k)
      if (srDEM[k] != 0.0f) {
        for (int j = 0; j < k; ++j)
          srDEM[j] = srDEM[k];
        break;
      }
  }
  if (n > 1 && (srDEM[n - 1] == 0.0f || srDEM[n - 1] == -1.0f)) {
    // The right edge looks back at most four pixels and skips both 0 and -1; with n = 100 it tries
    // pixels 98 down to 95.
    for (int k = n - 2; k >= n - 5 && k >= 0; --k)
      if (srDEM[k] != 0.0f && srDEM[k] != -1.0f) {
        for (int j = k + 1; j < n; ++j)
          srDEM[j] = srDEM[k];
        break;
      }
  }
  if (n > 3)
    for (int j = 1; j <= n - 3; ++j) {
      // A 0 between 30 and 34 becomes 32. This test must precede the one for -1: in the other
      // order, unreached pixels would turn to 0 and then be averaged like gaps.
      if (srDEM[j] == 0.0f)
        srDEM[j] = 0.5f * (srDEM[j - 1] + srDEM[j + 1]);
      if (srDEM[j] == -1.0f)
        srDEM[j] = 0.0f;
    }
}

namespace {

// Works line by line, so the outputs have the DEM's line count but the SAR image's sample count. A
// null groundDem or maskFile skips that file.
int reskew(const char *sarFile, const char *clippedDem, const char *slantDem, const char *groundDem,
           const char *simSar, const char *maskFile, int add_speckle) {
  meta_parameters *metaSAR = meta_read(sarFile);
  meta_parameters *metaDEM = meta_read(clippedDem);
  if (!metaSAR->sar)
    qorPrintError("reskew_dem: %s has no SAR block\n", sarFile);
  const int dem_lines = metaDEM->general->line_count;
  const int dem_samples = metaDEM->general->sample_count;
  const int out_samples = metaSAR->general->sample_count;

  g_state.in_width = dem_samples;
  g_state.out_width = out_samples;
  // One Earth radius and one satellite distance, taken at the middle line, serve every line.
  g_state.Re = meta_get_earth_radius(metaSAR, dem_lines / 2, 0);
  g_state.H = meta_get_sat_height(metaSAR, dem_lines / 2, 0);
  meta_get_slants(metaSAR, &g_state.R0, &g_state.dR);
  // dem_gr2sr divides by dR, and its triangle needs the satellite outside the Earth. Written as
  // negations, the comparisons also catch NaN.
  if (!(g_state.dR > 0.0) || !std::isfinite(g_state.R0) || !(g_state.H > g_state.Re))
    qorPrintError("reskew_dem: the SAR geometry of %s is unusable (slant spacing %g m, first "
                  "slant range %g m, satellite %g m from the Earth's centre, earth radius %g m)\n",
                  sarFile, g_state.dR, g_state.R0, g_state.H, g_state.Re);

  // Heights and brightness are floats whatever the SAR image stores.
  meta_parameters *metaOut = meta_copy(metaSAR);
  metaOut->general->band_count = 1;
  metaOut->general->bands[0] = '\0';
  metaOut->general->data_type = REAL32;
  metaOut->general->line_count = dem_lines;

  meta_parameters *metaGround = nullptr;
  if (groundDem) {
    metaGround = meta_copy(metaSAR);
    metaGround->sar->image_type = 'G';
    metaGround->general->line_count = dem_lines;
    metaGround->general->sample_count = dem_samples;
    metaGround->general->x_pixel_size = metaSAR->general->y_pixel_size;
    metaGround->general->y_pixel_size = metaSAR->general->y_pixel_size;
    metaGround->general->start_line = 0;
    metaGround->general->start_sample = 0;
    metaGround->general->band_count = 1;
    metaGround->general->bands[0] = '\0';
    metaGround->general->image_data_type = DEM;
    metaGround->general->data_type = REAL32;
  }

  FILE *maskFp = nullptr;
  meta_parameters *metaMask = nullptr;
  if (maskFile) {
    metaMask = meta_read(maskFile);
    qorPrintStatus("Read in User Maskfile: %s %dx%d LxS (needed %dx%d).\n", maskFile,
                   metaMask->general->line_count, metaMask->general->sample_count, dem_lines,
                   dem_samples);
    maskFp = fopenImage(qor_terrain::name_with(maskFile, ".img").c_str(), "rb");
  }

  FILE *demFp = fopenImage(qor_terrain::name_with(clippedDem, ".img").c_str(), "rb");
  FILE *slantFp = fopenImage(qor_terrain::name_with(slantDem, ".img").c_str(), "wb");
  FILE *simFp = fopenImage(qor_terrain::name_with(simSar, ".img").c_str(), "wb");
  FILE *groundFp =
      groundDem ? fopenImage(qor_terrain::name_with(groundDem, ".img").c_str(), "wb") : nullptr;

  // A mask line is read at the mask's own width, so the buffer must hold the wider of mask and
  // DEM.
  const size_t mask_width =
      metaMask ? std::max<size_t>(metaMask->general->sample_count, dem_samples) : dem_samples;
  std::vector<float> in(dem_samples), sr(out_samples), amp(out_samples),
      mask(mask_width, unmasked_value());
  for (int y = 0; y < dem_lines; ++y) {
    get_float_line(demFp, metaDEM, y, in.data());
    if (maskFp && y < metaMask->general->line_count)
      get_float_line(maskFp, metaMask, y, mask.data());
    dem_gr2sr(in.data(), sr.data(), amp.data(), mask.data(), add_speckle);
    put_float_line(slantFp, metaOut, y, sr.data());
    put_float_line(simFp, metaOut, y, amp.data());
    // The ground DEM gets the heights as read, since dem_gr2sr takes its input as const and
    // changes only its own copy of each height.
    if (groundFp)
      put_float_line(groundFp, metaGround, y, in.data());
    qorLineMeter(y, dem_lines);
  }
  FCLOSE(demFp);
  FCLOSE(slantFp);
  FCLOSE(simFp);
  if (groundFp)
    FCLOSE(groundFp);
  if (maskFp)
    FCLOSE(maskFp);

  meta_write(metaOut, slantDem);
  // Both products share metaOut, so the type may change only after the slant DEM's metadata is
  // written.
  metaOut->general->image_data_type = SIMULATED_IMAGE;
  meta_write(metaOut, simSar);
  if (metaGround) {
    meta_write(metaGround, groundDem);
    meta_free(metaGround);
  }
  meta_free(metaOut);
  meta_free(metaMask);
  meta_free(metaDEM);
  meta_free(metaSAR);
  return 1;
}

} // namespace

int reskew_dem_rad(const char *sarFile, const char *clippedDem, const char *slantDem,
                   const char *groundDem, const char *simSar, const char *maskFile, int radiometry,
                   int add_speckle) {
  (void)radiometry;
  // The radiometry argument has no effect on the outputs; the difference from reskew_dem is the
  // ground DEM.
  return reskew(sarFile, clippedDem, slantDem, groundDem, simSar, maskFile, add_speckle);
}

int reskew_dem(const char *sarFile, const char *clippedDem, const char *slantDem,
               const char *simSar, const char *maskFile, int add_speckle) {
  return reskew(sarFile, clippedDem, slantDem, nullptr, simSar, maskFile, add_speckle);
}
