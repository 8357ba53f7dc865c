// Radiometric calibration of products: sigma, beta and gamma nought,
// linear, in dB and as bytes, against numpy at the incidence angles of the
// product's geometry; the geometric relation of the three for every scheme;
// phase bands, the dual-polarisation stack, the output record and the
// refusals.

#include "qor_calibrate.h"

#include "sar_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using qor_test::read_product;
using sar_test::MetaPtr;

const std::vector<float> kDns = {100, 1000, 1, 0, 250, 37.5f};
constexpr int kSamples = 6, kLines = 2;

std::vector<float> two_lines(const std::vector<float> &line) {
  std::vector<float> v = line;
  v.insert(v.end(), line.begin(), line.end());
  return v;
}

// numpy's sigma, beta and gamma nought (linear, dB, byte) of kDns at the
// product's incidence angles: 9 rows of kSamples values. The scheme is
// sigma0 = a1 DN^2 + a2 (a2 < 0: a noise floor); a DN at the input's
// no-data value `nd` is the output's no-data value, and so is no power in
// decibels (-40) and as bytes (0).
std::vector<float> numpy_expected(float nd = 0.0f, double a2 = 0.0) {
  std::string dns;
  for (float d : kDns)
    dns += std::to_string(d) + " ";
  const std::string out = sar_test::numpy(
      R"(import sys
import numpy as np
np.seterr(all="ignore")
r0, dx, re, h, a1, nd, a2 = (float(v) for v in sys.argv[1:8])
dn = np.array([float(v) for v in sys.argv[8].split()])
r = r0 + dx * np.arange(dn.size)
theta = np.pi - np.arccos((r * r + re * re - h * h) / (2 * re * r))
sigma = a1 * dn * dn + a2
hole = dn == nd
for v in (sigma, sigma / np.sin(theta), sigma / np.cos(theta)):
    none = hole | ~(v > 0)
    db = np.where(none, -40.0, 10 * np.log10(v))
    b = ((db.astype(np.float32) + np.float32(31)) / np.float32(0.15) + np.float32(1.5))
    b = np.where(none, 0, np.trunc(np.clip(b, 1, 255)))
    for row in (np.where(hole, 0.0, v), db, b):
        print(" ".join(repr(float(x)) for x in row))
)",
      {std::to_string(sar_test::kR0), std::to_string(sar_test::kDx), std::to_string(sar_test::kRe),
       std::to_string(sar_test::kH), "2.2e-05", std::to_string(nd), std::to_string(a2), dns});
  return sar_test::floats_of(out);
}

void expect_near_values(const std::vector<float> &got, const float *want, int n, double rel) {
  for (int i = 0; i < n; ++i) {
    if (std::isinf(want[i])) {
      EXPECT_EQ(got[i], want[i]) << "sample " << i;
      continue;
    }
    EXPECT_NEAR(got[i], want[i], rel * std::max(1.0, std::fabs(static_cast<double>(want[i]))))
        << "sample " << i;
  }
}

class Calibration : public testing::Test {
protected:
  qor_test::TempDir dir;
  std::string in = dir / "amp", out = dir / "cal";

  MetaPtr write_amplitude(const std::string &bands = "AMP-HH") {
    MetaPtr meta = sar_test::sar_record(kLines, kSamples, 1, REAL32, bands);
    qor_test::write_product(in, meta.get(), two_lines(kDns));
    return meta;
  }
};

