// STF ingest: an ERS STF product from the test's frames and parameter file,
// the Doppler fit, satellite and clock-angle texts, ellipsoid names.

#include "import_ceos.h"
#include "level0.h"
#include "qor_meta.h"

#include "../../common/test_temp_dir.h"
#include "level0_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace level0_test;

namespace {

// What a test may vary in the parameter file; the rest is fixed in par_text. The number of
// location blocks follows block_lats and not lines, and the data file is written separately, so
// the two files can be made to disagree.
struct ParSpec {
  std::string satellite = "ERS-2  ";
  double clock_angle = 90;
  std::string ellipsoid = "WGS84";
  int lines = 3;
  std::vector<double> block_lats = {45.0, 44.95, 44.9};
  // Pasted as it is into the coefficient block, so a replacement has to bring both counts, its
  // coefficients and the closing newline.
  std::string doppler = "          number_of_coefficients_first_dimension: 1\n"
                        "          number_of_coefficients_second_dimension: 1\n"
                        "          a00: 123.5\n";
  std::string extra = ""; // more prep_block lines
};

// A circular orbit of radius 7150 km through latitude 45 at 10:00:00, vectors
// 30 s apart from 09:59:00, as in the CEOS leader fixture.
std::string par_text(const ParSpec &p) {
  std::ostringstream o;
  // 17 digits let every double survive the way through text unchanged.
  o.precision(17);
  // The blanks after the instrument, and after the satellite and HV further down, are deliberate:
  // the tests expect these texts without them.
  o << "ss_block {\n  instrument: AMI SAR   \n}\n";
  o << "prep_block {\n  satellite: " << p.satellite << "\n  number_lines: " << p.lines
    << "\n  number_frames: " << 29 * p.lines << "\n  first_date: 19960315100000000\n"
    << "  last_date: 19960315100000002\n  OrbitNr: 4711\n  clock_angle: " << p.clock_angle
    << "\n  ellipsoid_name: " << p.ellipsoid << "\n"
    << p.extra;
  o << "  sensor {\n    beam {\n      PRF: 1819.1\n      nr_of_samples: 5616\n"
    << "      sampling_freq: 18962468.0\n      chirp_rate: 4.19e11\n"
    << "      DopplerCentroidParameters {\n        doppler_centroid_coefficients {\n"
    << "          reference_first_dimension: 850000\n"
    << "          reference_second_dimension: 0\n"
    << p.doppler << "        }\n      }\n"
    << "      PolarizationBlock {\n        NrPolarizations: 2\n"
    << "        Polarization {\n          polarization: HH\n        }\n"
    << "        Polarization {\n          polarization: HV \n        }\n      }\n"
    << "    }\n    ephemeris {\n      Attitude {\n        pitch: 0.1\n        roll: 0.2\n"
    << "        yaw: 0.3\n      }\n      sv_block {\n";
  // The circular speed is sqrt(GM / r), about 7466 m/s, and divided by r it gives the angular
  // rate.
  const double r = 7150000.0, omega = std::sqrt(3.986004418e14 / r) / r;
  const double l = -116.0 * M_PI / 180.0;
  for (int k = 0; k < 5; ++k) {
    const double t = -60.0 + 30.0 * k;
    // The angle u is the latitude in the plane of the meridian at -116 degrees. It falls as t
    // grows, so the orbit is descending and zv is negative; the velocities below are the exact
    // derivatives of the positions.
    const double u = M_PI / 4 - omega * t;
    o << "        state_vector {\n          x: " << r * std::cos(u) * std::cos(l)
      << "\n          y: " << r * std::cos(u) * std::sin(l) << "\n          z: " << r * std::sin(u)
      << "\n          xv: " << r * omega * std::sin(u) * std::cos(l)
      << "\n          yv: " << r * omega * std::sin(u) * std::sin(l)
      << "\n          zv: " << -r * omega * std::cos(u) << "\n          Date: 19960315"
      << (k < 2 ? "0959" : "1000")
      << (k < 2 ? (k == 0 ? "00" : "30")
                : (k == 2   ? "00"
                   : k == 3 ? "30"
                            : "60"))
      << "000\n        }\n";
  }
  o << "      }\n    }\n  }\n";
  // The dates are 17 digits, down to the millisecond, and k is the last digit of the seconds:
  // blocks lie 1 s apart, and k must stay below 10 to keep the width. The scene's own first and
  // last dates are only 2 ms apart, so its centre falls between blocks 0 and 1 unless a test moves
  // them.
  for (std::size_t k = 0; k < p.block_lats.size(); ++k)
    o << "  location {\n    line: " << k << "\n    line_date: 1996031510000" << k
      << "000\n    near_range: 850000\n    first_pixel_ll: " << p.block_lats[k] << " -116.5\n  }\n";
  o << "}\n";
  return o.str();
}

class StfIngest : public ::testing::Test {
protected:
  qor_test::TempDir dir_{"qor_level0_stf_"};
  std::string base_ = dir_ / "scene";
  std::string out_ = dir_ / "out";

