// The calibration block of a product's metadata record: the scheme chosen by
// the kind of product and its parameters from the product's own records,
// built-in defaults, built-in ScanSAR noise vectors or the published ALOS
// recalibration values.

#include "calibrate.h"

#include "product_recognize.h"
#include "radarsat2.h"
#include "terrasar.h"
#include "uavsar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// These defaults are used as a set. With a1 = 2.2e-05 and a2 = 0, an amplitude of 100 gives a
// sigma nought of 10000 * 2.2e-05 = 0.22.
constexpr double kDefaultA0 = 11000.0;
constexpr double kDefaultA1 = 2.2e-05;
constexpr double kDefaultA2 = 0.0;

// A prefix test: whatever follows the text in the field is ignored, and a field shorter than the
// text does not match.
bool starts(const char *field, const char *text) {
  return std::strncmp(field, text, std::strlen(text)) == 0;
}

// Removes white space at both ends so that prefix tests on the facility and system names see the
// first real character. Null or blank input gives an empty string.
std::string trimmed(const char *text) {
  std::string s(text ? text : "");
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

using NoiseVector = std::array<double, 256>;

// The noise power of the RADARSAT ScanSAR calibration files, near to far
// range: from its near-range value down to about 0.02 in mid swath, on to
// its minimum at index 227, and exactly 1.0 from index 242 on (beyond the
// swath).
NoiseVector make_noise_vector(double near_range, double minimum) {
  NoiseVector v{};
  constexpr double kMid = 0.02;
  // Index 0 gives near_range exactly. At index 128 the exponential has shrunk to about 3e-6, which
  // leaves practically kMid.
  for (int i = 0; i <= 128; ++i)
    v[i] = kMid + (near_range - kMid) * std::exp(-i / 10.0);
  // A straight line from v[128] in 99 steps: at index 227 the fraction is 99 / 99, which gives the
  // minimum.
  for (int i = 129; i <= 227; ++i)
    v[i] = v[128] + (minimum - v[128]) * (i - 128) / 99.0;
  // Rises by a constant factor per index. The exponent would reach 15 / 15 at index 242, so the
  // curve meets the 1.0 that starts there without a jump.
  for (int i = 228; i < 242; ++i)
    v[i] = minimum * std::pow(1.0 / minimum, (i - 227) / 15.0);
  for (int i = 242; i < 256; ++i)
    v[i] = 1.0;
  return v;
}

// The vector is built on the first call and kept, so the returned reference stays valid while the
// program runs. The sibling functions work alike.
const NoiseVector &sspswb010_noise_vec() {
  static const NoiseVector v = make_noise_vector(0.1038, 0.006659);
  return v;
}
const NoiseVector &sspswb011_noise_vec() {
  static const NoiseVector v = make_noise_vector(0.1070, 0.006177);
  return v;
}
// The calibration files 011 and 013 carry the same noise vector.
const NoiseVector &sspswb013_noise_vec() {
  return sspswb011_noise_vec();
}
const NoiseVector &sspswb014_noise_vec() {
  static const NoiseVector v = make_noise_vector(0.1024, 0.007875);
  return v;
}
const NoiseVector &sspswb015_noise_vec() {
  static const NoiseVector v = make_noise_vector(0.1070, 0.007794);
  return v;
}

// a0, a1, a2 of the radiometric data record, or the defaults when it has
// none (or the product has no such record).
void qor_coefficients(const radiometric_data_rec *raddr, double &a0, double &a1, double &a2) {
  // A first coefficient of -99 or a gain of zero counts as no calibration. A zero a1 must not get
  // through, as squared_amplitude divides by it. The three values are replaced together, never
  // mixed with those of the record.
  if (!raddr || raddr->cal_coef[0] == -99 || raddr->cal_coef[1] == 0) {
    a0 = kDefaultA0;
    a1 = kDefaultA1;
    a2 = kDefaultA2;
  } else {
    a0 = raddr->cal_coef[0];
    a1 = raddr->cal_coef[1];
    a2 = raddr->cal_coef[2];
  }
}

void qor_params(const char *fileName, meta_parameters *meta, const ceos_description *ceos) {
  meta_calibration *cal = meta->calibration;
  cal->type = qor_cal;
  // The block starts zeroed, so the noise vector stays zero when the product has no radiometric
  // record.
  cal->qor = static_cast<qor_cal_params *>(CALLOC(1, sizeof(qor_cal_params)));
  radiometric_data_rec raddr{};
  const bool have = get_raddr(fileName, &raddr) == 1;
  qor_cal_params *p = cal->qor;
  qor_coefficients(have ? &raddr : nullptr, p->a0, p->a1, p->a2);
  const int radiometry = meta->general->radiometry;
  // The range test relies on the radiometry codes from r_SIGMA to r_GAMMA_DB being consecutive,
  // and on meta->general->radiometry being set before the calibration is created. The default gain
  // 2.2e-05 becomes 2.86e-05 here.
  if (ceos->sensor == SAR && ceos->product == SLC && radiometry >= r_SIGMA &&
      radiometry <= r_GAMMA_DB) {
    qorPrintStatus("Applying calibration adjustment of x1.3 for SLC data.\n");
    p->a1 *= 1.3;
  }
  if (have)
    std::copy(std::begin(raddr.noise), std::end(raddr.noise), p->noise);
  p->sample_count = meta->general->sample_count;
}

// The coefficients come from the radiometric record or the defaults, as in qor_params. The noise
// vector is chosen separately, and a built-in one takes precedence over that of the record.
void qor_scansar_params(const char *fileName, meta_parameters *meta, const dataset_sum_rec &dssr) {
  meta_calibration *cal = meta->calibration;
  cal->type = qor_scansar_cal;
  cal->qor_scansar =
      static_cast<qor_scansar_cal_params *>(CALLOC(1, sizeof(qor_scansar_cal_params)));
  qor_scansar_cal_params *p = cal->qor_scansar;
  radiometric_data_rec raddr{};
  const bool have = get_raddr(fileName, &raddr) == 1;
  qor_coefficients(have ? &raddr : nullptr, p->a0, p->a1, p->a2);

  struct BuiltIn {
    const char *file;
    const NoiseVector &(*vector)();
    const char *name;
  };
  // Maps the calibration file named in the data set summary to a built-in vector. File 016 uses
  // the vector of 015 but is reported under its own name.
  static const BuiltIn built_in[] = {{"SSPSWB010.CALPARMS", sspswb010_noise_vec, "sspswb010"},
                                     {"SSPSWB011.CALPARMS", sspswb011_noise_vec, "sspswb011"},
                                     {"SSPSWB013.CALPARMS", sspswb013_noise_vec, "sspswb013"},
                                     {"SSPSWB014.CALPARMS", sspswb014_noise_vec, "sspswb014"},
                                     {"SSPSWB015.CALPARMS", sspswb015_noise_vec, "sspswb015"},
                                     {"SSPSWB016.CALPARMS", sspswb015_noise_vec, "sspswb016"}};
  // Each name is 18 characters long, so the comparison covers it whole and ignores padding after
  // it.
  for (const BuiltIn &b : built_in)
    if (std::strncmp(dssr.cal_params_file, b.file, 18) == 0) {
      qorPrintStatus("\n   Substituting hardcoded noise vector %s\n", b.name);
      const NoiseVector &v = b.vector();
      std::copy(v.begin(), v.end(), p->noise);
      // Leaving here keeps the record's own noise values from overwriting the built-in vector.
      return;
    }
  if (have)
    std::copy(std::begin(raddr.noise), std::end(raddr.noise), p->noise);
}

void esa_params(const char *fileName, meta_parameters *meta, const dataset_sum_rec &dssr) {
  meta_calibration *cal = meta->calibration;
  cal->type = esa_cal;
  cal->esa = static_cast<esa_cal_params *>(CALLOC(1, sizeof(esa_cal_params)));
  esa_facility_rec facdr{};
  // Without the facility record there is no calibration constant.
  cal->esa->k = get_esa_facdr(fileName, &facdr) == 1 ? facdr.cal_const : NAN;
  // Kept in degrees as read; calibrate and squared_amplitude convert it.
  cal->esa->ref_incid = dssr.incident_ang;
}

void rsat_params(const char *fileName, meta_parameters *meta, const dataset_sum_rec &dssr) {
  meta_calibration *cal = meta->calibration;
  cal->type = rsat_cal;
  cal->rsat = static_cast<rsat_cal_params *>(CALLOC(1, sizeof(rsat_cal_params)));
  rsat_cal_params *p = cal->rsat;
  // Decides between the two formulas in calibrate: complex products divide by the squared gain,
  // all others use the offset and the plain gain.
  p->slc = (starts(dssr.product_type, "SLANT RANGE COMPLEX") ||
            starts(dssr.product_type, "SPECIAL PRODUCT(SINGL-LOOK COMP)"))
               ? 1
               : 0;
  p->focus = starts(dssr.sys_id, "FOCUS") ? 1 : 0;
  // The decoder clips the table count to the table it fills; a product
  // without the record keeps an empty table.
  auto *raddr = static_cast<rsi_radiometric_rec *>(CALLOC(1, sizeof(rsi_radiometric_rec)));
  if (get_rsi_raddr(fileName, raddr) == 1) {
    p->n = std::clamp(raddr->lut_count, 0, CEOS_MAX_LUT);
    // A FOCUS product has a single gain, so its first value fills every used entry, and rsat_gain
    // returns lut[0] for it without looking at the sample.
    for (int i = 0; i < p->n; ++i)
      p->lut[i] = p->focus ? raddr->lut[0] : raddr->lut[i];
    p->samp_inc = raddr->samp_inc;
    p->a3 = raddr->lut_tail[2];
  } else {
    // With no record the table is empty too, so calibrated values come out as NaN instead of as
    // plausible numbers.
    p->a3 = NAN;
  }
  FREE(raddr);
}

void recalibration(const std::string &values, report_level_t level) {
  qorReport(level,
            "Hardcoded calibration parameters published by JAXA are automatically applied:\n%s\n"
            "If you don't want to apply these changes, please (temporarily) remove\n"
            "the workreport file.\n",
            values.c_str());
}

// Both ends belong to the range.
bool in(int b, int lo, int hi) {
  return b >= lo && b <= hi;
}

void alos_params(const char *fileName, meta_parameters *meta, const dataset_sum_rec &dssr,
                 report_level_t level) {
  meta_calibration *cal = meta->calibration;
  cal->type = alos_cal;
  cal->alos = static_cast<alos_cal_params *>(CALLOC(1, sizeof(alos_cal_params)));
  alos_cal_params *p = cal->alos;

  // The beam number of the record is turned into one that also tells the polarisation mode, and
  // everything below uses the new number. Two channels add 36, so beam 7 becomes 43. Beam 3 with
  // four channels becomes 127.
  int b = dssr.ant_beam_num;
  if (b >= 0 && b <= 35 && dssr.nchn == 2)
    b += 36;
  else if (b == 3 && dssr.nchn == 4)
    b = 127;
  else if (dssr.nchn == 1 && dssr.product_id[3] == 'S') {
    // Single-channel products with an S as fourth character of the product id get one of four
    // numbers, chosen by off-nadir angle and range bandwidth. An angle of 20 with a bandwidth of
    // 14000 gives 72.
    if (dssr.off_nadir_angle < 25)
      b = dssr.bnd_rng < 20000 ? 72 : 73;
    else if (dssr.off_nadir_angle == 25 || dssr.off_nadir_angle >= 26)
      b = dssr.bnd_rng < 20000 ? 80 : 81;
  }

  alos_radiometric_rec ardr{};
  // Without the record all factors become NaN, unless the table of replacement values below
  // supplies some.
  const double cf = get_ardr(fileName, &ardr) == 1 ? ardr.cal_factor : NAN;
  const bool level11 = starts(dssr.lev_code, "1.1");
  // Level 1.1 products need 32 dB less: a factor of -83 is stored as -115.
  const double offset = level11 ? 32.0 : 0.0;
  const double factor = cf - offset;

  // The flags tell which channels the beam has: 43 lies in 36 to 53 and so has HH and HV, 127 has
  // all four. A channel the beam lacks gets NaN, so calibrating it cannot give a believable value.
  const bool hh = in(b, 0, 17) || in(b, 36, 53) || b == 72 || b == 73 || b == 76 || b == 77 ||
                  b == 80 || b == 81 || in(b, 84, 101) || in(b, 120, 131);
  const bool hv = in(b, 36, 53) || in(b, 120, 131);
  const bool vh = in(b, 54, 71) || in(b, 120, 131);
  const bool vv = in(b, 18, 35) || in(b, 54, 71) || b == 74 || b == 75 || b == 78 || b == 79 ||
                  b == 82 || b == 83 || in(b, 102, 131);
  p->cf_hh = hh ? factor : NAN;
  p->cf_hv = hv ? factor : NAN;
  p->cf_vh = vh ? factor : NAN;
  p->cf_vv = vv ? factor : NAN;

  double version = 0.0;
  if (!get_alos_processor_version(fileName, &version)) {
    qorReport(level, "Could not find workreport file!\n"
                     "Calibration parameters applied to the data might be inaccurate!\n");
    return;
  }
  // A workreport without a version line names no version: it is no reason to
  // replace the product's own factors.
  if (version == 0.0) {
    qorPrintWarning("The workreport file names no processor version; the calibration factors\n"
                    "of the product are kept as they are.\n");
    return;
  }
  // From processor version 9.02 on the product's own factors stand. Only older products go on to
  // the table.
  if (version >= 9.02)
    return;

  struct Recal {
    int beam;
    double hh, hv, vh, vv; // NaN: not replaced
  };
  // The rows are keyed by the converted beam number: 43 and 46 are beams 7 and 10 with two
  // channels. A beam that is not listed keeps the factors of the product.
  static const Recal table[] = {{0, -83.16, NAN, NAN, NAN},     {3, -83.55, NAN, NAN, NAN},
                                {7, -83.4, NAN, NAN, NAN},      {10, -83.65, NAN, NAN, NAN},
                                {35, -83.3, NAN, NAN, NAN},     {43, -83.2, -80.2, NAN, NAN},
                                {46, -83.19, -80.19, NAN, NAN}, {127, -83.4, -83.4, -83.4, -83.4}};
  for (const Recal &r : table) {
    if (r.beam != b)
      continue;
    char text[160];
    if (b == 127)
      std::snprintf(text, sizeof text, "HH: %.2f\nHV: %.2f\nVH: %.2f\nVV: %.2f", r.hh, r.hv, r.vh,
                    r.vv);
    else if (!std::isnan(r.hv))
      std::snprintf(text, sizeof text, "HH: %.2f\nHV: %.2f\n", r.hh, r.hv);
    else
      std::snprintf(text, sizeof text, "HH: %.2f\n", r.hh);
    // Every row has an HH value, so it is copied without a test. The other channels are
    // overwritten only where the row has a number.
    p->cf_hh = r.hh;
    if (!std::isnan(r.hv))
      p->cf_hv = r.hv;
    if (!std::isnan(r.vh))
      p->cf_vh = r.vh;
    if (!std::isnan(r.vv))
      p->cf_vv = r.vv;
    // Reported before the level 1.1 offset is taken off, so the message shows the values as they
    // stand in the table.
    recalibration(text, level);
    // The offset is subtracted only from factors just replaced. The others already contain it
    // through factor, and subtracting again would make it 64 dB.
    if (level11) {
      p->cf_hh -= 32.0;
      if (!std::isnan(r.hv))
        p->cf_hv -= 32.0;
      if (!std::isnan(r.vh))
        p->cf_vh -= 32.0;
      if (!std::isnan(r.vv))
        p->cf_vv -= 32.0;
    }
    return;
  }
}

// Picks the scheme from the facility, system and mission names in the data set summary. If no
// branch matches, the type stays unknown_cal, which calibrate answers with an error.
void ceos_params(const char *fileName, meta_parameters *meta, report_level_t level) {
  ceos_description *ceos = get_ceos_description_ext(fileName, REPORT_LEVEL_NONE, 0);
  // A reference into the description, so ceos may be freed only after the parameters have been
  // filled in.
  const dataset_sum_rec &dssr = ceos->dssr;
  const std::string fac = trimmed(dssr.fac_id);
  const std::string sys = trimmed(dssr.sys_id);
  const char *f = fac.c_str();
  const char *mission = dssr.mission_id;

  auto qor_is_scansar = [&] {
    // Without a projection block the product is not treated as ScanSAR, whatever its mode says.
    const meta_projection *proj = meta->projection;
    if (!proj)
      return false;
    return proj->type == SCANSAR_PROJECTION || strncasecmp(meta->general->mode, "SWA", 3) == 0 ||
           strncasecmp(meta->general->mode, "SWB", 3) == 0;
  };

  // The order matters: FOCUS products and ScanSAR images also carry the QOR facility name, so both
  // must be tested before the plain QOR case.
  if (starts(f, "QOR") && starts(sys.c_str(), "FOCUS"))
    rsat_params(fileName, meta, dssr);
  else if (starts(f, "QOR") && qor_is_scansar())
    qor_scansar_params(fileName, meta, dssr);
  else if (starts(f, "QOR"))
    qor_params(fileName, meta, ceos);
  else if (starts(f, "CDPF") || starts(f, "RSI"))
    rsat_params(fileName, meta, dssr);
  else if ((starts(f, "CSTARS") || starts(f, "TRNS")) && starts(mission, "RSAT"))
    rsat_params(fileName, meta, dssr);
  else if (starts(f, "ES") || starts(f, "D-PAF") || starts(f, "I-") || starts(f, "Beijing"))
    esa_params(fileName, meta, dssr);
  else if (starts(f, "CSTARS") && (mission[0] == 'E' || mission[0] == 'J'))
    esa_params(fileName, meta, dssr);
  else if (starts(f, "EOC"))
    alos_params(fileName, meta, dssr, level);
  FREE(ceos);
}

void uavsar_params(const char *fileName, meta_parameters *meta) {
  uavsar_polsar *params = read_uavsar_polsar_params(fileName, POLSAR_MLC);
  meta_calibration *cal = meta->calibration;
  cal->type = uavsar_cal;
  cal->uavsar = static_cast<uavsar_cal_params *>(CALLOC(1, sizeof(uavsar_cal_params)));
  uavsar_cal_params *p = cal->uavsar;
  p->semi_major = params->semi_major;
  // The only value that is rescaled, by 1000; the others are copied as they are read.
  p->slant_range_first_pixel = params->slant_range_first_pixel * 1000.0;
  p->range_spacing = params->range_pixel_spacing;
  p->azimuth_spacing = params->azimuth_pixel_spacing;
  p->pitch = params->pitch;
  p->steering_angle = params->steering_angle;
  p->altitude = params->altitude;
  p->terrain_height = params->terrain_height;
  FREE(params);
}

// Releases a foreign product record together with the Doppler and
// state-vector blocks it owns.
template <class Product> void free_product(Product *product) {
  // The two blocks are attached to a temporary metadata record, so that meta_free releases them
  // the way it does for any record. Other memory the product owns has to be freed before this
  // call, as r2_params does with its gain tables.
  meta_parameters *holder = raw_init();
  holder->doppler = product->doppler;
  holder->state_vectors = product->state_vectors;
  meta_free(holder);
  FREE(product);
}

void tsx_params(const char *fileName, meta_parameters *meta) {
  terrasar_meta *tsx = read_terrasar_meta(fileName);
  meta_calibration *cal = meta->calibration;
  cal->type = tsx_cal;
  cal->tsx = static_cast<tsx_cal_params *>(CALLOC(1, sizeof(tsx_cal_params)));
  // The calibration factor is all that is kept of the product record; calibrate multiplies it by
  // the squared amplitude to get beta nought.
  cal->tsx->k = tsx->calFactor;
  free_product(tsx);
}

void r2_params(const char *fileName, meta_parameters *meta) {
  radarsat2_meta *r2 = read_radarsat2_meta(fileName);
  meta_calibration *cal = meta->calibration;
  cal->type = r2_cal;
  cal->r2 = static_cast<r2_cal_params *>(CALLOC(1, sizeof(r2_cal_params)));
  r2_cal_params *p = cal->r2;
  // The gain tables hold at most 8192 values; a wider product keeps the
  // first 8192 and cannot be calibrated beyond them.
  const int n = std::clamp(r2->numberOfSamplesPerLine, 0, 8192);
  if (r2->numberOfSamplesPerLine > 8192)
    qorPrintWarning("RADARSAT-2 product of %d samples per line: gains beyond sample 8191 are "
                    "not kept.\n",
                    r2->numberOfSamplesPerLine);
  p->num_elements = n;
  for (int i = 0; i < n; ++i) {
    // A missing gain table becomes NaN for each sample, so asking for that normalisation gives NaN
    // while the other two still work.
    p->a_beta[i] = r2->gains_beta ? r2->gains_beta[i] : NAN;
    p->a_gamma[i] = r2->gains_gamma ? r2->gains_gamma[i] : NAN;
    p->a_sigma[i] = r2->gains_sigma ? r2->gains_sigma[i] : NAN;
  }
  p->b = r2->offset;
  const int t = meta->general->image_data_type;
  // Depends on the image data type being set in meta beforehand, since it selects the squared-gain
  // formula for complex data.
  p->slc = (t == COMPLEX_IMAGE || t == POLARIMETRIC_IMAGE) ? 1 : 0;
  // These must go before free_product, which frees the record holding the pointers.
  FREE(r2->gains_beta);
  FREE(r2->gains_gamma);
  FREE(r2->gains_sigma);
  free_product(r2);
}

} // namespace

