// The focusing processor's stages on small inputs: the FFT front end, the
// raw signal reader with window stretches, the set-up numbers, the Doppler
// estimate and its ambiguity, the interpolation kernels, the calibration
// arithmetic, the ".in" round trip and the refusals.

#include "tirvo.h"

#include "../../../src/sar/focus/focus_internal.h"
#include "../../common/test_temp_dir.h"
#include "focus_fixture.h"
#include "../../import/level0/level0_fixture.h"
#include "../../geolocation/geo_fixtures.h"
#include "orbit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace qor_focus;
using namespace focus_test;

namespace {

void write_bytes(const std::string &path, const std::vector<unsigned char> &b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}
void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

const char *kFmtHead =
    "8 0 ! Bytes per line, bytes per header.\n"
    "15.5 15.5 ! i,q bias\nn ! Flip i/q?\n! Starting line #, Window Shift, AGC\n";

} // namespace

TEST(FocusFft, ForwardThenInverseAndKernelSign) {
  std::vector<complexFloat> x(64);
  for (int i = 0; i < 64; ++i)
    x[i] = complexFloat{float(std::sin(0.3 * i)), float(i % 7) - 3.0f};
  std::vector<complexFloat> y = x;
  cfft1d(64, y.data(), 0);
  EXPECT_EQ(cfft1d_prepared_order(), 6);
  cfft1d(64, y.data(), -1);
  cfft1d(64, y.data(), 1);
  for (int i = 0; i < 64; ++i) {
    EXPECT_NEAR(y[i].real, x[i].real, 1e-5);
    EXPECT_NEAR(y[i].imag, x[i].imag, 1e-5);
  }
  // exp(+2 pi i k0 j / n) goes to bin k0 with the forward kernel exp(-2 pi i jk/n)
  std::vector<complexFloat> z(16);
  for (int j = 0; j < 16; ++j)
    z[j] = complexFloat{float(std::cos(2 * M_PI * 3 * j / 16)),
                        float(std::sin(2 * M_PI * 3 * j / 16))};
  cfft1d(16, z.data(), 0);
  EXPECT_EQ(cfft1d_prepared_order(), 4);
  cfft1d(16, z.data(), -1);
  EXPECT_NEAR(z[3].real, 16.0f, 1e-4);
  EXPECT_NEAR(Cabs(z[5]), 0.0f, 1e-4);
}

TEST(FocusHelpers, ComplexAndCalibrationArithmetic) {
  const complexFloat a{1, 2}, b{3, -1};
  EXPECT_FLOAT_EQ(Cmul(a, b).real, 5);
  EXPECT_FLOAT_EQ(Cmul(a, b).imag, 5);
  EXPECT_FLOAT_EQ(Cabs(complexFloat{3, 4}), 5);
  EXPECT_FLOAT_EQ(Csmul(2, a).imag, 4);
  EXPECT_FLOAT_EQ(Cconj(a).imag, -2);
  // looks: mean power, amplitude its root
  const complexFloat lines[] = {{3, 4}, {0, 0}, {0, 1}, {2, 0}};
  float power[2], amp[2];
  multilook(lines, 2, 2, power);
  intensity(2, power, amp);
  EXPECT_FLOAT_EQ(power[0], 13.0f);
  EXPECT_FLOAT_EQ(power[1], 2.0f);
  EXPECT_FLOAT_EQ(amp[0], std::sqrt(13.0f));
  EXPECT_DOUBLE_EQ(sigma_naught(1, 0, 1, 100), 20.0);
  EXPECT_NEAR(gamma_naught(1, 0, 1, 100, M_PI / 3), 10 * std::log10(200.0), 1e-12);
  EXPECT_NEAR(beta_naught(1, 0, 1, 100, M_PI / 6), 10 * std::log10(200.0), 1e-12);
  EXPECT_DOUBLE_EQ(interpolate(1.5, 1, 2, 10, 20), 15.0);
  // an empty gain table gives gain 1
  satellite s{};
  EXPECT_DOUBLE_EQ(lookUpGain(nullptr, 0, 0, &s), 1.0);
}