// The input's no-data value declared 0 (DN 0 is no data), left unset (as
// most importers leave it: DN 0 has no power), and unset under a noise floor
// that takes the weakest pixel (DN 1) below zero. No power is no data in
// every form: -40 dB, and the byte 0 (not 1, the floor of valid bytes).
TEST_F(Calibration, SigmaBetaGammaLinearDbAndBytesAgainstNumpy) {
  struct Fixture {
    const char *name;
    float no_data;
    double a2;
  };
  const Fixture fixtures[] = {
      {"no-data 0", 0.0f, 0.0},
      {"no-data unset", static_cast<float>(META_UNSET_DOUBLE), 0.0},
      {"noise floor", static_cast<float>(META_UNSET_DOUBLE), -4.0 * sar_test::kA1}};
  for (const Fixture &f : fixtures) {
    SCOPED_TRACE(f.name);
    MetaPtr meta = write_amplitude();
    meta->general->no_data = f.no_data;
    meta->calibration->qor->a2 = f.a2;
    meta_write(meta.get(), (in + ".meta").c_str());
    const std::vector<float> want = numpy_expected(f.no_data, f.a2);
    ASSERT_EQ(want.size(), 9u * kSamples);
    const radiometry_t linear[3] = {r_SIGMA, r_BETA, r_GAMMA},
                       db[3] = {r_SIGMA_DB, r_BETA_DB, r_GAMMA_DB};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        ASSERT_EQ(qor_calibrate(in.c_str(), out.c_str(), form == 1 ? db[k] : linear[k], form == 2),
                  0);
        const std::vector<float> got = read_product(out);
        ASSERT_EQ(got.size(), 2u * kSamples);
        for (int l = 0; l < kLines; ++l) {
          const std::vector<float> line(got.begin() + l * kSamples,
                                        got.begin() + (l + 1) * kSamples);
          const float *row = want.data() + (3 * k + form) * kSamples;
          if (form == 2)
            EXPECT_EQ(line, std::vector<float>(row, row + kSamples));
          else
            expect_near_values(line, row, kSamples, 2e-6);
        }
      }
    }
    // The figures by hand: DN 100 -> sigma0 0.22, -6.576 dB, byte 164; DN
    // 1000 -> 255 (not 297 wrapped to 41); DN 1 -> 1 (not -102 wrapped to
    // 154), or no data under the noise floor; DN 0 -> 0, no data (-40 dB,
    // the record's no-data value, not -infinity).
    const bool floor = f.a2 < 0;
    EXPECT_NEAR(want[0], floor ? 0.22 - 8.8e-5 : 0.22, 1e-7);
    EXPECT_NEAR(want[kSamples], floor ? -6.578 : -6.576, 1e-3);
    EXPECT_EQ(want[kSamples + 3], -40.0f);
    EXPECT_EQ(std::vector<float>(want.begin() + 2 * kSamples, want.begin() + 2 * kSamples + 4),
              (std::vector<float>{164, 255, floor ? 0.0f : 1.0f, 0}));
  }
}

TEST_F(Calibration, OutputRecordAndPhaseBands) {
  MetaPtr meta = sar_test::sar_record(kLines, kSamples, 2, REAL32, "AMP-HH,PHASE-HH");
  std::vector<float> values = two_lines(kDns);
  const std::vector<float> phase = {-3.1f, -1, 0, 0.5f, 2, 3.1f};
  const std::vector<float> phases = two_lines(phase);
  values.insert(values.end(), phases.begin(), phases.end());
  qor_test::write_product(in, meta.get(), values);

  ASSERT_EQ(qor_calibrate(in.c_str(), out.c_str(), r_GAMMA, 0), 0);
  MetaPtr cal(meta_read(out.c_str()));
  EXPECT_STREQ(cal->general->bands, "GAMMA-AMP-HH,GAMMA-PHASE-HH");
  EXPECT_EQ(cal->general->radiometry, r_GAMMA);
  EXPECT_EQ(cal->general->image_data_type, GAMMA_IMAGE);
  EXPECT_EQ(cal->general->no_data, 0.0f);
  EXPECT_EQ(cal->general->data_type, REAL32);
  const std::vector<float> got = read_product(out);
  EXPECT_EQ(std::vector<float>(got.begin() + 2 * kSamples, got.end()), phases);

  // Bytes: a linear target becomes decibels scaled to bytes, whose holes
  // are 0 (the float form's -40 is no byte); a polarimetric image keeps its
  // type.
  meta->general->image_data_type = POLARIMETRIC_IMAGE;
  meta_write(meta.get(), (in + ".meta").c_str());
  ASSERT_EQ(qor_calibrate(in.c_str(), out.c_str(), r_SIGMA, 1), 0);
  cal.reset(meta_read(out.c_str()));
  EXPECT_EQ(cal->general->radiometry, r_SIGMA_DB);
  EXPECT_EQ(cal->general->no_data, 0.0f);
  EXPECT_EQ(cal->general->data_type, QOR_BYTE);
  EXPECT_EQ(cal->general->image_data_type, POLARIMETRIC_IMAGE);
  EXPECT_STREQ(cal->general->bands, "SIGMA_DB-AMP-HH,SIGMA_DB-PHASE-HH");
  EXPECT_FALSE(std::filesystem::exists(out + ".img.part"));
}

