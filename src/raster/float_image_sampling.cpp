// FloatImage as a field of values: sampling at fractional positions
// (nearest, bilinear, bicubic), kernel sums and reduced copies.

#include "float_image.h"

#include "spline_eval.h"
#include "tiled_image_impl.h"

#include <gsl/gsl_spline.h>

#include <cmath>

namespace {

// The process-wide bicubic state: five natural cubic splines of 4 points,
// allocated on first use and re-initialised for every sample.
struct BicubicState {
  // Knot positions are the coordinates before reflection, so they keep rising by 1 even where the
  // pixels come from mirrored positions.
  double x[4];
  double values[4];
  gsl_spline *rows[4];
  gsl_interp_accel *row_accels[4];
  double y[4];
  double column_values[4];
  // Runs down through the four values that the row splines give at the sampled x.
  gsl_spline *column;
  gsl_interp_accel *column_accel;
};

// The splines are shared scratch space that lives until the process ends. Each sample overwrites
// what the last one left, so nothing in them may be kept between calls.
BicubicState &bicubic_state() {
  static BicubicState *state = [] {
    auto *s = new BicubicState;
    for (int i = 0; i < 4; i++) {
      s->rows[i] = gsl_spline_alloc(gsl_interp_cspline, 4);
      s->row_accels[i] = gsl_interp_accel_alloc();
    }
    s->column = gsl_spline_alloc(gsl_interp_cspline, 4);
    s->column_accel = gsl_interp_accel_alloc();
    return s;
  }();
  return *state;
}

// A mirrored coordinate kept inside the image also where the image is too
// narrow for one reflection to land inside (sides below 4 pixels).
ssize_t reflect_inside(ssize_t c, size_t n) {
  // Reflection comes first, so the clamp changes a coordinate only when the mirrored one is still
  // outside.
  const ssize_t r = reflect_coordinate(c, n);
  return std::clamp<ssize_t>(r, 0, static_cast<ssize_t>(n) - 1);
}

// Interpolates in two passes over a 4 x 4 neighbourhood: four splines along x, one per row, then
// one spline along y through their results.
float sample_bicubic(FloatImage *self, float x, float y) {
  BicubicState &s = bicubic_state();
  // Starting one pixel before the floor puts the sample in the middle interval. For x = 5.3 the
  // knots are 4, 5, 6 and 7; for x = 0 they are -1, 0, 1 and 2, and the pixel for -1 is taken by
  // reflection.
  const auto xb = static_cast<ssize_t>(std::floor(x)) - 1;
  const auto yb = static_cast<ssize_t>(std::floor(y)) - 1;
  for (int r = 0; r < 4; r++) {
    const ssize_t row = reflect_inside(yb + r, self->size_y);
    for (int c = 0; c < 4; c++) {
      s.x[c] = static_cast<double>(xb + c);
      s.values[c] = float_image_get_pixel(self, reflect_inside(xb + c, self->size_x), row);
    }
    gsl_spline_init(s.rows[r], s.x, s.values, 4);
    // Drops the interval index remembered from the previous sample, whose knots were at other
    // positions.
    gsl_interp_accel_reset(s.row_accels[r]);
  }
  for (int r = 0; r < 4; r++) {
    s.y[r] = static_cast<double>(yb + r);
    s.column_values[r] = gsl_spline_eval_check(s.rows[r], x, s.row_accels[r]);
  }
  gsl_spline_init(s.column, s.y, s.column_values, 4);
  gsl_interp_accel_reset(s.column_accel);
  return static_cast<float>(gsl_spline_eval_check(s.column, y, s.column_accel));
}

} // namespace

float float_image_sample(FloatImage *self, float x, float y, resample_method_t sample_method) {
  // The last valid position is the centre of the last pixel, size - 1, not size. A NaN coordinate
  // fails the comparisons and is refused as well.
  RASTER_CHECK(x >= 0.0f && x <= static_cast<float>(self->size_x - 1));
  RASTER_CHECK(y >= 0.0f && y <= static_cast<float>(self->size_y - 1));
  switch (sample_method) {
  case RESAMPLE_NEAREST_NEIGHBOR:
    // Halves round away from zero, so 2.5 picks pixel 3. The range check above keeps the rounded
    // index inside the image.
    return float_image_get_pixel(self, static_cast<ssize_t>(std::round(x)),
                                 static_cast<ssize_t>(std::round(y)));
  case RESAMPLE_BILINEAR:
    return tiled_bilinear(*self, x, y);
  case RESAMPLE_BICUBIC:
    return sample_bicubic(self, x, y);
  }
  raster_check_failed(__FILE__, __LINE__, "a known sampling method");
}

// Returns the plain weighted sum around (x, y) without dividing by the total weight, so a kernel
// meant to average must have weights that add up to 1.
float float_image_apply_kernel(FloatImage *self, ssize_t x, ssize_t y, gsl_matrix_float *kernel) {
  RASTER_CHECK(self->reference_count > 0);
  RASTER_CHECK(x >= 0 && static_cast<size_t>(x) < self->size_x);
  RASTER_CHECK(y >= 0 && static_cast<size_t>(y) < self->size_y);
  // An odd side gives the kernel a centre element to lay over (x, y). With side 3, half is 1 and
  // the window covers x - 1 to x + 1.
  RASTER_CHECK(kernel != nullptr && kernel->size1 == kernel->size2 && kernel->size1 % 2 == 1);
  const auto side = static_cast<ssize_t>(kernel->size1);
  const ssize_t half = side / 2;
  float sum = 0.0f;
  // The first kernel index moves along x and the second along y, which matters when a kernel is
  // not symmetric. Window positions outside the image take reflected pixels.
  for (ssize_t i = 0; i < side; i++)
    for (ssize_t j = 0; j < side; j++)
      sum += gsl_matrix_float_get(kernel, static_cast<size_t>(j), static_cast<size_t>(i)) *
             float_image_get_pixel_with_reflection(self, x - half + j, y - half + i);
  return sum;
}

FloatImage *float_image_new_from_model_scaled(FloatImage *model, ssize_t scale_factor) {
  RASTER_CHECK(model->reference_count > 0);
  RASTER_CHECK(scale_factor >= 1 && scale_factor % 2 == 1);
  const auto factor = static_cast<double>(scale_factor);
  // Sizes are rounded, not cut: at factor 3, 10 columns give 3 and 11 give 4. In the second case
  // the last window is centred on column 9 and covers 8 to 10.
  const auto size_x = static_cast<ssize_t>(std::round(static_cast<double>(model->size_x) / factor));
  const auto size_y = static_cast<ssize_t>(std::round(static_cast<double>(model->size_y) / factor));
  FloatImage *self = float_image_new(size_x, size_y);
  gsl_matrix_float *kernel =
      gsl_matrix_float_alloc(static_cast<size_t>(scale_factor), static_cast<size_t>(scale_factor));
  // Equal weights of 1 / factor² turn the kernel sum into a mean, 1/9 per pixel for factor 3.
  // Windows are centred on multiples of the factor, so those of the first row and column reach
  // over the edge and use reflected pixels.
  gsl_matrix_float_set_all(kernel, static_cast<float>(1.0 / (factor * factor)));
  for (ssize_t i = 0; i < size_y; i++)
    for (ssize_t j = 0; j < size_x; j++)
      float_image_set_pixel(
          self, j, i, float_image_apply_kernel(model, j * scale_factor, i * scale_factor, kernel));
  gsl_matrix_float_free(kernel);
  return self;
}
