#ifndef QOR_SAR_FOCUS_INTERNAL_H
#define QOR_SAR_FOCUS_INTERNAL_H

// The stages of the focusing processor and the records they share. The
// driver (tirvo.cpp) reads files and options and plans the patches; the
// kernels work on the patch buffer.

#include "qor.h"
#include "qor_meta.h"
#include "tirvo_params.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qor_focus {

#if defined(__SSE2__)
// Two complex products in one register: a b, or with `conjugate` a conj(b),
// for each of the two pairs, each from the same roundings as Cmul's (a sign
// flip and the order of an addition change no bit).
inline __m128 complex_mul2(__m128 a, __m128 b, bool conjugate = false) {
  const __m128 sign = conjugate
                          ? _mm_castsi128_ps(_mm_set_epi32(int(0x80000000), 0, int(0x80000000), 0))
                          : _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000), 0, int(0x80000000)));
  const __m128 br = _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128 bi = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128 aSwap = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_add_ps(_mm_mul_ps(a, br), _mm_xor_ps(_mm_mul_ps(aSwap, bi), sign));
}
#endif

// ---- FFT front end, complex helpers, stopwatch --------------------------------

// n a power of two; dir 0 prepares the transforms of length n, -1 forward
// (unscaled, kernel exp(-2 pi i jk/n)) in place, +1 inverse (scaled 1/n).
void cfft1d(int n, complexFloat *c, int dir);
// Forward transforms of `rows` consecutive rows of n points (prepared as
// above), and inverse transforms without the 1/n: the stages fold that
// factor, a power of two, into their reference functions, which gives the
// same results as the scaled inverse without another pass over the data.
void cfft1d_forward_rows(int n, complexFloat *c, int rows);
void cfft1d_inverse_unscaled(int n, complexFloat *c, int rows);
// One line of n points from `in` into `out` (not overlapping), forward
// (unscaled) or inverse without the 1/n; `in` is left with arbitrary
// values. The long range lines transform faster so than in place.
void fft_forward_apart(int n, complexFloat *in, complexFloat *out);
void fft_inverse_apart_unscaled(int n, complexFloat *in, complexFloat *out);
// log2 of the length last prepared (0 before the first preparation).
int cfft1d_prepared_order();

// Inline: the stages call them for every sample of a patch.
float Cabs(complexFloat a);
inline complexFloat Cconj(complexFloat a) {
  return complexFloat{a.real, -a.imag};
}
inline complexFloat Czero() {
  return complexFloat{0.0f, 0.0f};
}
inline complexFloat Cadd(complexFloat a, complexFloat b) {
  return complexFloat{a.real + b.real, a.imag + b.imag};
}
inline complexFloat Cmplx(float re, float im) {
  return complexFloat{re, im};
}
inline complexFloat Csmul(float s, complexFloat a) {
  return complexFloat{s * a.real, s * a.imag};
}
inline complexFloat Cmul(complexFloat a, complexFloat b) {
  return complexFloat{a.real * b.real - a.imag * b.imag, a.real * b.imag + a.imag * b.real};
}

// 0 records the time; 1 prints the whole seconds since then (unless quiet).
void elapse(int fla);

// ---- raw signal reading ---------------------------------------------------------

struct getRec {
  int64_t lineCount = 0;
  int64_t sampleCount = 0;
  int bytesPerLine = 0;
  int sampleSize = 2;
  FILE *fp = nullptr;
  int64_t headerBytes = 0;
  std::vector<unsigned char> buffer;
  float dcI = 15.5f, dcQ = 15.5f;
  char flipIQ = 'n';
  // per raw line; empty when the format file lists no stretches
  std::vector<int> windowShift;
  std::vector<float> windowGain;
};

getRec *fillOutGetRec(const char *base);
void getSignalFormat(const char *base, int64_t fileSize, getRec *r);
void getSignalLine(const getRec *r, int64_t line, complexFloat *out, int first, int n);
void freeGetRec(getRec *r);
void fetchReferenceFunction(const char *base, complexFloat *out, int count);

// ---- set-up --------------------------------------------------------------------