TEST(FocusKernels, SincKernelsAndPhasorTable) {
  const float *k0 = sinc_kernel(0);
  for (int t = 0; t < 8; ++t)
    EXPECT_FLOAT_EQ(k0[t], t == 3 ? 1.0f : 0.0f);
  // every kernel holds the sinc at the distances of samples -3 to +4 from the point
  for (int index : {1, 1024, 2047}) {
    const float *k = sinc_kernel(index);
    const double a = index / 2049.0;
    for (int t = 0; t < 8; ++t) {
      const double x = a - (t - 3);
      EXPECT_NEAR(k[t], std::sin(M_PI * x) / (M_PI * x), 1e-6) << index << " " << t;
    }
  }
  EXPECT_NEAR(phasor(float(M_PI / 2)).imag, 1.0f, 1e-3);
  EXPECT_NEAR(phasor(float(-M_PI / 2)).imag, -1.0f, 1e-3);
  // weights: the pedestal window's centre and edge, Kaiser beta 2.5 normalised to 1
  EXPECT_FLOAT_EQ(azimuth_weight(1, 0, 100), 1.0f);
  EXPECT_NEAR(azimuth_weight(1, 100, 100), 0.6f, 1e-6);
  EXPECT_FLOAT_EQ(azimuth_weight(2, 0, 100), 1.0f);
  EXPECT_NEAR(azimuth_weight(2, 100, 100), 1.0 / 3.2898391440501231, 1e-6);
}

// The range migration and the azimuth products run in vector form: the same
// bits as one sample at a time, over rows whose positions run inside and
// outside the row (and one that is not a number), across kernel and sample
// steps, with odd lengths for the loops' tails.
TEST(FocusKernels, VectorFormsGiveTheSameBitsAsOneByOne) {
  const int nr = 997, pad = 10;
  const double prf = 1679.9;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> f0(nr), c0(nr), c1(nr);
  for (int j = 0; j < nr; ++j) {
    f0[j] = 0.3 * prf + 60.0 * j / nr;
    c1[j] = 9e-7 * (1.0 + 0.1 * u(rng));
    // positions a few samples off the bin, well outside the row at both ends
    const double shift = j < 20 ? -25.0 : (j > nr - 20 ? 25.0 : 4.0 * std::sin(j / 37.0));
    c0[j] = j + shift - c1[j] * f0[j] * f0[j];
  }
  c0[500] = std::nan("");
  std::vector<complexFloat> row(nr + 2 * pad, Czero());
  for (int j = 0; j < nr; ++j)
    row[pad + j] = Cmplx(float(u(rng) * 15.5), float(u(rng) * 15.5));
  std::vector<int> start(nr), kernel(nr), start1(nr), kernel1(nr);
  int inside = 0, outside = 0;
  for (int i = 0; i < 64; ++i) {
    const float f = float(i * prf / 64);
    migration_positions(f, f0.data(), c0.data(), c1.data(), prf, nr, pad, start.data(),
                        kernel.data(), false);
    migration_positions(f, f0.data(), c0.data(), c1.data(), prf, nr, pad, start1.data(),
                        kernel1.data(), true);
    ASSERT_EQ(start, start1) << "row " << i;
    ASSERT_EQ(kernel, kernel1) << "row " << i;
    for (int k : kernel)
      (k < 0 ? outside : inside) += 1;
    std::vector<complexFloat> out[3];
    for (int form = 0; form < 3; ++form) {
      out[form].assign(nr, Cmplx(-1.0f, -1.0f));
      migration_interpolate(row.data(), start.data(), kernel.data(), nr, out[form].data(), form);
    }
    EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), nr * sizeof(complexFloat)), 0) << i;
    EXPECT_EQ(std::memcmp(out[0].data(), out[2].data(), nr * sizeof(complexFloat)), 0) << i;
    EXPECT_EQ(out[0][500].real, 0.0f);
  }
  EXPECT_GT(inside, 60 * nr);
  EXPECT_GT(outside, 64 * 38);

  const int n = 1023;
  std::vector<complexFloat> col(n), ref(n);
  std::vector<int> slots(n);
  for (int q = 0; q < n; ++q) {
    col[q] = Cmplx(float(u(rng) * 1e4), float(u(rng) * 1e4));
    ref[q] = Cmplx(float(u(rng)), float(u(rng)));
    slots[q] = q % 97 == 0 ? 4096 : int(rng() % 4096);
  }
  std::vector<complexFloat> a = col, b = col;
  azimuth_products(a.data(), ref.data(), slots.data(), n, false);
  azimuth_products(b.data(), ref.data(), slots.data(), n, true);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(complexFloat)), 0);
  EXPECT_NE(std::memcmp(a.data(), col.data(), n * sizeof(complexFloat)), 0);
  // the range reference's products (an odd count for the loop's tail; a
  // zero, an infinity and a number too small for a float's normal range)
  ref[3] = Cmplx(0.0f, -0.0f);
  ref[8] = Cmplx(INFINITY, 1.0f);
  ref[9] = Cmplx(1e-30f, -3e-25f);
  a = col;
  b = col;
  range_products(a.data(), ref.data(), n, false);
  range_products(b.data(), ref.data(), n, true);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), n * sizeof(complexFloat)), 0);
  EXPECT_NE(std::memcmp(a.data(), col.data(), n * sizeof(complexFloat)), 0);
}

