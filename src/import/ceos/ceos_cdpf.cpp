// CDPF detected products: 16-bit ground-range lines resampled to slant range
// with the product's ground-to-slant polynomial, as amplitude, power or beta
// nought through the radiometric data record's gain table.

#include "ceos_import_internal.h"

#include "calibrate.h"
#include "ceos.h"
#include "log.h"
#include "qor.h"
#include "qor_meta.h"
#include "qor_util.h"
#include "raster_lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Far beyond any SAR line; keeps a broken polynomial or sampling rate from
// sizing the tables.
constexpr int kMaxOutputSamples = 10000000;

// Amplitude interpolates and optionally squares the samples; Calibrated also needs the radiometric
// data record and divides by its gains.
enum class CdpfPass { Amplitude, Calibrated };

// Imports one band and writes both its image lines and the updated metadata. The caller's meta is
// changed in place, from the ground-range input to the slant-range output, and stays the caller's
// to free.
void cdpf_pass(const char *inDataName, const char *inMetaName, char *outDataName, char *outMetaName,
               meta_parameters *meta, int band, int import_single_band, int nBands,
               radiometry_t radiometry, int db_flag, CdpfPass kind) {
  meta_general *gen = meta->general;
  // Lines of descending, unprojected scenes from these processors are mirrored while they are
  // read, so the resampling and gain lookup below work on the reversed order.
  const bool flip = gen->orbit_direction == 'D' && !meta->projection &&
                    (std::strncmp(gen->processor, "RSI", 3) == 0 ||
                     std::strncmp(gen->processor, "CDPF", 4) == 0 ||
                     std::strncmp(gen->processor, "KACST", 5) == 0);
  // This and the status report depend on the product's own data type, so they must run before
  // data_type is replaced by REAL32 further down.
  gen->image_data_type = gen->data_type < COMPLEX_BYTE ? AMPLITUDE_IMAGE : COMPLEX_IMAGE;
  gen->radiometry = radiometry;
  status_data_type(gen, meta->projection, gen->data_type, radiometry, 0, 1);
  if (!meta->sar)
    qorPrintError("%s is not a SAR product: no slant-range geometry\n", inMetaName);

  // everything from the files is checked before the output exists
  const bool optical = std::strncmp(gen->sensor, "ALOS", 4) == 0 && meta->optical;
  // The input size is saved now because gen->sample_count is later overwritten with the output
  // count.
  const int in_ns = gen->sample_count, nl = gen->line_count;
  const ceos_line_geometry geo = ceos_data_geometry(inDataName, in_ns, nl, 2, optical);
  processing_param_rec ppr{};
  if (get_ppr(inMetaName, &ppr) != 1 || ppr.num_srgr < 1)
    qorPrintError("%s has no processing parameter record with a slant-range polynomial\n",
                  inMetaName);
  const double *c = ppr.srgr[0].srgr_coef;
  // Ground distance across the line, at which the polynomial gives the far slant range. At
  // distance 0 every term but c[0] vanishes, so c[0] is the near one.
  const double x = gen->x_pixel_size * in_ns;
  const double first = c[0];
  const double last = c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x + c[4] * x * x * x * x +
                      c[5] * x * x * x * x * x;
  qorPrintStatus("slant range first: %.3f, slant range last: %.3f\n", first, last);
  // The sampling rate is scaled by the share of original samples the line holds: a line with half
  // of them gives a slant-range pixel twice as large.
  const double pixel = 299792456.2 / (4.0 * meta->sar->range_sampling_rate * in_ns /
                                      meta->sar->original_sample_count);
  const int out_ns = cdpf_output_count(first, last, pixel);
  qorPrintStatus("slant range pixel size: %.3f, number of output samples: %d\n", pixel, out_ns);

  std::vector<double> lut;
  int K = 0;
  double A = 0.0;
  if (kind == CdpfPass::Calibrated) {
    rsi_radiometric_rec rr{};
    if (get_rsi_raddr(inMetaName, &rr) != 1)
      qorPrintError("%s has no radiometric data record\n", inMetaName);
    // cdpf_gain divides by the increment and uses the last two gains for its slope, so fewer than
    // two gains or an increment of zero cannot work.
    if (rr.samp_inc <= 0 || rr.lut_count < 2)
      qorPrintError("The radiometric data record of %s has %d gains every %d samples; at "
                    "least two gains and a positive increment are needed\n",
                    inMetaName, rr.lut_count, rr.samp_inc);
    // The gains are copied out because rr ends with this block.
    lut.assign(rr.lut, rr.lut + rr.lut_count);
    K = rr.samp_inc;
    A = rr.lut_tail[2];
  }
  const cdpf_resampling table = cdpf_resampling_table(in_ns, out_ns);

  if (db_flag)
    gen->no_data = -40.0;
  // From here meta describes the output. The new pixel size and sample count must be in place
  // before incid_init is called with it.
  gen->data_type = REAL32; // the bands are floats whatever the product's samples
  gen->x_pixel_size = pixel;
  gen->sample_count = out_ns;
  gen->start_sample = 0;
  meta->sar->sample_increment = 1.0;
  meta->sar->image_type = 'S';

  // Band 1 starts a new image file and any other band is appended, so bands lie one after another
  // in the order of the passes.
  FILE *fp = FOPEN(inDataName, "rb");
  std::string imgName = std::string(outDataName) + ".img";
  FILE *out = FOPEN(imgName.c_str(), band == 1 ? "wb" : "ab");
  ceos_line_reader reader(fp, geo, 2);
  std::vector<float> s(static_cast<std::size_t>(geo.samples)), o(out_ns);
  const int n = static_cast<int>(lut.size());
  const bool sigma = radiometry == r_SIGMA || radiometry == r_SIGMA_DB;
  const bool gamma = radiometry == r_GAMMA || radiometry == r_GAMMA_DB;
  // incidence angles of the slant-range samples for sigma and gamma nought
  float *incid = (sigma || gamma) ? incid_init(meta) : nullptr;
  std::vector<double> gain;
  if (kind == CdpfPass::Calibrated) {
    // The gain depends on the output sample alone, so it is computed once and reused for every
    // line.
    gain.resize(out_ns);
    for (int i = 0; i < out_ns; ++i)
      gain[i] = cdpf_gain(lut.data(), n, K, i);
  }
  for (int k = 0; k < nl; ++k) {
    const unsigned char *bytes = reader.line(k);
    const int m = geo.samples;
    for (int i = 0; i < m; ++i) {
      const int src = flip ? m - 1 - i : i;
      // Samples are big-endian: bytes 1 and 2 give 1 * 256 + 2 = 258.
      s[i] = static_cast<float>((bytes[2 * src] << 8) | bytes[2 * src + 1]);
    }
    for (int i = 0; i < out_ns; ++i) {
      const double w = table.weight[i];
      const double v = s[table.lower[i]] * (1.0 - w) + s[table.upper[i]] * w;
      double value;
      if (kind == CdpfPass::Amplitude) {
        // Power squares the interpolated amplitude; it does not interpolate squared samples.
        value = radiometry == r_POWER ? v * v : v;
      } else {
        // The interpolated value is cut to a whole number before squaring, so 12.7 counts as 12
        // and gives 144. The offset A is added to the square before the division by the gain, and
        // a zero gain yields 0 instead of a division by zero.
        const double V = std::trunc(v);
        value = gain[i] != 0.0 ? (V * V + A) / gain[i] : 0.0;
        // The quotient is beta nought; the sine of the incidence angle turns it into sigma nought
        // and the tangent into gamma nought.
        if (sigma)
          value *= std::sin(incid[i]);
        else if (gamma)
          value *= std::tan(incid[i]);
        // A negative offset can push a weak sample below zero. Such values become 0, as do
        // infinities and NaN, which a plain comparison with 0 would miss.
        if (value < 0 || !std::isfinite(value))
          value = 0;
        // Zero has no logarithm and takes the no-data value: 0.01 becomes -20 dB and 0 becomes
        // -40.
        if (db_flag)
          value = value > 0 ? 10.0 * std::log10(value) : gen->no_data;
      }
      o[i] = static_cast<float>(value);
    }
    put_float_line(out, meta, k, o.data());
    qorLineMeter(k, nl);
  }
  FREE(incid);
  FCLOSE(out);
  FCLOSE(fp);

  std::snprintf(gen->basename, sizeof gen->basename, "%s", inDataName);
  // every pass adds its band to the list and the count of the image file
  gen->band_count = import_single_band ? 1 : band;
  std::string list;
  // Earlier names are read back from the metadata file of the previous pass, before this pass
  // overwrites it. With "HH,HV" on file and VH as the current polarization the list becomes
  // "HH,HV,VH".
  if (band > 1 && !import_single_band) {
    meta_parameters *sofar = meta_read(outMetaName);
    list = std::string(sofar->general->bands) + ",";
    meta_free(sofar);
  }
  list += meta->sar->polarization;
  if (list.size() >= sizeof gen->bands)
    qorPrintError("Band list too long for the metadata: %s\n", list.c_str());
  strncpy_safe(gen->bands, list.c_str(), sizeof gen->bands);
  // The polarization is replaced by a summary only after its own value has gone into the band
  // list.
  if (nBands == 2)
    strncpy_safe(meta->sar->polarization, "dual-pol", sizeof meta->sar->polarization);
  else if (nBands == 4)
    strncpy_safe(meta->sar->polarization, "quad-pol", sizeof meta->sar->polarization);
  if (std::strncmp(meta->sar->polarization, "???", 3) == 0)
    strncpy_safe(meta->sar->polarization, gen->bands, sizeof meta->sar->polarization);
  meta_write(meta, outMetaName);
}

} // namespace

