// ROI_PAC import: the files of one pair found from any of their names, the
// bands against numpy, the resource-file metadata, state vectors against
// numpy's polynomial through the state-vector file, and the baseline.

#include "import_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "import_fixtures.h"
#include "test_temp_dir.h"

using namespace qor_import_test;

namespace {

// Writes small ROI_PAC file sets, imports them and compares the image with one that numpy computes
// from the same inputs. The text builder rsc and the sample builder pairs feed the fixture's
// write_pair, and expected runs the numpy side. The tests outside the fixture call the metadata
// reader directly, with or without a state-vector file. File names tie a set together: the stem
// joins two dates with a hyphen, while the baseline file joins the same dates with an underscore.
constexpr const char *kStem = "070612-070624";

// A resource file of a raster `width` pairs wide and `lines` long.
std::string rsc(int width, int lines, const std::string &extra = "") {
  // The extra text goes last, so a key repeated there comes after its first value. The same
  // numbers serve all tests, and several expectations further down are derived from them.
  std::ostringstream s;
  s << "WIDTH                      " << width << "\n"
    << "FILE_LENGTH                " << lines << "\n"
    << "XMIN 0\nYMIN 0\n"
    << "RANGE_PIXEL_SIZE           7.9\n"
    << "AZIMUTH_PIXEL_SIZE         4.0\n"
    << "LATITUDE                   0.1\n"
    << "LONGITUDE                  2.0\n"
    << "ECCENTRICITY_SQUARED       0.00669437999015\n"
    << "EQUATORIAL_RADIUS          6378137\n"
    << "STARTING_RANGE             830000\n"
    << "WAVELENGTH                 0.0565646\n"
    << "RANGE_SAMPLING_FREQUENCY   18.96e6\n"
    << "PULSE_LENGTH               3.71e-05\n"
    << "CHIRP_SLOPE                4.19e+11\n"
    << "PRF                        1679.9\n"
    << "DOPPLER_RANGE0             0.1\n"
    << "DOPPLER_RANGE1             1e-5\n"
    << "DOPPLER_RANGE2             0\n"
    << "PLATFORM                   ERS2\n"
    << "BEAM                       IS2\n"
    << "POLARIZATION               VV\n"
    << "PROCESSING_SYSTEM          ROI_PAC\n"
    << "PROCESSING_VERSION         3.0\n"
    << "ORBIT_NUMBER               12345-67890\n"
    << "ORBIT_DIRECTION            ascending\n"
    << "FIRST_FRAME                2925\n"
    << "HEIGHT_TOP                 790000\n"
    << "FIRST_LINE_YEAR            2007\n"
    << "FIRST_LINE_MONTH_OF_YEAR   6\n"
    << "FIRST_LINE_DAY_OF_MONTH    12\n"
    << "FIRST_CENTER_HOUR_OF_DAY   10\n"
    << "FIRST_CENTER_MN_OF_HOUR    0\n"
    << "FIRST_CENTER_S_OF_MN       0\n"
    << "FIRST_CENTER_MS_OF_S       500\n"
    << "FIRST_LINE_UTC             36000.5\n"
    << "CENTER_LINE_UTC            36007.5\n"
    << "LAST_LINE_UTC              36015.5\n"
    << "DELTA_LINE_UTC             0.0006\n"
    << extra;
  return s.str();
}

// Pairs of little-endian floats, `width` pairs a line, from a simple rule.
std::vector<float> pairs(int width, int lines, float scale) {
  std::vector<float> v;
  for (int l = 0; l < lines; ++l)
    for (int s = 0; s < width; ++s) {
      const bool zero = l == 0 && s == 1;
      v.push_back(zero ? 0.0f : scale * (s + 1) - l);
      v.push_back(zero ? 0.0f : scale * (l + 1) - 0.5f * s);
    }
  return v;
}

// Holds the names of one pair's files. Only names are set up here: a test chooses which files
// exist, and several leave some out on purpose.
class RoipacImport : public testing::Test {
protected:
  qor_test::TempDir dir;
  std::string base = dir / kStem;
  std::string flat = dir / (std::string("flat_HDR_") + kStem + ".int");
  std::string out = dir / "out";

