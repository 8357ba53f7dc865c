// Faraday-rotation correction: the per-pixel angles, their average, the
// decision, the corrected (and optionally calibrated) channels, the
// pass-through bands and the angle images.

#include "faraday.h"

#include "band_lookup.h"
#include "band_names.h"
#include "calibrate.h"
#include "calibration_kernel.h"
#include "quad_pol_data.h"
#include "sar_files.h"

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

using namespace qor_sar;

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

struct QpdFree {
  void operator()(QuadPolData *q) const { qpd_free(q); }
};
using Qpd = std::unique_ptr<QuadPolData, QpdFree>;

const char *const kCalibrationTexts[] = {"(none)",     "Sigma",     "Beta",      "Gamma",
                                         "Sigma (dB)", "Beta (dB)", "Gamma (dB)"};
const char *const kChannels[4] = {"HH", "HV", "VH", "VV"};

// A one-band REAL32 record of the input's geometry for an angle image.
Meta angle_record(const meta_parameters *in, const char *band) {
  Meta meta(meta_copy(in));
  meta_general *g = meta->general;
  g->band_count = 1;
  g->data_type = REAL32;
  g->image_data_type = AMPLITUDE_IMAGE;
  g->radiometry = r_AMP;
  std::snprintf(g->bands, sizeof g->bands, "%s", band);
  return meta;
}

std::string set_band_list(meta_general *g, const std::string &bands) {
  if (bands.size() >= sizeof g->bands)
    qorPrintError("The band names of the corrected product do not fit its metadata\n"
                  "(%zu characters): %s\n",
                  bands.size(), bands.c_str());
  std::snprintf(g->bands, sizeof g->bands, "%s", bands.c_str());
  return bands;
}

// Pass 1: the per-pixel angles (degrees), written to `farrot` when it is
// given; returns the scene's angle (degrees). That is the textbook estimate
// from the circular-basis cross terms averaged over the scene,
// -1/4 arg(<Z12 conj(Z21)>): each pixel weighs as much as its rotation can be
// seen (a pure dihedral, which a rotation leaves unchanged, not at all,
// where a mean of per-pixel angles would count it as 0), and angles near
// +-45 degrees do not wrap.
double estimate_angles(const std::string &img, const meta_parameters *in,
                       const std::string &farrot) {
  const int lines = in->general->line_count, samples = in->general->sample_count;
  File in_fp(FOPEN(img.c_str(), "rb"));
  Qpd qpd(qpd_new(in_fp.get(), in));
  Meta rec = angle_record(in, "OMEGA");
  File out;
  if (!farrot.empty()) {
    meta_write(rec.get(), (farrot + ".meta").c_str());
    out.reset(FOPEN((farrot + ".img").c_str(), "wb"));
  }
  qorPrintStatus("Calculating per-pixel rotation angles...\n");
  std::complex<double> sum = 0.0;
  std::vector<float> omega(samples);
  for (int l = 0; l < lines; ++l) {
    qpd_get_line(qpd.get(), l);
    for (int s = 0; s < samples; ++s) {
      omega[s] = static_cast<float>(get_omega(qpd.get(), l, s) * kRadToDeg);
      const std::complex<double> z = faraday_cross(qpd->data[s]);
      if (std::isfinite(z.real()) && std::isfinite(z.imag()))
        sum += z;
    }
    if (out)
      put_float_line(out.get(), rec.get(), l, omega.data());
    qorLineMeter(l, lines);
  }
  // Nothing to see (no pixel with an odd-bounce part): no rotation.
  return sum == 0.0 ? 0.0 : -0.25 * std::arg(sum) * kRadToDeg;
}

// Whether a pixel's cross term z (faraday_cross) shows its rotation: finite
// and above the rounding of single precision. z and the pixel's span are
// both powers, |z| = |S11 + S22|^2 <= 2 span for a reciprocal pixel, so
// their ratio is the same at any scale of the data. A pure dihedral stored
// in floats keeps an odd-bounce part of about 1e-7 of its amplitude, whose
// cross term (1e-14 of the span) points anywhere; a scatterer of which any
// measurable part is odd-bounce lies far above 1e-9.
bool shows_rotation(const Scattering &p, std::complex<double> z) {
  if (!std::isfinite(z.real()) || !std::isfinite(z.imag()))
    return false;
  const double span = std::norm(std::complex<double>(p.hh)) +
                      std::norm(std::complex<double>(p.hv)) +
                      std::norm(std::complex<double>(p.vh)) + std::norm(std::complex<double>(p.vv));
  return std::abs(z) > 1e-9 * span;
}

