// The DEM resampled into the pixel grid of a terrain-corrected image, for
// the radiometric correction: each pixel's position in the DEM comes from
// the geolocation of image and DEM, exact at the corners of square blocks
// and bilinear inside them, and the height there from a cubic spline through
// 4 x 4 DEM pixels (bilinear next to the DEM's border).

#include "terrain_correct.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "caplib.h"
#include "geolocate.h"
#include "log.h"
#include "qor_meta.h"
#include "raster_lines.h"
#include "terrain_internal.h"
#include "terrain_mask.h"

namespace {

// DEM line and sample of an image pixel, through latitude and longitude at
// height 0.
void sar_to_dem(const meta_parameters *img, meta_parameters *dem, double line, double sample,
                double *dem_line, double *dem_sample) {
  double lat = 0, lon = 0;
  if (meta_get_latLon(img, line, sample, 0.0, &lat, &lon) != 0)
    qorPrintError("meta_get_latLon error: line = %f, samp = %f\n", line, sample);
  if (meta_get_lineSamp(dem, lat, lon, 0.0, dem_line, dem_sample) != 0)
    qorPrintError("meta_get_lineSamp error: lat = %f, lon = %f\n", lat, lon);
}

// DEM positions of the four corners of a block, in the order (first line,
// first sample), (first line, last sample), (last line, first sample),
// (last line, last sample).
struct Corners {
  double line[4];
  double sample[4];
};

Corners corners_of(const meta_parameters *img, meta_parameters *dem, int l0, int l1, int s0,
                   int s1) {
  Corners c{};
  sar_to_dem(img, dem, l0, s0, &c.line[0], &c.sample[0]);
  sar_to_dem(img, dem, l0, s1, &c.line[1], &c.sample[1]);
  sar_to_dem(img, dem, l1, s0, &c.line[2], &c.sample[2]);
  sar_to_dem(img, dem, l1, s1, &c.line[3], &c.sample[3]);
  return c;
}

void xy_interp(double line, double sample, int l0, int l1, int s0, int s1, const Corners &c,
               double *dem_line, double *dem_sample) {
  const double a = (line - l0) / (l1 - l0), b = (sample - s0) / (s1 - s0);
  const double w[4] = {(1 - a) * (1 - b), (1 - a) * b, a * (1 - b), a * b};
  *dem_line = w[0] * c.line[0] + w[1] * c.line[1] + w[2] * c.line[2] + w[3] * c.line[3];
  *dem_sample = w[0] * c.sample[0] + w[1] * c.sample[1] + w[2] * c.sample[2] + w[3] * c.sample[3];
}

// Distance in DEM pixels between the interpolated and the exact position
// at the middle of the block.
double calc_err(const meta_parameters *img, meta_parameters *dem, int l0, int l1, int s0, int s1,
                const Corners &c) {
  const int ml = (l0 + l1) / 2, ms = (s0 + s1) / 2;
  double il = 0, is = 0, el = 0, es = 0;
  xy_interp(ml, ms, l0, l1, s0, s1, c, &il, &is);
  sar_to_dem(img, dem, ml, ms, &el, &es);
  qorPrintStatus("  Interp: (%f,%f)\n", il, is);
  qorPrintStatus("  Actual: (%f,%f)\n", el, es);
  return std::hypot(il - el, is - es);
}

// The DEM's pixel height in metres (degrees of latitude turned into metres
// on the DEM's spheroid).
double dem_pixel_metres(const meta_parameters *dem) {
  const double per = std::fabs(dem->general->y_pixel_size);
  const meta_projection *p = dem->projection;
  if (p && p->type == LAT_LONG_PSEUDO_PROJECTION) {
    const double a = meta_is_valid_double(p->re_major) && p->re_major > 0 ? p->re_major : 6378137.0;
    return per * M_PI / 180.0 * a;
  }
  return per;
}

using qor_terrain::dem_hole;

// Natural cubic spline through four equally spaced values y[0..3] at the
// positions -1, 0, 1, 2, evaluated at t in [0, 1].
double spline4(const double y[4], double t) {
  const double d1 = 6.0 * (y[0] - 2.0 * y[1] + y[2]), d2 = 6.0 * (y[1] - 2.0 * y[2] + y[3]);
  const double m1 = (4.0 * d1 - d2) / 15.0, m2 = (4.0 * d2 - d1) / 15.0;
  const double u = 1.0 - t;
  return y[1] * u + y[2] * t + (u * u * u - u) * m1 / 6.0 + (t * t * t - t) * m2 / 6.0;
}

// Rows first_row .. first_row + rows - 1 of the DEM in memory.
struct DemRows {
  int first_row = 0, rows = 0, ns = 0, nl = 0;
  std::vector<float> v;
  float at(int line, int sample) const {
    if (line < first_row || line >= first_row + rows)
      return QOR_GR_DEM_HOLE;
    return v[static_cast<size_t>(line - first_row) * ns + sample];
  }
};

// The height at DEM line y and sample x: spline inside, bilinear within
// three pixels of the border and over the heights alone where the spline's
// window holds a hole; off the DEM, or with holes all round, a hole.
float interp_dem(const DemRows &d, double y, double x) {
  if (!(y >= 0 && y < d.nl - 1 && x >= 0 && x < d.ns - 1))
    return QOR_GR_DEM_HOLE;
  const int iy = static_cast<int>(y), ix = static_cast<int>(x);
  const double fy = y - iy, fx = x - ix;
  if (y >= 3 && y < d.nl - 3 && x >= 3 && x < d.ns - 3) {
    double col[4];
    bool ok = true;
    for (int r = 0; r < 4 && ok; ++r) {
      double row[4];
      for (int c = 0; c < 4; ++c) {
        const float h = d.at(iy - 1 + r, ix - 1 + c);
        if (dem_hole(h)) {
          ok = false;
          break;
        }
        row[c] = h;
      }
      if (ok)
        col[r] = spline4(row, fx);
    }
    if (ok)
      return static_cast<float>(spline4(col, fy));
  }
  const float h00 = d.at(iy, ix), h01 = d.at(iy, ix + 1), h10 = d.at(iy + 1, ix),
              h11 = d.at(iy + 1, ix + 1);
  if (!dem_hole(h00) && !dem_hole(h01) && !dem_hole(h10) && !dem_hole(h11))
    return static_cast<float>((1 - fy) * ((1 - fx) * h00 + fx * h01) +
                              fy * ((1 - fx) * h10 + fx * h11));
  // A void is no height: a position next to one interpolates the heights
  // around it, so that a pixel at the void's rim that the geometric
  // correction gave a value still has a slope (one inside the void has no
  // value to correct).
  float p[4] = {h00, h01, h10, h11};
  auto around = [&](int c, int r) {
    return ix + c >= 0 && ix + c < d.ns ? d.at(iy + r, ix + c) : QOR_GR_DEM_HOLE;
  };
  if (!qor_terrain::fill_stencil_holes(p, around))
    return QOR_GR_DEM_HOLE;
  return static_cast<float>((1 - fy) * ((1 - fx) * p[0] + fx * p[1]) +
                            fy * ((1 - fx) * p[2] + fx * p[3]));
}

// 3 x 3 mean over the valid pixels of the window (cut at the image's edges)
// whose opposite is no hole; holes stay holes.
void smooth_3x3(const meta_parameters *meta, const std::string &in, const std::string &out) {
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  FILE *ifp = fopenImage(in.c_str(), "rb");
  FILE *ofp = fopenImage(out.c_str(), "wb");
  std::vector<std::vector<float>> win(3, std::vector<float>(ns, QOR_GR_DEM_HOLE));
  std::vector<float> line(ns);
  if (nl > 0)
    get_float_line(ifp, meta, 0, win[1].data());
  for (int y = 0; y < nl; ++y) {
    std::fill(win[2].begin(), win[2].end(), QOR_GR_DEM_HOLE);
    if (y + 1 < nl)
      get_float_line(ifp, meta, y + 1, win[2].data());
    for (int x = 0; x < ns; ++x) {
      if (dem_hole(win[1][x])) {
        line[x] = QOR_GR_DEM_HOLE;
        continue;
      }
      // Next to a hole a pixel drops the one opposite it too, so that the
      // mean stays centred on the pixel (a slope keeps its heights there).
      auto hole_at = [&](int r, int c) {
        return y - 1 + r >= 0 && y - 1 + r < nl && c >= 0 && c < ns && dem_hole(win[r][c]);
      };
      double sum = 0;
      int count = 0;
      for (int r = 0; r < 3; ++r)
        for (int c = std::max(0, x - 1); c <= std::min(ns - 1, x + 1); ++c)
          if (!dem_hole(win[r][c]) && !hole_at(2 - r, 2 * x - c)) {
            sum += win[r][c];
            ++count;
          }
      line[x] = static_cast<float>(sum / count);
    }
    put_float_line(ofp, meta, y, line.data());
    std::rotate(win.begin(), win.begin() + 1, win.end());
  }
  FCLOSE(ifp);
  FCLOSE(ofp);
}

// What the two entries differ in: the DEM's names, a border around the
// image's grid, the error limit of the block size and the accuracy test.
struct GrDemOptions {
  std::string dem_img, dem_meta;
  int border = 0;
  double limit = 0.01;    // block-size error limit in DEM pixels
  bool test = false;      // compare sampled positions with exact ones
  double tolerance = 0.0; // of the test
};

// Running statistics of the accuracy test.
struct AccuracyTest {
  long checked = 0, out_of_tolerance = 0, over_half = 0;
  double max_err = 0.0, sum_err = 0.0;

