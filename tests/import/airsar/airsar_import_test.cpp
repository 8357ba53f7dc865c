// AirSAR scenes built from the format's layout: 50-byte header records,
// the main header text, polarimetric and interferometric data files; their
// records, decoded pixels, XML metadata and refusals.

#include "import_sar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base_util_child.h"
#include "import_fixtures.h"
#include "test_temp_dir.h"

using namespace qor_import_test;

namespace {

// One header region of 50-byte records "KEY value".
std::string records(const std::vector<std::string> &lines) {
  // Each entry becomes exactly 50 bytes: a longer line is cut, a shorter one is filled with
  // blanks. "CCT ID   1234" has 13 characters and gets 37 blanks, so record n always starts at
  // byte 50 * n.
  std::string text;
  for (const std::string &l : lines) {
    std::string r = l.substr(0, 50);
    r.resize(50, ' ');
    text += r;
  }
  return text;
}

// Overwrites the bytes from `at` on, first growing the file with blanks if the piece ends past its
// end. The file never shrinks, and where two pieces share bytes the later call wins. An empty
// piece at offset 0 changes nothing.
void place(std::string &file, std::size_t at, const std::string &bytes) {
  if (file.size() < at + bytes.size())
    file.resize(at + bytes.size(), ' ');
  file.replace(at, bytes.size(), bytes);
}

// The default offsets follow from the record counts in airsar_file: 12 general records fill bytes
// 0 to 599, and the 11 parameter records from 700 end at 1250, before the data at 2000. Adding
// records means checking these offsets again. A dem_offset of 0 means that no DEM header is
// written.
struct DataFileSpec {
  int samples = 2, lines = 2, sample_bytes = 10;
  std::string version = "3.43";
  int data_offset = 2000, param_offset = 700, dem_offset = 0;
  std::string dem_records;
  std::string data;
};

// Builds the file in memory by placing each region at its offset. The general header states the
// same offsets and sizes that the placing uses, so a test can move a region and the header
// follows. The record length is samples times sample_bytes, 2 * 10 = 20 by default; `data` itself
// is not checked against it.
std::string airsar_file(const DataFileSpec &s) {
  std::string file;
  std::vector<std::string> general = {
      "RECORD LENGTH IN BYTES = " + std::to_string(s.samples * s.sample_bytes),
      "NUMBER OF HEADER RECORDS = 4",
      "NUMBER OF SAMPLES PER RECORD = " + std::to_string(s.samples),
      "NUMBER OF LINES IN IMAGE = " + std::to_string(s.lines),
      "JPL AIRCRAFT SAR PROCESSOR VERSION " + s.version,
      "DATA TYPE = INTEGER*2",
      "RANGE PROJECTION = SLANT",
      "RANGE PIXEL SPACING (METERS) = 6.662",
      "AZIMUTH PIXEL SPACING (METERS) = 9.26",
      "BYTE OFFSET OF FIRST DATA RECORD = " + std::to_string(s.data_offset),
      "BYTE OFFSET OF PARAMETER HEADER = " + std::to_string(s.param_offset),
      "BYTE OFFSET OF DEM HEADER = " + std::to_string(s.dem_offset)};
  place(file, 0, records(general));
  place(file, s.param_offset,
        records({"SITE NAME                     Death Valley", "CCT ID   1234",
                 "DATE OF ACQUISITION (GMT)     12-MAR-2000",
                 "TIME OF ACQUISITION: SECONDS IN DAY   3600.5",
                 "PROCESSOR WAVELENGTH (METERS)   0.0566", "NEAR SLANT RANGE (METERS)   8000.0",
                 "SAMPLING RATE (MHZ)   45.0", "CHIRP BANDWIDTH (MHZ)   40.0",
                 "PULSE LENGTH (MICROSECONDS)   5.0", "IMAGE CENTER LATITUDE (DEGREES)   36.5",
                 "IMAGE CENTER LONGITUDE (DEGREES)   -117.0"}));
  // Written after the parameter header, so its records win wherever the two regions share bytes.
  if (s.dem_offset > 0)
    place(file, s.dem_offset, s.dem_records);
  place(file, s.data_offset, s.data);
  return file;
}

// Turns signed values from -128 to 127 into raw bytes; -127 becomes 0x81.
std::string pixel(std::vector<int> b) {
  std::string p;
  for (int v : b)
    p += static_cast<char>(static_cast<signed char>(v));
  return p;
}

class Airsar : public testing::Test {
protected:
  // Must stay the first member: base and out are initialised from it, and members are initialised
  // in the order of their declaration.
  qor_test::TempDir dir;
  std::string base = dir / "ts1234";
  std::string out = dir / "out";

