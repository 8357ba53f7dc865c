// The export entry's side products (InSAR and DEM texts, the interferogram
// colour rendering), its report, failures that must not leave a partial
// file, and the round trip through the GeoTIFF import.

#include "export_fixture.h"

#include "geotiff_import.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace export_test;

namespace {

// Exports small products made on the spot and examines the results with outside readers (xmllint,
// GDAL, ncdump) or by importing them again. Each test writes its product into the fixture's own
// temporary directory, calls qor_export or qor_export_bands with a format and a scaling method,
// and then checks the files, the returned list of names or the printed report. The failure test
// exports in child processes under a file size limit, and the last test compares the imported
// metadata and samples with the ones it started from.
class Dispatch : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_dispatch_"};
  std::string path(const std::string &name) const { return (tmp.path() / name).string(); }
};

// Writes past this size fail (EFBIG) instead of raising SIGXFSZ.
void limit_file_size(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  // Lowering the hard limit as well cannot be undone by an ordinary process, so call this only in
  // a child that is about to end.
  limit.rlim_cur = limit.rlim_max = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

void add_insar(meta_parameters *m) {
  m->insar = meta_insar_init();
  // The ampersand and angle brackets must be escaped in the output, or the XML would not parse.
  std::snprintf(m->insar->processor, 256, "%s", "R&D <GAMMA>");
  std::snprintf(m->insar->master_image, 256, "%s", "a.slc");
  m->insar->center_look_angle = 23.456789;
  m->insar->doppler = 12.5;
  m->insar->doppler_rate = 0.000123456;
  m->insar->baseline_length = 150.26;
  m->insar->baseline_temporal = 46;
}

TEST_F(Dispatch, InsarSideFileAndTiffTagAreWellFormedXml) {
  auto meta = qor_test::make_record(2, 2, 1, REAL32, "AMP");
  add_insar(meta.get());
  qor_test::write_product(path("ifg"), meta.get(), {1, 2, 3, 4});
  qor_export(export_format_t::TIFF, MINMAX, path("ifg").c_str(), path("ifg_out").c_str());
  const ChildResult lint = run_child({"/usr/bin/xmllint", "--noout", path("ifg_out.xml")});
  EXPECT_EQ(lint.status, 0) << lint.err;
  const ChildResult q =
      run_child({"/usr/bin/xmllint", "--xpath",
                 "concat(/insar/processor,'|',/insar/center_look_angle/@units,'|',/insar/"
                 "center_look_angle,'|',/insar/doppler_rate,'|',/insar/baseline_temporal)",
                 path("ifg_out.xml")});
  // Only the first line of the xmllint output counts. The angle 23.456789 is written with six
  // significant digits as 23.4568, and the parser turns the escaped processor name back into the
  // original text.
  EXPECT_EQ(q.out.substr(0, q.out.find('\n')), "R&D <GAMMA>|degrees|23.4568|0.000123456|46");
  // The item list of tag 42112, as GDAL reads it.
  EXPECT_EQ(gdal_json(path("ifg_out.tif"), "d['metadata']['']['INSAR_PROCESSOR']"), "R&D <GAMMA>");
  // The tag's items are rounded differently from the side file: 0.000123456 becomes 0.00012346
  // here but stays whole in the XML.
  EXPECT_EQ(gdal_json(path("ifg_out.tif"), "d['metadata']['']['INSAR_DOPPLER_RATE']"),
            "0.00012346");
  // One decimal is kept, so 150.26 becomes 150.3.
  EXPECT_EQ(gdal_json(path("ifg_out.tif"), "d['metadata']['']['INSAR_BASELINE_LENGTH']"), "150.3");
}

TEST_F(Dispatch, DemUnitsAndTheInsarBlockFirst) {
  const struct {
    const char *unit;
    const char *expected;
  } units[] = {{"M", "m"}, {"ft", "ft"}, {"feet", "?"}};
  // "M" is written in lower case, "ft" passes unchanged, and a unit that is not recognised, such
  // as "feet", becomes a question mark.
  for (const auto &u : units) {
    auto meta = qor_test::make_record(1, 1, 1, REAL32, "HEIGHT");
    meta->dem = meta_dem_init();
    std::snprintf(meta->dem->unit_type, 25, "%s", u.unit);
    meta->dem->no_data = -32768.0;
    // The second argument picks the form: 0 gives the XML document with two decimals for the
    // no-data value, 1 gives the item list for the TIFF tag with one.
    char *doc = get_dem_xml_string(meta.get(), 0);
    char *items = get_dem_xml_string(meta.get(), 1);
    EXPECT_NE(std::string(doc).find(std::string("  <no_data units=\"") + u.expected +
                                    "\">-32768.00</no_data>\n"),
              std::string::npos)
        << doc;
    EXPECT_NE(std::string(items).find(std::string("<Item name=\"DEM_NO_DATA\" units=\"") +
                                      u.expected + "\">-32768.0</Item>\n"),
              std::string::npos)
        << items;
    FREE(doc);
    FREE(items);
  }
  // Both blocks: only the InSAR side file.
  auto meta = qor_test::make_record(1, 2, 1, REAL32, "AMP");
  add_insar(meta.get());
  meta->dem = meta_dem_init();
  qor_test::write_product(path("both"), meta.get(), {1, 2});
  qor_export(export_format_t::PNG, MINMAX, path("both").c_str(), path("both_out").c_str());
  // The product has both blocks, and the side file takes its root element from the InSAR one.
  EXPECT_NE(qor_test::slurp(path("both_out.xml")).find("<insar>"), std::string::npos);
}

TEST_F(Dispatch, InterferogramPhaseGetsAColourFileInAnyCase) {
  // The second band's name is in lower case and must still be recognised as interferogram phase.
  auto meta = qor_test::make_record(2, 3, 2, REAL32, "AMP,interferogram_phase");
  qor_test::write_product(path("p"), meta.get(), {1, 2, 3, 4, 5, 6, -3, -2, -1, 0, 1, 2});
  int n = 0;
  char **list = nullptr;
  qor_export_bands(export_format_t::PNG, MINMAX, 0, 0, 0, nullptr, path("p").c_str(),
                   path("o").c_str(), nullptr, &n, &list);
  // With no colour flag and no band selection each band gets its own file, named after the output
  // with an underscore and the band name.
  EXPECT_EQ(take_list(n, list),
            (std::vector<std::string>{path("o_AMP.png"), path("o_interferogram_phase.png")}));
  // The colour file is not listed, but written in colour.
  EXPECT_EQ(gdal_json(path("o_INTERFEROGRAM_RGB.png"), "len(d['bands'])"), "3");
}

TEST_F(Dispatch, RgbStackAndPgmRequests) {
  auto meta = qor_test::make_record(1, 2, 3, REAL32, "R,G,B");
  meta->general->image_data_type = RGB_STACK;
  qor_test::write_product(path("s"), meta.get(), {0, 1, 10, 20, 5, 5});
  // An RGB stack is a colour request even without the flag (its first three bands).
  qor_export(export_format_t::PNG, MINMAX, path("s").c_str(), path("rgb").c_str());
  EXPECT_EQ(gdal_json(path("rgb.png"), "len(d['bands'])"), "3");
  // The second band holds 10 and 20, which are its MINMAX bounds, so the pixel with 20 is
  // stretched to 255.
  EXPECT_EQ(gdal_pixel(path("rgb.png"), 1, 0, 2), "255");
  // PGM: the warning, and one greyscale file per band.
  testing::internal::CaptureStdout();
  int n = 0;
  char **list = nullptr;
  // The 1 after the scaling method is the colour flag, which PGM cannot honour.
  qor_export_bands(export_format_t::PGM, MINMAX, 1, 0, 0, nullptr, path("s").c_str(),
                   path("g").c_str(), nullptr, &n, &list);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Greyscale PGM output is not compatible with color options"),
            std::string::npos);
  EXPECT_NE(out.find("Generated 3 output files:"), std::string::npos);
  EXPECT_EQ(take_list(n, list).size(), 3u);
}

