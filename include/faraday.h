#ifndef QOR_FARADAY_H
#define QOR_FARADAY_H

// Faraday-rotation correction of a quad-polarisation single-look complex
// product stored as amplitude and phase bands ("AMP-HH", "PHASE-HH", ...,
// "PHASE-VV", in any order, among any other bands).
//
// The rotation angle Omega of a pixel is estimated in the circular basis,
// Omega = -1/4 arg(Z12 conj(Z21)) with Z = C S C, C = [[1, i], [i, 1]] and
// S = [[HH, HV], [VH, VV]]; the correction turns the scattering matrix back,
// T = R S R with R = [[cos g, -sin g], [sin g, cos g]] and g = Omega (the
// average, or the smoothed per-pixel angle). A rotation of the true matrix
// S0 by Omega, S = A S0 A with A = [[cos Omega, sin Omega], [-sin Omega,
// cos Omega]], is estimated as Omega and removed.

#include "qor_meta.h"

// Estimates the rotation of inFile (base name), reports its average and,
// unless a positive threshold (degrees) is not exceeded, writes the
// corrected product under outFile: with the single-angle flag by the
// average angle, otherwise per pixel by the same estimate over a box of
// kernel_size x kernel_size pixels around it (the circular cross terms summed
// over the box; a box in which no rotation shows takes the scene's angle). A
// radiometry other than r_AMP calibrates the four amplitudes
// (sigma, beta or gamma nought, linear or dB). Every other band is copied.
//
// The angle images lie beside the input, or under `angle_base` when given (a
// folder of the caller's own, say): base + "_farrot" (band "OMEGA",
// degrees), the box estimates "_smooth" (degrees) and "_residuals" (radians,
// the distance of the angle applied from the pixel's own, up to a quarter
// turn). With
// the keep flag they are consolidated into "_farrot" ("OMEGA",
// "OMEGA_SMOOTH", "RESIDUALS"), otherwise removed. Failures end the process.
void faraday_correct(const char *inFile, const char *outFile, double threshold, int keep,
                     int single_angle, radiometry_t radiometry, int kernel_size,
                     const char *angle_base = nullptr);

// Deletes the ".meta", ".img" and ".hdr" of a base name (missing files are
// no error).
void removeImgAndMeta(const char *base);

// Appends the raster of src to the raster of dst, its band names (each
// followed by `suffix`) to dst's band list and its band count to dst's, and
// rewrites dst's record. Both must have the same size and data type.
void do_append(const char *dst, const char *src, const char *suffix);

#endif // QOR_FARADAY_H