struct satellite {
  float wavelength, velocity, prf;
  float dopDeskew;
  int precompPixels;
  float refPerRange;
  int maxRefLength;
  int deskew;
  int debugFlags;
  float firstRange;
  float fd, fdd, fddd;
  float rangeSlope, rangeInterceptFraction, azimuthSlope, azimuthInterceptFraction;
  double rangeSlopeDelta, rangeInterceptDelta, azimuthSlopeDelta, azimuthInterceptDelta;
  int hamming, kaiser;
  int powerFlag, sigmaFlag, gammaFlag, betaFlag;
  std::vector<double> gainLookAngles, gainValues;
  int gainCount;
  double noise;
  double scale;
  float rangeBwCut, azimuthBwCut;
};

struct file {
  std::string inputName;
  std::string cpxName, ampName, pwrName, sigName, gamName, betName;
  std::string outputBase;
  float azpix, rngpix;
  int firstLineToProcess;
  int firstOutputLine;
  int skipFile;
  int skipSamp;
  int validLines;
  int looks;
  int patchCount;
};

// Memory of the patch and of the transform buffers: aligned for the
// transforms' vector code, and large blocks on huge pages where the system
// grants them (the stages walk the patch by row as well as by column).
void *allocate_patch_memory(std::size_t bytes);
void free_patch_memory(void *p, std::size_t bytes);

template <class T> struct PatchAllocator {
  using value_type = T;
  PatchAllocator() = default;
  template <class U> PatchAllocator(const PatchAllocator<U> &) {}
  T *allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T))
      throw std::bad_alloc();
    return static_cast<T *>(allocate_patch_memory(n * sizeof(T)));
  }
  void deallocate(T *p, std::size_t n) { free_patch_memory(p, n * sizeof(T)); }
  template <class U> bool operator==(const PatchAllocator<U> &) const { return true; }
  template <class U> bool operator!=(const PatchAllocator<U> &) const { return false; }
};
using ComplexBuffer = std::vector<complexFloat, PatchAllocator<complexFloat>>;

struct patch {
  int n_az, n_range;
  // Column j (range bin) holds n_az azimuth samples from trans[j * colStride]:
  // the columns lie a cache line further apart than their length, so that
  // moving a block of rows does not map every column onto the same cache
  // sets (n_az is a power of two).
  std::size_t colStride;
  ComplexBuffer trans;
  complexFloat *column(int j) { return trans.data() + static_cast<std::size_t>(j) * colStride; }
  const complexFloat *column(int j) const {
    return trans.data() + static_cast<std::size_t>(j) * colStride;
  }
  float slantToFirst, slantPer;
  float dop0, dopSlope, dopQuad; // Hz; per sample; per sample squared
  geolocate_context *geo = nullptr;
  float rangeSlope, rangeIntercept, azimuthSlope, azimuthIntercept;
  int skipFile, firstLine;
};

// Rows [row0, row0 + count) of every range bin into out (row after row, each
// of n_range samples, rows `stride` samples apart; by default n_range), and
// back: the patch is stored by range bin, so rows are moved in small blocks.
void gather_rows(const patch *p, int row0, int count, complexFloat *out, std::size_t stride = 0);
void scatter_rows(patch *p, int row0, int count, const complexFloat *in, std::size_t stride = 0);

struct rangeRef {
  int refLen;
  int fftLen;
  ComplexBuffer ref;
};

// Module state of the run.
extern tirvo_params g;
extern int n_az;
extern float azpix, rngpix, refPerRange;

void tirvo_setup(const tirvo_params *params, meta_parameters *meta, int *n_az_out, int *n_range,
                 satellite **s, rangeRef **r, file **f, getRec **signal);
satellite *newSatellite();
file *newFile();
patch *newPatch(int n_az, int n_range);
patch *copyPatch(const patch *p);
void destroyPatch(patch *p);
rangeRef *newRangeRef(int n_range);
int smallestPow2(int v);
void calc_range_ref(complexFloat *ref, int fftLen, int refLen);
void setPatchLoc(patch *p, const satellite *s, const meta_parameters *meta, int skipFile,
                 int skipSamp, int firstLine);
// Extra azimuth lines the reference and the deskew need, and the valid lines
// and transform length chosen from them (the module's parameters).
int extra_lines(const tirvo_params &p);

// ---- Doppler --------------------------------------------------------------------