// The azimuth reference's and the phase ramp's table entries in vector form:
// the same as one by one, for short and long references (odd lengths for the
// loops' tails), squinted or not, and for phases too large for an int or not
// a number (the table's last entry).
TEST(FocusKernels, ReferenceAndRampSlotsGiveTheSameEntriesAsOneByOne) {
  const float invPrf = 1.0f / 1679.902f;
  struct Case {
    float fR, fD;
    int n;
  } cases[] = {{-2100.0f, 0.0f, 1},
               {-2100.0f, 168.0f, 3},
               {-2093.5f, -412.7f, 1021},
               {-511.25f, 3300.0f, 2047},
               {-4.0e9f, 1.0e9f, 517}};
  for (const Case &c : cases) {
    std::vector<int> a(2 * c.n, -1), b(2 * c.n, -2);
    reference_slots(c.fR, c.fD, invPrf, c.n, a.data(), false);
    reference_slots(c.fR, c.fD, invPrf, c.n, b.data(), true);
    EXPECT_EQ(a, b) << c.fR << " " << c.fD << " " << c.n;
  }
  std::vector<float> phase(4099);
  float up = -3.0f;
  for (float &v : phase)
    v = up += 0.0123f;
  phase[7] = 4.0e6f;
  phase[9] = -3.3e6f; // scaled beyond an int
  phase[10] = 2.0e16f;
  phase[12] = std::nanf("");
  phase[4098] = -1.0e30f;
  std::vector<int> a(phase.size(), -1), b(phase.size(), -2);
  phasor_slots(phase.data(), a.data(), int(phase.size()), false);
  phasor_slots(phase.data(), b.data(), int(phase.size()), true);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[12], 4096);
  EXPECT_EQ(a[4098], 4096);
}

TEST(FocusFits, LineAndParabola) {
  const float x[] = {0, 100, 200, 300, 400};
  float y1[5], y2[5];
  for (int i = 0; i < 5; ++i) {
    y1[i] = 0.5f * x[i] - 2;
    y2[i] = 1e-6f * x[i] * x[i] - 0.001f * x[i] + 0.25f;
  }
  float a, b, c;
  yaxb(x, y1, 5, &a, &b);
  EXPECT_NEAR(a, 0.5, 1e-6);
  EXPECT_NEAR(b, -2, 1e-4);
  yax2bxc(x, y2, 5, &a, &b, &c);
  EXPECT_NEAR(a, 1e-6, 1e-9);
  EXPECT_NEAR(b, -0.001, 1e-6);
  EXPECT_NEAR(c, 0.25, 1e-5);
}

