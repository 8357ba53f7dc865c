// Multilooked complex CEOS products are dated and ranged at the middle of
// their looks. A synthetic single-look complex product of each sensor family
// holds a bright blob at a known place; it is imported single-look and
// multilooked. Block averaging keeps the blob's power centroid at input line
// al*k + (al-1)/2 and input sample rl*j + (rl-1)/2 of the output centroid
// (k, j); so both records must put the two centroids at one point on the
// ground (by the system's geolocation and by numpy solving the
// range-Doppler equations), at one azimuth time, slant range and Doppler,
// and give back the matching pixels for that point.

#include "import_ceos.h"

#include "geolocate.h"
#include "qor.h"
#include "qor_meta.h"
#include "sar_geometry.h"

#include "base_util_child.h"
#include "ceos_import_fixture.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace ceos_import_test;

namespace {

constexpr int kLines = 64, kSamples = 48;
constexpr double kBlobLine = 27.3, kBlobSample = 20.7;
// Power widths (standard deviations, input pixels): wide against every
// look count below, so the block means keep the centroid to 1e-4 pixel.
constexpr double kSigmaLine = 5.0, kSigmaSample = 4.0;
// The scene centre time: 64 lines of 0.59375 ms from 09:59:58.000.
const char *const kCentreTime = "19960315095958019";

enum class Family { ers_dpaf, jers_qor, rsat_cdpf, alos_jaxa, alos_mpdr };

const char *family_name(Family f) {
  switch (f) {
  case Family::ers_dpaf:
    return "ERS-2 D-PAF";
  case Family::jers_qor:
    return "JERS-1 QOR";
  case Family::rsat_cdpf:
    return "RADARSAT-1 CDPF";
  case Family::alos_jaxa:
    return "ALOS JAXA transform";
  case Family::alos_mpdr:
    return "ALOS map projection transform";
  }
  return "?";
}

std::string sci(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12E", v);
  return text;
}

// Complex 16-bit samples of the blob, with a phase ramp.
void blob_line(int y, unsigned char *image) {
  for (int x = 0; x < kSamples; ++x) {
    const double dy = y - kBlobLine, dx = x - kBlobSample;
    const double a = 10000.0 * std::exp(-dy * dy / (4 * kSigmaLine * kSigmaLine) -
                                        dx * dx / (4 * kSigmaSample * kSigmaSample));
    const double phase = 0.4 * y + 0.25 * x;
    const long iq[2] = {std::lround(a * std::cos(phase)), std::lround(a * std::sin(phase))};
    for (int k = 0; k < 2; ++k) {
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(iq[k]));
      image[4 * x + 2 * k] = static_cast<unsigned char>(v >> 8);
      image[4 * x + 2 * k + 1] = static_cast<unsigned char>(v);
    }
  }
}

// A linear map of (line, sample) offsets to (latitude, longitude) offsets in
// degrees, for a descending pass, with its inverse: the ALOS transform
// polynomials are built from it (plus small terms of higher order in the
// forward polynomials, which the look centres must carry too).
struct LinearGeo {
  double lat0 = 45.1, lon0 = -116.9;
  double m[2][2] = {{-2.7e-5, -1.0e-5}, {-0.9e-5, 1.3e-4}}; // d(lat, lon)/d(line, sample)
  double inv[2][2];
  double lat_fg = 3e-9, lat_ff = 2e-9, lon_fg = -4e-9; // sample*line, sample^2 terms
  LinearGeo() {
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    inv[0][0] = m[1][1] / det;
    inv[0][1] = -m[0][1] / det;
    inv[1][0] = -m[1][0] / det;
    inv[1][1] = m[0][0] / det;
  }
};

class CeosMultilookGeometry : public ::testing::Test {
protected:
  qor_test::TempDir dir_{"qor_ceos_mlgeo_"};