// Rounds the slant-range extent to whole pixels: 1000 at a pixel size of 7 is 142.86, which gives
// 143.
int cdpf_output_count(double first, double last, double pixel) {
  if (!std::isfinite(pixel) || pixel <= 0 || !std::isfinite(first) || !std::isfinite(last))
    qorPrintError("Invalid slant-range geometry: pixel size %g, slant range %g to %g\n", pixel,
                  first, last);
  const double count = std::trunc((last - first) / pixel + 0.5);
  // The negated test refuses NaN as well as counts below 1, such as those from a far range smaller
  // than the near range.
  if (!(count >= 1) || count > kMaxOutputSamples)
    qorPrintError("Invalid slant-range geometry: %g output samples (1 to %d allowed)\n", count,
                  kMaxOutputSamples);
  return static_cast<int>(count);
}

// For each output sample the table holds two input neighbours and the weight of the upper one.
// With 4 inputs and 6 outputs, sample 1 falls at 0.667, between inputs 0 and 1. Sample 5 falls at
// 3.333, where the upper index 4 is clamped to 3, so the last input is simply repeated.
cdpf_resampling cdpf_resampling_table(int in_count, int out_count) {
  cdpf_resampling t;
  t.lower.resize(out_count);
  t.upper.resize(out_count);
  t.weight.resize(out_count);
  for (int i = 0; i < out_count; ++i) {
    // The conversion to double comes before the multiplication, which keeps the product out of int
    // range limits.
    const double p = static_cast<double>(i) * in_count / out_count;
    int i0 = static_cast<int>(std::floor(p));
    int i1 = i0 + 1;
    t.weight[i] = p - i0;
    if (i0 >= in_count)
      i0 = in_count - 1;
    if (i1 >= in_count)
      i1 = in_count - 1;
    t.lower[i] = i0;
    t.upper[i] = i1;
  }
  return t;
}