  void check(const meta_parameters *grid, meta_parameters *dem, int line, int sample, double il,
             double is, double tolerance) {
    double el = 0, es = 0;
    sar_to_dem(grid, dem, line, sample, &el, &es);
    const double err = std::hypot(il - el, is - es);
    ++checked;
    sum_err += err;
    max_err = std::max(max_err, err);
    if (err > tolerance) {
      qorPrintStatus("Out of tolerance at %d,%d: (%f,%f) vs (%f,%f) -> %f\n", line, sample, il, is,
                     el, es, err);
      ++out_of_tolerance;
    }
    if (err > 0.5) {
      qorPrintStatus("Error is larger than 1 pixel!\n");
      ++over_half;
    }
  }

  void report(double tolerance) const {
    const double n = checked > 0 ? static_cast<double>(checked) : 1.0;
    qorPrintStatus("Tolerance was %f\n", tolerance);
    qorPrintStatus("%ld/%ld checked pixels had error exceeding tolerance. (%.1f%%)\n",
                   out_of_tolerance, checked, out_of_tolerance * 100.0 / n);
    qorPrintStatus("%ld/%ld checked pixels had error larger than half a pixel. (%.1f%%)\n",
                   over_half, checked, over_half * 100.0 / n);
    qorPrintStatus("Maximum error: %f pixels\n", max_err);
    qorPrintStatus("Average error: %f pixels\n", sum_err / n);
  }
};

int ground_range_dem(const meta_parameters *meta_sar, const GrDemOptions &o,
                     const char *output_name) {
  qorPrintStatus("Reading DEM...\n");
  meta_parameters *metaDem = meta_read(o.dem_meta.c_str());
  const int dnl = metaDem->general->line_count, dns = metaDem->general->sample_count;
  FILE *demFp = fopenImage(o.dem_img.c_str(), "rb");

  const double sarPer = meta_sar->general->y_pixel_size, demPer = dem_pixel_metres(metaDem);
  const bool do_smooth = !(sarPer > demPer - 10.0);
  qorPrintStatus("Averaging: %s (DEM %f, SAR: %f)\n", do_smooth ? "YES" : "NO", demPer, sarPer);
  const std::string outBase = qor_terrain::name_with(output_name, "");
  const std::string target = do_smooth ? outBase + "_unsmoothed" : outBase;

  // The grid to fill: the image's, widened by the border on every side; its
  // pixels are geolocated through this record.
  meta_parameters *grid = meta_copy(meta_sar);
  grid->general->line_count += 2 * o.border;
  grid->general->sample_count += 2 * o.border;
  grid->general->start_line -= o.border;
  grid->general->start_sample -= o.border;

  meta_parameters *out = meta_copy(grid);
  meta_general *g = out->general;
  std::snprintf(g->basename, sizeof g->basename, "%s", metaDem->general->basename);
  std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "%s",
                metaDem->general->acquisition_date);
  std::snprintf(g->sensor, sizeof g->sensor, "%s", META_UNSET_STRING);
  std::snprintf(g->sensor_name, sizeof g->sensor_name, "%s", META_UNSET_STRING);
  std::snprintf(g->mode, sizeof g->mode, "%s", META_UNSET_STRING);
  std::snprintf(g->processor, sizeof g->processor, "%s", META_UNSET_STRING);
  g->image_data_type = DEM;
  g->radiometry = static_cast<radiometry_t>(META_UNSET_INT);
  g->orbit = META_UNSET_INT;
  g->frame = META_UNSET_INT;
  g->orbit_direction = META_UNSET_CHAR;
  g->band_count = 1;
  g->data_type = REAL32;
  g->no_data = QOR_GR_DEM_HOLE;
  std::snprintf(g->bands, sizeof g->bands, "%s", "DEM");
  const int nl = g->line_count, ns = g->sample_count;

