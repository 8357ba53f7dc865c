#ifndef QOR_RESAMPLE_H
#define QOR_RESAMPLE_H

// Resampling internal products by scale factors: every band is box-averaged
// (or sampled) onto a grid of trunc(scale x size) pixels and the record gets
// the new size and pixel size. sx scales samples, sy lines; a factor below 1
// reduces the image. Averages leave out samples of exactly 0 (no data);
// decibel radiometries are averaged as powers. Scale factors that are not
// positive numbers, or that give an empty image, end the process. All
// return 0.

int resample(const char *infile, const char *outfile, double xscalfact, double yscalfact);
// With nearest non-zero: the sample at the kernel's first line and column.
int resample_ext(const char *infile, const char *outfile, double xscalfact, double yscalfact,
                 int use_nearest_neighbor);
// Sizes only: the record keeps its pixel sizes, scalings and SAR timing.
int resample_nometa(const char *infile, const char *outfile, double xscalfact, double yscalfact);
// To requested pixel sizes in metres (divided by 108000 for a projection in
// degrees).
int resample_to_square_pixsiz(const char *infile, const char *outfile, double pixsiz);
int resample_to_pixsiz(const char *infile, const char *outfile, double xpixsiz, double ypixsiz);
int resample_to_pixsiz_nn(const char *infile, const char *outfile, double xpixsiz, double ypixsiz);

// The worker behind all of the above.
int resample_impl(const char *infile, const char *outfile, int update_meta, double xscalfact,
                  double yscalfact, int use_nearest_neighbor);

#endif // QOR_RESAMPLE_H
