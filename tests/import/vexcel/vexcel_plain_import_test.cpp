// Vexcel Plain import: the lookup rules of the parameter tree, the ".meta"
// it makes (and no ".img"), counts that the file cannot hold.

#include "import_products.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import_fixtures.h"
#include "test_temp_dir.h"

using namespace qor_import_test;

namespace {

// Two beams, the second with its own polarization blocks; a coefficient set
// of N1 = 3 by N2 = 2; a stray "}" at the outer level.
const char *const kPar = R"(sensor {
  sensor_name: FIRST
  sensor_name: SECOND
  instrument_name: ENVISAT
  nr_beams: 2
  beam {
    beam_name: 10:11:12
    nr_of_samples: 1
    carrier_freq: 5.331e9
    sampling_freq: 19.2e6
    PRF:1679.9
    chirp_rate : 5.0
    PolarizationBlock {
      NrPolarizations: 1
      Polarization {
        polarization: HH
      }
    }
    DopplerCentroidParameters {
      doppler_centroid_coefficients {
        number_of_coefficients_first_dimension: 3
        number_of_coefficients_second_dimension: 2
        a00: 0.5
        a01: 1.5
        a02: 2.5
        a10: 10.5
        a11: 11.5
        a12: 12.5
      }
    }
    DopplerRateParameters {
      effective_velocity_coefficients {
        number_of_coefficients_first_dimension: 2
        number_of_coefficients_second_dimension: 1
        a010: 7.0
        a00: 6.0
        a01: 3.0
      }
    }
  }
  beam {
    beam_name: B2
    PolarizationBlock {
      NrPolarizations: 2
      Polarization {
        polarization: VV
      }
      Polarization {
        polarization: VH
      }
    }
  }
  ephemeris {
    sv_block {
      NrSV: 1
      state_vector {
        x: 7000000.0
        Date: 20070612100000000
      }
    }
  }
}
}
flight_path_direction: ASCENDING
GLIProduct {
  image_desc {
    Title: scene
    BytesPerPixel: 2
    NrPixels: 100
    NrLines: 200
    PixelSpacing: 12.5
    coord {
      center_line_center_pixel: 35.5 139.25
    }
  }
}
)";

struct VpFree {
  void operator()(vexcel_plain_parameters *vp) const { vp_free(vp); }
};
using Vp = std::unique_ptr<vexcel_plain_parameters, VpFree>;

class VexcelPlain : public testing::Test {
protected:
  qor_test::TempDir dir;
  std::string base = dir / "scene";
  std::string printed;

  Vp read(const std::string &text) {
    write_text(base + ".par", text);
    Vp vp(vp_init());
    testing::internal::CaptureStdout();
    vp_read((base + ".par").c_str(), vp.get());
    printed = testing::internal::GetCapturedStdout();
    return vp;
  }

  int warnings_for(const std::string &key) const {
    const std::string text = "getStr: " + key + " could not be found!\n";
    int n = 0;
    for (std::size_t at = printed.find(text); at != std::string::npos;
         at = printed.find(text, at + 1))
      ++n;
    return n;
  }
};