  // Writes the data file and its parameter file, replacing those of an earlier call, so a test can
  // loop over cases. Every line gets the same default header; tests that depend on the line
  // counter build their frames themselves. The argument lines sets the length of the data only,
  // while p.lines is what the parameter file promises.
  void write(const ParSpec &p = {}, int lines = 3) {
    std::vector<uint8_t> file, one;
    for (int l = 0; l < lines && l < 3; ++l)
      append_ers_stf_line(file, ErsHeader{}, random_values(11232, 5, 70 + l));
    {
      std::ofstream out(base_, std::ios::binary);
      out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
      // long files repeat the third line
      const std::streamsize n = 29 * 256;
      for (int l = 3; l < lines; ++l)
        out.write(reinterpret_cast<const char *>(file.data()) + 2 * n, n);
    }
    write_file(base_ + ".par", par_text(p));
  }

  // The three zeros leave the latitude subset off; the test of the subset passes 1 and two
  // latitudes in their place.
  void import() { import_stf(base_.c_str(), out_.c_str(), r_AMP, nullptr, 0, 0, 0, nullptr); }

  // numpy decodes the frames of the data file and finds each line of them
  // on the image line `at` gives it; the other lines of the image's `lines`
  // carry no signal (their I and Q average the bias 15.5).
  int judge(const std::string &at, int lines) {
    const std::string script = R"PY(
import numpy as np, sys
raw = np.fromfile(sys.argv[1], np.uint8).reshape(-1, 29, 256)
img = np.fromfile(sys.argv[2], np.uint8).reshape(-1, 2 * 5616)
at = [int(x) for x in sys.argv[3].split(',')]
assert img.shape[0] == int(sys.argv[4]), img.shape
for fr, l in zip(raw, at):
    b = np.concatenate([fr[0, 236:256]] + [fr[k, 6:256] for k in range(1, 29)])
    v = (np.unpackbits(b).reshape(-1, 5) * [16, 8, 4, 2, 1]).sum(1).astype(np.uint8)
    assert np.array_equal(v, img[l]), l
for l in set(range(img.shape[0])) - set(at):
    iq = img[l].reshape(-1, 2).astype(float)
    assert set(np.unique(iq)) <= {15.0, 16.0} and np.all(iq.mean(0) == 15.5), iq.mean(0)
)PY";
    write_file(dir_ / "judge.py", script);
    return std::system(("/usr/bin/python3 " + (dir_ / "judge.py") + " " + base_ + " " + out_ +
                        ".img " + at + " " + std::to_string(lines))
                           .c_str());
  }
};

} // namespace