TEST_F(Dispatch, EnviPolsarproNetcdfAndHdf5Writers) {
  ramp_product(path("r"), REAL32, 2, "HH,HV");
  int n = -1;
  char **list = nullptr;
  // ENVI reports no file; the side products still follow the name.
  qor_export_bands(export_format_t::ENVI, NONE, 0, 0, 0, nullptr, path("r").c_str(),
                   path("e.tif").c_str(), nullptr, &n, &list);
  EXPECT_TRUE(take_list(n, list).empty());
  // The extension in the requested name is replaced, not extended: e.tif gives e.bsq and e.hdr.
  EXPECT_TRUE(fs::exists(path("e.bsq")) && fs::exists(path("e.hdr")));
  qor_export_bands(export_format_t::POLSARPRO, NONE, 0, 0, 0, nullptr, path("r").c_str(),
                   path("p").c_str(), nullptr, &n, &list);
  EXPECT_EQ(take_list(n, list), (std::vector<std::string>{path("p_HH.bin"), path("p_HV.bin")}));
  // The entries after the first are null, so HV is the one band asked for.
  char *bands[50] = {const_cast<char *>("HV")};
  qor_export_bands(export_format_t::NETCDF, NONE, 0, 0, 0, nullptr, path("r").c_str(),
                   path("n").c_str(), bands, &n, &list);
  EXPECT_EQ(take_list(n, list), std::vector<std::string>{path("n.nc")});
  const ChildResult hv = run_child({"/usr/bin/ncdump", "-v", "HV", path("n.nc")});
  // These samples come from HV; the next check makes sure that the band left out is not mentioned
  // in the dump.
  EXPECT_NE(hv.out.find("108, 109, 110, 111"), std::string::npos) << hv.out;
  EXPECT_EQ(hv.out.find("HH"), std::string::npos);
  qor_export_bands(export_format_t::HDF5, NONE, 0, 0, 0, nullptr, path("r").c_str(),
                   path("h").c_str(), nullptr, &n, &list);
  EXPECT_EQ(take_list(n, list), std::vector<std::string>{path("h.h5")});
  QOR_EXPECT_FATAL(qor_export(export_format_t::ESRI, NONE, path("r").c_str(), path("s").c_str()),
                   "ESRI format export is not yet supported");
  // The refusal must come without an output file being left behind.
  EXPECT_FALSE(fs::exists(path("s.esri")));
}