// 0 after an estimate; 1 when the lines are too short for one (the outputs
// are then left untouched).
int estdop(const tirvo_params *p, int lines, float *fd, float *fdd, float *fddd);
// The estimate moved by whole PRFs to within half a PRF of the given centroid.
float resolve_ambiguity(float given, float estimate);
double getDopplerRate(double r, double f, const geolocate_context *geo);
void yaxb(const float *x, const float *y, int n, float *a, float *b);
void yax2bxc(const float *x, const float *y, int n, float *a, float *b, float *c);

// ---- range compression, migration, azimuth compression ------------------------------

void rciq(patch *p, const getRec *signal, const rangeRef *r);
// line[k] = line[k] ref[k] (the range reference's product), two at a time or
// one by one: the same bits (exposed for tests).
void range_products(complexFloat *line, const complexFloat *ref, int n, bool oneByOne);
void rmpatch(patch *p, const satellite *s);
void acpatch(patch *p, const satellite *s);
// Interpolation kernels and the phasor table (exposed for tests).
const float *sinc_kernel(int index);
complexFloat phasor(float phase);
// The azimuth weights of half length n (Hamming pedestal or Kaiser beta 2.5).
float azimuth_weight(int kind, int i, int n);
// One azimuth-frequency row f of the range migration (exposed for tests):
// for range bins j the interpolation position A_j = c0_j + c1_j g^2 (g: f
// moved by whole PRFs to within half a PRF of f0_j) as the first tap's
// sample pad + floor(A_j) - 3 of a row with `pad` zero samples before it and
// the kernel of A_j's fraction, or kernel -1 where A_j falls outside the
// row; and the interpolation of such a row. The vector forms give the same
// bits as the one-by-one forms (form 0 one by one, 1 two at a time,
// 2 the fastest the processor runs).
void migration_positions(float f, const double *f0, const double *c0, const double *c1, double prf,
                         int nr, int pad, int *start, int *kernel, bool oneByOne);
void migration_interpolate(const complexFloat *in, const int *start, const int *kernel, int nr,
                           complexFloat *out, int form);
// col[q] = col[q] conj(ref[q]) times entry slots[q] of the phasor table
// (4096: the entry 1), two at a time or one by one.
void azimuth_products(complexFloat *col, const complexFloat *ref, const int *slots, int n,
                      bool oneByOne);
// The phasor table's entries of the azimuth reference's phases at lags
// i = 1 .. n (pi fR t^2 + 2 pi fD t into slots[i - 1], pi fR t^2 - 2 pi fD t
// into slots[n + i - 1], t = i invPrf), and of n phases (the output's phase
// ramp): four at a time or one by one, the same entries.
void reference_slots(float fR, float fD, float invPrf, int n, int *slots, bool oneByOne);
void phasor_slots(const float *phase, int *slots, int n, bool oneByOne);

// ---- patches and output ---------------------------------------------------------

void processPatch(patch *p, const getRec *signal, const rangeRef *r, const satellite *s);
void writePatch(const patch *p, const satellite *s, meta_parameters *meta, const file *f,
                int patchNo);
void debugWritePatch(const patch *p, const char *name);
void debugWritePatch_Line(int lineNo, const complexFloat *line, const char *name, int n_lines,
                          int n_samp);

// ---- output calibration ---------------------------------------------------------

void multilook(const complexFloat *in, int ns, int nlooks, float *out);
void intensity(int ns, const float *in, float *out);
void calculateRCS(int kind, const meta_parameters *meta, const float *power, float *out, int line,
                  int ns, const satellite *s);
double lookUpGain(const meta_parameters *meta, int line, int samp, const satellite *s);
void antptn_correct(const meta_parameters *meta, complexFloat *line, int lineNo, int ns,
                    const satellite *s);
void writeTable(const meta_parameters *meta, const satellite *s, int ns);
double calibrationGain(double a, double b, double c, double angle);
double interpolate(double x, double x0, double x1, double y0, double y1);
double sigma_naught(double gain, double noise, double scale, double power);
double gamma_naught(double gain, double noise, double scale, double power, double angle);
double beta_naught(double gain, double noise, double scale, double power, double angle);

// Console output of the stages (suppressed when quiet).
bool loud();

} // namespace qor_focus

#endif // QOR_SAR_FOCUS_INTERNAL_H
