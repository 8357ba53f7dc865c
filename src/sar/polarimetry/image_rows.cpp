// The row window of the decompositions: the rows of the input that one
// output line reads, a block of azimuth looks or a sliding window, read
// band by band and turned into what the kernels need per sample.

#include "image_rows.h"

#include "band_lookup.h"
#include "qor.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace qor_pol {

namespace {

// The order is relied on by read_row: channel c has its amplitude at 2c and its phase at 2c + 1.
constexpr const char *kS2Bands[8] = {"AMP-HH", "PHASE-HH", "AMP-HV", "PHASE-HV",
                                     "AMP-VH", "PHASE-VH", "AMP-VV", "PHASE-VV"};
// These positions are the indices into a sample's nine values, so c[3] is C13_real, c[5] is C22
// and c[8] is C33. Reordering the names would break the kernels.
constexpr const char *kC3Bands[9] = {"C11", "C12_real", "C12_imag", "C13_real", "C13_imag",
                                     "C22", "C23_real", "C23_imag", "C33"};
constexpr const char *kT3Bands[9] = {"T11", "T12_real", "T12_imag", "T13_real", "T13_imag",
                                     "T22", "T23_real", "T23_imag", "T33"};

// The modulus |S| of an amplitude band value: the value itself in an
// amplitude product, the root of a calibrated (power) value; 0 at the
// product's declared no-data value (-40 in decibels is no power, not 1e-4).
float modulus_of(radiometry_t radiometry, float v, float no_data) {
  // This has to precede the switch, where a decibel value of -40 would become a modulus of 0.01. A
  // NaN no-data value disables the test.
  if (std::isfinite(no_data) && v == no_data)
    return 0.0f;
  switch (radiometry) {
  case r_SIGMA:
  case r_BETA:
  case r_GAMMA:
  case r_POWER:
    return v > 0.0f ? std::sqrt(v) : 0.0f;
  case r_SIGMA_DB:
  case r_BETA_DB:
  case r_GAMMA_DB:
    // Converts decibels to power, then to modulus: -20 dB is power 0.01 and modulus 0.1.
    return std::sqrt(std::pow(10.0f, v / 10.0f));
  default:
    return v;
  }
}

// The Pauli channels of a covariance matrix, in decibels (no power: the
// no-data value).
std::array<float, 3> pauli_of_c3(const float *c) {
  // C11 + C33 -/+ 2 Re C13 is |HH -/+ VV|^2, and half of it is the Pauli power. C22 already holds
  // 2|HV|^2, which equals |HV + VH|^2 / 2 when HV and VH are equal, so it needs no halving.
  return {power_decibels(std::fabs(c[0] + c[8] - 2.0 * c[3]) / 2.0),
          power_decibels(std::fabs(c[5])),
          power_decibels(std::fabs(c[0] + c[8] + 2.0 * c[3]) / 2.0)};
}

// The nine values of sample s of a C3 or T3 row.
const float *matrix_of(const polarimetric_image_rows *self, int n, int s) {
  const std::vector<float> &row = self->kind == Kind::C3 ? self->c3_rows[n] : self->t3_rows[n];
  return &row[static_cast<std::size_t>(s) * 9];
}

// Reads image line `row` into slot n, with everything computed from it.
void read_row(polarimetric_image_rows *self, FILE *fin, int n, int row) {
  // The slot is labelled even when nothing is read. For a negative row its buffers keep their
  // earlier contents, so a negative image_row is the only sign that they must not be used.
  self->image_row[n] = row;
  if (row < 0)
    return;
  const meta_parameters *meta = self->meta;
  const int samples = meta->general->sample_count;
  const radiometry_t radiometry = meta->general->radiometry;
  if (self->kind == Kind::S2) {
    std::vector<S2> &s2 = self->s2_rows[n];
    // Same channel order as kS2Bands, so c = 2 pairs the vh member with bands 4 and 5.
    cfloat S2::*channels[4] = {&S2::hh, &S2::hv, &S2::vh, &S2::vv};
    for (int c = 0; c < 4; ++c) {
      get_band_float_line(fin, meta, self->s2_bands[2 * c], row, self->line.data());
      get_band_float_line(fin, meta, self->s2_bands[2 * c + 1], row, self->phase.data());
      for (int s = 0; s < samples; ++s)
        s2[s].*channels[c] = std::polar(
            modulus_of(radiometry, self->line[s], meta->general->no_data), self->phase[s]);
    }
  } else {
    std::vector<float> &matrix = self->kind == Kind::C3 ? self->c3_rows[n] : self->t3_rows[n];
    const std::array<int, 9> &bands = self->kind == Kind::C3 ? self->c3_bands : self->t3_bands;
    // The file is read band by band but stored sample by sample, which lets matrix_of hand out a
    // pointer to nine consecutive values.
    for (int b = 0; b < 9; ++b) {
      get_band_float_line(fin, meta, bands[b], row, self->line.data());
      for (int s = 0; s < samples; ++s)
        matrix[static_cast<std::size_t>(s) * 9 + b] = self->line[s];
    }
  }
  std::vector<float> &amplitude = self->amp_rows[n];
  // A sliding window skips this, since load_next_row reads the amplitude line of its reference row
  // straight into amp.
  if (!self->sliding) {
    // Block mode: the amplitude band, else the HH amplitude.
    if (self->amp_band >= 0)
      get_band_float_line(fin, meta, self->amp_band, row, amplitude.data());
    else if (self->kind == Kind::S2)
      get_band_float_line(fin, meta, self->s2_bands[0], row, amplitude.data());
  }
  std::vector<Moments> &moments = self->moment_rows[n];
  for (int s = 0; s < samples; ++s) {
    if (self->kind == Kind::S2) {
      moments[s] = moments_of(self->s2_rows[n][s]);
      continue;
    }
    const float *m = matrix_of(self, n, s);
    // The moments come first because the fallback amplitude below is the root of <|HH|^2>; a
    // negative moment gives 0 there instead of NaN.
    moments[s] = self->kind == Kind::C3 ? moments_of_c3(m) : moments_of_t3(m);
    if (!self->sliding && self->amp_band < 0)
      amplitude[s] = static_cast<float>(std::sqrt(std::max(moments[s].hh, 0.0)));
  }
  // Both calls read the matrix values of slot n, so they must follow the band reads above.
  calculate_pauli_for_row(self, n);
  calculate_coherence_for_row(self, n);
}

} // namespace

