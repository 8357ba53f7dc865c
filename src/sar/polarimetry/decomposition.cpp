// The decomposition driver: reads a quad-pol product through a window of
// rows (a block of azimuth looks, or a sliding 5 x 5 window), runs the
// requested kernels per pixel, writes the decomposition bands and, for the
// Cloude-Pottier products, the population histograms and the class map.

#include "polarimetry_internal.h"

#include "band_lookup.h"
#include "calibrate.h"
#include "multilook_geometry.h"
#include "qor.h"
#include "sar_files.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace qor_pol;

namespace {

enum class Kind { S2, C3, T3 };

constexpr const char *kS2Bands[8] = {"AMP-HH", "PHASE-HH", "AMP-HV", "PHASE-HV",
                                     "AMP-VH", "PHASE-VH", "AMP-VV", "PHASE-VV"};
constexpr const char *kC3Bands[9] = {"C11", "C12_real", "C12_imag", "C13_real", "C13_imag",
                                     "C22", "C23_real", "C23_imag", "C33"};
constexpr const char *kT3Bands[9] = {"T11", "T12_real", "T12_imag", "T13_real", "T13_imag",
                                     "T22", "T23_real", "T23_imag", "T33"};

// Output band positions, -1 when a band is not produced.
struct Positions {
  int amp;
  int pauli[3];
  int entropy, anisotropy, alpha;
  int sinclair[3];
  int freeman[3];
  int cls;

  bool any(const int *p, int n) const {
    return std::any_of(p, p + n, [](int v) { return v >= 0; });
  }
  bool eigen() const { return entropy >= 0 || anisotropy >= 0 || alpha >= 0 || cls >= 0; }
  // Every position with its band name, in the order of the names.
  std::vector<std::pair<int, const char *>> named() const {
    return {{amp, "HH-AMP"},     {sinclair[0], "HH"},  {sinclair[1], "HV+VH_2"},
            {sinclair[2], "VV"}, {pauli[0], "HH-VV"},  {pauli[1], "HV+VH"},
            {pauli[2], "HH+VV"}, {entropy, "Entropy"}, {anisotropy, "Anisotropy"},
            {alpha, "Alpha"},    {freeman[0], "Ps"},   {freeman[1], "Pd"},
            {freeman[2], "Pv"},  {cls, nullptr}};
  }
};

bool begins_with_case(const char *text, const char *prefix) {
  return strncmp_case(text, prefix, static_cast<int>(std::strlen(prefix))) == 0;
}

// The modulus |S| of an amplitude band value: the value itself in an
// amplitude product, the root of a calibrated (power) value; 0 at the
// product's declared no-data value (-40 in decibels is no power, not 1e-4).
float modulus_of(radiometry_t radiometry, float v, float no_data) {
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
    return std::sqrt(std::pow(10.0f, v / 10.0f));
  default:
    return v;
  }
}

// The rows of the input that one output line reads, with what every kernel
// needs per row and sample.
class RowWindow {
public:
  RowWindow(FILE *image, const meta_parameters *meta, Kind kind, int nrows, bool sliding)
      : image_(image), meta_(meta), kind_(kind), nrows_(nrows), sliding_(sliding),
        lines_(meta->general->line_count), samples_(meta->general->sample_count),
        slots_(static_cast<std::size_t>(nrows)) {
    amp.assign(samples_, 0.0f);
    int found = 1;
    if (kind == Kind::S2) {
      for (int k = 0; k < 8; ++k)
        bands_.push_back(find_band(meta, kS2Bands[k], &found));
    } else {
      for (const char *name : kind == Kind::C3 ? kC3Bands : kT3Bands)
        bands_.push_back(find_band(meta, name, &found));
    }
    if (!found)
      qorPrintError("Not all required bands found-- is this SLC quad-pol data?\n");
    if (begins_with_case(meta->general->bands, "AMP"))
      amp_band_ = 0;
    for (Slot &s : slots_) {
      if (kind == Kind::S2)
        s.s2.resize(samples_);
      else
        s.matrix.resize(static_cast<std::size_t>(samples_) * 9);
      s.pauli.resize(samples_);
      s.coherency.resize(samples_);
      s.moments.resize(samples_);
      s.amplitude.resize(samples_);
    }
    line_.resize(samples_);
    phase_.resize(samples_);
    current_row = sliding ? -3 : 0;
  }

