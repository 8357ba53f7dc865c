#ifndef QOR_SAR_POLARIMETRY_IMAGE_ROWS_H
#define QOR_SAR_POLARIMETRY_IMAGE_ROWS_H

// The window of input rows that one output line of the decompositions
// reads: a block of azimuth looks, or a sliding window of rows around the
// line, with what every kernel needs per row and sample.

#include "polarimetry_internal.h"

#include <array>
#include <cstdio>
#include <vector>

struct meta_parameters;

namespace qor_pol {

// What the input holds: the scattering matrix as amplitude and phase bands,
// a covariance (C3) or a coherency (T3) matrix as nine bands.
enum class Kind { S2, C3, T3 };

struct polarimetric_image_rows {
  int current_row = 0; // image line at the window's reference position
  int nrows = 0;       // rows held
  const meta_parameters *meta = nullptr;
  Kind kind = Kind::S2;
  bool sliding = false;
  // The amplitude line of the current row, or its mean over the block.
  std::vector<float> amp;
  // Per row slot: the image line it holds (-1: outside the image) and per
  // sample its values.
  std::vector<int> image_row;
  std::vector<std::vector<S2>> s2_rows;    // HH, HV, VH, VV
  std::vector<std::vector<float>> c3_rows; // nine values per sample, band order
  std::vector<std::vector<float>> t3_rows; // nine values per sample, band order
  std::vector<std::vector<std::array<float, 3>>> pauli_rows;
  std::vector<std::vector<Hermitian3>> coherence_rows;
  std::vector<std::vector<Moments>> moment_rows; // what Freeman-Durden reads
  std::vector<std::vector<float>> amp_rows;      // the block-mode amplitude of the row
  // Band numbers, -1 when absent.
  int amp_band = -1;
  std::array<int, 8> s2_bands{};
  std::array<int, 9> c3_bands{};
  std::array<int, 9> t3_bands{};
  // Line buffers.
  std::vector<float> line, phase;
};

// The window of `nrows` rows for the input of `kind`, its bands looked up by
// name (a band not found ends the process) and nothing read yet: a sliding
// window starts at current_row -3, a block at 0.
polarimetric_image_rows polarimetric_image_rows_new(const meta_parameters *meta, Kind kind,
                                                    int nrows, bool sliding);

// Block mode: rows current_row .. current_row + nrows - 1 into the slots
// 0 .. nrows - 1, the amplitude line their mean; then current_row moves on
// by nrows.
void polarimetric_image_rows_load_new_rows(polarimetric_image_rows *self, FILE *fin);
// Sliding mode: the slots rotate by one (the oldest becomes the last),
// current_row moves on by one, its amplitude line is read when inside the
// image, and row current_row + (nrows - 1)/2 goes into the last slot.
void polarimetric_image_rows_load_next_row(polarimetric_image_rows *self, FILE *fin);

// The Pauli channels and the coherency matrices of the row in slot n.
void calculate_pauli_for_row(polarimetric_image_rows *self, int n);
void calculate_coherence_for_row(polarimetric_image_rows *self, int n);

} // namespace qor_pol

#endif // QOR_SAR_POLARIMETRY_IMAGE_ROWS_H