polarimetric_image_rows polarimetric_image_rows_new(const meta_parameters *meta, Kind kind,
                                                    int nrows, bool sliding) {
  polarimetric_image_rows rows;
  rows.meta = meta;
  rows.kind = kind;
  rows.nrows = nrows;
  rows.sliding = sliding;
  const int samples = meta->general->sample_count;
  rows.amp.assign(samples, 0.0f);
  rows.s2_bands.fill(-1);
  rows.c3_bands.fill(-1);
  rows.t3_bands.fill(-1);
  // One flag serves all lookups and is tested once after them, so the error does not say which
  // band is absent.
  int found = 1;
  if (kind == Kind::S2) {
    for (int k = 0; k < 8; ++k)
      rows.s2_bands[k] = find_band(meta, kS2Bands[k], &found);
  } else {
    std::array<int, 9> &bands = kind == Kind::C3 ? rows.c3_bands : rows.t3_bands;
    const char *const *names = kind == Kind::C3 ? kC3Bands : kT3Bands;
    for (int k = 0; k < 9; ++k)
      bands[k] = find_band(meta, names[k], &found);
  }
  if (!found)
    qorPrintError("Not all required bands found-- is this SLC quad-pol data?\n");
  // Only band 0 is considered, and only the prefix counts. A list that starts with AMP-HH
  // therefore matches too, and the HH amplitude serves as the amplitude band.
  if (strncmp_case(meta->general->bands, "AMP", 3) == 0)
    rows.amp_band = 0;
  const auto slots = static_cast<std::size_t>(nrows);
  rows.image_row.assign(slots, -1);
  // Only the matrix buffer of the chosen kind gets slots; the other two stay empty, which the
  // rotation in load_next_row has to allow for.
  if (kind == Kind::S2)
    rows.s2_rows.assign(slots, std::vector<S2>(samples));
  else
    (kind == Kind::C3 ? rows.c3_rows : rows.t3_rows)
        .assign(slots, std::vector<float>(static_cast<std::size_t>(samples) * 9));
  rows.pauli_rows.assign(slots, std::vector<std::array<float, 3>>(samples));
  rows.coherence_rows.assign(slots, std::vector<Hermitian3>(samples));
  rows.moment_rows.assign(slots, std::vector<Moments>(samples));
  rows.amp_rows.assign(slots, std::vector<float>(samples));
  rows.line.resize(samples);
  rows.phase.resize(samples);
  // With five rows, the first load_next_row moves this to -2 and reads image row 0 into the last
  // slot. After the third call the reference is row 0 and image_row is {-1, -1, 0, 1, 2}, so the
  // line sits in the centre slot.
  rows.current_row = sliding ? -3 : 0;
  return rows;
}