  // The widths are separate so that files of one pair can disagree. Each file gets its own scale,
  // so a band taken from the wrong file doesn't match.
  void write_pair(int amp_width, int int_width, int cor_width, int lines) {
    write_floats(base + ".amp", pairs(amp_width, lines, 1.0f), false);
    write_text(base + ".amp.rsc", rsc(amp_width, lines));
    write_floats(flat, pairs(int_width, lines, 0.5f), false);
    write_text(flat + ".rsc", rsc(int_width, lines));
    write_floats(base + ".cor", pairs(cor_width, lines, 0.25f), false);
    write_text(base + ".cor.rsc", rsc(cor_width, lines));
  }

  // The expected ".img" by numpy: parts "kind:width=path" over `lines`
  // lines of `width` output samples.
  std::string expected(int width, int lines, const std::vector<std::string> &parts) {
    const std::string script = dir / "expect.py", result = dir / "expected.bin";
    // The amplitude and interferogram files alternate real and imaginary parts, while a line of
    // the correlation file holds one full row and then another, of which the second is the
    // coherence. That row starts at the file's own width w, not at the output width. Reading a
    // count of lines * w * 2 values ignores surplus lines, and the result is stored big-endian to
    // match the image.
    write_text(script, R"(import sys
import numpy as np
out, width, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
bands = []
for part in sys.argv[4:]:
    spec, path = part.split("=", 1)
    kind, w = spec.split(":")
    data = np.fromfile(path, "<f4", lines * int(w) * 2).reshape(lines, 2 * int(w))
    if kind == "cor":
        bands.append(data[:, int(w):int(w) + width])
        continue
    re, im = data[:, 0:2 * width:2].astype(np.float64), data[:, 1:2 * width:2].astype(np.float64)
    bands.append(np.hypot(re, im))
    if kind == "int":
        bands.append(np.arctan2(im, re))
np.concatenate([b.ravel() for b in bands]).astype(">f4").tofile(out)
)");
    // The script takes the output path, the width and the line count first; the order of the parts
    // after them is the order of the bands, with two bands for an "int" part.
    std::vector<std::string> args = {result, std::to_string(width), std::to_string(lines)};
    args.insert(args.end(), parts.begin(), parts.end());
    // A failed script is recorded without ending the test, because this function has to return a
    // path.
    EXPECT_TRUE(run_python(script, args));
    return result;
  }
};

// Either name must lead to the same set of files, so both the images and the metadata are compared
// byte for byte.
TEST_F(RoipacImport, OneProductFromTheInterferogramOrTheAmplitudeName) {
  write_pair(6, 6, 6, 4);
  import_roipac(flat.c_str(), (out + "1").c_str());
  import_roipac((base + ".amp").c_str(), (out + "2").c_str());
  const std::string img = read_file(out + "1.img");
  EXPECT_EQ(img, read_file(out + "2.img"));
  // Equal metadata also means that nothing in it may depend on the input name or on the output
  // name.
  EXPECT_EQ(read_file(out + "1.meta"), read_file(out + "2.meta"));
  expect_img_matches(
      out + "1.img",
      expected(6, 4, {"amp:6=" + base + ".amp", "int:6=" + flat, "cor:6=" + base + ".cor"}));
  Meta meta(meta_read((out + "1.meta").c_str()));
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->bands, "AMP,INTERFEROGRAM_AMP,INTERFEROGRAM_PHASE,COHERENCE");
  EXPECT_EQ(g->band_count, 4);
  EXPECT_EQ(g->data_type, REAL32);
  EXPECT_EQ(g->image_data_type, INSAR_STACK);
  EXPECT_STREQ(g->basename, base.c_str());
  EXPECT_STREQ(g->processor, "ROI_PAC 3.0");
  EXPECT_STREQ(g->sensor, "ERS2");
  EXPECT_STREQ(g->mode, "InSAR");
  // ORBIT_NUMBER holds "12345-67890"; the number before the hyphen is kept.
  EXPECT_EQ(g->orbit, 12345);
  EXPECT_EQ(g->frame, 2925);
  EXPECT_EQ(g->orbit_direction, 'A');
  // The minor axis follows from the other two values: 6378137 * sqrt(1 - 0.00669437999015).
  EXPECT_NEAR(g->re_minor, 6356752.314, 1e-3);
  // The resource file gives the Doppler as a fraction of the PRF, so 0.1 * 1679.9 = 167.99 Hz is
  // expected.
  EXPECT_NEAR(meta->sar->range_doppler_coefficients[0], 167.99, 1e-9);
  EXPECT_STREQ(meta->sar->polarization, "VV");
}

