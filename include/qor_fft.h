#ifndef QOR_QOR_FFT_H
#define QOR_QOR_FFT_H

// Fast Fourier transforms in single precision.
//
// One-dimensional: in-place complex transforms of 2^M points on rows of
// interleaved (real, imaginary) floats. The forward transform is the
// unnormalised DFT with the kernel exp(-2*pi*i*j*k/n); the inverse uses
// exp(+2*pi*i*j*k/n) and divides by n, so forward then inverse gives the
// input back.
//
// Two-dimensional real: an H x W float array (H = 2^M2 rows, W = 2^M
// columns, row after row) is transformed in place into its packed spectrum:
//  - for u = 1 .. W/2-1, floats 2u and 2u+1 of row r hold the real and
//    imaginary part of frequency (u, v), v = r for r < H/2, else r - H;
//  - floats 0 and 1 hold the two real columns u = 0 (rows 0 .. H/2-1) and
//    u = W/2 (rows H/2 .. H-1), each transformed down the column: the first
//    row of each half holds the real values at v = 0 and v = H/2, the rows
//    after it the real and imaginary part of v = 1 .. H/2-1.
// The inverse divides by W * H.
//
// Plans are made once per size and kept; making them is serialised, so the
// transforms may run in several threads at once. The Init calls only make
// the plans ahead of time; the Free calls release them (a transform still
// running keeps its plan until it ends).
//
// Measuring the plans takes a good part of a second for the longer rows, so
// the measured plans (FFTW's wisdom) are kept between runs in a file:
// $QOR_FFTW_WISDOM if set (set but empty, "0", "off" or "none": no file),
// else quorvane/fftwf-wisdom in $XDG_CACHE_HOME or ~/.cache. It is read
// before the first plan is made and replaced (through a temporary file and a
// rename) when planning adds to it. A file that is missing, unreadable,
// damaged or another FFTW build's is planned around, and one that cannot be
// written is not kept: either costs only the planning time. A kept plan may
// differ from a freshly measured one, and so may the results, by the
// rounding of one transform algorithm against another.

// Prepares the transforms of 2^M points; 0 on success, non-zero for an order
// outside 1 to 27.
int fftInit(long M);
void fftFree(void);
// Forward (unscaled) and inverse (scaled 1/N) complex transforms of `rows`
// consecutive rows of 2^M complex points each (2^(M+1) floats per row).
void ffts(float *data, long M, long rows);
void iffts(float *data, long M, long rows);
// The inverse without the 1/N: for callers that fold the scale into a
// factor they apply anyway (N a power of two, so the results are the same).
void iffts_unscaled(float *data, long M, long rows);
// One row of 2^M points transformed out of place, forward (unscaled) or
// inverse without the 1/N, from `in` into `out` (which must not overlap);
// `in` is left with arbitrary values. Out of place the transform has more
// ways to run, and the longer rows run faster so than in place.
void fft_apart(float *in, float *out, long M);
void ifft_apart_unscaled(float *in, float *out, long M);

// Prepares the 2-D transforms of 2^M2 rows by 2^M columns; 0 on success,
// non-zero for an order outside 1 to 15.
int fft2dInit(long M2, long M);
void fft2dFree(void);
// In-place forward 2-D real transform into the packed spectrum (unscaled).
void rfft2d(float *data, long M2, long M);
// In-place inverse of rfft2d, scaled by 1 / (W * H).
void rifft2d(float *data, long M2, long M);
// out = data1 * data2 element by element in the packed layout: the pairs of
// row 0 and row N2/2 at floats 0 and 1 are two real values each, every
// other pair a complex number. `out` may be data1 or data2. N2 rows of N1
// floats.
void rspect2dprod(const float *data1, const float *data2, float *out, long N2, long N1);

#endif // QOR_QOR_FFT_H