// Gains are given every K samples and interpolated linearly between. With gains 10, 20, 30 and K =
// 8, sample 4 gives 15. From sample 16 on, the slope of the last two gains is carried forward
// using the integer quotient i / K, so samples 16 to 23 give 30 and sample 24 gives 40. Needs n of
// at least 2 and K above 0.
double cdpf_gain(const double *lut, int n, int K, int i) {
  if (i < K * (n - 1)) {
    const int j = static_cast<int>(std::floor(static_cast<double>(i) / K));
    return lut[j] + (lut[j + 1] - lut[j]) * (static_cast<double>(i) / K - j);
  }
  return lut[n - 1] + (lut[n - 1] - lut[n - 2]) * (i / K - (n - 1));
}

void import_ceos_int_slant_range_amp(const char *inDataName, const char *inMetaName,
                                     char *outDataName, char *outMetaName, meta_parameters *meta,
                                     int band, int import_single_band, int nBands,
                                     radiometry_t radiometry) {
  cdpf_pass(inDataName, inMetaName, outDataName, outMetaName, meta, band, import_single_band,
            nBands, radiometry, 0, CdpfPass::Amplitude);
}

// db_flag alone decides whether the samples are converted to decibels, while radiometry picks the
// incidence-angle factor and is recorded in the metadata, so the two must agree.
void import_ceos_int_slant_range_cal(const char *inDataName, const char *inMetaName,
                                     char *outDataName, char *outMetaName, meta_parameters *meta,
                                     int band, int import_single_band, int nBands,
                                     radiometry_t radiometry, int db_flag) {
  cdpf_pass(inDataName, inMetaName, outDataName, outMetaName, meta, band, import_single_band,
            nBands, radiometry, db_flag, CdpfPass::Calibrated);
}