TEST_F(RoipacImport, NarrowerInterferogramAndShortAmplitudeFile) {
  // Amplitude 100 pairs wide, 1000 lines declared, 990 present; the
  // interferogram 98 wide: 98 samples of 990 lines, each input line read
  // whole.
  write_floats(base + ".amp", pairs(100, 990, 1.0f), false);
  // Declares 1000 lines while the file has 990. The true count follows from the size: 792000 bytes
  // at 800 bytes a line.
  write_text(base + ".amp.rsc", rsc(100, 1000));
  write_floats(flat, pairs(98, 1000, 0.5f), false);
  write_text(flat + ".rsc", rsc(98, 1000));
  testing::internal::CaptureStdout();
  import_roipac(flat.c_str(), out.c_str());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Amplitude file size shorter than expected, truncating.\n"
                         "  (line count from metadata: 1000, from file size: 990)\n"),
            std::string::npos);
  EXPECT_NE(printed.find("Output line count: 990\n"), std::string::npos);
  // No .cor file was written. That is reported and not fatal, and the output simply has no
  // coherence band.
  EXPECT_NE(printed.find("Correlation file '" + base + ".cor' not found."), std::string::npos);
  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(meta->general->sample_count, 98);
  EXPECT_EQ(meta->general->line_count, 990);
  // The widths in the parts are those of the input files. The amplitude is read 100 pairs at a
  // time and cut to 98, since stepping by 98 would shift each following line by two pairs.
  expect_img_matches(out + ".img",
                     expected(98, 990, {"amp:100=" + base + ".amp", "int:98=" + flat}));
}

TEST_F(RoipacImport, ManyBlocksOfLinesOfANarrowerInterferogram) {
  // 1500 lines of 200 pairs are read and written in blocks that end inside
  // the files, the last one short; the interferogram, one pair narrower,
  // gives the output width, so each input line is read whole but only
  // partly used.
  write_pair(200, 199, 200, 1500);
  import_roipac(flat.c_str(), out.c_str());
  // The coherence starts at value 200 of each line of 400 values, although 199 of them are used.
  // Taking the output width as the offset would shift it by one sample.
  expect_img_matches(out + ".img", expected(199, 1500,
                                            {"amp:200=" + base + ".amp", "int:199=" + flat,
                                             "cor:200=" + base + ".cor"}));
}

// One file of the set is enough to import, with a warning about what can't be done without the
// amplitude.
TEST_F(RoipacImport, OnlyTheCorrelationFile) {
  write_floats(base + ".cor", pairs(5, 3, 0.25f), false);
  write_text(base + ".cor.rsc", rsc(5, 3));
  testing::internal::CaptureStdout();
  import_roipac((base + ".cor").c_str(), out.c_str());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Since the amplitude file is not present, you will not be able\n"
                         "to terrain correct this data!"),
            std::string::npos);
  // The flattened interferogram is looked for first, and this notice marks the fallback to the
  // unflattened one, which is absent too.
  EXPECT_NE(printed.find("flat interferogram not found, trying unflattened."), std::string::npos);
  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_STREQ(meta->general->bands, "COHERENCE");
  EXPECT_EQ(meta->general->band_count, 1);
  expect_img_matches(out + ".img", expected(5, 3, {"cor:5=" + base + ".cor"}));
}

