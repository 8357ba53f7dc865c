// fft_offset_match, band_adjust, meta_to_envi_hdr, ppf_writer and
// yaw_analysis run as processes; GDAL makes and judges the rasters.

#include "../import/ceos/ceos_import_fixture.h"
#include "../metadata/ceos/ceos_leader_fixture.h"
#include "../raster/raster_product.h"
#include "base_util_child.h"

#include "geotiff_import.h"
#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qor_test::ChildResult;

// Full path of a built tool. Tests also use it for expected text, because the usage of
// fft_offset_match repeats the path it was started with.
std::string tool(const char *name) {
  return std::string(QOR_BINARY_DIR) + "/" + name;
}

// Each test builds its input products in a scratch directory of its own, starts the tools there as
// child processes and judges them by exit status, console text and the files they leave. Since the
// children work in that directory, arguments can be plain names such as "one", while library calls
// made inside the test process need the full path from dir.str().
class RasterMetaToolsTest : public ::testing::Test {
protected:
  qor_test::ScratchDir dir{"raster_tools"};

  // Returns the result unchecked, because many cases here expect a failing status. Callers must
  // test r.status themselves before they rely on an output file.
  ChildResult run(const char *name, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {tool(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return qor_test::run_child(argv, {}, dir.path());
  }
  // For helper programs that have to succeed. argv[0] is the program's own path, not a tool name.
  // A failure is recorded with EXPECT, since the fatal ASSERT macros cannot be used in a function
  // that returns a value; the caller therefore goes on with whatever was produced.
  ChildResult sh(const std::vector<std::string> &argv) {
    const ChildResult r = qor_test::run_child(argv, {}, dir.path());
    EXPECT_EQ(r.status, 0) << argv[0] << r.err;
    return r;
  }
  std::string text(const std::string &name) { return qor_test::slurp(dir.path() / name); }
  // Writes a float product whose values tell band and pixel apart: first + 100 * band + 0.01 *
  // pixel index, band after band. For 12 x 10 with first = 1, element 143 is pixel 23 of the
  // second band and gets 1 + 100 + 0.23 = 101.23. The pixel part stays below 100 as long as a band
  // has fewer than 10000 pixels; larger bands would overlap in value.
  void product(const std::string &base, int lines, int samples, const std::string &bands,
               float first) {
    // The band count follows from the names: "HH,HV" has one comma and so two bands. An empty
    // string would still count as one.
    const int count = static_cast<int>(std::count(bands.begin(), bands.end(), ',')) + 1;
    qor_test::MetaPtr m = qor_test::make_record(lines, samples, count, REAL32, bands);
    std::vector<float> v(static_cast<size_t>(lines) * samples * count);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = first + static_cast<float>(i / (static_cast<size_t>(lines) * samples)) * 100.0f +
             static_cast<float>(i % (static_cast<size_t>(lines) * samples)) * 0.01f;
    qor_test::write_product(dir.str(base), m.get(), v);
  }
};

TEST_F(RasterMetaToolsTest, FftOffsetMatchOnAGdalCut) {
  // A smooth random image made by numpy and written by GDAL, and a cut of
  // it 37 columns right and 21 lines down.
  sh({"/usr/bin/python3", "-c",
      "import numpy as np, sys\n"
      "from scipy.ndimage import gaussian_filter\n"
      "rng = np.random.default_rng(3)\n"
      "a = gaussian_filter(rng.normal(size=(256, 256)), 2.0) * 1000\n"
      "a.astype('float32').tofile('master.raw')\n"});
  // tofile writes bare samples, so this header gives GDAL the size and type of master.raw. Data
  // type 4 is 32-bit float and byte order 0 is little-endian, which has to match the machine that
  // ran numpy.
  std::FILE *hdr = std::fopen(dir.str("master.hdr").c_str(), "w");
  std::fputs("ENVI\nsamples = 256\nlines = 256\nbands = 1\nheader offset = 0\n"
             "file type = ENVI Standard\ndata type = 4\ninterleave = bsq\nbyte order = 0\n",
             hdr);
  std::fclose(hdr);
  // The corners span 2560 m both ways over 256 pixels, which gives square 10 m pixels.
  sh({"/usr/bin/gdal_translate", "-q", "-of", "GTiff", "-a_srs", "EPSG:32606", "-a_ullr", "400000",
      "7200000", "402560", "7197440", "master.raw", "master.tif"});
  // -srcwin takes column offset, line offset, width and height, so the known answer of the match
  // is 37 columns and 21 lines. -srcwin also moves the georeference along with the cut.
  sh({"/usr/bin/gdal_translate", "-q", "-srcwin", "37", "21", "128", "128", "master.tif",
      "slave.tif"});
  // The import runs through the library in this process, not through a tool, hence the full paths.
  // It leaves the products "master" and "slave" that the tool opens by base name.
  import_generic_geotiff(dir.str("master.tif").c_str(), dir.str("master").c_str(), nullptr);
  import_generic_geotiff(dir.str("slave.tif").c_str(), dir.str("slave").c_str(), nullptr);

  ChildResult r =
      run("fft_offset_match", {"-m", "match.txt", "-log", "run.log", "master", "slave"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  float dx = 0, dy = 0, cert = 0;
  const std::string line = text("match.txt");
  ASSERT_EQ(std::sscanf(line.c_str(), "%f\t%f\t%f\n", &dx, &dy, &cert), 3) << line;
  // White space in a sscanf format matches any run of white space, or none, so the separators and
  // the line end need checks of their own.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2);
  EXPECT_EQ(line.back(), '\n');
  // Only the size of the offset is checked, to a twentieth of a pixel; the sign convention is left
  // open by this test.
  EXPECT_NEAR(std::fabs(dx), 37.0, 0.05) << line;
  EXPECT_NEAR(std::fabs(dy), 21.0, 0.05) << line;
  EXPECT_GT(cert, 50.0f);
  EXPECT_LE(cert, 100.0f);

  const std::string usage = "\nUSAGE:\n   " + tool("fft_offset_match") +
                            " [-m <matchFile> [-c <corrImg.ext>]] [-log <file>] [-quiet]\n"
                            "            <master basename> <slave basename>\n\n";
  // Each of these argument lists must end with status 1 and the whole usage text. The first
  // element spells out its type so that the type of the list can be deduced; the other elements
  // are plain braces.
  for (const std::vector<std::string> &args : {std::vector<std::string>{"master"},
                                               {"-lag", "x", "master", "slave"},
                                               {"-x", "master", "slave"},
                                               {"master", "slave", "more"}}) {
    r = run("fft_offset_match", args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Version 1.50, QOR QUORVANE TOOLKIT\n"), std::string::npos);
  }
  // Both options are given, but in the wrong order: -c is only accepted after -m. This message is
  // expected on the error stream, while the usage text above is looked for on standard output.
  r = run("fft_offset_match", {"-c", "corr.img", "-m", "m.txt", "master", "slave"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nMust have -m option before -c option for -c to work!!\n"),
            std::string::npos);
  r = run("fft_offset_match", {"master"});
  EXPECT_NE(r.out.find("\nToo few inputs.\n"), std::string::npos);
}

// HV exists in both inputs with different values (101 and up in "one", 1100 and up in "two"), so
// the pixel values show which input a band was taken from.
TEST_F(RasterMetaToolsTest, BandAdjustJudgedByGdal) {
  product("one", 12, 10, "HH,HV", 1.0f);
  product("two", 12, 10, "VV,HV", 1000.0f);
  // All bands of both inputs, in order.
  ChildResult r = run("band_adjust", {"one", "two", "all"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Putting all bands from the inputs into the output.\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nWrote 4 bands to the output.\n"), std::string::npos);
  // HV from the first input, VV from the second.
  r = run("band_adjust", {"-bands", "HV,VV", "one", "two", "pick"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Working on band #0: HV (from 'one')\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Working on band #1: VV (from 'two')\n"), std::string::npos);

  // The .img files are bare samples that GDAL can only open with a header beside them, so this has
  // to come before the first call of value().
  for (const char *base : {"all", "pick"}) {
    ASSERT_EQ(run("meta_to_envi_hdr", {std::string(base) + ".meta", base}).status, 0);
  }
  // gdallocationinfo reads through the ENVI headers: band b, pixel (3, 2).
  auto value = [&](const char *file, int band) {
    // gdallocationinfo counts bands from 1 and takes the column before the line. If it prints no
    // number, std::stod throws and the test fails.
    const ChildResult v =
        sh({"/usr/bin/gdallocationinfo", "-valonly", "-b", std::to_string(band), file, "3", "2"});
    return std::stod(v.out);
  };
  const double pixel = (2 * 10 + 3) * 0.01;
  EXPECT_NEAR(value("all.img", 1), 1.0 + pixel, 1e-4);
  EXPECT_NEAR(value("all.img", 2), 101.0 + pixel, 1e-4);
  // Floats near 1000 lie about 0.00006 apart, so rounding can use up much of a 1e-4 tolerance; the
  // bands from "two" get 1e-3.
  EXPECT_NEAR(value("all.img", 3), 1000.0 + pixel, 1e-3);
  EXPECT_NEAR(value("all.img", 4), 1100.0 + pixel, 1e-3);
  // 101.23 is the HV of "one". The HV of "two" would read 1100.23 here, so this shows that the
  // first input holding a requested name wins.
  EXPECT_NEAR(value("pick.img", 1), 101.0 + pixel, 1e-4);
  EXPECT_NEAR(value("pick.img", 2), 1000.0 + pixel, 1e-3);
  // With no -bands option a name that occurs in both inputs is kept twice, in input order.
  qor_test::MetaPtr m(meta_read(dir.str("all.meta").c_str()));
  EXPECT_STREQ(m->general->bands, "HH,HV,VV,HV");
  qor_test::MetaPtr p(meta_read(dir.str("pick.meta").c_str()));
  EXPECT_STREQ(p->general->bands, "HV,VV");
  EXPECT_EQ(p->general->band_count, 2);

  r = run("band_adjust", {"-bands", "HH", "one", "single"});
  EXPECT_NE(r.out.find("\nWrote 1 band to the output.\n"), std::string::npos);

  // Failures.
  product("small", 8, 10, "XX", 5.0f);
  // Sizes in the message are lines x samples, with the offending file first and the first input
  // second.
  r = run("band_adjust", {"one", "small", "bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err)
                .find("Input file 'small' does not have the same size as the\n"
                      "first input file: 8x10 vs 12x10.  All input files must\nbe "
                      "the same size.\n"),
            std::string::npos)
      << r.out << r.err;
  // Named bands too: every input is read with the first one's line length.
  product("wide", 12, 20, "XX", 5.0f);
  // "wide" has the line count of "one" and differs only in samples, and XX exists in "wide" alone,
  // so the size check must come before the band is accepted.
  r = run("band_adjust", {"-bands", "XX", "one", "wide", "bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("Input file 'wide' does not have the same size"),
            std::string::npos);
  // HH is present and RR is not: one missing name is enough to fail the whole run.
  r = run("band_adjust", {"-bands", "HH,RR", "one", "two", "bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("Band 'RR' not found in the input!"), std::string::npos);
  EXPECT_NE((r.out + r.err)
                .find("Not all requested output bands were found in the input "
                      "files."),
            std::string::npos);
  r = run("band_adjust", {"one"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Insufficient arguments.\n"), std::string::npos);
}

TEST_F(RasterMetaToolsTest, MetaToEnviHdr) {
  product("scene", 12, 10, "HH", 1.0f);
  // The extension given for the output is replaced, so header.txt becomes header.hdr.
  ChildResult r = run("meta_to_envi_hdr", {"scene.meta", "header.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   Converted metadata file (scene.meta) to ENVI header (header.hdr)\n\n"),
            std::string::npos);
  const std::string hdr = text("header.hdr");
  EXPECT_NE(hdr.find("samples = 10"), std::string::npos) << hdr;
  EXPECT_NE(hdr.find("lines   = 12"), std::string::npos) << hdr;
  EXPECT_NE(hdr.find("scene.img"), std::string::npos) << hdr;

  r = run("meta_to_envi_hdr", {"scene.meta"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\nNot enough arguments.\n\nUsage:\n   meta_to_envi_hdr [-log <logfile>] "
                       "<meta_name> <envi_name>\n"),
            std::string::npos)
      << r.err;
  // An unknown option is reported on the error stream, yet the expected status is 0, unlike the
  // status 1 for missing arguments above.
  r = run("meta_to_envi_hdr", {"-x", "scene.meta", "h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\n   ***Invalid option:  -x\n\n"), std::string::npos);
  r = run("meta_to_envi_hdr", {"-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\nTool name:\n   meta_to_envi_hdr\n"), std::string::npos);
}

// A leader with a data set summary record holding Doppler values and the
// beam block, optionally an attitude record and a facility record with a
// yaw.
void write_leader(const std::string &path, double yaw_facility, double yaw_attitude, bool attitude,
                  bool facility, const std::string &fac_id = "ESRIN",
                  const std::string &mission = "ERS2",
                  const std::string &product = "SAR PRECISION IMAGE") {
  // The records are added in file order. The values set here are repeated as literals in the
  // YawAnalysis and PpfWriter tests, so a change here has to be carried over to their expected
  // texts.
  CeosFileWriter w;
  ceos_fixture::add_descriptor(w);
  CeosRecordBuilder &d = ceos_fixture::add_dssr(w, fac_id, mission, product);
  const double alt[3] = {120.5, 0.25, -1e-4}, crt[3] = {-310.75, 0.5, 2e-5};
  const double alt_rate[3] = {-2100.0, 0.1, 0.0}, crt_rate[3] = {-2200.0, 0.2, 0.0};
  // Each set of three coefficients uses fields 16 wide, and the sets start 64 apart: alt goes to
  // 1414, 1430 and 1446, and crt starts at 1478. The 16 positions after each third coefficient are
  // not set here. Six decimals are enough for the smallest value, 2e-5.
  for (int k = 0; k < 3; ++k) {
    d.F(1414 + 16 * k, 16, alt[k], 6);
    d.F(1478 + 16 * k, 16, crt[k], 6);
    d.F(1542 + 16 * k, 16, alt_rate[k], 6);
    d.F(1606 + 16 * k, 16, crt_rate[k], 6);
  }
  d.A(1814, 24, "15-MAR-1996 09:59:58.000").A(1838, 24, "15-MAR-1996 10:00:00.000");
  d.A(1862, 24, "15-MAR-1996 10:00:02.000").A(100, 16, "DESCENDING");
  // Two beams are in use; the other two names are blank and their PRFs zero, but PpfWriter still
  // expects a line for all four. 1256.5 has an exact float value, which lets that test compare
  // prf1 with ==.
  d.I(1766, 2, 2).A(1768, 4, "WD1").A(1772, 4, "WD2").A(1776, 4, "").A(1780, 4, "");
  d.F(1784, 8, 1256.5, 1).F(1792, 8, 1310.25, 2).F(1800, 8, 0.0, 1).F(1808, 8, 0.0, 1);
  ceos_fixture::add_ppdr(w);
  if (attitude) {
    CeosRecordBuilder &a = w.add(16 + 120 + 641, 40);
    a.I(12, 4, 1).I(16, 4, 75).I(20, 8, 36000000).F(16 + 52, 14, yaw_attitude, 6);
  }
  if (facility) {
    CeosRecordBuilder &f = w.add(1800, 210);
    f.F(727, 15, yaw_facility, 6);
  }
  w.write(path);
}

TEST_F(RasterMetaToolsTest, YawAnalysis) {
  // The three leaders cover the choice of the yaw. In a.L the facility value 1.25 is used although
  // the attitude record says 0.5; in b.L the facility value is 0, so the attitude value -0.75 is
  // taken; c.L has a zero facility value and no attitude record, so it gets a message and no line
  // in the table, and the run still ends with 0.
  write_leader(dir.str("a.L"), 1.25, 0.5, true, true);
  write_leader(dir.str("b.L"), 0.0, -0.75, true, true);
  write_leader(dir.str("c.L"), 0.0, 0.0, false, true);
  // The last line has no line end and keeps its last character.
  std::FILE *list = std::fopen(dir.str("list.txt").c_str(), "w");
  // The middle line ends in CR LF. The message checked below has "(c.L)", so the carriage return
  // must not stay part of the name.
  std::fputs("a.L\nc.L\r\nb.L", list);
  std::fclose(list);
  const ChildResult r = run("yaw_analysis", {"list.txt", "yaw.csv"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Doppler_range is the first crt coefficient and Doppler_azimuth the first alt coefficient from
  // write_leader.
  EXPECT_EQ(text("yaw.csv"), "Leader_file, Yaw, Doppler_range, Doppler_azimuth\n"
                             "a.L, 1.2500, -310.750, 120.500\n"
                             "b.L, -0.7500, -310.750, 120.500\n");
  EXPECT_NE((r.out + r.err).find("Leader file (c.L) does not contain attitude data record"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_NE(r.out.find("Done.\n"), std::string::npos);

  ChildResult u = run("yaw_analysis", {"list.txt"});
  EXPECT_EQ(u.status, 1);
  EXPECT_NE(u.out.find("\nUsage:\n   yaw_analysis <leader_file_list> <output_file>\n"),
            std::string::npos);
  // With three arguments the first one is reported as unknown, where a single argument brings the
  // usage text.
  u = run("yaw_analysis", {"a", "b", "c"});
  EXPECT_NE(u.out.find("Unknown argument: a\n"), std::string::npos);
}

TEST_F(RasterMetaToolsTest, PpfWriter) {
  // A RADARSAT-1 ScanSAR leader of the processing facility, whose summary
  // holds the beam block.
  write_leader(dir.str("scene.L"), 0.0, 0.0, false, true, "QOR", "RSAT-1", "SCANSAR WIDE");
  ceos_import_test::write_data(dir.str("scene.D"), ceos_import_test::DataLayout{});
  ChildResult r = run("ppf_writer", {"scene.L", "2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Orbit, frame, mode and beam fields of the expected text are read from the same leader through
  // the library, so the test compares the tool with the library there. The Doppler numbers are
  // literals from write_leader.
  qor_test::MetaPtr m(meta_create(dir.str("scene.L").c_str()));
  dataset_sum_rec dssr{};
  ASSERT_EQ(get_dssr(dir.str("scene.L").c_str(), &dssr), 1);
  // These stop the test early if the leader was not read as written, since every shifted value
  // below rests on prf1.
  ASSERT_EQ(dssr.prf1, 1256.5f);
  ASSERT_EQ(dssr.no_beams, 2);
  // The ambiguity number times the first PRF: 2 * 1256.5 = 2513. It is added to the constant terms
  // only, giving 120.5 + 2513 = 2633.5 and -310.75 + 2513 = 2202.25.
  const double shift = 2 * static_cast<double>(dssr.prf1);
  char buf[512];
  std::string want = "OBJECT = PROCESSING_PARAMETERS\n"
                     "  OBJECT = COMMON_HEADER\n"
                     "    MSG_TYPE = \"PROCESSING_PARAMTERS\"\n"
                     "    TIME = 1990-001T00:00:01\n"
                     "    SOURCE = \"PPF_WRITER\"\n"
                     "    DESTINATION = \"SPS\"\n"
                     "    NUMBER_OF_RECORDS = 1\n"
                     "  END_OBJECT = COMMON_HEADER\n"
                     "  PLATFORM = \"RADARSAT-1\"\n";
  std::snprintf(buf, sizeof buf, "  REVOLUTION = %d\n  FRAME_ID = %d\n", m->general->orbit,
                m->general->frame);
  want += buf;
  const std::string mode = m->general->mode;
  // The length is tested before the two characters are read. The casts are needed because toupper
  // is undefined for negative char values.
  const bool scansar = mode.size() >= 2 &&
                       std::toupper(static_cast<unsigned char>(mode[0])) == 'S' &&
                       std::toupper(static_cast<unsigned char>(mode[1])) == 'W';
  std::snprintf(buf, sizeof buf, "  PRODUCT_TYPE = \"%s\"\n  NO_BEAMS = %d\n",
                scansar ? "UNKNOWN IMAGE TYPE U" : "STANDARD", dssr.no_beams);
  want += buf;
  const char *beams[4] = {dssr.beam1, dssr.beam2, dssr.beam3, dssr.beam4};
  const float prfs[4] = {dssr.prf1, dssr.prf2, dssr.prf3, dssr.prf4};
  for (int b = 0; b < 4; ++b) {
    // At most five characters of the name are printed, without padding, and the blank after the
    // closing quote is part of the expected line.
    std::snprintf(buf, sizeof buf, "  BEAM%d = \"%.5s\" \n", b + 1, beams[b]);
    want += buf;
  }
  for (int b = 0; b < 4; ++b) {
    std::snprintf(buf, sizeof buf, "  PRF%d = %e\n", b + 1, prfs[b]);
    want += buf;
  }
  std::snprintf(buf, sizeof buf, "  ALT_DOPCEN     = (%e, %e, %e)\n", 120.5 + shift, 0.25, -1e-4);
  want += buf;
  // The expected ALT delta is zero even though ALT_DOPCEN is shifted; the shift is reported in the
  // CRT delta line alone.
  want += "  ALT_DOPCEN_DELTA  = (0.000000e+00, 0.000000e+00, 0.000000e+00)\n";
  std::snprintf(buf, sizeof buf, "  CRT_DOPCEN     = (%e, %e, %e)\n", -310.75 + shift, 0.5, 2e-5);
  want += buf;
  std::snprintf(buf, sizeof buf, "  CRT_DOPCEN_DELTA  = (%e, %e, %e)\n", shift, 0.0, 0.0);
  want += buf;
  want += "  ALT_RATE       = (-2.100000e+03, 1.000000e-01, 0.000000e+00)\n"
          "  CRT_RATE       = (-2.200000e+03, 2.000000e-01, 0.000000e+00)\n"
          "END_OBJECT = PROCESSING_PARAMETERS\n";
  // Line by line, so that a difference names its line.
  std::istringstream got(text("scene.prm")), expected(want);
  std::string g, e;
  int n = 0;
  // The expected text drives the loop, so output that is too short stops at the first missing
  // line; the check after the loop catches extra lines. getline does not show whether the last
  // line had a line end.
  while (std::getline(expected, e)) {
    ++n;
    ASSERT_TRUE(std::getline(got, g)) << "line " << n;
    EXPECT_EQ(g, e) << "line " << n;
  }
  EXPECT_FALSE(std::getline(got, g)) << g;
  EXPECT_NE(r.out.find("\nDone.\n"), std::string::npos);

  // Ambiguity 0: the record's values and a zero delta.
  r = run("ppf_writer", {"scene.L", "0"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(text("scene.prm")
                .find("  CRT_DOPCEN_DELTA  = (0.000000e+00, 0.000000e+00, "
                      "0.000000e+00)\n"),
            std::string::npos);
  r = run("ppf_writer", {"scene.L"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nUsage:\n   ppf_writer <leader file> <ambiguity>\n"), std::string::npos);
}

} // namespace