class RawReader : public ::testing::Test {
protected:
  qor_test::TempDir dir_{"qor_raw_"};
  std::string base_ = dir_ / "raw";
  // 100 lines of 4 samples; sample k of line l holds I = l % 31, Q = k
  void write_raw(const std::string &stretches) {
    std::vector<unsigned char> b;
    for (int l = 0; l < 100; ++l)
      for (int k = 0; k < 4; ++k) {
        b.push_back(static_cast<unsigned char>(l % 31));
        b.push_back(static_cast<unsigned char>(k));
      }
    write_bytes(base_ + ".img", b);
    write_text(base_ + ".fmt", std::string(kFmtHead) + stretches);
  }
};

TEST_F(RawReader, EdgesAndWindowStretches) {
  write_raw("0 100.0 1\n50 104.0 2\n");
  getRec *r = fillOutGetRec(base_.c_str());
  EXPECT_EQ(r->lineCount, 100);
  EXPECT_EQ(r->sampleCount, 4);
  complexFloat out[10];
  // from sample -5: five zeros, then the four samples, then a zero pad
  getSignalLine(r, 3, out, -5, 10);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(out[i].real, 0.0f);
  EXPECT_FLOAT_EQ(out[5].real, 3 - 15.5f);
  EXPECT_FLOAT_EQ(out[6].imag, 1 - 15.5f);
  EXPECT_EQ(out[9].real, 0.0f);
  // line 60 lies in the second stretch: shift 4, gain 2; output 4 reads sample 0
  getSignalLine(r, 60, out, 0, 8);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(out[i].real, 0.0f);
  EXPECT_FLOAT_EQ(out[4].real, 2 * (60 % 31 - 15.5f));
  EXPECT_FLOAT_EQ(out[5].imag, 2 * (1 - 15.5f));
  // outside the file: zeros
  getSignalLine(r, 100, out, 0, 4);
  EXPECT_EQ(out[0].real, 0.0f);
  freeGetRec(r);
}

TEST_F(RawReader, RefusedFormatFiles) {
  struct Bad {
    const char *fmt;
    const char *says;
  } cases[] = {
      {"8 8\n15.5 15.5\nn\n!\n", "no longer than their header"},
      {"8 0\n15.5 15.5\nn\n!\n50 100 1\n10 100 1\n", "out of order"},
      {"8 0\n15.5 15.5\nn\n!\n0 100 1\n100 104 1\n", "outside the signal file"},
      // Lines longer than the 800 bytes of the image: no whole line, and
      // no line buffer of the format's length (2 GB here).
      {"801 0\n15.5 15.5\nn\n!\n",
       "raw\\.fmt gives lines of 801 bytes, but its signal data hold 800 bytes: not one whole"},
      {"2061286100 1\n15.5 15.5\nn\n!\n", "gives lines of 2061286100 bytes"},
  };
  for (const Bad &c : cases) {
    write_raw("");
    write_text(base_ + ".fmt", c.fmt);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          fillOutGetRec(base_.c_str());
        },
        ::testing::ExitedWithCode(1), c.says);
  }
  const std::string none = dir_ / "none";
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        fillOutGetRec(none.c_str());
      },
      ::testing::ExitedWithCode(1), "neither .*none.D nor .*none.img");
}

