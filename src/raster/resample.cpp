// Resampling product files by scale factors: box averages (zeros left out,
// decibels averaged as powers) or nearest samples, and the record updates
// that go with the new pixel size.

#include "resample.h"

#include "band_names.h"
#include "product_files_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

using qor_raster::MetaPtr;
using qor_raster::read_meta;
using qor_raster::StreamPtr;
using qor_raster::with_ext;

namespace {

constexpr double kMetresPerDegree = 108000.0;

bool is_decibel(radiometry_t r) {
  return r == r_SIGMA_DB || r == r_BETA_DB || r == r_GAMMA_DB;
}

// Kernel size along one axis: about one input pixel per output pixel, odd.
int kernel_size(double pixel_size, float new_pixel_size, double scale) {
  double ratio;
  if (meta_is_valid_double(pixel_size) && pixel_size != 0.0)
    ratio = new_pixel_size / pixel_size;
  else // no usable pixel size: the scale alone decides
    ratio = 1.0 / scale;
  long k = static_cast<long>(std::min(ratio + 0.5, 1.0e6));
  if (k < 1)
    k = 0;
  if (k % 2 == 0)
    ++k;
  return static_cast<int>(k);
}

// Input index of the centre of output pixel k: trunc(k E + D + 0.5) with E
// and D in single precision, which is floor((k + 0.5) / scale).
struct Grid {
  float e, d;
  int operator()(int k) const {
    const float t = static_cast<float>(k) * e + d;
    return static_cast<int>(static_cast<double>(t) + 0.5);
  }
};

Grid grid_for(double scale) {
  return {static_cast<float>(1.0 / scale), static_cast<float>(1.0 / (2.0 * scale) - 0.5)};
}

// The kernel centres along one axis, one per output pixel, within the
// input's n pixels. A map grid counts its pixels' corners from the
// projection's start: output pixel k covers input k / scale to
// (k + 1) / scale, and its centre falls in input pixel floor((k + 0.5) /
// scale). A record in the sensor's geometry dates and ranges a stored pixel
// by its index, start counted in stored pixels, and the new record puts
// output pixel k at input (k + start') / scale - start, start' the start as
// the new record keeps it: the kernel is centred there, so that a pixel's
// value comes from where the record places it.
std::vector<int> kernel_centres(int count, int n, double scale, bool dated_by_index, int start) {
  std::vector<int> centre(static_cast<std::size_t>(count));
  const Grid grid = grid_for(scale);
  const bool offset = meta_is_valid_int(start);
  const double s0 = offset ? start : 0.0;
  const double s1 = offset ? std::trunc(start * scale) : 0.0;
  for (int k = 0; k < count; ++k) {
    const int c = dated_by_index ? static_cast<int>(std::floor((k + s1) / scale - s0 + 0.5))
                                 : grid(k);
    centre[static_cast<std::size_t>(k)] = std::clamp(c, 0, n - 1);
  }
  return centre;
}

int scaled_int(int value, double factor) {
  if (!meta_is_valid_int(value))
    return value;
  const double v = std::trunc(value * factor);
  return v > INT_MIN && v < INT_MAX ? static_cast<int>(v) : META_UNSET_INT;
}

// Whether a resampled record scales its start line and sample with the
// image: not in map coordinates, nor with a transform block or an airborne
// record, whose starts stay as they are.
bool starts_scale_with_image(const meta_parameters *meta) {
  return !meta->projection && !meta->transform && !meta->airsar;
}

void update_record(meta_parameters *meta, double sx, double sy, double px, double py) {
  meta_general *g = meta->general;
  g->x_pixel_size = px;
  g->y_pixel_size = py;
  g->line_scaling /= sy;
  g->sample_scaling /= sx;
  if (meta_sar *sar = meta->sar) {
    sar->range_time_per_pixel /= sx;
    sar->azimuth_time_per_pixel /= sy;
    sar->range_doppler_coefficients[1] /= sx;
    sar->range_doppler_coefficients[2] /= sx * sx;
    sar->azimuth_doppler_coefficients[1] /= sy;
    sar->azimuth_doppler_coefficients[2] /= sy * sy;
  }
  if (meta->projection) {
    meta->projection->perX = px;
    meta->projection->perY = -py;
  }
  if (starts_scale_with_image(meta)) {
    g->start_sample = scaled_int(g->start_sample, sx);
    g->start_line = scaled_int(g->start_line, sy);
  }
}

} // namespace