  // The corners run around the scene: start near, start far, end far, end near range, as the
  // location test below expects them. `flags` holds the "... data =Yes" lines that announce which
  // data sets the import should look for.
  void main_header(const std::string &flags) {
    write_text(base + "_meta.airsar",
               "SCENE ID = ts1234\nAIRSAR Mode = POLSAR\n"
               "Corner 1 latitude in degrees = 36.6\nCorner 1 longitude in degrees = -117.1\n"
               "Corner 2 latitude in degrees = 36.6\nCorner 2 longitude in degrees = -116.9\n"
               "Corner 3 latitude in degrees = 36.4\nCorner 3 longitude in degrees = -116.9\n"
               "Corner 4 latitude in degrees = 36.4\nCorner 4 longitude in degrees = -117.1\n" +
                   flags);
  }

  // Two lines of two pixels: a zero pixel, a pixel of known power and
  // elements, and two pixels with negative exponents and bytes.
  void polarimetric_file(const std::string &name, const std::string &version = "3.43") {
    DataFileSpec s;
    s.version = version;
    // Four pixels of 10 bytes make the two 20-byte lines the default spec announces. The test that
    // decodes them repeats these numbers in its own table, so both must change together.
    s.data = pixel({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
             pixel({1, 127, 127, 0, 0, -127, 127, 127, -64, 32}) +
             pixel({-2, -127, 10, 20, 30, 40, 50, 60, 70, 80}) +
             pixel({3, 1, -1, -1, 1, 1, 127, -127, 0, 0});
    write_text(name, airsar_file(s));
  }
};

// The nine bands of a pixel as the format defines them, in double precision.
std::vector<double> decoded(const std::vector<int> &b, bool power) {
  // The first two bytes give the total power, 2^b0 * (b1 / 254 + 1.5). The other eight are real
  // and imaginary parts of HH, HV, VH and VV in steps of 2 * sqrt(power) / 127. For {1, 127, 127,
  // 0, 0, -127, ...} the power is 4 and the scale 4, so HH is 4 with phase 0, and HV is -4i with
  // amplitude 4 and phase -pi/2.
  const double p = std::ldexp(b[1] / 254.0 + 1.5, b[0]);
  std::vector<double> v = {std::sqrt(p)};
  const double s = 2 * std::sqrt(p);
  for (int k = 0; k < 4; ++k) {
    const double re = s * b[2 + 2 * k] / 127, im = s * b[3 + 2 * k] / 127;
    const double a = std::hypot(re, im);
    // Only the four element amplitudes are squared for sigma, so HH above gives 16 instead of 4.
    // The first band and the phases are the same in both modes.
    v.push_back(power ? a * a : a);
    v.push_back(std::atan2(im, re));
  }
  return v;
}

TEST_F(Airsar, PolarimetricBandsDecodeThePixels) {
  main_header("C-band Polarimetric data =Yes\nL-band Polarimetric data = Yes\n"
              "P-band Polarimetric data =Yes\n");
  polarimetric_file(base + "_c.dat");
  const std::vector<std::vector<int>> pixels = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                {1, 127, 127, 0, 0, -127, 127, 127, -64, 32},
                                                {-2, -127, 10, 20, 30, 40, 50, 60, 70, 80},
                                                {3, 1, -1, -1, 1, 1, 127, -127, 0, 0}};
  for (const radiometry_t r : {r_AMP, r_SIGMA}) {
    // Given the main header's name, the caller's string is left with the
    // base name.
    std::string name = base + "_meta.airsar";
    testing::internal::CaptureStdout();
    import_airsar(name.data(), r, out.c_str());
    const std::string printed = testing::internal::GetCapturedStdout();
    // Compared as C strings because the import shortens the text inside the buffer, while the
    // std::string keeps its old length.
    EXPECT_STREQ(name.c_str(), base.c_str());
    // " = Yes" (a blank before Yes) does not announce the L band; the P band
    // is announced but missing.
    EXPECT_EQ(printed.find("L-band polarimetric"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Cound not find polarimetric data set (" + base + "_p)"),
              std::string::npos)
        << printed;
    const std::vector<float> img = read_be_floats(out + "_c.img");
    // Stops the test here if the size is wrong, since the loops below index all 36 values. The
    // bands follow one another, so pixel p of band b is at b * 4 + p.
    ASSERT_EQ(img.size(), 9u * 4);
    // The tolerance is absolute near zero and relative for large values: 2e-6 for a phase of 0,
    // 1e-5 for an amplitude of 4.
    for (int b = 0; b < 9; ++b)
      for (int p = 0; p < 4; ++p)
        EXPECT_NEAR(img[b * 4 + p], decoded(pixels[p], r == r_SIGMA)[b],
                    2e-6 * (1 + std::fabs(img[b * 4 + p])))
            << "band " << b << " pixel " << p;
    // b1 = 127 is half a step: 2 * (0.5 + 1.5) = 4.
    EXPECT_FLOAT_EQ(img[1], 2.0f);
    // A pixel of zero bytes is not zero power: 2^0 * (0 / 254 + 1.5) = 1.5.
    EXPECT_FLOAT_EQ(img[0], std::sqrt(1.5f));
    Meta meta(meta_read((out + "_c.meta").c_str()));
    EXPECT_EQ(meta->general->band_count, 9);
    EXPECT_EQ(meta->general->image_data_type, POLARIMETRIC_IMAGE);
    EXPECT_STREQ(meta->general->bands,
                 r == r_AMP ? "AMP,AMP_HH,PHASE_HH,AMP_HV,PHASE_HV,AMP_VH,PHASE_VH,AMP_VV,PHASE_VV"
                            : "AMP,SIGMA-AMP-HH,SIGMA-PHASE-HH,SIGMA-AMP-HV,SIGMA-PHASE-HV,"
                              "SIGMA-AMP-VH,SIGMA-PHASE-VH,SIGMA-AMP-VV,SIGMA-PHASE-VV");
    EXPECT_EQ(meta->general->line_count, 2);
    EXPECT_EQ(meta->general->sample_count, 2);
    EXPECT_STREQ(meta->general->sensor, "AIRSAR");
    EXPECT_NEAR(meta->sar->wavelength, 0.0566, 1e-12);
    // The 40 MHz chirp bandwidth is the range bandwidth, swept in 5
    // microseconds: a chirp rate, not an azimuth bandwidth, in the ".meta".
    EXPECT_NEAR(meta->sar->chirp_rate, 40e6 / 5e-6, 1e3);
    EXPECT_TRUE(std::isnan(meta->sar->azimuth_processing_bandwidth));
    // The header gives microseconds and MHz, the metadata seconds and Hz.
    EXPECT_NEAR(meta->sar->pulse_duration, 5e-6, 1e-15);
    EXPECT_NEAR(meta->sar->range_sampling_rate, 45e6, 1e-3);
  }
}

TEST_F(Airsar, CrossTrackDemAmplitudeAndCoherence) {
  main_header("C-band Cross Track Interferometric data =Yes\n");
  // DEM: 3 samples a line of 2-byte samples; the 36 header bytes ... the
  // header occupies data_offset / 6 lines.
  DataFileSpec dem;
  dem.samples = 3;
  dem.lines = 2;
  dem.sample_bytes = 2;
  // A whole number of lines for both files made from this spec: 300 lines of 6 bytes for the DEM
  // and 600 lines of 3 bytes for the coherence.
  dem.data_offset = 1800;
  dem.dem_offset = 1200;
  dem.dem_records =
      records({"ELEVATION INCREMENT (M) = 0.5", "ELEVATION OFFSET (M) = 100.0",
               "LATITUDE OF PEG POINT = 36.5", "HEADING AT PEG POINT (DEGREES) = 10"});
  // The length is given because the zero bytes would otherwise end the string. The samples are
  // big-endian signed 16-bit numbers: 0, 2, -2, 256, -32768, 32767.
  dem.data = std::string("\x00\x00\x00\x02\xff\xfe\x01\x00\x80\x00\x7f\xff", 12);
  write_text(base + "_c.demi2", airsar_file(dem));
  DataFileSpec coh = dem;
  coh.sample_bytes = 1;
  coh.dem_offset = 0;
  // One byte a sample, read as unsigned: 0xff must come out as 255 and 0x80 as 128.
  coh.data = std::string("\x00\x01\xff\x80\x7f\x10", 6);
  write_text(base + "_c.corgr", airsar_file(coh));

  std::string name = base;
  testing::internal::CaptureStdout();
  import_airsar(name.data(), r_BETA, out.c_str());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Defaulting back to AMPLITUDE."), std::string::npos);
  // The missing amplitude file is only reported; the DEM and coherence images below are still
  // written.
  EXPECT_NE(printed.find("Could not find amplitude file (" + base + "_c.vvi2)"), std::string::npos)
      << printed;
  // Each height is sample * 0.5 + 100, from the increment and offset in the DEM header: 256 gives
  // 228 and -32768 gives -16284.
  EXPECT_EQ(read_be_floats(out + "_c_dem.img"),
            (std::vector<float>{100.0f, 101.0f, 99.0f, 228.0f, -16284.0f, 16483.5f}));
  EXPECT_EQ(read_be_floats(out + "_c_coh.img"),
            (std::vector<float>{0.0f, 1.0f, 255.0f, 128.0f, 127.0f, 16.0f}));
  Meta meta(meta_read((out + "_c_dem.meta").c_str()));
  EXPECT_EQ(meta->general->image_data_type, DEM);
  EXPECT_STREQ(meta->general->bands, "DEM");
  EXPECT_EQ(meta->general->line_count, 2);
  Meta cmeta(meta_read((out + "_c_coh.meta").c_str()));
  EXPECT_EQ(cmeta->general->image_data_type, COHERENCE_IMAGE);
  EXPECT_STREQ(cmeta->general->bands, "COH");

  // XML metadata of the same scene, judged by xmllint.
  name = base;
  testing::internal::CaptureStdout();
  read_meta_airsar(name.data(), out.c_str());
  testing::internal::GetCapturedStdout();
  for (const char *x : {"_c_dem.xml", "_c_coh.xml"}) {
    const qor_test::ChildResult r = qor_test::run_child({"/usr/bin/xmllint", "--noout", out + x});
    EXPECT_EQ(r.status, 0) << x << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out + "_c_vv.xml"));
}

TEST_F(Airsar, GeneralHeaderRules) {
  // Without the processor version the record stays zero.
  write_text(base + "_x.dat",
             records({"RECORD LENGTH IN BYTES = 20", "NUMBER OF LINES IN IMAGE = 3"}));
  std::unique_ptr<airsar_header, void (*)(void *)> none(
      read_airsar_header((base + "_x.dat").c_str()), std::free);
  EXPECT_EQ(none->record_length, 0);
  EXPECT_EQ(none->line_count, 0);
  // A first-data offset of 0: record length times header records.
  DataFileSpec s;
  // The data must be empty here, because bytes placed at offset 0 would overwrite the first header
  // records.
  s.data_offset = 0;
  s.data = "";
  write_text(base + "_x.dat", airsar_file(s));
  std::unique_ptr<airsar_header, void (*)(void *)> h(read_airsar_header((base + "_x.dat").c_str()),
                                                     std::free);
  // 2 samples of 10 bytes make a record of 20, times the 4 header records.
  EXPECT_EQ(h->data_offset, 80);
  EXPECT_EQ(h->data_type, 2);
  EXPECT_STREQ(h->version, "3.43");
  EXPECT_STREQ(h->range_projection, "SLANT");
  EXPECT_DOUBLE_EQ(h->range_pixel_spacing, 6.662);
}

TEST_F(Airsar, DamagedScenesAreRefused) {
  struct Case {
    const char *flags;
    int data_offset, param_offset;
    const char *pattern;
  } cases[] = {
      // The data lie beyond the end of the file.
      {"C-band Polarimetric data =Yes\n", 2000, 700, "does not hold the 2 lines of 2 samples"},
      // The parameter header lies beyond the end of the file.
      {"C-band Polarimetric data =Yes\n", 2000, 9000, "Could not read parameter header"},
      {"L-band Cross Track Interferometric data =Yes\n", 2000, 700,
       "Could not find any DEM.\nCan't reliably import this Airsar data."},
  };
  for (const Case &c : cases) {
    main_header(c.flags);
    DataFileSpec s;
    s.data_offset = c.data_offset;
    s.param_offset = c.param_offset;
    // One pixel of 10 bytes, where 2 lines of 2 samples need 40.
    s.data = pixel({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::string file = airsar_file(s);
    // airsar_file grew the file to hold the parameter header at 9000. Cutting it to 2100 bytes
    // removes that header but keeps the 40 bytes from 2000 on, so only the header is missing.
    if (c.param_offset > 2000)
      file.resize(2100);
    write_text(base + "_c.dat", file);
    // The import ends the process, so it runs in a child. The pattern is matched against standard
    // error only, hence standard output is redirected there, after a flush that keeps earlier
    // buffered text out of the match.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          std::string name = base;
          import_airsar(name.data(), r_AMP, out.c_str());
        },
        testing::ExitedWithCode(1), c.pattern);
    EXPECT_FALSE(std::filesystem::exists(out + "_c.img")) << c.pattern;
  }
}

TEST_F(Airsar, Processor356TakesTheMainHeaderCorners) {
  main_header("C-band Polarimetric data =Yes\n");
  polarimetric_file(base + "_c.datgr", "3.56");
  testing::internal::CaptureStdout();
  Meta meta(import_airsar_meta((base + "_c.datgr").c_str(), base.c_str(), 0));
  const std::string printed = testing::internal::GetCapturedStdout();
  // Asserted, not just expected, because the checks below read through both pointers.
  ASSERT_TRUE(meta && meta->location);
  EXPECT_EQ(meta->airsar, nullptr);
  EXPECT_DOUBLE_EQ(meta->location->lat_start_near_range, 36.6);
  EXPECT_DOUBLE_EQ(meta->location->lon_start_far_range, -116.9);
  EXPECT_DOUBLE_EQ(meta->location->lat_end_near_range, 36.4);
  EXPECT_DOUBLE_EQ(meta->location->lon_end_near_range, -117.1);
  EXPECT_NE(printed.find("center: line: "), std::string::npos) << printed;
  // Without a main header: a warning.
  testing::internal::CaptureStdout();
  Meta alone(import_airsar_meta((base + "_c.datgr").c_str(), nullptr, 1));
  const std::string warned = testing::internal::GetCapturedStdout();
  EXPECT_NE(warned.find("No main header file available"), std::string::npos) << warned;
}

} // namespace