// A CEOS signal file: a 720-byte descriptor, records of a 192-byte prefix and
// 4 samples, the first byte of a sample the imaginary part.
TEST_F(RawReader, CcsdSignalFileAndItsFallback) {
  for (const char *code : {"CI*2", "IU2 "}) {
    CeosFileWriter w;
    CeosRecordBuilder &iof = w.add(720, 192);
    iof.A(12, 2, "A").A(16, 12, "CEOS-SAR-CCT");
    iof.I(180, 6, 3).I(186, 6, 200).I(248, 8, 4).I(276, 4, 192).I(280, 8, 8);
    iof.A(428, 4, code);
    for (int r = 0; r < 3; ++r) {
      CeosRecordBuilder &rec = w.add(200, 10);
      for (int k = 0; k < 4; ++k) {
        rec.data()[192 + 2 * k] = static_cast<unsigned char>(10 + r);
        rec.data()[193 + 2 * k] = static_cast<unsigned char>(20 + k);
      }
    }
    w.write(base_ + ".D");
    level0_test::write_leader(base_ + ".L", {});
    write_raw("");
    testing::internal::CaptureStderr();
    getRec *r = fillOutGetRec(base_.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    complexFloat out[4];
    if (std::string(code) == "CI*2") {
      EXPECT_EQ(r->lineCount, 3);
      EXPECT_EQ(r->sampleCount, 4);
      getSignalLine(r, 2, out, 1, 2);
      EXPECT_FLOAT_EQ(out[0].real, 21 - 15.5f);
      EXPECT_FLOAT_EQ(out[0].imag, 12 - 15.5f);
      EXPECT_FLOAT_EQ(out[1].real, 22 - 15.5f);
    } else {
      // not a CCSD file: the raw image is read instead
      EXPECT_NE(err.find("is not a CCSD file"), std::string::npos) << err;
      EXPECT_EQ(r->lineCount, 100);
    }
    freeGetRec(r);
  }
  // The descriptor alone: records of 200 bytes, none after it.
  CeosFileWriter w;
  CeosRecordBuilder &iof = w.add(720, 192);
  iof.A(12, 2, "A").A(16, 12, "CEOS-SAR-CCT");
  iof.I(180, 6, 3).I(186, 6, 200).I(248, 8, 4).I(276, 4, 192).I(280, 8, 8);
  iof.A(428, 4, "CI*2");
  w.write(base_ + ".D");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        fillOutGetRec(base_.c_str());
      },
      ::testing::ExitedWithCode(1),
      "raw\\.D holds no whole line: its records are 200 bytes long, and 0 bytes follow");
}

TEST(FocusSetup, ValidLinesTransformLengthAndOffsets) {
  tirvo_params p{};
  fill_default_tirvo_params(&p);
  p.prf = 1679.9f;
  p.velocity = 7550;
  p.earth_radius = 6371000;
  p.height = 785000;
  p.range_first = 850000;
  p.range_fs = 18.96e6f;
  p.wavelength = 0.0565646f;
  p.num_samples = 5000;
  p.nlooks = 5;
  // the azimuth resolution that gives 600 extra lines
  azpix =
      static_cast<float>(p.velocity * double(p.earth_radius) / (p.earth_radius + p.height) / p.prf);
  rngpix = static_cast<float>(299792458.0 / (2.0 * p.range_fs));
  const double sL = p.range_first + rngpix * 5000.0;
  p.az_res = static_cast<float>(p.wavelength * sL / (2 * 600.5 * azpix));
  refPerRange = static_cast<float>(p.wavelength / (2.0 * p.az_res * azpix));
  EXPECT_EQ(extra_lines(p), 600);
  EXPECT_EQ(((4096 - 600) / 5) * 5, 3495);
  EXPECT_EQ(smallestPow2(1600), 2048);
  EXPECT_EQ(smallestPow2(0), 2);
  EXPECT_EQ(smallestPow2(4096), 4096);
  // whole lines of the azimuth intercept move the first line
  g = p;
  g.inter_az = 12.75f;
  g.inter_range = -3.5f;
  satellite *s = newSatellite();
  EXPECT_EQ(g.first_line, 12);
  EXPECT_FLOAT_EQ(s->azimuthInterceptFraction, 0.75f);
  EXPECT_EQ(g.iq_skip, -3);
  EXPECT_FLOAT_EQ(s->rangeInterceptFraction, -0.5f);
  EXPECT_EQ(s->rangeBwCut, 0.0f);
  delete s;
  g.bw_trunc_range = 1.0f;
  g.bw_trunc_az = 0.25f;
  s = newSatellite();
  EXPECT_EQ(s->rangeBwCut, 0.0f);
  EXPECT_FLOAT_EQ(s->azimuthBwCut, 0.25f);
  delete s;
}