// Every scheme keeps sigma0 = beta0 sin(theta) = gamma0 cos(theta) through
// the product pass.
TEST_F(Calibration, GeometricRelationForEveryScheme) {
  for (cal_type type : {qor_cal, qor_scansar_cal, esa_cal, rsat_cal, alos_cal, tsx_cal, r2_cal}) {
    SCOPED_TRACE(static_cast<int>(type));
    MetaPtr meta = sar_test::sar_record(kLines, kSamples, 1, REAL32, "AMP-HH");
    meta_calibration *c = meta->calibration;
    c->type = type;
    switch (type) {
    case qor_scansar_cal:
      c->qor_scansar =
          static_cast<qor_scansar_cal_params *>(CALLOC(1, sizeof(qor_scansar_cal_params)));
      c->qor_scansar->a1 = 3e-5;
      c->qor_scansar->a2 = 2e-4;
      break;
    case esa_cal:
      c->esa = static_cast<esa_cal_params *>(CALLOC(1, sizeof(esa_cal_params)));
      c->esa->k = 944000.0;
      c->esa->ref_incid = 23.0;
      break;
    case rsat_cal:
      c->rsat = static_cast<rsat_cal_params *>(CALLOC(1, sizeof(rsat_cal_params)));
      c->rsat->n = 3;
      c->rsat->samp_inc = 2;
      c->rsat->lut[0] = 800, c->rsat->lut[1] = 900, c->rsat->lut[2] = 1000;
      c->rsat->a3 = 50;
      break;
    case alos_cal:
      c->alos = static_cast<alos_cal_params *>(CALLOC(1, sizeof(alos_cal_params)));
      c->alos->cf_hh = -83.0;
      c->alos->cf_hv = -80.0;
      break;
    case tsx_cal:
      c->tsx = static_cast<tsx_cal_params *>(CALLOC(1, sizeof(tsx_cal_params)));
      c->tsx->k = 1.2e-5;
      break;
    case r2_cal:
      c->r2 = static_cast<r2_cal_params *>(CALLOC(1, sizeof(r2_cal_params)));
      c->r2->num_elements = kSamples;
      for (int i = 0; i < kSamples; ++i) {
        c->r2->a_sigma[i] = 500 + i;
        c->r2->a_beta[i] = 500 + i;
        c->r2->a_gamma[i] = 500 + i;
      }
      break;
    default:
      break;
    }
    qor_test::write_product(in, meta.get(), two_lines(kDns));
    std::vector<float> v[3];
    const radiometry_t targets[3] = {r_SIGMA, r_BETA, r_GAMMA};
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(qor_calibrate(in.c_str(), out.c_str(), targets[k], 0), 0);
      v[k] = read_product(out);
    }
    for (int i = 0; i < 2 * kSamples; ++i) {
      if (type == r2_cal)
        continue; // its own gain tables per normalisation
      const double t = sar_test::incidence(i % kSamples);
      EXPECT_NEAR(v[1][i] * std::sin(t), v[0][i], 1e-5 * std::max(1.0f, std::fabs(v[0][i])))
          << i;
      EXPECT_NEAR(v[2][i] * std::cos(t), v[0][i], 1e-5 * std::max(1.0f, std::fabs(v[0][i])))
          << i;
    }
  }
}

// The input's no-data value unset: a band without power is no data (0).
TEST_F(Calibration, DualPolarisationStack) {
  MetaPtr meta = sar_test::sar_record(1, 6, 2, REAL32, "AMP-HH,AMP-HV");
  meta->general->no_data = static_cast<float>(META_UNSET_DOUBLE);
  std::snprintf(meta->general->mode, sizeof meta->general->mode, "fbd");
  qor_test::write_product(in, meta.get(), {100, 0, 50, 400, 1000, 300, 40, 40, 50, 20, 1, 0});
  ASSERT_EQ(qor_calibrate(in.c_str(), out.c_str(), r_SIGMA, 1), 0);
  MetaPtr cal(meta_read(out.c_str()));
  EXPECT_EQ(cal->general->band_count, 3);
  EXPECT_STREQ(cal->general->bands, "AMP-HH,AMP-HV,AMP-HH-AMP-HV");
  EXPECT_EQ(cal->general->image_data_type, RGB_STACK);
  EXPECT_EQ(cal->general->data_type, QOR_BYTE);
  const std::vector<float> got = read_product(out);
  auto byte = [](float dn) {
    const float db = static_cast<float>(10 * std::log10(sar_test::kA1 * dn * dn));
    return std::trunc(std::clamp((db + 31.0f) / 0.15f + 1.5f, 1.0f, 255.0f));
  };
  // HH 100 / HV 40; HH without power; equal values; 400 / 20; HH above the
  // byte range and HV at its floor (no wrapping); HV without power.
  EXPECT_EQ(got, (std::vector<float>{byte(100), 0, 0, byte(400), 255, byte(300), //
                                     byte(40), 0, 0, byte(20), 1, 0,             //
                                     byte(100) - byte(40), 0, 0, byte(400) - byte(20), 254, 0}));
}