// The date text is put together from separate keys, so a bad month and a surplus key are tried as
// well as the plain case.
TEST(RoipacMeta, AcquisitionDateTexts) {
  qor_test::TempDir dir;
  struct Case {
    int month;
    std::string extra;
    // Null means the date is not checked, as in the incomplete case.
    const char *date;
    bool incomplete;
  };
  const std::vector<Case> cases = {
      {6, "", "12-Jun-2007, 10:00:00", false},
      {13, "", "12-Unknown-2007, 10:00:00", false},
      // A repeated time key makes more than six time items.
      {6, "FIRST_CENTER_S_OF_MN 5\n", nullptr, true},
  };
  for (const Case &c : cases) {
    const std::string file = dir / "a.rsc";
    std::string text = rsc(4, 2, c.extra);
    // The replaced text is 17 characters long: 13 for the key's end, 3 blanks and the digit. It
    // must keep matching the spacing that rsc writes.
    text.replace(text.find("MONTH_OF_YEAR   6"), 17, "MONTH_OF_YEAR   " + std::to_string(c.month));
    write_text(file, text);
    testing::internal::CaptureStdout();
    Meta meta(meta_read_roipac(file.c_str(), nullptr));
    const std::string printed = testing::internal::GetCapturedStdout();
    // Compares two truth values, so the notice must appear in the incomplete case and must be
    // absent in the others.
    EXPECT_EQ(printed.find("Incomplete time information in " + file) != std::string::npos,
              c.incomplete)
        << c.extra;
    if (c.date) {
      EXPECT_STREQ(meta->general->acquisition_date, c.date);
    }
    // Without a state-vector file the satellite lies HEIGHT_TOP above the
    // earth's surface.
    EXPECT_NEAR(meta->sar->satellite_height - meta_get_earth_radius(meta.get(), 1, 2), 790000.0,
                1e-6);
    EXPECT_EQ(meta->state_vectors, nullptr);
  }
  // ECCENTRICITY_SQUARED before EQUATORIAL_RADIUS gives the same minor axis.
  write_text(dir / "b.rsc", "ECCENTRICITY_SQUARED 0.00669437999015\nEQUATORIAL_RADIUS 6378137\n");
  // The reader prints notices; capturing them here just keeps them out of the test's output.
  testing::internal::CaptureStdout();
  Meta meta(meta_read_roipac((dir / "b.rsc").c_str(), nullptr));
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(meta->general->re_minor, 6356752.314, 1e-3);
}