  // Block mode: rows current_row .. current_row + nrows - 1.
  void load_block() {
    std::fill(amp.begin(), amp.end(), 0.0f);
    for (int k = 0; k < nrows_; ++k) {
      read_row(slots_[k], current_row + k);
      for (int s = 0; s < samples_; ++s)
        amp[s] += slots_[k].amplitude[s];
    }
    for (float &v : amp)
      v /= static_cast<float>(nrows_);
    current_row += nrows_;
  }

  // Sliding mode: the oldest slot takes row current_row + (nrows - 1)/2.
  void advance() {
    std::rotate(slots_.begin(), slots_.begin() + 1, slots_.end());
    ++current_row;
    if (amp_band_ >= 0 && current_row >= 0 && current_row < lines_)
      get_band_float_line(image_, meta_, amp_band_, current_row, amp.data());
    const int row = current_row + (nrows_ - 1) / 2;
    if (row < lines_)
      read_row(slots_.back(), row);
    else
      slots_.back().row = -1;
  }

  struct Slot {
    int row = -1; // -1: outside the image
    std::vector<S2> s2;
    std::vector<float> matrix; // nine values per sample (C3, T3)
    std::vector<std::array<float, 3>> pauli;
    std::vector<Hermitian3> coherency;
    std::vector<Moments> moments;
    std::vector<float> amplitude; // the block-mode amplitude of the row
  };

  const Slot &slot(int k) const { return slots_[k]; }
  int nrows() const { return nrows_; }
  // The slot of the output line's own row in sliding mode.
  const Slot &centre() const { return slots_[(nrows_ - 1) / 2]; }

  int current_row = 0;
  std::vector<float> amp; // the amplitude line of the output line

private:
  void read_row(Slot &slot, int row) {
    slot.row = row;
    if (row < 0)
      return;
    const radiometry_t radiometry = meta_->general->radiometry;
    if (kind_ == Kind::S2) {
      cfloat S2::*channels[4] = {&S2::hh, &S2::hv, &S2::vh, &S2::vv};
      for (int c = 0; c < 4; ++c) {
        get_band_float_line(image_, meta_, bands_[2 * c], row, line_.data());
        get_band_float_line(image_, meta_, bands_[2 * c + 1], row, phase_.data());
        for (int s = 0; s < samples_; ++s)
          slot.s2[s].*channels[c] =
              std::polar(modulus_of(radiometry, line_[s], meta_->general->no_data), phase_[s]);
      }
    } else {
      for (int b = 0; b < 9; ++b) {
        get_band_float_line(image_, meta_, bands_[b], row, line_.data());
        for (int s = 0; s < samples_; ++s)
          slot.matrix[static_cast<std::size_t>(s) * 9 + b] = line_[s];
      }
    }
    if (!sliding_) {
      // Block mode: the amplitude band, else the HH amplitude.
      if (amp_band_ >= 0)
        get_band_float_line(image_, meta_, amp_band_, row, slot.amplitude.data());
      else if (kind_ == Kind::S2)
        get_band_float_line(image_, meta_, bands_[0], row, slot.amplitude.data());
    }
    for (int s = 0; s < samples_; ++s) {
      if (kind_ == Kind::S2) {
        const S2 &v = slot.s2[s];
        slot.pauli[s] = {std::abs(v.hh - v.vv), std::abs(v.hv + v.vh), std::abs(v.hh + v.vv)};
        slot.coherency[s] = coherency_of(v);
        slot.moments[s] = moments_of(v);
      } else {
        const float *m = &slot.matrix[static_cast<std::size_t>(s) * 9];
        if (kind_ == Kind::C3) {
          slot.pauli[s] = pauli_of_c3(m);
          slot.coherency[s] = coherency_of_c3(m);
          slot.moments[s] = moments_of_c3(m);
        } else {
          // T11, T22, T33 in the order HH-VV, HV+VH, HH+VV.
          slot.pauli[s] = {std::fabs(m[5]), std::fabs(m[8]), std::fabs(m[0])};
          slot.coherency[s] = coherency_of_t3(m);
          slot.moments[s] = moments_of_t3(m);
        }
        if (!sliding_ && amp_band_ < 0)
          slot.amplitude[s] = static_cast<float>(std::sqrt(std::max(slot.moments[s].hh, 0.0)));
      }
    }
  }