  // Writes the product of a family and returns the name to import.
  std::string write_product(Family f) {
    DataLayout d;
    d.lines = kLines;
    d.samples = kSamples;
    d.bytes = 4;
    d.complex = true;
    d.left = 1;
    d.right = 2;
    CeosFileWriter w;
    ceos_fixture::add_descriptor(w);
    switch (f) {
    case Family::ers_dpaf:
      ceos_fixture::add_dssr(w, "D-PAF", "ERS-2", "SAR SINGLE LOOK COMPLEX IMAGE")
          .A(36, 32, "E2_12345_STD_F_XXX2655")
          .A(68, 32, kCentreTime)
          .A(100, 16, " ")
          .F(1766, 16, 5.5)
          .A(1814, 24, "15-MAR-1996 09:59:58.000");
      ceos_fixture::add_ppdr(w);
      w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 0.0);
      break;
    case Family::jers_qor:
      // Not deskewed: the Doppler polynomials take part in the geolocation.
      ceos_fixture::add_dssr(w, "QOR", "JERS-1", "COMPLEX")
          .A(68, 32, kCentreTime)
          .A(100, 16, "DESCENDING")
          .A(1062, 8, "ASP")
          .F(1414, 16, 0.0)
          .F(1430, 16, 0.8)
          .right(1446, 16, "-2.0E-03")
          .F(1478, 16, 300.0)
          .F(1494, 16, -0.5)
          .right(1510, 16, "1.0E-03");
      ceos_fixture::add_ppdr(w);
      w.add(1717, 200)
          .I(353, 9, kLines)
          .F(557, 17, 780.0)
          .F(849, 17, 6370.0)
          .F(1019, 17, 6625.0)
          .A(1074, 4, "NO")
          .A(1078, 7, "SLANT")
          .F(1085, 17, 830.5);
      w.add(4232, 50).F(84, 16, -99.0);
      break;
    case Family::rsat_cdpf:
      // Descending: the lines are mirrored on the way in.
      ceos_fixture::add_dssr(w, "CDPF", "RSAT-1", "SPECIAL PRODUCT(SINGL-LOOK COMP)")
          .A(20, 16, "R1_PRD_123X")
          .A(68, 32, kCentreTime)
          .A(100, 16, "DESCENDING");
      ceos_fixture::add_ppdr(w);
      break;
    case Family::alos_jaxa:
    case Family::alos_mpdr:
      alos_leader(w, f == Family::alos_jaxa);
      w.write(dir_ / "LED-ALPSRP001");
      write_data(dir_ / "IMG-HH-ALPSRP001", d, 1, blob_line);
      return dir_ / "IMG-HH-ALPSRP001";
    }
    w.write(dir_ / "scene.L");
    write_data(dir_ / "scene.D", d, 1, blob_line);
    return dir_ / "scene";
  }

  // An ALOS PALSAR level 1.1 leader of one channel (two looks), with the
  // coordinate transform of the JAXA facility record (25 coefficients) or
  // of the map projection record (4 coefficients).
  void alos_leader(CeosFileWriter &w, bool jaxa) {
    ceos_fixture::add_dssr(w, "EOC", "ALOS", "")
        .A(20, 16, "ALPSRP012340710")
        .A(68, 32, kCentreTime)
        .I(388, 4, 1)
        .A(412, 32, "ALOS -L    -60HH")
        .A(1094, 16, "1.1")
        .F(1478, 16, 70.0)
        .F(1494, 16, -0.01)
        .A(1534, 8, "DESCEND")
        .F(1838, 16, 34.3)
        .I(1854, 4, 7);
    const LinearGeo geo;
    if (!jaxa) {
      // X = sample + 1, Y = line + 1; about the pixel (32, 24).
      const double xc = 25, yc = 33;
      CeosRecordBuilder &m = w.add(1620, 20);
      m.F(172, 16, 6371000.0).F(188, 16, 779000.0);
      auto forward = [&](int row, double lat_or_lon0, double cross) {
        const double dl = geo.m[row][0], ds = geo.m[row][1];
        const double c[4] = {lat_or_lon0 - dl * yc - ds * xc + cross * xc * yc, dl - cross * xc,
                             ds - cross * yc, cross};
        for (int k = 0; k < 4; ++k)
          m.right(1264 + 20 * (row == 0 ? 4 + k : k), 20, sci(c[k]));
      };
      forward(0, geo.lat0, geo.lat_fg); // latitude: coefficients 4..7
      forward(1, geo.lon0, geo.lon_fg); // longitude: 0..3
      // Lines (0..3) and samples (4..7), counted from 1, of a latitude and
      // longitude.
      for (int row = 0; row < 2; ++row) {
        const double a = geo.inv[row][0], b = geo.inv[row][1];
        const double c0 = (row == 0 ? yc : xc) - a * geo.lat0 - b * geo.lon0;
        const double c[4] = {c0, a, b, 0.0};
        for (int k = 0; k < 4; ++k)
          m.right(1424 + 20 * (4 * row + k), 20, sci(c[k]));
      }
    }
    ceos_fixture::add_ppdr(w);
    w.add(1024, 50).F(20, 16, -83.0);
    if (!jaxa)
      return;
    // The JAXA facility record is the leader's 17th record.
    while (w.records().size() < 16)
      w.add(100, 90);
    CeosRecordBuilder &r = w.add(3104, 200);
    std::array<double, 25> lat{}, lon{}, line{}, sample{};
    // Forward: sum of c[5i+j] f^(4-i) g^(4-j), f = sample - 24, g = line - 32.
    lat[24] = geo.lat0, lat[23] = geo.m[0][0], lat[19] = geo.m[0][1], lat[18] = geo.lat_fg,
    lat[14] = geo.lat_ff;
    lon[24] = geo.lon0, lon[23] = geo.m[1][0], lon[19] = geo.m[1][1], lon[18] = geo.lon_fg;
    // Reverse: sum of c[5i+j] Y^(4-i) X^(4-j), Y = lat - lat0, X = lon - lon0.
    line[24] = 32, line[19] = geo.inv[0][0], line[23] = geo.inv[0][1];
    sample[24] = 24, sample[19] = geo.inv[1][0], sample[23] = geo.inv[1][1];
    for (int k = 0; k < 25; ++k) {
      r.right(1024 + 20 * k, 20, sci(lat[k]));
      r.right(1524 + 20 * k, 20, sci(lon[k]));
      r.right(2064 + 20 * k, 20, sci(sample[k]));
      r.right(2564 + 20 * k, 20, sci(line[k]));
    }
    r.right(2024, 20, sci(24.0)).right(2044, 20, sci(32.0));
    r.right(3064, 20, sci(geo.lat0)).right(3084, 20, sci(geo.lon0));
  }

  meta_parameters *import(const std::string &in, const std::string &out, int az, int rg) {
    import_ceos(in.c_str(), out.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, -99,
                -99, nullptr, r_AMP, 0, 0, 1, az, rg, 0, 0);
    return meta_read((out + ".meta").c_str());
  }
};