TEST_F(VexcelPlain, LookupRules) {
  Vp vp = read(kPar);
  const vp_sensor &s = vp->sensor;
  // The first occurrence in file order wins.
  EXPECT_STREQ(s.sensor_name, "FIRST");
  ASSERT_EQ(s.nr_beams, 2);
  const vp_beam &b0 = s.beams[0], &b1 = s.beams[1];
  // Only the first colon separates key and value; no blank is needed after
  // it, and blanks before it still name the key.
  EXPECT_STREQ(b0.beam_name, "10:11:12");
  EXPECT_EQ(b0.nr_of_samples, 1);
  EXPECT_DOUBLE_EQ(b0.PRF, 1679.9);
  EXPECT_DOUBLE_EQ(b0.chirp_rate, 5.0);
  EXPECT_EQ(warnings_for("sensor.beam[0].chirp_rate:"), 0);
  // Polarization blocks count from 0 inside each beam.
  ASSERT_EQ(b1.NrPolarizations, 2);
  EXPECT_STREQ(b1.polarizations[0].polarization, "VV");
  EXPECT_STREQ(b1.polarizations[1].polarization, "VH");
  EXPECT_STREQ(b0.polarizations[0].polarization, "HH");
  // Coefficient (j, k) at j * N1 + k.
  const vp_coefficients &dc = b0.doppler_centroid.doppler_centroid_coefficients;
  ASSERT_NE(dc.a, nullptr);
  const double expected[] = {0.5, 1.5, 2.5, 10.5, 11.5, 12.5};
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(dc.a[i], expected[i]) << i;
  // The effective-velocity keys have no colon: a01 also matches the a010
  // line before it.
  const vp_coefficients &ev = b0.doppler_rate.effective_velocity_coefficients;
  EXPECT_DOUBLE_EQ(ev.a[0], 6.0);
  EXPECT_DOUBLE_EQ(ev.a[1], 7.0);
  // Missing kinds: a real NaN, an integer unset, a text "???", an integer
  // stored as a real -999999999.0; one warning each.
  EXPECT_TRUE(std::isnan(s.clock_angle));
  EXPECT_EQ(s.nr_temperatures, META_UNSET_INT);
  EXPECT_STREQ(s.instrument_type, "???");
  EXPECT_DOUBLE_EQ(vp->GLIProduct.skew_flag, -999999999.0);
  for (const char *key : {"sensor.clock_angle:", "sensor.nr_temperatures:",
                          "sensor.instrument_type:", "GLIProduct.skew_flag:"})
    EXPECT_EQ(warnings_for(key), 1) << key;
  // A triple of two numbers leaves the third NaN.
  const double *centre = vp->GLIProduct.image_desc.coord.center_line_center_pixel;
  EXPECT_DOUBLE_EQ(centre[0], 35.5);
  EXPECT_DOUBLE_EQ(centre[1], 139.25);
  EXPECT_TRUE(std::isnan(centre[2]));
  // After the stray "}" the outer level is still the outer level.
  EXPECT_STREQ(vp->flight_path_direction, "ASCENDING");
  EXPECT_EQ(vp->sensor.ephemeris.NrSV, 1);
  EXPECT_DOUBLE_EQ(vp->sensor.ephemeris.state_vectors[0].x, 7000000.0);
}

// The single lookups over lines held in memory, on the same tree.
TEST_F(VexcelPlain, SingleLookupsOverLines) {
  std::vector<std::string> text;
  for (std::size_t at = 0; at < std::strlen(kPar);) {
    const std::size_t end = std::string_view(kPar).find('\n', at);
    text.emplace_back(kPar + at, end - at + 1); // with its line end
    at = end + 1;
  }
  text.emplace_back("  sampling_freq :   3.5e6  \r\n"); // outside every block
  std::vector<char *> lines;
  for (std::string &line : text)
    lines.push_back(line.data());
  char **l = lines.data();
  const int n = static_cast<int>(lines.size());
  const auto take = [](char *t) {
    std::string s = t;
    FREE(t);
    return s;
  };
  testing::internal::CaptureStdout();
  // getString keeps the rest of the line after the leading blanks; getStr
  // trims both ends.
  EXPECT_EQ(take(getString(l, "sampling_freq:", n)), "3.5e6  ");
  EXPECT_EQ(take(getStr(l, "sampling_freq:", n)), "3.5e6");
  EXPECT_EQ(take(getStr(l, "sensor.beam[0].beam_name:", n)), "10:11:12");
  EXPECT_EQ(take(getStr(l, "sensor.beam[1].PolarizationBlock.Polarization[1].polarization:", n)),
            "VH");
  EXPECT_DOUBLE_EQ(getDouble(l, "sensor.beam[0].chirp_rate:", n), 5.0);
  EXPECT_DOUBLE_EQ(getDouble(l, "sampling_freq:", n), 3.5e6);
  EXPECT_EQ(getInt(l, "sensor.nr_beams:", n), 2);
  double x = 0, y = 0, z = 0;
  getXYZ(l, "GLIProduct.image_desc.coord.center_line_center_pixel:", n, &x, &y, &z);
  EXPECT_DOUBLE_EQ(x, 35.5);
  EXPECT_DOUBLE_EQ(y, 139.25);
  EXPECT_TRUE(std::isnan(z));
  // Missing keys: one warning each and the kind's unset value.
  EXPECT_EQ(take(getString(l, "sensor.no_such:", n)), "???");
  EXPECT_EQ(take(getStr(l, "sensor.no_such:", n)), "???");
  EXPECT_TRUE(std::isnan(getDouble(l, "sensor.no_such:", n)));
  EXPECT_EQ(getInt(l, "sensor.no_such:", n), META_UNSET_INT);
  getXYZ(l, "sensor.no_such:", n, &x, &y, &z);
  EXPECT_TRUE(std::isnan(x) && std::isnan(y) && std::isnan(z));
  // No lines at all.
  EXPECT_EQ(getInt(nullptr, "sensor.nr_beams:", 0), META_UNSET_INT);
  printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(warnings_for("sensor.no_such:"), 5);
  EXPECT_EQ(warnings_for("sensor.nr_beams:"), 1);
}