TEST(RoipacMeta, StateVectorsAgainstNumpysInterpolatingPolynomial) {
  qor_test::TempDir dir;
  const std::string sv = dir / "hdr_data_points_070612.rsc";
  // Five points of a curved track; a repeated time and a short line are
  // skipped.
  std::ostringstream s;
  // Times and positions have many digits, so the default precision of 6 would round the positions
  // before either side reads them.
  s.precision(15);
  for (int i = 0; i < 5; ++i) {
    // The times run from 35990 to 36022 in steps of 8 and enclose the three times asked for, so
    // nothing is extrapolated. The velocities are the derivatives of the positions, for example 6u
    // for 3u * u. No column is above degree 3, so the degree 4 polynomial through five points
    // reproduces them.
    const double t = 35990.0 + 8.0 * i, u = t - 36000.0;
    s << t << " " << 7.0e6 + 3.0 * u * u << " " << 1000.0 * u << " " << -5.0e5 + 0.01 * u * u * u
      << " " << 6.0 * u << " " << 1000.0 << " " << 0.03 * u * u << "\n";
    // The repeated time carries quite different values, so using it would spoil the fit visibly.
    if (i == 2)
      s << t << " 1 2 3 4 5 6\n1 2 3\n";
  }
  write_text(sv, s.str());
  const std::string file = dir / "a.rsc";
  write_text(file, rsc(4, 2));
  testing::internal::CaptureStdout();
  Meta meta(meta_read_roipac(file.c_str(), sv.c_str()));
  testing::internal::GetCapturedStdout();
  ASSERT_NE(meta->state_vectors, nullptr);
  const meta_state_vectors *v = meta->state_vectors;
  // One vector each for the first, centre and last line time of the resource file, not one for
  // each row of the input.
  ASSERT_EQ(v->vector_count, 3);
  EXPECT_EQ(v->year, 2007);
  // 12 June 2007 is day 31 + 28 + 31 + 30 + 31 + 12 = 163.
  EXPECT_EQ(v->julDay, 163);
  EXPECT_DOUBLE_EQ(v->second, 36000.5);
  // Times count from the first line: 36007.5 - 36000.5 = 7, and 15 for the last line.
  EXPECT_DOUBLE_EQ(v->vecs[1].time, 7.0);
  EXPECT_DOUBLE_EQ(v->vecs[2].time, 15.0);

  const std::string script = dir / "lagrange.py", result = dir / "states.txt";
  // Keeps rows of seven fields with a new time, the same rows the reader has to keep. Times are
  // taken relative to the first one, because powers of values near 36000 would make the fit
  // inaccurate.
  write_text(script, R"(import sys
import numpy as np
from numpy.polynomial import polynomial as P
rows = []
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) == 7 and float(f[0]) not in [r[0] for r in rows]:
        rows.append([float(x) for x in f])
d = np.array(rows)
t0 = d[0, 0]
with open(sys.argv[2], "w") as out:
    for t in (36000.5, 36007.5, 36015.5):
        out.write(" ".join("%.9f" % P.polyval(t - t0, P.polyfit(d[:, 0] - t0, d[:, c], len(d) - 1))
                           for c in range(1, 7)) + "\n")
)");
  ASSERT_TRUE(run_python(script, {sv, result}));
  std::istringstream want(read_file(result));
  for (int i = 0; i < 3; ++i) {
    double w[6];
    for (double &x : w)
      want >> x;
    const stateVector &st = v->vecs[i].vec;
    const double got[6] = {st.pos.x, st.pos.y, st.pos.z, st.vel.x, st.vel.y, st.vel.z};
    // The tolerance is relative for large components and never smaller than 1e-4, so a velocity
    // near zero doesn't demand an exact match.
    for (int c = 0; c < 6; ++c)
      EXPECT_NEAR(got[c], w[c], 1e-4 * std::max(1.0, std::fabs(w[c]))) << i << " " << c;
  }
  // With state vectors the height is the distance of the last vector from the earth's centre, and
  // HEIGHT_TOP is not used.
  EXPECT_NEAR(meta->sar->satellite_height,
              std::sqrt(v->vecs[2].vec.pos.x * v->vecs[2].vec.pos.x +
                        v->vecs[2].vec.pos.y * v->vecs[2].vec.pos.y +
                        v->vecs[2].vec.pos.z * v->vecs[2].vec.pos.z),
              1e-6);
}