TEST_F(StfIngest, ErsProduct) {
  write();
  import();
  EXPECT_EQ(judge("0,1,2", 3), 0);
  meta_parameters *meta = meta_read((out_ + ".meta").c_str());
  EXPECT_EQ(meta->general->line_count, 3);
  EXPECT_EQ(meta->general->sample_count, 5616);
  EXPECT_EQ(meta->general->data_type, COMPLEX_BYTE);
  EXPECT_EQ(meta->general->image_data_type, RAW_IMAGE);
  EXPECT_STREQ(meta->general->sensor_name, "AMI SAR");
  EXPECT_STREQ(meta->general->bands, "HH,HV");
  EXPECT_STREQ(meta->sar->polarization, "HH,HV");
  // The look direction that goes with the parameter file's clock angle of 90.
  EXPECT_EQ(meta->sar->look_direction, 'R');
  EXPECT_EQ(meta->general->orbit_direction, 'D');
  // The table holds a single constant, so the fit must return it as the first coefficient and no
  // slope.
  EXPECT_NEAR(meta->sar->range_doppler_coefficients[0], 123.5, 1e-3);
  EXPECT_NEAR(meta->sar->range_doppler_coefficients[1], 0.0, 1e-6);
  EXPECT_DOUBLE_EQ(meta->general->re_major, 6378137.0);
  EXPECT_DOUBLE_EQ(meta->sar->yaw, 0.3);
  EXPECT_TRUE(meta->state_vectors && meta->state_vectors->vector_count >= 2);
  meta_free(meta);
  EXPECT_NE(slurp_text(out_ + ".in").find("TIRVO2.5"), std::string::npos);
  const std::string fmt = slurp_text(out_ + ".fmt");
  EXPECT_EQ(std::count(fmt.begin(), fmt.end(), '\n'), 5) << fmt;
}

// The frames of a line left out: the line counter of the header frames puts
// every later line in its place (numpy decodes the frames), the missing line
// carries no signal, and the metadata counts it where the parameter file
// says none is missing.
TEST_F(StfIngest, MissingLineKeepsItsPlace) {
  ParSpec p;
  p.lines = 6;
  // A deliberately wrong count: the metadata has to follow the gap in the data, not this line.
  p.extra = "  missing_lines: 0\n";
  std::vector<uint8_t> file;
  for (int l : {0, 1, 2, 4, 5}) {
    ErsHeader h;
    // The counters are 4294967293, 4294967294, 4294967295, then 1 and 2. From the third to the
    // fourth the difference is 2 modulo 2^32, so one line is missing; a plain signed comparison
    // would see a huge step backwards.
    h.format_counter = 4294967293u + static_cast<uint32_t>(l); // wraps to 0 at line 3
    append_ers_stf_line(file, h, random_values(11232, 5, 70 + l));
  }
  write_file(base_, file);
  write_file(base_ + ".par", par_text(p));
  testing::internal::CaptureStdout();
  import();
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("miss 1 of their 6 lines (line 4,"), std::string::npos) << said;
  EXPECT_EQ(said.find("ended early"), std::string::npos) << said;
  EXPECT_EQ(said.find("Reached end of file"), std::string::npos) << said;
  EXPECT_EQ(judge("0,1,2,4,5", 6), 0);
  meta_parameters *meta = meta_read((out_ + ".meta").c_str());
  EXPECT_EQ(meta->general->line_count, 6);
  EXPECT_EQ(meta->general->missing_lines, 1);
  meta_free(meta);
}

// The same echoes with the same line missing, as CEOS records and as STF
// frames: one raw image.
TEST_F(StfIngest, CeosAndStfGiveOneImage) {
  ParSpec p;
  p.lines = 6;
  std::vector<uint8_t> frames;
  std::vector<uint32_t> numbers;
  for (int l : {0, 1, 2, 4, 5}) {
    ErsHeader h;
    // The counter may start anywhere; only the step from 302 to 304 tells of the gap.
    h.format_counter = 300u + static_cast<uint32_t>(l);
    append_ers_stf_line(frames, h, random_values(11232, 5, 70 + l));
    // CEOS line numbers start at 1, so the records carry 1, 2, 3, 5 and 6.
    numbers.push_back(static_cast<uint32_t>(l + 1));
  }
  write_file(base_, frames);
  write_file(base_ + ".par", par_text(p));
  import();
  const std::string ceos = dir_ / "ceos";
  write_leader(ceos + ".L", {});
  // The CEOS records hold one value per byte after 220 header bytes, where the STF frames pack 5
  // bits. Taking 1 off the line number gives the same seed as above, hence the same echo.
  write_level0_records(ceos + ".D", numbers, 220 + 11232, 6, [&](int r, unsigned char *line) {
    const std::vector<uint8_t> hdr = ers_header({});
    std::copy(hdr.begin(), hdr.end(), line);
    const std::vector<uint8_t> v = random_values(11232, 5, 70 + numbers[std::size_t(r)] - 1);
    std::copy(v.begin(), v.end(), line + 220);
  });
  import_ceos(ceos.c_str(), (ceos + "_out").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
              0, -99, -99, nullptr, r_AMP, 0, 0, 0, -1, -1, 0, 0);
  const std::vector<uint8_t> from_stf = slurp(out_ + ".img");
  EXPECT_EQ(from_stf.size(), 6u * 11232);
  // Equality covers the missing line too, so both importers must fill it with the same bytes.
  EXPECT_TRUE(from_stf == slurp(ceos + "_out.img"));
}