int resample_impl(const char *infile, const char *outfile, int update_meta, double xscalfact,
                  double yscalfact, int use_nearest_neighbor) {
  MetaPtr meta_in = read_meta(infile);
  MetaPtr meta_out = read_meta(infile);
  const int nl = meta_in->general->line_count;
  const int ns = meta_in->general->sample_count;
  const double sx = xscalfact, sy = yscalfact;
  const double want_ns = std::isfinite(sx) && sx > 0 ? std::trunc(sx * ns) : 0.0;
  const double want_nl = std::isfinite(sy) && sy > 0 ? std::trunc(sy * nl) : 0.0;
  const int onl = want_nl >= 1 && want_nl < INT_MAX ? static_cast<int>(want_nl) : 0;
  const int ons = want_ns >= 1 && want_ns < INT_MAX ? static_cast<int>(want_ns) : 0;
  if (onl == 0 || ons == 0)
    qorPrintError("Cannot resample %s: the scale factors leave no image.\nInvalid resample: %dx%d "
                  "-> %dx%d\nScale factors were: %f (y) %f (x)\n",
                  infile, nl, ns, onl, ons, sy, sx);
  qor_raster::refuse_same_product(infile, outfile, "resample");
  StreamPtr in(fopenImage(infile, "rb"));
  qor_raster::check_image_fits(in.get(), meta_in.get(), infile);

  const meta_general *g = meta_in->general;
  const float px = static_cast<float>(g->x_pixel_size / sx);
  const float py = static_cast<float>(g->y_pixel_size / sy);
  const int kw = kernel_size(g->x_pixel_size, px, sx);
  const int kh = kernel_size(g->y_pixel_size, py, sy);
  const int hw = (kw - 1) / 2, hh = (kh - 1) / 2;
  // Records without a map projection date their pixels by index; the
  // start offsets scale with the image only when update_record scales them.
  const bool dated_by_index = !meta_in->projection && (meta_in->sar || meta_in->transform);
  const bool starts_scale = update_meta && starts_scale_with_image(meta_in.get());
  const std::vector<int> col = kernel_centres(ons, ns, sx, dated_by_index,
                                              starts_scale ? g->start_sample : 0);
  const std::vector<int> row = kernel_centres(onl, nl, sy, dated_by_index,
                                              starts_scale ? g->start_line : 0);
  const bool decibel = is_decibel(g->radiometry);
  // No-data samples stay out of every average (compared as the window holds
  // them: decibels as powers); a window of nothing else stays no-data.
  const bool have_no_data = !std::isnan(g->no_data);
  const float no_data_held =
      decibel && have_no_data ? std::pow(10.0f, g->no_data / 10.0f) : g->no_data;

  meta_out->general->line_count = onl;
  meta_out->general->sample_count = ons;
  if (!meta_out->optical)
    meta_out->general->data_type = REAL32;
  // The record keeps the new pixel sizes in double precision: rounded to
  // single precision, a size in degrees would drift by metres across a scene.
  if (update_meta)
    update_record(meta_out.get(), sx, sy, g->x_pixel_size / sx, g->y_pixel_size / sy);
  meta_write(meta_out.get(), with_ext(outfile, ".meta").c_str());

  StreamPtr out(fopenImage(outfile, "wb"));
  const int bands = std::max(g->band_count, 1);
  char **names = extract_band_names(g->bands, g->band_count);
  qor_raster::LineWindow window(in.get(), meta_in.get(), kh, decibel);
  std::vector<float> result(static_cast<std::size_t>(ons));
  // Kernel columns of every output sample, clipped to the line.
  std::vector<int> left(ons), right(ons);
  for (int k = 0; k < ons; ++k) {
    left[k] = std::max(col[k] - hw, 0);
    right[k] = std::min(col[k] + hw, ns - 1);
  }
  for (int b = 0; b < bands; ++b) {
    if (g->band_count > 1)
      qorPrintStatus("Resampling band: %s\n", names ? names[b] : "???");
    for (int j = 0; j < onl; ++j) {
      // A map grid's window holds kh lines from its first (clipped at the
      // image's end); a sensor-geometry window is clipped on both sides, so
      // that it stays centred on its line.
      const int first = std::max(row[j] - hh, 0);
      const int last = std::min(dated_by_index ? row[j] + hh : first + kh - 1, nl - 1);
      window.load(b, first, last - first + 1);
      // Nearest: the kernel's first line and column on a map grid, the
      // pixel the record places the output at otherwise.
      const int near_line = dated_by_index ? row[j] - first : 0;
      for (int k = 0; k < ons; ++k) {
        float v = 0.0f;
        if (use_nearest_neighbor) {
          v = window.line(near_line)[dated_by_index ? col[k] : left[k]];
          if (decibel)
            v = 10.0f * std::log10(v);
        } else {
          double sum = 0.0;
          int n = 0;
          bool saw_no_data = false;
          for (int l = 0; l < window.count(); ++l) {
            const float *p = window.line(l);
            for (int x = left[k]; x <= right[k]; ++x) {
              if (have_no_data && p[x] == no_data_held) {
                saw_no_data = true;
              } else if (p[x] != 0.0f) {
                sum += p[x];
                ++n;
              }
            }
          }
          if (n > 0) {
            v = static_cast<float>(sum / n);
            if (decibel)
              v = 10.0f * std::log10(v);
          } else if (saw_no_data) {
            v = g->no_data;
          }
        }
        result[k] = v;
      }
      put_band_float_line(out.get(), meta_out.get(), b, j, result.data());
      qorLineMeter(j, onl);
    }
  }
  if (names) {
    for (int b = 0; b < g->band_count; ++b)
      FREE(names[b]);
    FREE(names);
  }
  return 0;
}