  // Block size: the largest whose bilinear positions err by less than the
  // limit at the grid's centre.
  const double tol = o.limit;
  const int m = nl / 2, n = ns / 2;
  int size = 1;
  for (int s : {512, 256, 128, 64, 32, 16, 8, 4}) {
    const Corners c = corners_of(grid, metaDem, m - s / 2, m + s / 2, n - s / 2, n + s / 2);
    const double err = calc_err(grid, metaDem, m - s / 2, m + s / 2, n - s / 2, n + s / 2, c);
    if (err < tol) {
      qorPrintStatus("Using square size %d (err %f < %f)\n", s, err, tol);
      size = s;
      break;
    }
    qorPrintStatus("Square size %d, no good (err %f > %f)\n", s, err, tol);
  }
  if (size == 1)
    qorPrintStatus("Proceeding with grid size 1.\n");

  qorPrintStatus("Creating ground range image...\n");
  FILE *ofp = fopenImage((target + ".img").c_str(), "wb");
  std::vector<float> band(static_cast<size_t>(size) * ns);
  DemRows rows;
  rows.ns = dns;
  rows.nl = dnl;
  const int nblocks = (ns + size - 1) / size;
  std::vector<Corners> blocks(nblocks);
  AccuracyTest accuracy;
  for (int l0 = 0; l0 < nl; l0 += size) {
    const int l1 = l0 + size;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int b = 0; b < nblocks; ++b) {
      const int s0 = b * size;
      blocks[b] = size == 1 ? corners_of(grid, metaDem, l0, l0 + 1, s0, s0 + 1)
                            : corners_of(grid, metaDem, l0, l1, s0, s0 + size);
      for (double v : blocks[b].line)
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    // The DEM rows under this band of blocks (positions inside a block lie
    // between its corners).
    const int r0 = std::clamp(static_cast<int>(std::floor(lo)) - 2, 0, dnl);
    const int r1 = std::clamp(static_cast<int>(std::ceil(hi)) + 3, 0, dnl);
    if (r0 != rows.first_row || r1 - r0 != rows.rows) {
      rows.first_row = r0;
      rows.rows = r1 - r0;
      rows.v.assign(static_cast<size_t>(rows.rows) * dns, QOR_GR_DEM_HOLE);
      for (int r = r0; r < r1; ++r)
        get_float_line(demFp, metaDem, r, &rows.v[static_cast<size_t>(r - r0) * dns]);
    }
    const int lines = std::min(size, nl - l0);
    for (int y = 0; y < lines; ++y)
      for (int b = 0; b < nblocks; ++b) {
        const int s0 = b * size;
        for (int x = s0; x < std::min(s0 + size, ns); ++x) {
          double dl = 0, ds = 0;
          if (size == 1) {
            dl = blocks[b].line[0];
            ds = blocks[b].sample[0];
          } else {
            xy_interp(l0 + y, x, l0, l1, s0, s0 + size, blocks[b], &dl, &ds);
          }
          if (o.test && y % 11 == 0 && (x - s0) % 13 == 0)
            accuracy.check(grid, metaDem, l0 + y, x, dl, ds, o.tolerance);
          band[static_cast<size_t>(y) * ns + x] = interp_dem(rows, dl, ds);
        }
      }
    for (int y = 0; y < lines; ++y)
      put_float_line(ofp, out, l0 + y, &band[static_cast<size_t>(y) * ns]);
    qorPrintStatus("Completed %.1f%%  \r", l0 * 100.0 / nl);
  }
  qorPrintStatus("Completed 100%%   \n");
  FCLOSE(ofp);
  FCLOSE(demFp);
  meta_write(out, (target + ".meta").c_str());
  if (o.test)
    accuracy.report(o.tolerance);