std::string fixed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9f", v);
  return text;
}

struct Centroid {
  double line, sample;
};

// Power centroid of the amplitude band (band 0).
Centroid power_centroid(const std::string &base, const meta_parameters *meta) {
  const std::vector<float> v = be_floats(base + ".img");
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  double sum = 0, sl = 0, ss = 0;
  for (int y = 0; y < nl; ++y)
    for (int x = 0; x < ns; ++x) {
      const double p = double(v[std::size_t(y) * ns + x]) * v[std::size_t(y) * ns + x];
      sum += p;
      sl += p * y;
      ss += p * x;
    }
  return {sl / sum, ss / sum};
}

struct Offset {
  double lines, samples, metres;
};

// The ground offset of (lat, lon) from the single-look record's pixel
// (line, sample) at a height, in input lines and samples (by the record's own local
// derivatives) and in metres.
Offset ground_offset(const meta_parameters *sl, double line, double sample, double height,
                     double lat, double lon) {
  double lat0, lon0, lat_l, lon_l, lat_s, lon_s;
  EXPECT_EQ(meta_get_latLon(sl, line, sample, height, &lat0, &lon0), 0);
  EXPECT_EQ(meta_get_latLon(sl, line + 1, sample, height, &lat_l, &lon_l), 0);
  EXPECT_EQ(meta_get_latLon(sl, line, sample + 1, height, &lat_s, &lon_s), 0);
  const double a = lat_l - lat0, b = lat_s - lat0, c = lon_l - lon0, d = lon_s - lon0;
  const double dlat = lat - lat0, dlon = lon - lon0, det = a * d - b * c;
  const double north = dlat * 111195.0, east = dlon * 111195.0 * std::cos(lat0 * M_PI / 180);
  return {(d * dlat - b * dlon) / det, (a * dlon - c * dlat) / det, std::hypot(north, east)};
}

} // namespace