int resample(const char *infile, const char *outfile, double xscalfact, double yscalfact) {
  return resample_impl(infile, outfile, 1, xscalfact, yscalfact, 0);
}

int resample_ext(const char *infile, const char *outfile, double xscalfact, double yscalfact,
                 int use_nearest_neighbor) {
  return resample_impl(infile, outfile, 1, xscalfact, yscalfact, use_nearest_neighbor);
}

int resample_nometa(const char *infile, const char *outfile, double xscalfact, double yscalfact) {
  return resample_impl(infile, outfile, 0, xscalfact, yscalfact, 0);
}

namespace {

int to_pixel_size(const char *infile, const char *outfile, double xpixsiz, double ypixsiz,
                  int nearest) {
  MetaPtr meta = read_meta(infile);
  if (meta->projection && std::strcmp(meta->projection->units, "degrees") == 0) {
    xpixsiz /= kMetresPerDegree;
    ypixsiz /= kMetresPerDegree;
  }
  const double have_x = meta->general->x_pixel_size, have_y = meta->general->y_pixel_size;
  const auto usable = [](double v) { return std::isfinite(v) && v > 0; };
  if (!usable(have_x) || !usable(have_y))
    qorPrintError("Cannot resample %s to a pixel size of %g by %g: its metadata give the pixel "
                  "size %g by %g, which is not positive.\n",
                  infile, xpixsiz, ypixsiz, have_x, have_y);
  if (!usable(xpixsiz) || !usable(ypixsiz))
    qorPrintError("Cannot resample %s to a pixel size of %g by %g: the pixel size must be "
                  "positive.\n",
                  infile, xpixsiz, ypixsiz);
  const double sx = have_x / xpixsiz;
  const double sy = have_y / ypixsiz;
  return resample_impl(infile, outfile, 1, sx, sy, nearest);
}

} // namespace

int resample_to_square_pixsiz(const char *infile, const char *outfile, double pixsiz) {
  return to_pixel_size(infile, outfile, pixsiz, pixsiz, 0);
}

int resample_to_pixsiz(const char *infile, const char *outfile, double xpixsiz, double ypixsiz) {
  return to_pixel_size(infile, outfile, xpixsiz, ypixsiz, 0);
}

int resample_to_pixsiz_nn(const char *infile, const char *outfile, double xpixsiz, double ypixsiz) {
  return to_pixel_size(infile, outfile, xpixsiz, ypixsiz, 1);
}