// The smoothed angles (degrees) of the per-pixel mode, into `smoothed`: the
// same estimate over a box of kernel x kernel pixels around each pixel (cut
// at the image's edges), -1/4 arg(sum of Z12 conj(Z21) over the box). A pixel
// weighs as much as its rotation shows, so a pure dihedral (whose own angle
// is arbitrary) weighs nothing, and angles near +-45 degrees, whose own
// values wrap to the other end, average to what they are. A box without a
// pixel that shows its rotation takes the scene's angle. The column sums
// run down the image: each line enters once through one reader and leaves
// once through another, so the memory is two lines whatever the kernel.
void box_angles(const std::string &img, const meta_parameters *in, const std::string &smoothed,
                int kernel, double scene_angle) {
  if (kernel <= 2)
    qorPrintError("Kernel size must be odd and >= 3.\n");
  if (kernel % 2 == 0) {
    qorPrintWarning("An odd kernel size is required.\nUsing %d instead of the requested %d.\n",
                    kernel - 1, kernel);
    --kernel;
  }
  qorPrintStatus("  Kernel size is %d pixels.\n", kernel);
  const int lines = in->general->line_count, samples = in->general->sample_count;
  const int half = kernel / 2;
  File lead_fp(FOPEN(img.c_str(), "rb")), trail_fp(FOPEN(img.c_str(), "rb"));
  Qpd lead(qpd_new(lead_fp.get(), in)), trail(qpd_new(trail_fp.get(), in));
  Meta rec = angle_record(in, "OMEGA");
  meta_write(rec.get(), (smoothed + ".meta").c_str());
  File out(FOPEN((smoothed + ".img").c_str(), "wb"));

  // Per column: the sum of the products of the box's lines and the number
  // of pixels among them whose rotation shows (a count, exact however many
  // lines have come and gone).
  std::vector<std::complex<double>> column(samples);
  std::vector<long> seen(samples);
  const auto pass = [&](QuadPolData *q, int line, int sign) {
    qpd_get_line(q, line);
    for (int s = 0; s < samples; ++s) {
      const std::complex<double> z = faraday_cross(q->data[s]);
      if (shows_rotation(q->data[s], z)) {
        column[s] += static_cast<double>(sign) * z;
        seen[s] += sign;
      }
    }
  };
  for (int l = 0; l < std::min(half, lines); ++l)
    pass(lead.get(), l, 1);
  std::vector<float> angle(samples);
  for (int j = 0; j < lines; ++j) {
    if (j + half < lines)
      pass(lead.get(), j + half, 1);
    if (j - half - 1 >= 0)
      pass(trail.get(), j - half - 1, -1);
    std::complex<double> sum = 0.0;
    long count = 0;
    for (int x = 0; x <= std::min(half, samples - 1); ++x) {
      sum += column[x];
      count += seen[x];
    }
    for (int s = 0; s < samples; ++s) {
      if (s > 0) {
        if (s - half - 1 >= 0) {
          sum -= column[s - half - 1];
          count -= seen[s - half - 1];
        }
        if (s + half < samples) {
          sum += column[s + half];
          count += seen[s + half];
        }
      }
      angle[s] = static_cast<float>(count > 0 && sum != 0.0 ? -0.25 * std::arg(sum) * kRadToDeg
                                                            : scene_angle);
    }
    put_float_line(out.get(), rec.get(), j, angle.data());
    qorLineMeter(j, lines);
  }
}

// The distance (radians) between a correction angle and a pixel's own
// angle, which is known only up to a quarter turn: at most pi/4.
float angle_residual(float g, float omega) {
  return static_cast<float>(std::fabs(std::remainder(static_cast<double>(g) - omega, M_PI / 2)));
}

struct Correction {
  bool correct; // rotate the channels back
  bool single;  // by `angle` (radians), else by the smoothed image
  float angle;
  std::string smoothed;  // base name of the smoothed angle image
  std::string residuals; // base name of the residual image, or empty
  radiometry_t radiometry;
};

