// The geometry of a multilooked image: output line k is the mean of
// input lines k*al .. k*al+al-1 and output sample j of input samples
// j*rl .. j*rl+rl-1, so the output pixel lies at the middle of its looks,
// input line k*al + (al-1)/2 and input sample j*rl + (rl-1)/2. The record
// of the input places its own pixels; this moves every field that dates or
// ranges a pixel from the first look of each block to that middle.

#include "multilook_geometry.h"

#include <cmath>

namespace {

bool is_set(double v) {
  return std::isfinite(v);
}

// c0 + c1 u + c2 u^2 in terms of v, with u = scale v + offset.
void substitute(double c[3], double scale, double offset) {
  const double c0 = c[0] + c[1] * offset + c[2] * offset * offset;
  const double c1 = (c[1] + 2.0 * c[2] * offset) * scale;
  const double c2 = c[2] * scale * scale;
  c[0] = c0;
  c[1] = c1;
  c[2] = c2;
}

// The bilinear forward polynomial c0 + c1 Y + c2 X + c3 X Y (X sample, Y
// line, both counted from 1, in the order the geolocation evaluates it)
// rewritten for X + dx and Y + dy.
void shift_bilinear(double c[4], double dx, double dy) {
  for (int k = 0; k < 4; ++k)
    if (!is_set(c[k]))
      return; // an unset coefficient: the polynomial is not in use
  c[0] += c[1] * dy + c[2] * dx + c[3] * dx * dy;
  c[1] += c[3] * dx;
  c[2] += c[3] * dy;
}

void lower_constant(double *c, int index, double by) {
  if (is_set(c[index]))
    c[index] -= by;
}

// The coordinate transform block counts full-resolution lines and samples
// from the start line and sample: the pixel (line0, sample0) of those
// counts becomes the origin of the new ones.
void shift_transform(meta_transform *t, double line0, double sample0) {
  if (t->parameter_count == 25) {
    if (is_set(t->origin_line))
      t->origin_line -= line0;
    if (is_set(t->origin_pixel))
      t->origin_pixel -= sample0;
    // The reverse polynomials give the line (s) and the sample (l).
    lower_constant(t->s, 24, line0);
    lower_constant(t->l, 24, sample0);
  } else if (t->parameter_count == 4) {
    shift_bilinear(t->x, sample0, line0);
    shift_bilinear(t->y, sample0, line0);
    // Lines from l or map2ls_b, samples from s or map2ls_a.
    lower_constant(t->l, 0, line0);
    lower_constant(t->map2ls_b, 0, line0);
    lower_constant(t->s, 0, sample0);
    lower_constant(t->map2ls_a, 0, sample0);
  }
  // The 10-term form belongs to optical products, which hold no complex
  // samples to multilook.
}

} // namespace

void multilook_look_centres(meta_parameters *meta, int azimuth_looks, int range_looks) {
  meta_general *g = meta->general;
  meta_sar *sar = meta->sar;
  if (!sar)
    return;
  // The input pixel of output pixel (0, 0), counted in the full image: the
  // start line and sample go into the fields below and become 0.
  const int start_line = meta_is_valid_int(g->start_line) ? g->start_line : 0;
  const int start_sample = meta_is_valid_int(g->start_sample) ? g->start_sample : 0;
  const double line0 = start_line + 0.5 * (azimuth_looks - 1);
  const double sample0 = start_sample + 0.5 * (range_looks - 1);

  if (is_set(sar->time_shift) && is_set(sar->azimuth_time_per_pixel))
    sar->time_shift += line0 * sar->azimuth_time_per_pixel;
  g->start_line = 0;
  // Products multilooked from complex samples are in slant range; only there
  // the first range moves (in any other geometry the range fields stay as
  // they are).
  const bool slant = sar->image_type == 'S';
  if (slant) {
    if (is_set(sar->slant_range_first_pixel) && is_set(g->x_pixel_size))
      sar->slant_range_first_pixel += sample0 * g->x_pixel_size;
    g->start_sample = 0;
  }

  // The Doppler polynomials count samples and lines of the full image:
  // input sample s = range_looks * j + sample0, input line
  // l = azimuth_looks * k + line0. The constant of the azimuth terms joins
  // the range constant (the azimuth one is not used). A block of Doppler
  // estimates (of zero-Doppler products) is left as it is.
  if (!meta->doppler) {
    double *r = sar->range_doppler_coefficients, *a = sar->azimuth_doppler_coefficients;
    if (slant)
      substitute(r, range_looks, sample0);
    double az[3] = {0.0, a[1], a[2]};
    if (is_set(az[1]) && is_set(az[2])) {
      substitute(az, azimuth_looks, line0);
      r[0] += az[0];
      a[1] = az[1];
      a[2] = az[2];
    }
  }

  // The transform counts pixels of the full-resolution image, `scaling` of
  // them to a stored pixel.
  if (meta->transform) {
    auto scaling = [](double v) { return is_set(v) && v > 0.0 ? v : 1.0; };
    const double line_t = start_line + 0.5 * (azimuth_looks - 1) * scaling(g->line_scaling);
    const double sample_t = start_sample + 0.5 * (range_looks - 1) * scaling(g->sample_scaling);
    shift_transform(meta->transform, line_t, slant ? sample_t : 0.0);
  }
}
