// Radiometric calibration of an amplitude product: the refusals, the output
// record and the pass over every band and line.

#include "qor_calibrate.h"

#include "band_names.h"
#include "calibrate.h"
#include "calibration_kernel.h"
#include "sar_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qor_sar;

namespace {

// Hands the text from radiometry2str to take(), which frees it. The string returned lasts to the
// end of the calling statement, so its c_str() can go straight into a print call.
std::string keyword(int radiometry) {
  return take(radiometry2str(radiometry));
}

// A range test over the enum: it holds only while the sigma, beta and gamma values, linear and
// decibel, stay together between r_SIGMA and r_GAMMA_DB. r_AMP lies outside it, so amplitude is
// refused as a target.
bool is_calibrated_target(int radiometry) {
  return radiometry >= r_SIGMA && radiometry <= r_GAMMA_DB;
}

// A decibel value comes back unchanged through the default case, so a caller may pass either form.
radiometry_t decibel_of(radiometry_t radiometry) {
  switch (radiometry) {
  case r_SIGMA:
    return r_SIGMA_DB;
  case r_BETA:
    return r_BETA_DB;
  case r_GAMMA:
    return r_GAMMA_DB;
  default:
    return radiometry;
  }
}

bool is_decibel(int radiometry) {
  return radiometry == r_SIGMA_DB || radiometry == r_BETA_DB || radiometry == r_GAMMA_DB;
}

// Sigma in both forms takes the default case. Other values do not get this far, because
// check_product() has already refused them as targets.
image_data_type_t image_type_of(int radiometry) {
  switch (radiometry) {
  case r_BETA:
  case r_BETA_DB:
    return BETA_IMAGE;
  case r_GAMMA:
  case r_GAMMA_DB:
    return GAMMA_IMAGE;
  default:
    return SIGMA_IMAGE;
  }
}

// Both floats are widened before the subtraction, and the tolerance is absolute: with a no-data
// value of 0, a sample of 5e-10 still matches. A NaN on either side makes the comparison false, so
// a NaN no-data value matches nothing here.
bool no_data_at(float dn, float no_data) {
  return std::fabs(static_cast<double>(dn) - static_cast<double>(no_data)) <= 1e-9;
}

// Whether a calibrated value has no data: its DN is the input's no-data
// value, or it is the output's no-data value, which the calibration gives
// where there is no power (a DN of 0, or one that the noise term takes to
// zero or below). As bytes both are 0, the hole of every path.
bool is_hole(float dn, float value, const meta_parameters *in, const meta_parameters *out) {
  return no_data_at(dn, in->general->no_data) || value == out->general->no_data;
}

// The refusals, in the order the checks are made; nothing is written before.
void check_product(const meta_parameters *in, radiometry_t target) {
  const meta_general *g = in->general;
  if (!in->calibration)
    qorPrintError("This data cannot be calibrated, missing calibration block.\n");
  if (!is_calibrated_target(target))
    qorPrintError("Invalid radiometry (%s) passed into calibration function!\n",
                  keyword(target).c_str());
  const bool uavsar = strcmp_case(g->sensor, "UAVSAR") == 0;
  // ScanSAR projections and UAVSAR products are let through, as is a record without a projection
  // block.
  if (in->projection && in->projection->type != SCANSAR_PROJECTION && !uavsar)
    qorPrintError("Can't apply calibration factors to map projected images\n"
                  "(Amplitude or Power only)\n");
}

void check_input_radiometry(const meta_parameters *in, radiometry_t target) {
  const meta_general *g = in->general;
  if (g->radiometry == r_AMP)
    return;
  // UAVSAR gamma input can only change to decibels. A request for r_GAMMA with byte scaling passes
  // as well, because qor_calibrate() has turned the target into r_GAMMA_DB by then.
  if (g->radiometry == r_GAMMA && std::strcmp(g->sensor, "UAVSAR") == 0) {
    if (target != r_GAMMA_DB)
      qorPrintError("Currently no radiometry remapping of UAVSAR data supported!\n");
    return;
  }
  qorPrintError("Currently only AMPLITUDE as radiometry is supported!\n");
}

void set_bands(meta_general *g, const std::string &bands) {
  // A list exactly as long as the array is refused too, since snprintf needs one byte for the
  // terminating null and would drop the last character.
  if (bands.size() >= sizeof g->bands)
    qorPrintError("The band names of the calibrated product do not fit its metadata\n"
                  "(%zu characters): %s\n",
                  bands.size(), bands.c_str());
  std::snprintf(g->bands, sizeof g->bands, "%s", bands.c_str());
}

// What the band passes share. The pointers are borrowed from qor_calibrate(), whose owners must
// outlive the pass. `in` describes the samples read, while `out` carries the target radiometry and
// the no-data value that is_hole() compares with.
struct Pass {
  const meta_parameters *in;
  const meta_parameters *out;
  FILE *in_fp;
  FILE *out_fp;
  bool db;
  bool bytes;
};

// The dual-polarisation byte stack: the two bands and their difference.
void calibrate_dual_pol(const Pass &p, const std::string &first, const std::string &second) {
  const int lines = p.in->general->line_count, samples = p.in->general->sample_count;
  IncidenceAngles incidence(p.in);
  std::vector<float> a(samples), b(samples), o1(samples), o2(samples), o3(samples);
  for (int l = 0; l < lines; ++l) {
    get_band_float_line(p.in_fp, p.in, 0, l, a.data());
    get_band_float_line(p.in_fp, p.in, 1, l, b.data());
    const std::vector<float> &theta = incidence.line(l);
    for (int s = 0; s < samples; ++s) {
      // Byte scaling has already forced a decibel target, so both values are in dB, as
      // byte_scale_db() needs.
      const float v1 = get_cal_dn(p.out, theta[s], s, a[s], first.c_str(), p.db);
      const float v2 = get_cal_dn(p.out, theta[s], s, b[s], second.c_str(), p.db);
      if (is_hole(a[s], v1, p.in, p.out) || v1 == v2) {
        o1[s] = o2[s] = o3[s] = 0.0f;
        continue;
      }
      // The first band is known to hold data here, hence the plain false. The second may still be
      // a hole: its byte is then 0 and so is the difference, while the first band keeps its value.
      // For example, -10 dB and -16 dB scale to 141.5 and 101.5, which leaves a difference of 40.
      o1[s] = byte_scale_db(v1, false);
      o2[s] = byte_scale_db(v2, is_hole(b[s], v2, p.in, p.out));
      o3[s] = byte_difference(o1[s], o2[s]);
    }
    put_band_float_line(p.out_fp, p.out, 0, l, o1.data());
    put_band_float_line(p.out_fp, p.out, 1, l, o2.data());
    put_band_float_line(p.out_fp, p.out, 2, l, o3.data());
    qorLineMeter(l, lines);
  }
}

void calibrate_band(const Pass &p, int band, const std::string &name) {
  const int lines = p.in->general->line_count, samples = p.in->general->sample_count;
  const float no_data = p.in->general->no_data;
  // A pixel that holds the input's declared no-data value holds the
  // output's.
  const bool declared = std::isfinite(no_data);
  // The name alone decides: a band with "PHASE" anywhere in its name is copied, not calibrated,
  // and needs no incidence angles.
  const bool phase = name.find("PHASE") != std::string::npos;
  IncidenceAngles incidence(p.in);
  std::vector<float> dn(samples), out(samples);
  for (int l = 0; l < lines; ++l) {
    get_band_float_line(p.in_fp, p.in, band, l, dn.data());
    if (phase) {
      out = dn;
      // Stored as bytes, a phase keeps its value within the byte range
      // instead of wrapping (-1 would become 255).
      if (p.bytes)
        for (float &v : out)
          v = std::isfinite(v) ? std::clamp(v, 0.0f, 255.0f) : 0.0f;
    } else {
      const std::vector<float> &theta = incidence.line(l);
      for (int s = 0; s < samples; ++s) {
        const float v = get_cal_dn(p.out, theta[s], s, dn[s], name.c_str(), p.db);
        // Byte output marks a hole as 0 through the scaling. Otherwise a declared no-data sample
        // is replaced by the output's no-data value, whatever the calibration made of it.
        if (p.bytes)
          out[s] = byte_scale_db(v, is_hole(dn[s], v, p.in, p.out));
        else
          out[s] = declared && no_data_at(dn[s], no_data) ? p.out->general->no_data : v;
      }
    }
    put_band_float_line(p.out_fp, p.out, band, l, out.data());
    qorLineMeter(l, lines);
  }
}

} // namespace