  if (do_smooth) {
    qorPrintStatus("Smoothing with 3x3 kernel ...\n");
    smooth_3x3(out, target + ".img", outBase + ".img");
    meta_write(out, (outBase + ".meta").c_str());
  }
  meta_free(out);
  meta_free(grid);
  meta_free(metaDem);
  return 0;
}

} // namespace

int make_gr_dem(meta_parameters *meta_sar, const char *demBase, const char *output_name) {
  GrDemOptions o;
  o.dem_img = qor_terrain::name_with(demBase, ".img");
  o.dem_meta = qor_terrain::name_with(demBase, ".meta");
  return ground_range_dem(meta_sar, o, output_name);
}

int make_gr_dem_ext(meta_parameters *meta_sar, const char *demImg, const char *demMeta, int pad,
                    double tolerance, const char *output_name, int test_mode) {
  if (pad < 0 || !std::isfinite(tolerance) || tolerance < 0)
    qorPrintError("Invalid border (%d) or tolerance (%f) for the ground range DEM.\n", pad,
                  tolerance);
  const long lines = static_cast<long>(meta_sar->general->line_count) + 2L * pad;
  const long samples = static_cast<long>(meta_sar->general->sample_count) + 2L * pad;
  if (lines <= 0 || samples <= 0 || lines > INT_MAX || samples > INT_MAX)
    qorPrintError("Invalid grid for the ground range DEM: %ld lines, %ld samples.\n", lines,
                  samples);
  GrDemOptions o;
  o.dem_img = demImg;
  o.dem_meta = demMeta;
  o.border = pad;
  o.limit = 0.1 * tolerance;
  o.test = test_mode != 0;
  o.tolerance = tolerance;
  return ground_range_dem(meta_sar, o, output_name);
}

void test_interp() {}