TEST_F(VexcelPlain, DeepBlocksLongPathsAndCrlfLines) {
  // Forty levels, names of 300 characters: paths far beyond 254 characters.
  const std::string long_name(300, 'n');
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += long_name + std::to_string(i) + " {\r\n";
  text += "GLIProduct {\r\nprocessor_name: deep\r\n}\r\n";
  for (int i = 0; i < 40; ++i)
    text += "}\r\n";
  text += "GLIProduct {\r\nprocessor_name: outer\r\n}\r\n";
  text += "flight_path_direction: DESCENDING\r\n";
  Vp vp = read(text);
  EXPECT_STREQ(vp->flight_path_direction, "DESCENDING");
  EXPECT_STREQ(vp->GLIProduct.processor_name, "outer");
}

TEST_F(VexcelPlain, EmptyFileGivesUnsetRecord) {
  Vp vp = read("");
  EXPECT_EQ(vp->sensor.nr_beams, 0);
  EXPECT_EQ(vp->sensor.beams, nullptr);
  EXPECT_STREQ(vp->sensor.sensor_name, "???");
  EXPECT_EQ(warnings_for("sensor.sensor_name:"), 1);
  EXPECT_EQ(warnings_for("sensor.ephemeris.sv_block.NrSV:"), 1);
}

TEST_F(VexcelPlain, ImportWritesOnlyTheMeta) {
  write_text(base + ".par", kPar);
  const std::string out = dir / "out";
  testing::internal::CaptureStdout();
  import_vexcel_plain(base.c_str(), out.c_str());
  printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Only the metadata"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(out + ".meta"));
  EXPECT_FALSE(std::filesystem::exists(out + ".img"));
  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_STREQ(meta->general->basename, "scene");
  EXPECT_EQ(meta->general->data_type, INTEGER16);
  EXPECT_EQ(meta->general->line_count, 200);
  EXPECT_EQ(meta->general->sample_count, 100);
  EXPECT_DOUBLE_EQ(meta->sar->prf, 1679.9);
  EXPECT_STREQ(meta->general->mode, "10:11:12");
  EXPECT_STREQ(meta->sar->polarization, "HH");
}

TEST_F(VexcelPlain, CountsTheFileCannotHoldAreRefused) {
  struct Case {
    std::string text;
    const char *pattern;
  };
  const Case cases[] = {
      {"sensor {\nnr_beams: 1000000000\n}\n",
       "sensor\\.nr_beams: 1000000000 is more than its 3 lines can hold"},
      {"sensor {\nnr_beams: 1\nbeam {\nDopplerCentroidParameters {\n"
       "doppler_centroid_coefficients {\nnumber_of_coefficients_first_dimension: 11\n"
       "number_of_coefficients_second_dimension: 1\n}\n}\n}\n}\n",
       "1 x 11 coefficients need indices of 10 or more"},
      // Two beams and seven state vectors cannot fit in eight lines.
      {"sensor {\nnr_beams: 2\nephemeris {\nsv_block {\nNrSV: 7\n}\n}\n}\n",
       "sensor\\.ephemeris\\.sv_block\\.NrSV: 7 is more than its 8 lines can hold"},
  };
  for (const Case &c : cases) {
    write_text(base + ".par", c.text);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import_vexcel_plain(base.c_str(), (dir / "out").c_str());
        },
        testing::ExitedWithCode(1), c.pattern);
  }
}

} // namespace