int qor_calibrate(const char *inFile, const char *outFile, radiometry_t radiometry, int wh_scale) {
  // The same metadata is read twice to get two independent records: `out` is changed below while
  // `in` must go on describing the raster being read.
  Meta in(meta_read(inFile));
  Meta out(meta_read(inFile));
  check_product(in.get(), radiometry);
  // The target has to be checked before this step and the input radiometry after it, because the
  // UAVSAR rule looks at the final decibel target.
  if (wh_scale)
    radiometry = decibel_of(radiometry);
  const meta_general *ig = in->general;
  qorPrintStatus("Calibrating %s image to %s image\n\n", keyword(ig->radiometry).c_str(),
                 keyword(radiometry).c_str());
  check_input_radiometry(in.get(), radiometry);
  for (const char *sensor : {"ERS1", "ERS2", "JERS1", "RSAT-1"})
    if (strcmp_case(ig->sensor, sensor) == 0)
      qorPrintWarning("The noise floor removal is not applied to the data!\n");

  meta_general *og = out->general;
  og->radiometry = radiometry;
  const bool db = is_decibel(radiometry);
  // This value must stay in place until the last band is done, since is_hole() recognises pixels
  // without power by comparing with it.
  og->no_data = db ? QOR_DB_NO_DATA : 0.0f;
  if (ig->image_data_type != POLARIMETRIC_IMAGE)
    og->image_data_type = image_type_of(radiometry);
  if (wh_scale)
    og->data_type = QOR_BYTE;

  const std::string img = img_name(inFile);
  // Runs before OutputProduct opens its temporary file, so a short or empty input leaves nothing
  // behind.
  require_raster_size(img.c_str(), in.get());
  const int bands = ig->band_count;
  std::vector<std::string> names(bands);
  for (int b = 0; b < bands; ++b)
    names[b] = take(get_band_name(ig->bands, bands, b));
  // The stack is built from bands 0 and 1 only, whatever else the input holds, and exists only as
  // bytes.
  const bool dual_pol = wh_scale && strncmp_case(ig->mode, "FBD", 3) == 0 && bands >= 2;
  const std::string target = keyword(radiometry);
  if (dual_pol) {
    og->band_count = 3;
    og->image_data_type = RGB_STACK;
    // Input bands "HH,HV" give "HH,HV,HH-HV", in the order in which calibrate_dual_pol() writes
    // them.
    set_bands(og, names[0] + "," + names[1] + "," + names[0] + "-" + names[1]);
  } else {
    std::string list;
    // Each name gets the target keyword and a dash in front, phase bands included. The passes
    // below still receive the bare input names.
    for (int b = 0; b < bands; ++b)
      list.append(b ? "," : "").append(target).append("-").append(names[b]);
    set_bands(og, list);
  }

  File in_fp(FOPEN(img.c_str(), "rb"));
  OutputProduct product(outFile);
  const Pass pass{in.get(), out.get(), in_fp.get(), product.raster(), db, wh_scale != 0};
  if (dual_pol) {
    calibrate_dual_pol(pass, names[0], names[1]);
  } else {
    for (int b = 0; b < bands; ++b)
      calibrate_band(pass, b, names[b]);
  }
  // The input is closed before commit() renames the new raster, which matters when both have the
  // same name: some platforms do not replace a file that is open.
  in_fp.reset();
  // A byte product holds its holes as 0 (the calibration's -40 is no byte).
  if (wh_scale)
    og->no_data = 0.0f;
  product.commit(out.get());
  return 0;
}