TEST(FocusParams, InFileRoundTripKeepsTheProcessorsValues) {
  qor_test::TempDir dir{"qor_in_"};
  tirvo_params p{};
  fill_default_tirvo_params(&p);
  p.first_line = 7;
  p.npatches = 3;
  p.iq_skip = 2;
  p.lines_per_patch = 1000;
  p.first_sample = 5;
  p.num_samples = 4000;
  p.dop_const = 0.23f;
  p.dop_lin = -1.5e-5f;
  p.dop_quad = 2e-9f;
  p.prf = 1679.902f;
  p.range_fs = 18.96e6f;
  p.chirp_slope = 4.1914e11f;
  p.pulse_length = 3.712e-5f;
  p.wavelength = 0.0565646f;
  p.range_weight = 0.8f;
  p.dinter_az = 0.001f;
  const std::string base = dir / "p";
  print_params(base.c_str(), &p, "tirvo");
  tirvo_params q{};
  read_params(base.c_str(), &q);
  EXPECT_EQ(q.first_line, 7);
  EXPECT_EQ(q.npatches, 3);
  EXPECT_EQ(q.iq_skip, 2);
  EXPECT_EQ(q.lines_per_patch, 1000);
  EXPECT_EQ(q.first_sample, 5);
  EXPECT_EQ(q.num_samples, 4000);
  EXPECT_FLOAT_EQ(q.dop_const, 0.23f);
  EXPECT_NEAR(q.dop_lin, -1.5e-5f, 1e-10);
  EXPECT_NEAR(q.dop_quad, 2e-9f, 1e-10);
  EXPECT_NEAR(q.prf, 1679.902f, 1e-3);
  EXPECT_NEAR(q.chirp_slope / p.chirp_slope, 1.0, 1e-6);
  EXPECT_FLOAT_EQ(q.dinter_az, 0.001f);
  EXPECT_FLOAT_EQ(q.range_weight, 0.8f);
}

// numpy simulates a Doppler centroid of 0.23 PRF; the estimate and the
// ambiguity rule of the driver.
TEST(FocusDoppler, EstimateOfASimulatedCentroid) {
  qor_test::TempDir dir{"qor_dop_"};
  const std::string d = dir.path().string();
  ASSERT_EQ(python("sim " + d + " doppler"), 0);
  const Scene scene = read_scene(d);
  write_product(d, scene, 0, 0, 1.0f, true);
  tirvo_params p{};
  std::snprintf(p.in_file, sizeof p.in_file, "%s/raw", d.c_str());
  float fd = 0, fdd = 0, fddd = 0;
  quietflag = 1;
  ASSERT_EQ(estdop(&p, 1000, &fd, &fdd, &fddd), 0);
  quietflag = 0;
  const double mid = 0.5 * scene.v.at("num_samples");
  EXPECT_NEAR(fd + fdd * mid + fddd * mid * mid, 0.23, 0.01);
  EXPECT_NEAR(fd, 0.23, 0.01);
}

TEST(FocusDoppler, ShortLinesKeepTheGivenCentroid) {
  qor_test::TempDir dir{"qor_dop_"};
  const std::string base = dir / "raw";
  write_bytes(base + ".img", std::vector<unsigned char>(2 * 200 * 10, 16));
  write_text(base + ".fmt", "400 0\n15.5 15.5\nn\n!\n");
  tirvo_params p{};
  std::snprintf(p.in_file, sizeof p.in_file, "%s", base.c_str());
  float fd = 0.4f, fdd = -99, fddd = -99;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(estdop(&p, 1000, &fd, &fdd, &fddd), 1);
  const std::string said =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("too short"), std::string::npos) << said;
  EXPECT_FLOAT_EQ(fd, 0.4f);
}

TEST(FocusDoppler, AmbiguityKeepsTheGivenWholePrfs) {
  EXPECT_NEAR(resolve_ambiguity(2.1f, 0.3f), 2.3f, 1e-6);
  EXPECT_NEAR(resolve_ambiguity(0.0f, 0.7f), -0.3f, 1e-6);
  EXPECT_NEAR(resolve_ambiguity(-1.2f, 0.1f), -0.9f, 1e-6);
}