// Location blocks whose dates fall on the centre time to the millisecond:
// the block at the centre brackets it with the next, and its range gives
// the Doppler terms.
TEST_F(StfIngest, CentreTimeOnALocationBlock) {
  ParSpec p;
  p.doppler = "          number_of_coefficients_first_dimension: 2\n"
              "          number_of_coefficients_second_dimension: 1\n"
              "          a00: 100\n          a01: 0.01\n";
  write(p);
  // blocks 1 ms apart at 851, 852 and 853 km; first and last dates 0 and 2 ms
  std::string par = slurp_text(base_ + ".par");
  // Each search finds the first block still unchanged, because a replaced range no longer matches
  // the pattern; the blocks are therefore edited in order. The dates become 0, 1 and 2 ms past
  // 10:00:00, and the centre of the scene is at 1 ms, exactly on block 1.
  for (int k = 0; k < 3; ++k) {
    const std::string from = "line_date: 1996031510000" + std::to_string(k) + "000";
    par.replace(par.find(from), from.size(), "line_date: 1996031510000000" + std::to_string(k));
    const std::string range = "near_range: 850000\n    first_pixel_ll";
    par.replace(par.find(range), range.size(),
                "near_range: 85" + std::to_string(k + 1) + "000\n    first_pixel_ll");
  }
  write_file(base_ + ".par", par);
  float c[3];
  testing::internal::CaptureStdout();
  estimateDoppler(base_.c_str(), &c[0], &c[1], &c[2]);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said.find("Unable to bracket"), std::string::npos) << said;
  // the polynomial at block 1's range, 852 km: 100 + 0.01 * 2000 Hz
  EXPECT_NEAR(c[0], 120.0, 1e-2);
}

TEST_F(StfIngest, EarlyEndWarnsAndKeepsLines) {
  write(ParSpec{}, 2); // the parameter file promises 3 lines
  // Exit code 7 can only come from the line after import, so it proves that the import warned and
  // returned instead of ending the program. The files the child wrote stay on disk for the checks
  // below.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import();
        std::exit(7);
      },
      testing::ExitedWithCode(7), "Reached end of file(.|\n)*2 of 3 lines");
  meta_parameters *meta = meta_read((out_ + ".meta").c_str());
  EXPECT_EQ(meta->general->line_count, 2);
  meta_free(meta);
}

TEST_F(StfIngest, RefusedTexts) {
  const struct {
    std::string satellite;
    double clock;
    const char *message;
  } cases[] = {
      {"Envisat", 90, "Unrecognized satellite 'Envisat'"},
      {"ERS-1", 45, "Clock angle in metadata file is 45.000000!"},
  };
  // Only the child process exits, so the loop goes on to the next case. The clock angle is refused
  // even though its satellite is a known one.
  for (const auto &c : cases) {
    ParSpec p;
    p.satellite = c.satellite;
    p.clock_angle = c.clock;
    write(p);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import();
        },
        testing::ExitedWithCode(1), c.message);
  }
}

// A data file without its parameter file: the message names it on a line
// of its own, before the end of the error frame.
TEST_F(StfIngest, MissingParameterFileEndsItsLine) {
  write();
  // Only the parameter file goes; the data file stays, so the message has to come from the search
  // for the former.
  std::filesystem::remove(base_ + ".par");
  float c0 = 0, c1 = 0, c2 = 0;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        estimateDoppler(base_.c_str(), &c0, &c1, &c2);
      },
      testing::ExitedWithCode(1), "Cannot find .*scene.par file\n\\*\\* End of error \\*\\*");
}