// Converts each sample to 10 log10(v), so 0.01 becomes -20, and writes it in the input's own data
// type under an unchanged record.
int qor_logscale(const char *inFile, const char *outFile) {
  Meta meta(meta_read(inFile));
  const std::string img = img_name(inFile);
  require_raster_size(img.c_str(), meta.get());
  const meta_general *g = meta->general;
  File in_fp(FOPEN(img.c_str(), "rb"));
  OutputProduct product(outFile);
  std::vector<float> line(g->sample_count);
  // The bands lie one after another in the raster, so a single run over bands x lines rows covers
  // them all.
  const int total = g->band_count * g->line_count;
  // The record stays the input's: a pixel at its declared no-data value
  // keeps it, and a value without a logarithm (none, or below zero) is 0.
  const float no_data = g->no_data;
  // NaN never compares equal to itself, so a NaN no-data value needs its own flag and an isnan
  // test in the loop.
  const bool declared = std::isfinite(no_data), nan_no_data = meta_no_data_is_nan(no_data);
  for (int l = 0; l < total; ++l) {
    get_float_line(in_fp.get(), meta.get(), l, line.data());
    for (float &v : line)
      if (!(declared && v == no_data) && !(nan_no_data && std::isnan(v)))
        v = !(v > 1e-9f) ? 0.0f : static_cast<float>(10.0 * std::log10(v));
    put_float_line(product.raster(), meta.get(), l, line.data());
    qorLineMeter(l, total);
  }
  in_fp.reset();
  product.commit(meta.get());
  return 0;
}