// Pass 2: the output product.
void write_output(const std::string &img, const meta_parameters *in, const char *outFile,
                  const Correction &c) {
  const meta_general *ig = in->general;
  const int lines = ig->line_count, samples = ig->sample_count;
  File in_fp(FOPEN(img.c_str(), "rb"));
  Qpd qpd(qpd_new(in_fp.get(), in));

  Meta out(meta_copy(in));
  meta_general *og = out->general;
  og->radiometry = c.radiometry;
  const bool db =
      c.radiometry == r_SIGMA_DB || c.radiometry == r_BETA_DB || c.radiometry == r_GAMMA_DB;
  // In decibels, an amplitude of 0 (no power) is the product's no-data value.
  if (db)
    og->no_data = QOR_DB_NO_DATA;
  std::string bands;
  for (int b = 0; b < ig->band_count; ++b) {
    std::string name = take(get_band_name(ig->bands, ig->band_count, b));
    for (int k = 0; k < 8; ++k)
      if (qpd->bands[k] == b)
        name = get_cal_band_name(out.get(), kQuadPolBands[k]);
    bands.append(b ? "," : "").append(name);
  }
  set_band_list(og, bands);

  OutputProduct product(outFile);
  File smooth_fp;
  Meta smooth_rec;
  if (c.correct && !c.single) {
    smooth_fp.reset(FOPEN((c.smoothed + ".img").c_str(), "rb"));
    smooth_rec = angle_record(in, "OMEGA");
  }
  File resid_fp;
  Meta resid_rec;
  if (!c.residuals.empty()) {
    resid_rec = angle_record(in, "RESIDUALS");
    meta_write(resid_rec.get(), (c.residuals + ".meta").c_str());
    resid_fp.reset(FOPEN((c.residuals + ".img").c_str(), "wb"));
  }
  const bool calibrate = c.radiometry != r_AMP;
  std::unique_ptr<IncidenceAngles> incidence;
  if (calibrate)
    incidence = std::make_unique<IncidenceAngles>(in);

  std::vector<float> smoothed(samples), residual(samples);
  std::vector<std::vector<float>> amp(4, std::vector<float>(samples)),
      phase(4, std::vector<float>(samples));
  for (int l = 0; l < lines; ++l) {
    qpd_get_line(qpd.get(), l);
    if (smooth_fp)
      get_float_line(smooth_fp.get(), smooth_rec.get(), l, smoothed.data());
    const std::vector<float> *theta = calibrate ? &incidence->line(l) : nullptr;
    for (int s = 0; s < samples; ++s) {
      Scattering t = qpd->data[s];
      if (c.correct) {
        const float g = c.single ? c.angle : static_cast<float>(smoothed[s] * kDegToRad);
        t = rotate(t, g);
        if (resid_fp)
          residual[s] = angle_residual(g, get_omega(qpd.get(), l, s));
      }
      const cfloat ch[4] = {t.hh, t.hv, t.vh, t.vv};
      for (int k = 0; k < 4; ++k) {
        float a = std::abs(ch[k]);
        if (calibrate)
          a = get_cal_dn(out.get(), (*theta)[s], s, a, kChannels[k], db);
        amp[k][s] = a;
        phase[k][s] = std::arg(ch[k]);
      }
    }
    for (int k = 0; k < 4; ++k) {
      put_band_float_line(product.raster(), out.get(), qpd->bands[2 * k], l, amp[k].data());
      put_band_float_line(product.raster(), out.get(), qpd->bands[2 * k + 1], l, phase[k].data());
    }
    if (resid_fp)
      put_float_line(resid_fp.get(), resid_rec.get(), l, residual.data());
    qorLineMeter(l, lines);
  }

  std::vector<float> line(samples);
  for (int p : qpd->passthrough) {
    const std::string name = take(get_band_name(ig->bands, ig->band_count, p));
    qorPrintStatus("Writing pass-through band: %s (band %d)\n", name.c_str(), p);
    for (int l = 0; l < lines; ++l) {
      get_band_float_line(in_fp.get(), in, p, l, line.data());
      put_band_float_line(product.raster(), out.get(), p, l, line.data());
    }
  }
  in_fp.reset();
  product.commit(out.get());
}

} // namespace

void removeImgAndMeta(const char *base) {
  const std::string b = base_name(base);
  for (const char *ext : {".meta", ".img", ".hdr"}) {
    const std::string name = b + ext;
    if (fileExists(name.c_str()))
      remove_file(name.c_str());
  }
}