TEST_F(StfIngest, DopplerFitOfSmallTables) {
  const struct {
    std::string table;
    double c0, c1;
  } cases[] = {
      {"          number_of_coefficients_first_dimension: 1\n"
       "          number_of_coefficients_second_dimension: 1\n          a00: 250\n",
       250, 0},
      // linear in range: 0.01 Hz per metre, range 850000 m at the reference
      {"          number_of_coefficients_first_dimension: 2\n"
       "          number_of_coefficients_second_dimension: 1\n          a00: 100\n"
       "          a01: 0.01\n",
       100, 0.01 * 149896229.0 / 18962468.0},
  };
  for (const auto &c : cases) {
    ParSpec p;
    p.doppler = c.table;
    write(p);
    float d[3];
    // The range equals the table's reference, so the first coefficient is a00 itself. The tables
    // have one coefficient in the second dimension, so the time of 1000 leaves the expected values
    // alone.
    time_range2Doppler(base_.c_str(), 1000.0, 850000.0, &d[0], &d[1], &d[2]);
    EXPECT_NEAR(d[0], c.c0, 1e-2);
    EXPECT_NEAR(d[1], c.c1, 1e-5);
    EXPECT_NEAR(d[2], 0.0, 1e-8);
  }
  ParSpec wide;
  // The counts alone must lead to the refusal, as no coefficient follows them. The message names
  // the second dimension first, hence 1 x 5.
  wide.doppler = "          number_of_coefficients_first_dimension: 5\n"
                 "          number_of_coefficients_second_dimension: 1\n";
  write(wide);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        float d[3];
        time_range2Doppler(base_.c_str(), 0, 850000.0, &d[0], &d[1], &d[2]);
      },
      testing::ExitedWithCode(1), "1 x 5 coefficients");
}

// The decoder state into a record: the shared fields always, and with the
// STF flag what the product's parameter file adds.
TEST_F(StfIngest, UpdateMetaAddsTheParameterFileWithTheStfFlag) {
  ParSpec p;
  p.ellipsoid = "GEM6";
  write(p);
  bin_state *s = new_bin_state();
  std::snprintf(s->satName, sizeof s->satName, "ERS2");
  s->nSamples = 5616;
  s->linesWritten = 3;
  s->fs = 18962468.0;
  s->prf = 1679.9;
  s->carrierFreq = 5.3e9;
  s->earthRadius = 6370000.0;
  s->height = 780000.0;
  s->velocity = 7450.0;
  // Both records start out the same, so any difference after the two updates comes from the STF
  // flag and its file. The single state vector moves south, which is what the orbit direction 'D'
  // below is derived from.
  auto record = [] {
    meta_parameters *m = raw_init();
    if (!m->sar)
      m->sar = meta_sar_init();
    m->state_vectors = meta_state_vectors_init(1);
    m->state_vectors->vecs[0].vec.vel.z = -7000.0; // descending
    return m;
  };
  meta_parameters *plain = record(), *stf = record();
  updateMeta(s, plain, nullptr, 0);
  updateMeta(s, stf, base_.c_str(), 1);
  // Released before the checks, so the records must not depend on the state's memory.
  delete_bin_state(s);
  for (const meta_parameters *m : {plain, stf}) {
    EXPECT_STREQ(m->general->sensor, "ERS2");
    EXPECT_EQ(m->general->line_count, 3);
    EXPECT_EQ(m->general->sample_count, 5616);
    EXPECT_DOUBLE_EQ(m->sar->range_time_per_pixel, 1.0 / 18962468.0);
    // The height in the record is measured from the Earth's centre: 6370 km + 780 km = 7150 km.
    EXPECT_DOUBLE_EQ(m->sar->satellite_height, 6370000.0 + 780000.0);
  }
  // Without the flag these fields must still be unset, not filled with a default.
  EXPECT_FALSE(meta_is_valid_string(plain->general->processor));
  EXPECT_FALSE(meta_is_valid_int(plain->general->orbit));
  EXPECT_EQ(plain->sar->original_line_count, META_UNSET_INT);

  const meta_general *g = stf->general;
  EXPECT_STREQ(g->processor, "QOR/IMPORT2QOR");
  EXPECT_EQ(g->image_data_type, RAW_IMAGE);
  EXPECT_EQ(g->data_type, COMPLEX_BYTE);
  EXPECT_EQ(g->orbit, 4711);
  EXPECT_EQ(g->orbit_direction, 'D');
  // One band, although the parameter file lists two polarizations.
  EXPECT_EQ(g->band_count, 1);
  EXPECT_EQ(g->start_line, 0);
  EXPECT_DOUBLE_EQ(g->re_major, 6378144.0); // GEM6
  EXPECT_DOUBLE_EQ(g->re_minor, 6356754.9);
  EXPECT_EQ(stf->sar->original_line_count, 3);
  EXPECT_EQ(stf->sar->original_sample_count, 5616);
  EXPECT_DOUBLE_EQ(stf->sar->line_increment, 1.0);
  EXPECT_STREQ(stf->sar->satellite_clock_time, "0");
  meta_free(plain);
  meta_free(stf);
}