TEST_F(CeosMultilookGeometry, LookCentresOfEverySensorFamily) {
  const struct {
    Family family;
    int az, rg;           // -1: the leader's looks
    int want_az, want_rg; // the looks taken
  } cases[] = {
      {Family::ers_dpaf, -1, -1, 5, 1}, {Family::ers_dpaf, 4, 2, 4, 2},
      {Family::jers_qor, -1, -1, 3, 1}, {Family::jers_qor, 2, 3, 2, 3},
      {Family::rsat_cdpf, 4, 2, 4, 2},  {Family::alos_jaxa, -1, -1, 2, 1},
      {Family::alos_jaxa, 3, 2, 3, 2},  {Family::alos_mpdr, 4, 3, 4, 3},
  };
  for (const auto &c : cases) {
    const std::string what = std::string(family_name(c.family)) + " " + std::to_string(c.az) + "x" +
                             std::to_string(c.rg);
    SCOPED_TRACE(what);
    const std::string in = write_product(c.family);
    const std::string sl_base = dir_ / "single", ml_base = dir_ / "multi";
    meta_parameters *sl = import(in, sl_base, 1, 1);
    meta_parameters *ml = import(in, ml_base, c.az, c.rg);
    ASSERT_EQ(ml->sar->azimuth_look_count, c.want_az);
    ASSERT_EQ(ml->sar->range_look_count, c.want_rg);
    const int al = c.want_az, rl = c.want_rg;
    const double e = 0.5 * (al - 1), d = 0.5 * (rl - 1);

    // The imagery: block means keep the centroid at the looks' middle.
    const Centroid in_c = power_centroid(sl_base, sl), out_c = power_centroid(ml_base, ml);
    ASSERT_NEAR(al * out_c.line + e, in_c.line, 1e-3);
    ASSERT_NEAR(rl * out_c.sample + d, in_c.sample, 1e-3);

    // The records: the same point on the ground, within 0.05 input pixel,
    // on the ellipsoid and above it.
    double lat, lon;
    for (double height : {0.0, 1500.0}) {
      ASSERT_EQ(meta_get_latLon(ml, out_c.line, out_c.sample, height, &lat, &lon), 0);
      const Offset o = ground_offset(sl, in_c.line, in_c.sample, height, lat, lon);
      EXPECT_LT(std::fabs(o.lines), 0.05) << o.metres << " m off at " << height << " m";
      EXPECT_LT(std::fabs(o.samples), 0.05) << o.metres << " m off at " << height << " m";
    }

    // numpy, solving the range-Doppler equations from each record's orbit,
    // time, range and Doppler of the two pixels, agrees.
    {
      const qor_test::ChildResult r = qor_test::run_child(
          {"/usr/bin/python3", std::string(QOR_TEST_DATA_DIR) + "/import/rd_pixel_offset.py",
           sl_base + ".meta", fixed(in_c.line), fixed(in_c.sample), ml_base + ".meta",
           fixed(out_c.line), fixed(out_c.sample)});
      ASSERT_EQ(r.status, 0) << r.err;
      double lines = NAN, samples = NAN, metres = NAN;
      ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf %lf %lf", &lines, &samples, &metres), 3) << r.out;
      EXPECT_LT(std::fabs(lines), 0.05) << metres << " m off by numpy";
      EXPECT_LT(std::fabs(samples), 0.05) << metres << " m off by numpy";
    }

    // The same azimuth time, slant range and Doppler (terrain correction
    // and geocoding read these directly).
    const double dt =
        meta_get_time(ml, out_c.line, out_c.sample) - meta_get_time(sl, in_c.line, in_c.sample);
    EXPECT_LT(std::fabs(dt), 0.05 * std::fabs(sl->sar->azimuth_time_per_pixel)) << dt << " s";
    const double dr =
        meta_get_slant(ml, out_c.line, out_c.sample) - meta_get_slant(sl, in_c.line, in_c.sample);
    EXPECT_LT(std::fabs(dr), 0.05 * sl->general->x_pixel_size) << dr << " m";
    const double f = meta_get_dop(sl, in_c.line, in_c.sample);
    const double df_per_pixel = std::fabs(meta_get_dop(sl, in_c.line + 1, in_c.sample) - f) +
                                std::fabs(meta_get_dop(sl, in_c.line, in_c.sample + 1) - f);
    EXPECT_LE(std::fabs(meta_get_dop(ml, out_c.line, out_c.sample) - f),
              0.05 * df_per_pixel + 1e-9);

    // The transform's reverse polynomials give the matching pixels back.
    if (ml->transform) {
      for (double height : {0.0, 1500.0}) {
        double ys, xs, ym, xm;
        ASSERT_EQ(meta_get_latLon(sl, in_c.line, in_c.sample, height, &lat, &lon), 0);
        ASSERT_EQ(meta_get_lineSamp(sl, lat, lon, height, &ys, &xs), 0);
        ASSERT_EQ(meta_get_lineSamp(ml, lat, lon, height, &ym, &xm), 0);
        EXPECT_NEAR(al * ym + e, ys, 0.05) << height << " m";
        EXPECT_NEAR(rl * xm + d, xs, 0.05) << height << " m";
      }
    }
    meta_free(sl);
    meta_free(ml);
  }
}
