#ifndef QOR_MULTILOOK_GEOMETRY_H
#define QOR_MULTILOOK_GEOMETRY_H

#include "qor_meta.h"

// The record of an image whose pixels are means over blocks of
// `azimuth_looks` lines by `range_looks` samples of the image the record
// describes (line k of lines k*al .. k*al+al-1, sample j of samples
// j*rl .. j*rl+rl-1): moves the dating and ranging of pixels to the middle
// of each block, input line k*al + (al-1)/2 and sample j*rl + (rl-1)/2.
// The time shift, the first slant range (of a slant-range image), the
// Doppler polynomials and the coordinate transform block take the start
// line and sample and the offset of the look centre, and the start line and
// sample become 0. Pixel sizes, times per pixel, scalings and counts are
// the caller's to scale. A record without a SAR block is left as it is.
void multilook_look_centres(meta_parameters *meta, int azimuth_looks, int range_looks);

#endif // QOR_MULTILOOK_GEOMETRY_H
