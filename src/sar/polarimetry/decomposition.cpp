// The decomposition driver: reads a quad-pol product through a window of
// rows (a block of azimuth looks, or a sliding 5 x 5 window), runs the
// requested kernels per pixel, writes the decomposition bands and, for the
// Cloude-Pottier products, the population histograms and the class map.

#include "polarimetry_internal.h"

#include "image_rows.h"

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
  polarimetric_image_rows window = polarimetric_image_rows_new(in.get(), kind, nrows, sliding);
  qor_sar::OutputProduct product(outFile);
  if (sliding) {
    for (int k = 0; k < (nrows + 1) / 2; ++k)
      polarimetric_image_rows_load_next_row(&window, in_fp.get());
  } else {
    polarimetric_image_rows_load_new_rows(&window, in_fp.get());
  }

  const int lines = og->line_count, samples = og->sample_count;
  const int w = sliding ? 2 : 0;
  auto hist = pos.eigen() ? std::make_unique<Histograms>() : nullptr;
  std::vector<std::vector<float>> band_lines(og->band_count, std::vector<float>(samples));
  std::vector<Hermitian3> column(samples);
  const auto put = [&](int position, int s, float v) {
    if (position >= 0)
      band_lines[position][s] = v;
  };

  for (int i = 0; i < lines; ++i) {
    const int rows = window.nrows;
    // The rows that count: every slot in block mode, the slots inside the
    // image in sliding mode; the per-row channels take the mean over the
    // block or the centre row.
    std::vector<int> used;
    for (int k = 0; k < rows; ++k)
      if (window.image_row[k] >= 0)
        used.push_back(k);
    const std::vector<int> own = sliding ? std::vector<int>{(rows - 1) / 2} : used;
    const float inv_own = 1.0f / static_cast<float>(own.size());

    if (pos.amp >= 0)
      band_lines[pos.amp] = window.amp;
    if (pos.eigen()) {
      for (int s = 0; s < samples; ++s) {
        Hermitian3 sum;
        for (const int k : used)
          sum += window.coherence_rows[k][s];
        column[s] = sum;
      }
    }
    for (int s = 0; s < samples; ++s) {
      if (pos.any(pos.sinclair, 3)) {
        float v[3] = {0, 0, 0};
        for (const int k : own) {
          const S2 &x = window.s2_rows[k][s];
          v[0] += std::abs(x.hh);
          v[1] += std::abs((x.hv + x.vh) / 2.0f);
          v[2] += std::abs(x.vv);
        }
        for (int c = 0; c < 3; ++c)
          put(pos.sinclair[c], s, v[c] * inv_own);
      }
      if (pos.any(pos.pauli, 3)) {
        float v[3] = {0, 0, 0};
        for (const int k : own)
          for (int c = 0; c < 3; ++c)
            v[c] += window.pauli_rows[k][s][c];
        for (int c = 0; c < 3; ++c)
          put(pos.pauli[c], s, v[c] * inv_own);
      }
      if (pos.any(pos.freeman, 3)) {
        Moments m;
        for (const int k : own)
          m += window.moment_rows[k][s];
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
        polarimetric_image_rows_load_next_row(&window, in_fp.get());
      else
        polarimetric_image_rows_load_new_rows(&window, in_fp.get());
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