TEST_F(Dispatch, AFailedWriteRemovesThePartialFile) {
  // 200 x 200 samples of noise do not fit under a 4 KiB file size limit
  // in any format.
  auto meta = qor_test::make_record(200, 200, 1, REAL32);
  std::vector<float> values(200 * 200);
  // A fixed seed gives the same noise on every run. The state wraps modulo 2^32, and the shift by
  // 8 leaves 24 bits, which a float holds exactly.
  std::uint32_t state = 12345;
  for (float &v : values) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(state >> 8);
  }
  qor_test::write_product(path("big"), meta.get(), values);
  const struct {
    export_format_t format;
    const char *name;
  } formats[] = {{export_format_t::TIFF, "tiff"},          {export_format_t::PNG, "png"},
                 {export_format_t::PNG_GE, "png_ge"},      {export_format_t::PGM, "pgm"},
                 {export_format_t::JPEG, "jpeg"},          {export_format_t::ENVI, "envi"},
                 {export_format_t::NETCDF, "netcdf"},      {export_format_t::HDF5, "hdf5"},
                 {export_format_t::POLSARPRO, "polsarpro"}};
  // The limit and the redirected stdout apply to the death test's child alone, so the next format
  // starts unaffected. Stdout is sent to stderr because EXPECT_EXIT matches its pattern against
  // stderr.
  for (const auto &[f, name] : formats) {
    const std::string out = path(std::string("out_") + name);
    // The message names the file (its final name) and the cause.
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          limit_file_size(4096);
          qor_export(f, f == export_format_t::TIFF ? NONE : MINMAX, path("big").c_str(),
                     out.c_str());
        },
        ::testing::ExitedWithCode(1),
        "Error writing [^\n]*" + out +
            "[^\n/]*: [^\n]*the file size limit of this process "
            "was reached")
        << name;
    // The child wrote into this same directory, so the parent can look for leftovers. Any name
    // starting with out_ counts, which also catches partial files under a temporary name or with a
    // band suffix; the input product starts with big and is passed over.
    for (const auto &e : fs::directory_iterator(tmp.path()))
      EXPECT_EQ(e.path().filename().string().rfind("out_", 0), std::string::npos) << e.path();
  }
}

TEST_F(Dispatch, RoundTripThroughTheGeoTiffImport) {
  auto meta = qor_test::make_record(3, 4, 1, REAL32, "AMP-HH");
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'P';
  meta->projection = meta_projection_init();
  meta_projection &p = *meta->projection;
  p.type = UNIVERSAL_TRANSVERSE_MERCATOR;
  p.startX = 400000.0;
  p.startY = 5000000.0;
  p.perX = 12.5;
  p.perY = -12.5;
  p.hem = 'N';
  p.datum = WGS84_DATUM;
  p.spheroid = WGS84_SPHEROID;
  // The axes are taken from the spheroid so that they agree with the datum set above.
  spheroid_axes_lengths(WGS84_SPHEROID, &p.re_major, &p.re_minor);
  // Zone 33 has its central meridian at 33 * 6 - 183 = 15 degrees, so the zone and the 15.0 must
  // be changed together.
  p.param.utm = {33, 500000.0, 0.0, 0.0, 15.0, 0.9996};
  std::vector<float> values(12);
  // Steps of 0.25 from -1.0 to 1.75 are exact in binary, which lets the samples be compared for
  // equality after the round trip.
  for (int i = 0; i < 12; ++i)
    values[i] = 0.25f * static_cast<float>(i) - 1.0f;
  qor_test::write_product(path("rt"), meta.get(), values);
  char *bands[50] = {const_cast<char *>("AMP-HH")};
  // NONE keeps the samples as floats instead of scaling them to bytes. A caller that does not want
  // the list of files passes null for the count and the list.
  qor_export_bands(export_format_t::GEOTIFF, NONE, 0, 0, 0, nullptr, path("rt").c_str(),
                   path("rt_out").c_str(), bands, nullptr, nullptr);
  import_generic_geotiff(path("rt_out.tif").c_str(), path("back").c_str(), nullptr);
  qor_test::MetaPtr back(meta_read(path("back.meta").c_str()));
  // Stops here if the import found no projection, since the checks below dereference it.
  ASSERT_NE(back->projection, nullptr);
  EXPECT_EQ(back->projection->type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(back->projection->param.utm.zone, 33);
  EXPECT_EQ(back->projection->datum, WGS84_DATUM);
  EXPECT_DOUBLE_EQ(back->projection->startX, 400000.0);
  EXPECT_DOUBLE_EQ(back->projection->perY, -12.5);
  // The band name has to survive the trip through the GeoTIFF as well.
  EXPECT_STREQ(back->general->bands, "AMP-HH");
  EXPECT_EQ(qor_test::read_product(path("back")), values);
}

} // namespace