TEST_F(Calibration, LogScaleKeepsTheRecord) {
  MetaPtr meta = write_amplitude();
  ASSERT_EQ(qor_logscale(in.c_str(), out.c_str()), 0);
  const std::vector<float> got = read_product(out);
  EXPECT_FLOAT_EQ(got[0], 20.0f);
  EXPECT_FLOAT_EQ(got[1], 30.0f);
  EXPECT_EQ(got[3], 0.0f);
  MetaPtr kept(meta_read(out.c_str()));
  EXPECT_EQ(kept->general->radiometry, r_AMP);
  EXPECT_STREQ(kept->general->bands, "AMP-HH");

  // A value without a logarithm is 0, not NaN; a pixel at the record's
  // declared no-data value keeps it.
  meta->general->no_data = -9999.0f;
  qor_test::write_product(in, meta.get(), two_lines({100, -5, 1e-10f, -9999, 0.001f, -1e-12f}));
  ASSERT_EQ(qor_logscale(in.c_str(), out.c_str()), 0);
  const std::vector<float> logs = read_product(out);
  EXPECT_EQ(std::vector<float>(logs.begin(), logs.begin() + kSamples),
            (std::vector<float>{20, 0, 0, -9999, -30, 0}));
}

// An input pixel at its declared no-data value is the output's no-data
// value, and no power is no data in decibels, for every radiometry and both
// forms.
TEST_F(Calibration, NoDataInAndOut) {
  MetaPtr meta = write_amplitude();
  meta->general->no_data = 7.0f;
  qor_test::write_product(in, meta.get(), two_lines({100, 7, 0, 1, 7, 250}));
  for (radiometry_t r : {r_SIGMA, r_BETA, r_GAMMA, r_SIGMA_DB, r_BETA_DB, r_GAMMA_DB}) {
    SCOPED_TRACE(r);
    ASSERT_EQ(qor_calibrate(in.c_str(), out.c_str(), r, 0), 0);
    MetaPtr cal(meta_read(out.c_str()));
    const bool db = r >= r_SIGMA_DB;
    EXPECT_EQ(cal->general->no_data, db ? -40.0f : 0.0f);
    const std::vector<float> got = read_product(out);
    for (int l = 0; l < kLines; ++l) {
      const float *v = &got[static_cast<size_t>(l) * kSamples];
      EXPECT_EQ(v[1], cal->general->no_data);
      EXPECT_EQ(v[4], cal->general->no_data);
      EXPECT_EQ(v[2], cal->general->no_data); // no power
      for (int s : {0, 3, 5})
        EXPECT_TRUE(std::isfinite(v[s]) && v[s] != cal->general->no_data) << s;
    }
  }
}

TEST_F(Calibration, Refusals) {
  struct Case {
    const char *name;
    std::function<void(meta_parameters *)> change;
    radiometry_t target;
    const char *pattern;
  };
  const std::vector<Case> cases = {
      {"no block",
       [](meta_parameters *m) {
         FREE(m->calibration->qor);
         FREE(m->calibration);
         m->calibration = nullptr;
       },
       r_SIGMA, "This data cannot be calibrated, missing calibration block\\."},
      {"amplitude target", nullptr, r_AMP,
       "Invalid radiometry \\(AMPLITUDE\\) passed into calibration function!"},
      {"power target", nullptr, r_POWER,
       "Invalid radiometry \\(POWER\\) passed into calibration function!"},
      {"map projected",
       [](meta_parameters *m) {
         m->projection = meta_projection_init();
         m->projection->type = UNIVERSAL_TRANSVERSE_MERCATOR;
       },
       r_SIGMA, "Can't apply calibration factors to map projected images\n\\(Amplitude or Power only\\)"},
      {"calibrated input", [](meta_parameters *m) { m->general->radiometry = r_SIGMA; }, r_BETA,
       "Currently only AMPLITUDE as radiometry is supported!"},
      {"UAVSAR remapping",
       [](meta_parameters *m) {
         std::snprintf(m->general->sensor, sizeof m->general->sensor, "UAVSAR");
         m->general->radiometry = r_GAMMA;
       },
       r_SIGMA_DB, "Currently no radiometry remapping of UAVSAR data supported!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MetaPtr meta = sar_test::sar_record(kLines, kSamples, 1, REAL32, "AMP-HH");
    if (c.change)
      c.change(meta.get());
    qor_test::write_product(in, meta.get(), two_lines(kDns));
    QOR_EXPECT_FATAL(qor_calibrate(in.c_str(), out.c_str(), c.target, 0), c.pattern);
    EXPECT_FALSE(std::filesystem::exists(out + ".img"));
  }
}

} // namespace