TEST(StfEllipsoids, Names) {
  // A longer name such as WGS84_AND_MORE matches by its beginning. That makes the order of
  // comparison matter: the terrestrial frame's name also begins with INTERNATIONAL, but must get
  // 6378137 and not 6378160. An unknown name, such as MARS, gets fallback axes instead of an
  // error.
  const struct {
    const char *name;
    double a, b;
  } cases[] = {
      {"WGS84", 6378137.0, 6356752.314245179},
      {"WGS84_AND_MORE", 6378137.0, 6356752.314245179},
      {"GRS1980", 6378137.0, 6356752.314140356},
      {"INTERNATIONAL_TERRESTRIAL_REFERENCE_FRAME_1997", 6378137.0, 6356752.314140356},
      {"WGS66", 6378145.0, 6378145.0 * (1 - 1 / 298.25)},
      {"INTERNATIONAL", 6378160.0, 6356774.719},
      {"MARS", 6378137.0, 6356752.314247833},
      {"", 6378137.0, 6356752.314247833},
  };
  for (const auto &c : cases) {
    // Reset for each name, so a call that sets nothing cannot pass on the values of the row
    // before.
    double a = 0, b = 0;
    get_spheroid_axes_lengths(c.name, &a, &b);
    EXPECT_NEAR(a, c.a, 1e-3) << c.name;
    EXPECT_NEAR(b, c.b, 1e-3) << c.name;
  }
}

TEST_F(StfIngest, SubsetLatitudesOutsideTheBlocksAreRefused) {
  write();
  // One range above and one below the blocks' latitudes of 44.9 to 45, so both ends are tested.
  const struct { double lower, upper; } cases[] = {{46.0, 46.5}, {30.0, 31.0}};
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import_stf(base_.c_str(), out_.c_str(), r_AMP, nullptr, 1, c.lower, c.upper, nullptr);
        },
        testing::ExitedWithCode(1), "lies outside the location blocks");
}

TEST(StfStateTime, DayMonthYearAndTime) {
  calendar_date d{};
  clock_time t{};
  lzStateTime("13-JUL-1996 04:05:06.789", &d, &t);
  EXPECT_EQ(d.year, 1996);
  EXPECT_EQ(d.month, 7);
  EXPECT_EQ(d.day, 13);
  EXPECT_EQ(t.hour, 4);
  EXPECT_EQ(t.minute, 5);
  EXPECT_DOUBLE_EQ(t.second, 6.789);
  // Also a day of one digit and seconds without a fraction; d and t are reused, so the old month
  // and seconds must be overwritten.
  lzStateTime("1-DECEMBER-2001 23:59:59", &d, &t); // the month's first three letters count
  EXPECT_EQ(d.month, 12);
  EXPECT_DOUBLE_EQ(t.second, 59.0);

  // The first two texts fail on their form, one without seconds and one with blanks for hyphens;
  // the last two have the right form and fail only on the month. The messages are regular
  // expressions, which is why the asterisk is escaped.
  const struct {
    const char *text, *message;
  } refused[] = {
      {"13-JUL-1996 04:05",
       "Couldn't parse LZP state vector date string:\n\\* '13-JUL-1996 04:05'"},
      {"13 JUL 1996 04:05:06", "Couldn't parse LZP state vector date string"},
      {"13-jul-1996 04:05:06", "Couldn't match month 'jul'"}, // the months are upper case
      {"13-XYZ-1996 04:05:06", "Couldn't match month 'XYZ'"},
  };
  for (const auto &c : refused)
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          lzStateTime(c.text, &d, &t);
        },
        testing::ExitedWithCode(1), c.message)
        << c.text;
}