void do_append(const char *dst, const char *src, const char *suffix) {
  Meta d(meta_read(dst)), s(meta_read(src));
  meta_general *dg = d->general;
  const meta_general *sg = s->general;
  if (dg->line_count != sg->line_count || dg->sample_count != sg->sample_count ||
      dg->data_type != sg->data_type)
    qorPrintError("Cannot append %s to %s: the images differ in size or data type.\n", src, dst);
  std::string bands = dg->bands;
  for (int b = 0; b < sg->band_count; ++b)
    bands.append(",").append(take(get_band_name(sg->bands, sg->band_count, b))).append(suffix);
  set_band_list(dg, bands);
  dg->band_count += sg->band_count;

  const std::string src_img = img_name(src), dst_img = img_name(dst);
  File in(FOPEN(src_img.c_str(), "rb"));
  File out(FOPEN(dst_img.c_str(), "ab"));
  std::vector<unsigned char> buffer(262144);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n > 0)
      FWRITE(buffer.data(), 1, n, out.get());
    if (n < buffer.size()) {
      if (std::ferror(in.get()))
        qorPrintError("Could not read %s.\n", src_img.c_str());
      break;
    }
  }
  in.reset();
  out.reset();
  meta_write(d.get(), base_name(dst).append(".meta").c_str());
}

void faraday_correct(const char *inFile, const char *outFile, double threshold, int keep,
                     int single_angle, radiometry_t radiometry, int kernel_size,
                     const char *angle_base) {
  const std::string in_base = base_name(inFile);
  Meta in(meta_read((in_base + ".meta").c_str()));
  const meta_general *ig = in->general;
  if (std::string(ig->sensor) == "UAVSAR")
    qorPrintError("Faraday rotation correction of UAVSAR data is not supported at this time\n");
  if (ig->radiometry != r_AMP)
    qorPrintError("This image is already calibrated. Faraday Rotation can\n"
                  "only be applied to uncalibrated (amplitude) images. After\n"
                  "the Faraday Correction is applied, the image can be\n"
                  "calibrated.\n");
  if (radiometry < r_AMP || radiometry > r_GAMMA_DB)
    qorPrintError("Invalid radiometry: %d\n", static_cast<int>(radiometry));
  qorPrintStatus("Selected output calibration: %s\n", kCalibrationTexts[radiometry - 1]);

  const std::string img = img_name(in_base.c_str());
  require_raster_size(img.c_str(), in.get());
  const std::string angles = angle_base && *angle_base ? std::string(angle_base) : in_base;
  const std::string farrot = angles + "_farrot", smoothed = angles + "_smooth",
                    residuals = angles + "_residuals";
  const bool write_angles = keep || !single_angle;
  const double average = estimate_angles(img, in.get(), write_angles ? farrot : std::string());
  qorPrintStatus("Average Faraday Rotation angle: %.2f degrees.\n", average);

  Correction c{true, single_angle != 0, static_cast<float>(average * kDegToRad), smoothed,
               "",   radiometry};
  if (threshold > 0 && std::fabs(average) > threshold) {
    qorPrintStatus("Applying Faraday Rotation Correction (exceeds threshold angle of %.1f)\n",
                   threshold);
  } else if (threshold > 0) {
    qorPrintStatus("Not applying Faraday Rotation Correction (below threshold angle of %.1f)\n",
                   threshold);
    qorPrintStatus(radiometry == r_AMP ? "Generating output ...\n"
                                       : "Applying calibration only ...\n");
    c.correct = false;
    c.single = true;
  } else {
    qorPrintStatus("Applying Faraday Rotation Correction (no threshold specified)\n");
  }
  const bool smoothing = c.correct && !c.single;
  if (smoothing) {
    qorPrintStatus("Smoothing rotation angle image (kernel size %d)...\n", kernel_size);
    box_angles(img, in.get(), smoothed, kernel_size, average);
  }
  if (c.correct) {
    qorPrintStatus(keep ? "Calculating corrected values and residuals...\n"
                        : "Calculating corrected values...\n");
    if (keep)
      c.residuals = residuals;
  }
  write_output(img, in.get(), outFile, c);

  if (!keep) {
    removeImgAndMeta(farrot.c_str());
    if (smoothing)
      removeImgAndMeta(smoothed.c_str());
  } else if (c.correct) {
    qorPrintStatus("Consolidating intermediates in a single %d-band file.\n", smoothing ? 3 : 2);
    if (smoothing) {
      do_append(farrot.c_str(), smoothed.c_str(), "_SMOOTH");
      removeImgAndMeta(smoothed.c_str());
    }
    do_append(farrot.c_str(), residuals.c_str(), "");
    removeImgAndMeta(residuals.c_str());
  }
}