// A file that exists but has no usable row must act like no file: a notice is printed and the
// pointer stays null.
TEST(RoipacMeta, StateVectorFileWithoutVectors) {
  qor_test::TempDir dir;
  const std::string sv = dir / "hdr_data_points_070612.rsc", file = dir / "a.rsc";
  write_text(sv, "no numbers here\n1 2 3\n");
  write_text(file, rsc(4, 2));
  testing::internal::CaptureStdout();
  Meta meta(meta_read_roipac(file.c_str(), sv.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("No state vectors in " + sv),
            std::string::npos);
  EXPECT_EQ(meta->state_vectors, nullptr);
}

TEST_F(RoipacImport, BaselinePrintoutAndInsarBlock) {
  write_pair(6, 6, 6, 4);
  write_text(dir / "070612_070624_baseline.rsc",
             "H_BASELINE_TOP_HDR 100.0\nH_BASELINE_RATE_HDR 0.001\nH_BASELINE_ACC_HDR 0\n"
             "V_BASELINE_TOP_HDR 50.0\nV_BASELINE_RATE_HDR 0.0\n"
             "P_BASELINE_TOP_HDR 90.0\nP_BASELINE_BOTTOM_HDR 94.0\nTIME_SPAN_YEAR 0.0137\n");
  write_text(dir / "070612.slc.rsc", "AZIMUTH_PIXEL_SIZE 4.0\nFILE_LENGTH 1000\n");
  testing::internal::CaptureStdout();
  import_roipac(flat.c_str(), out.c_str());
  // The length is the root of 102 * 102 + 50 * 50 = 12904, or 113.595775. The perpendicular part
  // is the mean of 90 and 94, the parallel part is the root of 12904 - 92 * 92 = 4440, and 0.0137
  // years are 5 days.
  const std::string printed = testing::internal::GetCapturedStdout();
  // Scene centre 2000 m along track: H = 100 + 0.001 x 2000 = 102, V = 50.
  EXPECT_NE(printed.find("\nAt line 500:\nHorizontal = 102.000000\nVertical = 50.000000\n"
                         "Length = 113.595775\nPerpendicular = 92.000000\n"
                         "Parallel = 66.633325\nTemporal = 5\n\n"),
            std::string::npos)
      << printed;
  Meta meta(meta_read((out + ".meta").c_str()));
  // Fatal, because the checks below read through the pointer.
  ASSERT_NE(meta->insar, nullptr);
  const meta_insar *insar = meta->insar;
  EXPECT_STREQ(insar->processor, "ROI_PAC");
  EXPECT_EQ(insar->baseline_temporal, 5);
  // The metadata keeps one decimal, so 113.595775 is expected as 113.6. The same rounding is why
  // the two checks below allow 0.051.
  EXPECT_NEAR(insar->baseline_length, 113.6, 1e-9);
  // Without state vectors the look angle comes from the resource file's
  // height and the ellipsoid.
  const double th = insar->center_look_angle * M_PI / 180.0;
  EXPECT_NEAR(insar->baseline_parallel, 100.0 * std::sin(th) - 50.0 * std::cos(th), 0.051);
  EXPECT_NEAR(insar->baseline_perpendicular, 100.0 * std::cos(th) + 50.0 * std::sin(th), 0.051);
}

// One year must come out as 365 days whatever year the test runs in, so a leap year may not change
// it.
TEST_F(RoipacImport, TemporalBaselineDoesNotDependOnTheYearOfImport) {
  write_pair(4, 4, 4, 2);
  write_text(dir / "070612_070624_baseline.rsc", "TIME_SPAN_YEAR 1.0\n");
  write_text(dir / "070612.slc.rsc", "AZIMUTH_PIXEL_SIZE 4.0\nFILE_LENGTH 10\n");
  testing::internal::CaptureStdout();
  import_roipac(flat.c_str(), out.c_str());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Temporal = 365\n"), std::string::npos);
}

TEST_F(RoipacImport, FatalTexts) {
  // The folder is still empty, so this must come before the amplitude is written. The redirection
  // is needed because the pattern is matched against standard error.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_roipac(base.c_str(), out.c_str());
      },
      testing::ExitedWithCode(1), "No files found.");
  write_floats(base + ".amp", pairs(4, 2, 1.0f), false);
  // The negative width is in the resource file alone; the amplitude itself has 4 pairs a line, so
  // the refusal must come from the declared value.
  write_text(base + ".amp.rsc", rsc(-4, 2));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_roipac(base.c_str(), out.c_str());
      },
      testing::ExitedWithCode(1), "WIDTH -4 is not a usable line width");
  // The refused import ran in a child process but in the same folder, so an image it had left
  // behind would be found here.
  EXPECT_FALSE(std::filesystem::exists(out + ".img"));
}

} // namespace