// Without a ".in" file the parameters come from the CEOS leader: the
// facility record's geometry, the summary's radar, the first state vector's
// height and speed, and the samples less one pulse.
TEST(FocusParams, FromTheCeosLeader) {
  qor_test::TempDir dir{"qor_leader_"};
  const std::string base = dir / "scene";
  {
    CeosFileWriter w;
    ceos_fixture::add_descriptor(w);
    ceos_fixture::add_dssr(w, "ESRIN", "ERS-1", "SAR RAW SIGNAL")
        .F(742, 16, 37.12)
        .A(100, 16, "DESCENDING")
        .A(1814, 24, "15-MAR-1996 09:59:58.000");
    ceos_fixture::add_ppdr(w);
    w.add(1717, 200).F(453, 17, 1679.9).F(557, 17, 780.0).F(849, 17, 6370.0).F(1085, 17, 830.5);
    w.write(base + ".L");
  }
  {
    CeosFileWriter w;
    CeosRecordBuilder &iof = w.add(720, 192);
    iof.A(12, 2, "A").A(16, 12, "CEOS-SAR-CCT");
    iof.I(180, 6, 1).I(186, 6, 192 + 2 * 5616).I(248, 8, 5616).I(276, 4, 192);
    iof.I(280, 8, 2 * 5616).A(428, 4, "CI*2");
    w.add(192 + 2 * 5616, 10);
    w.write(base + ".D");
  }
  tirvo_params p{};
  fill_default_tirvo_params(&p);
  meta_parameters *meta = nullptr;
  get_params(base.c_str(), &p, &meta);
  ASSERT_NE(meta, nullptr);
  ASSERT_NE(meta->state_vectors, nullptr);
  const stateVector v0 = meta->state_vectors->vecs[0].vec;
  EXPECT_EQ(p.num_samples, static_cast<int>(5616 - double(float(37.12e-6)) * float(18.96e6)));
  EXPECT_FLOAT_EQ(p.earth_radius, 6370000.0f);
  EXPECT_FLOAT_EQ(p.range_first, 830500.0f);
  EXPECT_FLOAT_EQ(p.prf, 1679.9f);
  EXPECT_FLOAT_EQ(p.range_fs, 18.96e6f);
  EXPECT_FLOAT_EQ(p.pulse_length, 37.12e-6f);
  EXPECT_FLOAT_EQ(p.wavelength, 0.0566f);
  EXPECT_NEAR(p.height, vecMagnitude(v0.pos) - 6370000.0, 1.0);
  EXPECT_NEAR(p.velocity, vecMagnitude(v0.vel), 1e-3);
  EXPECT_EQ(p.nlooks, 5);
  EXPECT_FLOAT_EQ(p.range_weight, 0.8f);
  EXPECT_FLOAT_EQ(p.az_res, 8.0f);
  meta_free(meta);
}

TEST(FocusSetup, PatchGeometryTakesTheOrbitAtThePatchsOwnTime) {
  // setup moves the record's time to the output's first line (half the
  // reference length into the patch); the patch's orbit state is taken at
  // the middle of its own signal lines, the time the record gives the
  // first of them plus half the patch.
  geo_test::SyntheticOrbit orbit;
  geo_test::MetaPtr meta = geo_test::slant_record(orbit, 40000, 500);
  const double prf = 1679.9;
  meta->sar->prf = prf;
  meta->sar->azimuth_time_per_pixel = 1.0 / prf;
  const int n_az = 2048, lines_per_patch = 512;
  meta->sar->time_shift = 0.5 * (n_az - lines_per_patch) / prf;
  satellite s{};
  s.prf = static_cast<float>(prf);
  patch *p = newPatch(n_az, 64);
  const int firstLine = 3 * lines_per_patch + 17;
  setPatchLoc(p, &s, meta.get(), 0, 0, firstLine);
  ASSERT_NE(p->geo, nullptr);
  const double first_line_time = meta_get_time(meta.get(), firstLine, 0) - meta->sar->time_shift;
  EXPECT_NEAR(first_line_time, firstLine / prf, 1e-9);
  stateVector want = meta_get_stVec(meta.get(), first_line_time + 0.5 * n_az / prf);
  fixed2gei(&want, 0.0);
  const vector got = p->geo->stVec.pos;
  // 7.5 km/s: a millimetre is well inside a microsecond.
  EXPECT_NEAR(got.x, want.pos.x, 1e-3);
  EXPECT_NEAR(got.y, want.pos.y, 1e-3);
  EXPECT_NEAR(got.z, want.pos.z, 1e-3);
  destroyPatch(p);
}