  // The Pauli channels of a covariance matrix, in decibels (no power: the
  // no-data value).
  static std::array<float, 3> pauli_of_c3(const float *c) {
    return {power_decibels(std::fabs(c[0] + c[8] - 2.0 * c[3]) / 2.0),
            power_decibels(std::fabs(c[5])),
            power_decibels(std::fabs(c[0] + c[8] + 2.0 * c[3]) / 2.0)};
  }

  FILE *image_;
  const meta_parameters *meta_;
  Kind kind_;
  int nrows_;
  bool sliding_;
  int lines_, samples_;
  std::vector<Slot> slots_;
  std::vector<int> bands_;
  int amp_band_ = -1;
  std::vector<float> line_, phase_;
};

// The band name of the class band.
std::string class_band_name(const char *class_file) {
  if (!class_file || !class_file[0])
    return "Classified";
  if (begins_with_case(class_file, "cloude8"))
    return "Cloude-Pottier-8";
  if (begins_with_case(class_file, "cloude16"))
    return "Cloude-Pottier-16";
  // The table's file name without its folder and extension.
  std::string name = class_file;
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.erase(dot);
  return name;
}

Kind kind_of(const meta_parameters *meta) {
  switch (meta->general->image_data_type) {
  case POLARIMETRIC_S2_MATRIX:
  case POLARIMETRIC_IMAGE:
    return Kind::S2;
  case POLARIMETRIC_C3_MATRIX:
    return Kind::C3;
  case POLARIMETRIC_T3_MATRIX:
    return Kind::T3;
  default:
    qorPrintError("The input is not a quad-pol product (scattering matrix, C3 or T3 matrix):\n"
                  "its image data type is %s.\n",
                  qor_sar::take(image_data_type2str(meta->general->image_data_type)).c_str());
  }
}

// The output record's band count and names; refuses positions that are out
// of range or given twice.
void name_bands(meta_general *g, const Positions &p, const char *class_file) {
  std::vector<std::pair<int, const char *>> named = p.named();
  int count = 0;
  for (const auto &n : named)
    count += n.first >= 0;
  std::vector<std::string> names(count);
  std::vector<bool> taken(count, false);
  const std::string class_name = class_band_name(class_file);
  for (const auto &[position, name] : named) {
    if (position < 0)
      continue;
    if (position >= count || taken[position])
      qorPrintError("Invalid output band positions for the polarimetric decomposition:\n"
                    "%d bands are produced, position %d is %s.\n",
                    count, position, position >= count ? "out of range" : "given twice");
    taken[position] = true;
    names[position] = name ? name : class_name;
  }
  std::string list;
  for (int b = 0; b < count; ++b)
    list.append(b ? "," : "").append(names[b]);
  if (list.size() >= sizeof g->bands)
    qorPrintError("The band names of the decomposition do not fit the metadata.\n");
  g->band_count = count;
  std::snprintf(g->bands, sizeof g->bands, "%s", list.c_str());
}

} // namespace

