#ifndef QOR_DEM_HOLES_H
#define QOR_DEM_HOLES_H

// DEM hole filling: every pixel whose height is strictly below a cutoff is
// replaced by the inverse-distance mean of the nearest valid heights above,
// below, left and right of it. A side without a valid height weighs nothing;
// a hole with no valid neighbour at all, and every hole of a horizontal run
// longer than 250 samples, keeps its value.

#include "float_image.h"
#include "qor_meta.h"

// Largest horizontal hole run that is filled.
constexpr int QOR_DEM_HOLE_MAX_RUN = 250;

// Reads the input product, fills its first band and writes it (with the
// input's metadata unchanged) under the output name.
void interp_dem_holes_file(const char *in_file, const char *out_file, float cutoff, int verbose);
// Fills the image in place; returns its line count.
int interp_dem_holes_float_image(FloatImage *img, float cutoff, int verbose);
// The same on line_count x sample_count floats of the record's size.
void interp_dem_holes_data(meta_parameters *meta, float *data, float cutoff, int verbose);
// A slope-constrained variant: valid pixels that a neighbour exceeds by more
// than the slope allows, or with at most one valid direct neighbour, become
// holes first; holes wider than max_hole_width or higher than
// max_hole_height stay; eight directions are used where all eight exist and
// the flag asks for them.
void interp_dem_holes_float_image_constrained(meta_parameters *meta, FloatImage *img,
                                              float cutoff, int verbose, int max_hole_width,
                                              int max_hole_height, double max_slope_angle,
                                              int fill_holes_8_directions);

#endif // QOR_DEM_HOLES_H