// Replaces the calibration block of meta. The kind of product is tested in a fixed order: CEOS,
// UAVSAR, TerraSAR-X, RADARSAT-2. A product that fits none only causes a warning and keeps a block
// of type unknown_cal.
void create_cal_params(const char *fileName, meta_parameters *meta, report_level_t level) {
  // On a repeated call the parameter blocks are released before the block that points to them.
  if (meta_calibration *old = meta->calibration) {
    FREE(old->qor);
    FREE(old->qor_scansar);
    FREE(old->esa);
    FREE(old->rsat);
    FREE(old->alos);
    FREE(old->tsx);
    FREE(old->r2);
    FREE(old->uavsar);
    FREE(old);
  }
  // The scheme functions write through meta->calibration without allocating it, so the new block
  // must exist before any of them runs.
  meta->calibration = meta_calibration_init();
  meta->calibration->type = unknown_cal;

  // The calibration of a CEOS product comes from its leader alone, so a
  // product whose data file is absent (leader-only metadata) counts too.
  char *reason = nullptr;
  bool ceos = isCEOS(fileName, &reason) != 0;
  FREE(reason);
  if (!ceos) {
    char **leader = nullptr;
    int trailer = 0;
    ceos = get_ceos_metadata_name(fileName, &leader, &trailer) != 0;
    free_ceos_names(nullptr, leader);
  }
  if (ceos)
    ceos_params(fileName, meta, level);
  else if (isUAVSAR(fileName))
    uavsar_params(fileName, meta);
  else if (isTerrasar(fileName))
    tsx_params(fileName, meta);
  else if (char *why = nullptr; isRadarsat2(fileName, &why)) {
    // The variable why is declared in the condition and also visible in the else branch, so each
    // branch has to free it.
    FREE(why);
    r2_params(fileName, meta);
  } else {
    FREE(why);
    qorPrintWarning("Unknown calibration parameter scheme!\n");
  }
}

void create_cal_params_ext(const char *fileName, meta_parameters *meta, int dbFlag) {
  create_cal_params(fileName, meta, REPORT_LEVEL_WARNING);
  // Set here so that get_cal_dn has a value to return for pixels without power: -40 on the decibel
  // scale, 0 on the linear one.
  meta->general->no_data = dbFlag ? -40.0f : 0.0f;
}