void polarimetric_decomp(const char *inFile, const char *outFile, int amplitude_band,
                         int pauli_1_band, int pauli_2_band, int pauli_3_band, int entropy_band,
                         int anisotropy_band, int alpha_band, int sinclair_1_band,
                         int sinclair_2_band, int sinclair_3_band, int freeman_1_band,
                         int freeman_2_band, int freeman_3_band, const char *classFile,
                         int class_band) {
  if (classFile && strcmp_case(classFile, "DEBUG") == 0)
    class_band = -1;
  const Positions pos{amplitude_band,
                      {pauli_1_band, pauli_2_band, pauli_3_band},
                      entropy_band,
                      anisotropy_band,
                      alpha_band,
                      {sinclair_1_band, sinclair_2_band, sinclair_3_band},
                      {freeman_1_band, freeman_2_band, freeman_3_band},
                      class_band};

  const std::string in_meta = qor_sar::take(appendExt(inFile, ".meta"));
  qor_sar::Meta in(meta_read(in_meta.c_str()));
  const meta_general *ig = in->general;
  if (strcmp_case(ig->sensor, "UAVSAR") == 0 &&
      (pos.eigen() || pos.any(pos.sinclair, 3) || pos.any(pos.freeman, 3) ||
       (classFile && classFile[0])))
    qorPrintError("Only the pauli polarimetric decomposition is supported for UAVSAR data at this "
                  "time\n");
  const Kind kind = kind_of(in.get());
  if (kind != Kind::S2 && pos.any(pos.sinclair, 3))
    qorPrintError("The Sinclair decomposition needs the scattering matrix (amplitude and phase\n"
                  "bands per polarisation); %s holds a %s matrix.\n",
                  inFile, kind == Kind::C3 ? "covariance (C3)" : "coherency (T3)");

  const std::string in_img = qor_sar::img_name(inFile);
  qor_sar::require_raster_size(in_img.c_str(), in.get());

  qor_sar::Meta out(meta_read(in_meta.c_str()));
  // Blocks of the azimuth looks of a product that is not multilooked yet;
  // a sliding window otherwise, and for a product without a look count.
  const bool sliding = !in->sar || in->sar->multilook ||
                       !meta_is_valid_int(in->sar->azimuth_look_count) ||
                       in->sar->azimuth_look_count < 1;
  const int nrows = sliding ? 5 : in->sar->azimuth_look_count;
  if (!sliding && nrows > ig->line_count)
    qorPrintError("Cannot average %d looks over the %d lines of %s.\n", nrows, ig->line_count,
                  inFile);
  meta_general *og = out->general;
  name_bands(og, pos, classFile);
  og->data_type = REAL32;
  og->image_data_type = POLARIMETRIC_IMAGE;
  // Powers in decibels (Freeman-Durden, the Pauli channels of a covariance
  // matrix) are the no-data value where there is no power: the product's.
  if (pos.any(pos.freeman, 3) || (kind == Kind::C3 && pos.any(pos.pauli, 3)))
    og->no_data = QOR_DB_NO_DATA;
  if (!sliding) {
    // An output line is the mean of its looks and lies at their middle.
    multilook_look_centres(out.get(), nrows, 1);
    og->line_count = ig->line_count / nrows;
    out->sar->multilook = 1;
    og->line_scaling *= nrows;
    og->y_pixel_size *= nrows;
    out->sar->azimuth_time_per_pixel *= nrows;
    // The samples of a line are not averaged: the pixel spacing across
    // stays.
  }

  std::unique_ptr<classifier, void (*)(classifier *)> classes(nullptr, free_classifier);
  if (classFile && classFile[0] && class_band >= 0)
    classes.reset(read_classifier(classFile));

  qor_sar::File in_fp(FOPEN(in_img.c_str(), "rb"));
  // The bands are looked up before anything is written.
  RowWindow window(in_fp.get(), in.get(), kind, nrows, sliding);
  qor_sar::OutputProduct product(outFile);
  if (sliding) {
    for (int k = 0; k < (nrows + 1) / 2; ++k)
      window.advance();
  } else {
    window.load_block();
  }

  const int lines = og->line_count, samples = og->sample_count;
  const int w = sliding ? 2 : 0;
  auto hist = pos.eigen() ? std::make_unique<Histograms>() : nullptr;
  std::vector<std::vector<float>> band_lines(og->band_count, std::vector<float>(samples));
  std::vector<Hermitian3> column(samples);
  std::vector<int> column_rows(samples);
  const auto put = [&](int position, int s, float v) {
    if (position >= 0)
      band_lines[position][s] = v;
  };

  for (int i = 0; i < lines; ++i) {
    const int rows = window.nrows();
    // The rows that count: every slot in block mode, the slots inside the
    // image in sliding mode; the per-row channels take the mean over the
    // block or the centre row.
    std::vector<const RowWindow::Slot *> used;
    for (int k = 0; k < rows; ++k)
      if (window.slot(k).row >= 0)
        used.push_back(&window.slot(k));
    std::vector<const RowWindow::Slot *> own =
        sliding ? std::vector<const RowWindow::Slot *>{&window.centre()} : used;
    const float inv_own = 1.0f / static_cast<float>(own.size());

    if (pos.amp >= 0)
      band_lines[pos.amp] = window.amp;
    if (pos.eigen()) {
      for (int s = 0; s < samples; ++s) {
        Hermitian3 sum;
        for (const RowWindow::Slot *slot : used)
          sum += slot->coherency[s];
        column[s] = sum;
      }
    }
    for (int s = 0; s < samples; ++s) {
      if (pos.any(pos.sinclair, 3)) {
        float v[3] = {0, 0, 0};
        for (const RowWindow::Slot *slot : own) {
          const S2 &x = slot->s2[s];
          v[0] += std::abs(x.hh);
          v[1] += std::abs((x.hv + x.vh) / 2.0f);
          v[2] += std::abs(x.vv);
        }
        for (int c = 0; c < 3; ++c)
          put(pos.sinclair[c], s, v[c] * inv_own);
      }
      if (pos.any(pos.pauli, 3)) {
        float v[3] = {0, 0, 0};
        for (const RowWindow::Slot *slot : own)
          for (int c = 0; c < 3; ++c)
            v[c] += slot->pauli[s][c];
        for (int c = 0; c < 3; ++c)
          put(pos.pauli[c], s, v[c] * inv_own);
      }
      if (pos.any(pos.freeman, 3)) {
        Moments m;
        for (const RowWindow::Slot *slot : own)
          m += slot->moments[s];
        const double inv = 1.0 / static_cast<double>(own.size());
        m.hh *= inv, m.vv *= inv, m.hhvv *= inv, m.hv *= inv;
        const std::array<float, 3> p = freeman_durden(m);
        for (int c = 0; c < 3; ++c)
          put(pos.freeman[c], s, p[c]);
      }
      if (pos.eigen()) {
        const int lo = std::max(0, s - w), hi = std::min(samples - 1, s + w);
        Hermitian3 t;
        for (int x = lo; x <= hi; ++x)
          t += column[x];
        const std::size_t terms = used.size() * static_cast<std::size_t>(hi - lo + 1);
        if (terms >= 2)
          t *= 1.0 / static_cast<double>(terms);
        const EntropyAlpha v = analyse_coherency(t);
        put(pos.entropy, s, v.entropy);
        put(pos.anisotropy, s, v.anisotropy);
        put(pos.alpha, s, v.alpha);
        if (pos.cls >= 0)
          put(pos.cls, s,
              static_cast<float>(classify(classes.get(), v.entropy, v.anisotropy, v.alpha)));
        hist->add(v);
      }
    }
    for (int b = 0; b < og->band_count; ++b)
      put_band_float_line(product.raster(), out.get(), b, i, band_lines[b].data());
    if (i < lines - 1) {
      if (sliding)
        window.advance();
      else
        window.load_block();
    }
    qorLineMeter(i, lines);
  }
  in_fp.reset();
  product.commit(out.get());

  if (classes && classes->unclassified > 0)
    qorPrintStatus("%ld value%s outside every class of %s got class 0.\n", classes->unclassified,
                   classes->unclassified == 1 ? "" : "s", classFile);
  if (!pos.eigen())
    return;
  const bool eigen_bands = pos.entropy >= 0 || pos.anisotropy >= 0 || pos.alpha >= 0;
  qorPrintStatus(eigen_bands ? "Generating population histogram...\n"
                             : "Generating population histograms and classification map...\n");
  const bool sixteen = pos.cls >= 0 && classFile && begins_with_case(classFile, "cloude16");
  const std::string base = qor_sar::base_name(outFile);
  for (int kind_of_hist = 0; kind_of_hist < 3; ++kind_of_hist)
    dump_hist(*hist, base.c_str(), kind_of_hist);
  dump_combined_hist(*hist, base.c_str());
  if (pos.cls >= 0)
    do_class_map(*hist, classes.get(), sixteen, base.c_str());
}