void polarimetric_image_rows_load_new_rows(polarimetric_image_rows *self, FILE *fin) {
  std::fill(self->amp.begin(), self->amp.end(), 0.0f);
  const int samples = self->meta->general->sample_count;
  for (int k = 0; k < self->nrows; ++k) {
    // There is no test against the line count here, so the caller must make sure that the whole
    // block lies inside the image.
    read_row(self, fin, k, self->current_row + k);
    for (int s = 0; s < samples; ++s)
      self->amp[s] += self->amp_rows[k][s];
  }
  for (float &v : self->amp)
    v /= static_cast<float>(self->nrows);
  self->current_row += self->nrows;
}

void polarimetric_image_rows_load_next_row(polarimetric_image_rows *self, FILE *fin) {
  // The oldest row's buffers become the last slot's.
  const auto rotate = [](auto &rows) {
    // An empty vector has no begin() + 1, hence the test. Rotating the outer vector exchanges the
    // row buffers without copying samples.
    if (!rows.empty())
      std::rotate(rows.begin(), rows.begin() + 1, rows.end());
  };
  // The labels and all per-row buffers must rotate together, or a slot's image_row would no longer
  // describe its data.
  rotate(self->image_row);
  rotate(self->s2_rows);
  rotate(self->c3_rows);
  rotate(self->t3_rows);
  rotate(self->pauli_rows);
  rotate(self->coherence_rows);
  rotate(self->moment_rows);
  rotate(self->amp_rows);
  ++self->current_row;
  const int lines = self->meta->general->line_count;
  // Outside the image, or without an amplitude band, amp keeps its previous contents, which are
  // zeros at the start.
  if (self->amp_band >= 0 && self->current_row >= 0 && self->current_row < lines)
    get_band_float_line(fin, self->meta, self->amp_band, self->current_row, self->amp.data());
  const int last = self->nrows - 1;
  const int row = self->current_row + (self->nrows - 1) / 2;
  // Past the last line the slot is marked empty, though its buffers still hold the oldest row that
  // was rotated in. The window thus runs out at the bottom while current_row goes on advancing.
  if (row < lines)
    read_row(self, fin, last, row);
  else
    self->image_row[last] = -1;
}

// The unit depends on the input: moduli for S2, decibels for C3, and linear diagonal elements for
// T3. Values from different kinds cannot be compared directly.
void calculate_pauli_for_row(polarimetric_image_rows *self, int n) {
  const int samples = self->meta->general->sample_count;
  std::vector<std::array<float, 3>> &pauli = self->pauli_rows[n];
  for (int s = 0; s < samples; ++s) {
    if (self->kind == Kind::S2) {
      const S2 &v = self->s2_rows[n][s];
      pauli[s] = {std::abs(v.hh - v.vv), std::abs(v.hv + v.vh), std::abs(v.hh + v.vv)};
    } else if (self->kind == Kind::C3) {
      pauli[s] = pauli_of_c3(matrix_of(self, n, s));
    } else {
      // T11, T22, T33 in the order HH-VV, HV+VH, HH+VV.
      const float *m = matrix_of(self, n, s);
      pauli[s] = {std::fabs(m[5]), std::fabs(m[8]), std::fabs(m[0])};
    }
  }
}

// Brings every kind into the same Hermitian3 form, one matrix per sample without averaging, so
// code that sums them over a window need not know the input kind.
void calculate_coherence_for_row(polarimetric_image_rows *self, int n) {
  const int samples = self->meta->general->sample_count;
  std::vector<Hermitian3> &coherence = self->coherence_rows[n];
  for (int s = 0; s < samples; ++s) {
    if (self->kind == Kind::S2)
      coherence[s] = coherency_of(self->s2_rows[n][s]);
    else if (self->kind == Kind::C3)
      coherence[s] = coherency_of_c3(matrix_of(self, n, s));
    else
      coherence[s] = coherency_of_t3(matrix_of(self, n, s));
  }
}

} // namespace qor_pol
