// qor_terrcorr and geoloc_refine as processes: their option tables as they
// reach the library call (recorded), usage and fatal paths, and one real run
// each on a small synthetic scene.

#include "tools_fixture.h"

#include "../raster/raster_product.h"
#include "../terrain/match/match_fixtures.h"
#include "qor_meta.h"
#include "sar_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tools_test;

class TerrainTools : public ToolTest {};

TEST_F(TerrainTools, TerrcorrOptionsMapOntoTheCall) {
  const std::map<std::string, std::string> defaults = {
      {"1", "in"}, {"2", "dem"}, {"3", "(none)"}, {"4", "out"}, {"5", "-1"},  {"6", "1"},
      {"7", "1"},  {"8", "0"},   {"9", "1"},      {"10", "1"},  {"11", "20"}, {"12", "1"},
      {"13", "0"}, {"14", "0"},  {"15", "0"},     {"16", "0"},  {"17", "1"},  {"18", "0"},
      {"19", "0"}, {"20", ""},   {"21", "0"},     {"22", "0"},  {"23", "0"},  {"24", "0"},
      {"25", "1"}, {"26", "0"},  {"27", "0"},     {"28", "1"},  {"29", "0"}};
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, std::string> changed;
  } cases[] = {
      {{}, {}},
      {{"-keep"}, {{"6", "0"}}},
      {{"--k"}, {}}, // not an option word: see the usage cases
      {{"-no-resample", "--no-interp", "-no-verify-match", "-no-corner-match"},
       {{"7", "0"}, {"9", "0"}, {"10", "0"}}},
      {{"-no-match"}, {{"21", "1"}, {"22", "0"}, {"23", "0"}}},
      {{"-offsets", "12.5", "-3"}, {{"21", "1"}, {"22", "12.5"}, {"23", "-3"}}},
      {{"-use-gr-dem", "-no-speckle", "-use-zero-offsets-if-match-fails"},
       {{"24", "1"}, {"25", "0"}, {"26", "1"}}},
      {{"-use-gr-dem", "--use-sr-dem"}, {{"24", "0"}}},
      {{"-pixel-size", "12.5", "-dem-grid-size", "7"}, {{"5", "12.5"}, {"11", "7"}}},
      {{"-ps", "30"}, {{"5", "30"}}},
      {{"-mask-file", "m", "-fill", "9"}, {{"3", "m"}, {"13", "9"}}},
      {{"-no-fill"}, {{"13", "-1"}}},
      {{"-auto-water-mask", "-mask-height-cutoff", "2.5"}, {{"14", "1"}, {"17", "2.5"}}},
      {{"-u"}, {{"16", "1"}}},
      {{"--update-original-meta"}, {{"16", "1"}}},
      {{"-do-radiometric", "-smooth-dem-holes", "-save-ground-range-dem"},
       {{"18", "5"}, {"19", "1"}, {"27", "1"}}},
      {{"-use-nearest-neighbor"}, {{"29", "1"}}},
      {{"-use-nearest-neighbor", "-use-bilinear"}, {{"29", "0"}}},
      {{"-save-incidence-angles"}, {}}, // the call always writes them; the tool keeps them
      {{"-other-file", "a", "--other-file", "b"}, {{"20", "a,b"}}},
  };
  // The names stand for products in the internal format.
  for (const char *meta : {"in.meta", "dem.meta", "m.meta"})
    write_text(path(meta), "");
  for (const Case &c : cases) {
    if (!c.options.empty() && c.options[0] == "--k")
      continue;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in", "dem", "out"});
    const ChildResult r = record("record_qor_terrcorr", args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::map<std::string, std::string> expected = defaults;
    for (const auto &[k, v] : c.changed)
      expected[k] = v;
    const auto got = recorded_fields(r.out);
    for (const auto &[k, v] : expected)
      EXPECT_EQ(got.count(k) ? got.at(k) : "?", v)
          << (c.options.empty() ? "(none)" : c.options[0]) << ": argument " << k;
  }
  // A cutoff without a water mask is still passed, with a warning.
  const ChildResult w =
      record("record_qor_terrcorr", {"-mask-height-cutoff", "3", "in", "dem", "out"});
  EXPECT_NE(w.out.find("Ignoring -mask-height-cutoff option, as you did not request a water "
                       "mask.\n"),
            std::string::npos);
  EXPECT_EQ(recorded_fields(w.out)["17"], "3");
  // The common arguments come first: -log and -quiet anywhere.
  const ChildResult q =
      record("record_qor_terrcorr", {"in", "-quiet", "dem", "-log", "t.log", "out"});
  ASSERT_EQ(q.status, 0) << q.out;
  EXPECT_EQ(q.out.find("Command line:"), std::string::npos);
  EXPECT_NE(read_text(path("t.log")).find("Command line:"), std::string::npos);
}

TEST_F(TerrainTools, TerrcorrUsageAndFatalPaths) {
  std::vector<std::string> eleven;
  for (int i = 0; i < 11; ++i)
    eleven.insert(eleven.end(), {"-other-file", std::string(1, 'f').append(std::to_string(i))});
  eleven.insert(eleven.end(), {"in", "dem", "out"});
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-save-incidence-angle", "in", "dem", "out"},
       "\n**Invalid option:  -save-incidence-angle\n\nUsage:\n   qor_terrcorr"},
      {{"--k", "in", "dem", "out"}, "\n**Invalid option:  --k\n"},
      {{"in", "dem"}, "Insufficient arguments.\n\nUsage:\n   qor_terrcorr"},
      {{"-pixel-size", "in", "dem", "out"}, "Insufficient arguments.\n"},
      {eleven, "-other-file option only supported 10 times.\n"},
      {{"-help", "in"}, "Normal 1, User Masked 2, Shadow 3, Layover 4, Invalid 5"},
      {{"--help"}, "Version:\n   qor_terrcorr, part of Quorvane 3.2.1\n"},
  };
  for (const Case &c : cases) {
    const ChildResult r = record("record_qor_terrcorr", c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << "\n" << r.out;
    EXPECT_EQ(r.out.find("1="), std::string::npos) << c.args[0] << " reached the call";
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args[0] << "\n" << r.out;
  }
}

// Inputs that terrain correction cannot read are named with the cause, and
// a GeoTIFF DEM or mask with the import that makes it readable.
TEST_F(TerrainTools, TerrcorrNamesInputsItCannotRead) {
  const std::string tiff = std::string(QOR_TEST_DATA_DIR) + "/workflow/utm_small.tif";
  fs::copy_file(tiff, path("dem.tif"));
  fs::copy_file(tiff, path("water.tif"));
  for (const char *meta : {"sar.meta", "flat.meta"})
    write_text(path(meta), "");
  const std::string dem_tiff = "The DEM dem.tif is a GeoTIFF: qor_terrcorr reads a DEM in "
                               "Quorvane's own\nformat (.img and .meta). Import it first, for "
                               "instance:\n   qor_import -format geotiff dem.tif dem_dem\n"
                               "and give dem_dem as the DEM.\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"sar", "dem.tif", "out"}, dem_tiff},
      {{"sar", "dem", "out"}, dem_tiff},
      {{"-mask-file", "water.tif", "sar", "flat", "out"},
       "The mask water.tif is a GeoTIFF: qor_terrcorr reads a mask in Quorvane's own\n"
       "format (.img and .meta). Import it first, for instance:\n"
       "   qor_import -format geotiff water.tif water_mask\n"},
      {{"absent", "flat", "out"},
       "The SAR product absent cannot be read: absent.meta does not exist.\nqor_terrcorr reads a "
       "product in Quorvane's own format (.img and .meta):\nimport the product first "
       "(qor_import).\n"},
      {{"sar", "nodem.img", "out"},
       "The DEM nodem.img cannot be read: nodem.meta does not exist.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    const ChildResult r = run("qor_terrcorr", c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("** Error: ********\n" + c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("failed assertion"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(".cpp:"), std::string::npos) << r.out;
  }
  // The import named makes a DEM that terrain correction reads.
  const ChildResult import = run("qor_import", {"-format", "geotiff", "dem.tif", "dem_dem"});
  ASSERT_EQ(import.status, 0) << import.out << import.err;
  EXPECT_TRUE(fs::exists(path("dem_dem.meta")));
  EXPECT_TRUE(fs::exists(path("dem_dem.img")));
}

TEST_F(TerrainTools, GeolocRefineOptionsAndUpdate) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {{"in", "dem", "out"},
       {{"sar", "in"},
        {"dem", "dem"},
        {"mask", "(none)"},
        {"out", "out"},
        {"update", "0"},
        {"water", "0"},
        {"cutoff", "1"},
        {"clean", "1"},
        {"others", ""}}},
      {{"-mask-file", "m", "--auto-water-mask", "-mask-height-cutoff", "4", "-other-file", "x",
        "-q", "in", "dem", "out"},
       {{"mask", "m"}, {"water", "1"}, {"cutoff", "4"}, {"others", "x"}}},
      // With -update the refined metadata replace the input's once complete:
      // the refinement writes a product named like the input beside it.
      {{"-update", "in.img", "dem"}, {{"sar", "in.img"}, {"out", "in.img"}, {"update", "0"}}},
      {{"-u", "in", "dem"}, {{"out", "in"}, {"update", "0"}}},
  };
  for (const Case &c : cases) {
    const ChildResult r = record("record_geoloc_refine", c.args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto got = recorded_fields(r.out);
    for (const auto &[k, v] : c.expected)
      EXPECT_EQ(got.count(k) ? got.at(k) : "?", v) << c.args[0] << ": " << k;
  }
  // Nothing of the runs is left beside the input.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});

  struct Usage {
    std::vector<std::string> args;
    const char *message;
  } usage[] = {
      {{"in", "dem"}, "Insufficient arguments.\n\nUsage:\n   geoloc_refine"},
      {{"-u", "in", "dem", "out"}, "Unknown argument: in\n"},
      {{"-bogus", "in", "dem", "out"}, "Unknown argument: -bogus\n"},
      {{"-help", "in", "dem", "out"}, "Tool name:\n   geoloc_refine\n"},
  };
  for (const Usage &u : usage) {
    const ChildResult r = record("record_geoloc_refine", u.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(u.message), std::string::npos) << r.out;
  }
}

// A small zero-Doppler scene over rolling hills and a UTM DEM that covers it.
class TerrainRuns : public ToolTest {
protected:
  void scene() const {
    match_test::Scene s;
    s.lines = s.samples = 300;
    auto sar = match_test::sar_record(s);
    std::vector<float> v(static_cast<size_t>(s.lines) * s.samples);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = 1.0f + static_cast<float>((i / 7) % 5);
    qor_test::write_product(path("sar"), sar.get(), v);
    match_test::write_dem(path("dem"), sar.get(), 3000.0);
  }
};

TEST_F(TerrainRuns, TerrcorrRunsOnASyntheticScene) {
  scene();
  const ChildResult r = run("qor_terrcorr", {"-no-match", "-pixel-size", "60", "sar", "dem", "tc"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(path("tc.img"))) << r.out;
  qor_test::MetaPtr meta(meta_read(path("tc.meta").c_str()));
  EXPECT_GT(meta->general->line_count, 0);
  EXPECT_GT(meta->general->sample_count, 0);
  // The pixel size is not the terrain correction's: the warning and the
  // help name the setting that is.
  EXPECT_NE(r.out.find("Specified pixel size of 60.000000 is ignored: terrain correction keeps "
                       "the SAR image's geometry and pixel size."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"pixel spacing\" in the [Geocoding] section"), std::string::npos) << r.out;
  const ChildResult help = run("qor_terrcorr", {"-help"});
  EXPECT_NE(help.out.find("-pixel-size (-ps) <size>   Ignored: the output keeps the SAR image's\n"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("(qor_geocode -pixel-size, or \"pixel spacing\""), std::string::npos)
      << help.out;
  EXPECT_EQ(help.out.find("Output pixel size in metres."), std::string::npos) << help.out;
}

// -save-incidence-angles keeps the side products of the correction under
// the output's name; without it nothing but the product and its mask is
// left. The help says what the output is: the SAR geometry, not a map.
TEST_F(TerrainRuns, TerrcorrKeepsIncidenceAnglesWhenAsked) {
  scene();
  ChildResult r = run("qor_terrcorr", {"-no-match", "sar", "dem", "plain"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(path("plain_terrcorr_side_products.img")));
  EXPECT_FALSE(fs::exists(path("terrcorr_side_products.img")));

  r = run("qor_terrcorr", {"-no-match", "--save-incidence-angles", "sar", "dem", "tc"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(path("tc_terrcorr_side_products.img"))) << r.out;
  qor_test::MetaPtr side(meta_read(path("tc_terrcorr_side_products").c_str()));
  qor_test::MetaPtr out(meta_read(path("tc").c_str()));
  EXPECT_EQ(side->general->line_count, out->general->line_count);
  EXPECT_EQ(std::string(side->general->bands).rfind("INCIDENCE_ANGLE_ELLIPSOID,", 0), 0u)
      << side->general->bands;
  // The ellipsoid incidence angle (degrees) is the geometry's at that
  // pixel of the output, and grows with range.
  const std::vector<float> v = qor_test::read_product(path("tc_terrcorr_side_products"));
  const int ns = side->general->sample_count, mid = side->general->line_count / 2;
  for (const int x : {ns / 10, ns / 2, ns * 9 / 10}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(v[static_cast<size_t>(mid) * ns + x], meta_incid(out.get(), mid, x) * 180 / M_PI,
                0.05);
  }
  EXPECT_GT(v[static_cast<size_t>(mid) * ns + ns * 9 / 10],
            v[static_cast<size_t>(mid) * ns + ns / 10]);

  const ChildResult help = run("qor_terrcorr", {"-help"});
  EXPECT_EQ(help.out.find("map grid of the DEM"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("The output keeps the SAR geometry"), std::string::npos) << help.out;
}

TEST_F(TerrainRuns, GeolocRefineWritesRefinedMetadata) {
  scene();
  const ChildResult r = run("geoloc_refine", {"sar", "dem", "refined"});
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.out << r.err;
  if (r.status == 0) {
    EXPECT_TRUE(fs::exists(path("refined.meta")));
    EXPECT_EQ(read_text(path("refined.img")), read_text(path("sar.img")));
  }
}

// An input raster shorter than its metadata is named (the .img as given)
// before any work, by every tool that reads one, and no private folder
// shows in the message.
TEST_F(TerrainRuns, ShortRastersAreNamedBeforeAnyWork) {
  scene();
  fs::create_directory(path("in"));
  const std::string bytes = read_text(path("sar.img"));
  write_text(path("in/short.img"), bytes.substr(0, bytes.size() / 3));
  fs::copy_file(path("sar.meta"), path("in/short.meta"));
  const std::vector<std::vector<std::string>> runs = {
      {"qor_terrcorr", "in/short", "dem", "out"},
      {"qor_terrcorr", "-no-match", "-other-file", "in/short", "sar", "dem", "out"},
      {"geoloc_refine", "in/short.img", "dem", "out"},
      {"slant_to_ground", "in/short.img", "out", "30"},
  };
  for (const std::vector<std::string> &args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ChildResult r = run(args[0], {args.begin() + 1, args.end()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("** Error: ********\nThe image in/short.img holds " +
                         std::to_string(bytes.size() / 3) + " bytes, but its metadata describe " +
                         std::to_string(bytes.size()) + " bytes"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(".qor_stage"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Converting"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(path("out.img")));
  }
}

// The demo's CEOS scene imported ("sar", "dem"), and copies with other
// state vectors of the same orbit: three over the scene's span alone, as
// most importers write them ("scene"), and nine over 2.8 s ("nine").
class DemoSceneRuns : public ToolTest {
protected:
  void SetUp() override {
    const ChildResult made = run_path(tool_path("demo/make_demo_scene"), {"in"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-format", "ceos", "-multilook", "in/scene", "sar"},
          std::vector<std::string>{"-format", "geotiff", "in/dem.tif", "dem"}}) {
      const ChildResult r = run("qor_import", args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    qor_test::MetaPtr meta(meta_read(path("sar.meta").c_str()));
    per_line = meta->sar->azimuth_time_per_pixel;
    // The scene is simulated where its imported record puts it: each
    // multilooked line at the middle of its looks.
    shift0 = meta->sar->time_shift;
    last = meta_get_time(meta.get(), meta->general->line_count - 1, 0);
    with_vectors("scene", 0.0, last, 3);
    with_vectors("nine", -1.0, last + 0.6, 9);
  }
  // A copy of "sar" named `name` whose `count` state vectors, sampled from
  // its orbit, span `first` to `last` seconds, and whose metadata put the
  // image `late` lines later than the import did.
  void with_vectors(const std::string &name, double first, double last, int count,
                    double late = 0) {
    qor_test::MetaPtr meta(meta_read(path("sar.meta").c_str()));
    meta_state_vectors *sv = meta_state_vectors_init(count);
    sv->year = meta->state_vectors->year;
    sv->julDay = meta->state_vectors->julDay;
    sv->second = meta->state_vectors->second;
    for (int k = 0; k < count; ++k) {
      sv->vecs[k].time = first + (last - first) * k / (count - 1);
      sv->vecs[k].vec = meta_get_stVec(meta.get(), sv->vecs[k].time);
    }
    FREE(meta->state_vectors);
    meta->state_vectors = sv;
    meta->sar->time_shift += late * per_line;
    fs::copy_file(path("sar.img"), path(name + ".img"), fs::copy_options::overwrite_existing);
    meta_write(meta.get(), path(name + ".meta").c_str());
  }
  double time_shift(const std::string &name) {
    qor_test::MetaPtr m(meta_read(path(name + ".meta").c_str()));
    return m ? m->sar->time_shift : NAN;
  }
  // geoloc_shift of a product by a number of lines: the time shift it
  // writes, and its output.
  double shifted(const std::string &in, double lines, std::string *out = nullptr) {
    const ChildResult r = run("geoloc_shift", {"-quiet", "0", std::to_string(lines), in, "moved"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Quiet: nothing but what the reporting layer lets through.
    EXPECT_EQ(r.out.find("bad:"), std::string::npos) << r.out;
    if (out)
      *out = r.out;
    return time_shift("moved");
  }
  double per_line = 0, last = 0, shift0 = 0;
  // What the refinement leaves: it applies the offset it finds while that is
  // above 2.5 pixels, and its match is good to about a tenth of a line.
  double tolerance() const { return 0.15 * std::fabs(per_line); }
};

// The refinement searches the whole -10 to +10 s window, whatever the span
// of the state vectors: beyond them the orbit is extrapolated, and so is
// the shift found. Scene-only vectors and nine vectors over 2.8 s (whose
// nine-point polynomial, carried seconds beyond its nodes, once put the
// orbit under the ground) give the shift of the full orbit; an offset that
// takes the image more than a second beyond its vectors is warned about.
TEST_F(DemoSceneRuns, OffsetRefinementReachesBeyondTheStateVectors) {
  const double half_second = 0.5 / per_line, three_seconds = 3.0 / per_line;
  for (const char *product : {"scene", "nine"})
    for (const double lines : {5.0, -5.0, 16.0, -half_second, three_seconds, -three_seconds}) {
      SCOPED_TRACE(std::string(product) + " by " + std::to_string(lines) + " lines");
      std::string out;
      EXPECT_NEAR(shifted(product, lines, &out), shift0 - lines * per_line, 0.1 * per_line);
      const bool far = std::fabs(lines) * per_line > 1.5;
      EXPECT_EQ(out.find("beyond its state vectors, where its orbit is extrapolated") !=
                    std::string::npos,
                far)
          << out;
      EXPECT_EQ(out.find("getLook()"), std::string::npos) << out;
    }
}

// A product whose metadata put it 5 lines late, 5 early or 16 late, with
// state vectors over the span they give it: the matching against the DEM
// and the refinement put its time shift back to where the import had it,
// to about a tenth of a line,
// through geoloc_refine (into its output) and through qor_terrcorr -u (into
// the input's own metadata).
TEST_F(DemoSceneRuns, SceneOnlyVectorsGetTheirTimeShiftBack) {
  for (const double lines : {5.0, -5.0, 16.0}) {
    SCOPED_TRACE(std::to_string(lines) + " lines late");
    const double shift = lines * per_line;
    with_vectors("late", shift, last + shift, 3, lines);
    ChildResult r = run("geoloc_refine", {"-quiet", "late", "dem", "refined"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NEAR(time_shift("refined"), shift0, tolerance());
    EXPECT_EQ(r.out.find("beyond its state vectors"), std::string::npos) << r.out;
    r = run("qor_terrcorr", {"-quiet", "-u", "late", "dem", "tc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NEAR(time_shift("late"), shift0, tolerance());
  }
}

// The demo's scene is simulated from its own DEM where the terrain
// correction reads it (pixel centres): the matching finds it where its
// metadata put it, at every size, and a copy whose metadata put it 50 ms
// late is put back to about a tenth of a line by qor_terrcorr -u.
TEST_F(TerrainTools, DemoSceneLiesOnItsDem) {
  for (const char *lines : {"2000", "8000"}) {
    SCOPED_TRACE(std::string(lines) + " lines");
    const std::string dir = std::string("demo") + lines;
    ChildResult r = run_path(tool_path("demo/make_demo_scene"), {dir, lines, "800"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-format", "ceos", "-multilook", dir + "/scene", dir + "/sar"},
          std::vector<std::string>{"-format", "geotiff", dir + "/dem.tif", dir + "/dem"}}) {
      r = run("qor_import", args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    r = run("geoloc_refine", {dir + "/sar", dir + "/dem", dir + "/refined"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t at = r.out.find("Correlation (cert=");
    ASSERT_NE(at, std::string::npos) << r.out;
    double certainty = 0, dx = 1, dy = 1;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "Correlation (cert=%lf%%): dx=%lf, dy=%lf.",
                          &certainty, &dx, &dy),
              3)
        << r.out.substr(at, 80);
    EXPECT_GT(certainty, 50.0);
    EXPECT_LT(std::fabs(dx), 0.05);
    EXPECT_LT(std::fabs(dy), 0.05);

    qor_test::MetaPtr late(meta_read(path(dir + "/sar.meta").c_str()));
    const double per_line = late->sar->azimuth_time_per_pixel;
    const double shift0 = late->sar->time_shift; // where the scene was simulated
    late->sar->time_shift = shift0 + 0.05;
    fs::copy_file(path(dir + "/sar.img"), path(dir + "/late.img"));
    meta_write(late.get(), path(dir + "/late.meta").c_str());
    r = run("qor_terrcorr", {"-quiet", "-u", dir + "/late", dir + "/dem", dir + "/tc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    qor_test::MetaPtr back(meta_read(path(dir + "/late.meta").c_str()));
    // The refinement's match is good to about a tenth of a line.
    EXPECT_NEAR(back->sar->time_shift, shift0, 0.15 * std::fabs(per_line));
  }
}

// The demo's scene (2000 x 400, imported with multilooking) over DEMs made
// by GDAL on the grid of its own DEM: a plane at 200 m and a tilted plane
// (4 degrees rising east, 3 degrees falling north), each also with a void
// of 10 x 10 pixels at its centre (-32767 in Float32, -32768 declared as
// no data in Int16, NaN declared as no data).
class DemVoidRuns : public ToolTest {
protected:
  void SetUp() override {
    ChildResult r = run_path(tool_path("demo/make_demo_scene"), {"in", "2000", "400"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = run("qor_import", {"-format", "ceos", "-multilook", "in/scene", "sar"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    python("import numpy as np\nfrom osgeo import gdal\n"
           "src = gdal.Open('in/dem.tif')\n"
           "h, w = src.RasterYSize, src.RasterXSize\n"
           "y, x = np.mgrid[0:h, 0:w]\n"
           "def save(name, a, kind, nodata=None, void=None):\n"
           "    a = a.copy()\n"
           "    if void is not None:\n"
           "        a[h // 2 - 5:h // 2 + 5, w // 2 - 5:w // 2 + 5] = void\n"
           "    d = gdal.GetDriverByName('GTiff').Create(name + '.tif', w, h, 1, kind)\n"
           "    d.SetGeoTransform(src.GetGeoTransform())\n"
           "    d.SetProjection(src.GetProjection())\n"
           "    if nodata is not None:\n"
           "        d.GetRasterBand(1).SetNoDataValue(nodata)\n"
           "    d.GetRasterBand(1).WriteArray(a)\n"
           "plane = np.full((h, w), 200.0, np.float32)\n"
           "tilt = (300 + 30 * (x - w // 2) * np.tan(np.radians(4))\n"
           "        - 30 * (y - h // 2) * np.tan(np.radians(3))).astype(np.float32)\n"
           "F, I = gdal.GDT_Float32, gdal.GDT_Int16\n"
           "save('plane', plane, F)\n"
           "save('void', plane, F, void=-32767)\n"
           "save('nanvoid', plane, F, float('nan'), np.nan)\n"
           "save('i16plane', plane.astype(np.int16), I, -32768)\n"
           "save('i16void', plane.astype(np.int16), I, -32768, -32768)\n"
           "save('tilt', tilt, F)\n"
           "save('tiltvoid', tilt, F, void=-32767)\n");
    for (const char *dem :
         {"plane", "void", "nanvoid", "i16plane", "i16void", "tilt", "tiltvoid"}) {
      r = run("qor_import", {"-format", "geotiff", std::string(dem) + ".tif", dem});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
  }
};

// A void may change only the pixels whose ground lies in it: with
// `qor_terrcorr -no-match`, whatever the resampling, the DEM's form or the
// radiometric correction, a plane and a tilted plane show no layover or
// shadow, the void's pixels (as many as its area gives) are 5 in the mask
// and 0 in the image, and every other pixel equals that of the same run
// without the void; filled first (-smooth-dem-holes), the void leaves no
// trace.
TEST_F(DemVoidRuns, VoidChangesOnlyThePixelsOnIt) {
  const struct Case {
    const char *reference, *voided;
    std::vector<std::string> options;
    const char *mode, *tolerance;
  } cases[] = {
      {"plane", "void", {}, "void", "1e-6"},
      {"plane", "void", {"-do-radiometric"}, "void", "1e-6"},
      {"plane", "void", {"-use-gr-dem", "-use-nearest-neighbor"}, "void", "1e-6"},
      {"plane", "nanvoid", {"-no-interp"}, "void", "1e-6"},
      {"i16plane", "i16void", {"-fill", "7"}, "void", "1e-6"},
      {"plane", "void", {"-smooth-dem-holes"}, "filled", "1e-5"},
      {"tilt", "tiltvoid", {}, "void", "1e-5"},
      {"tilt", "tiltvoid", {"-use-gr-dem", "-do-radiometric"}, "void", "1e-5"},
  };
  int k = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.voided) + " " + ::testing::PrintToString(c.options));
    const std::string ref = "ref" + std::to_string(k), out = "out" + std::to_string(k++);
    for (const auto &[dem, name] : {std::pair{c.reference, ref}, {c.voided, out}}) {
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {"-no-match", "sar", dem, name});
      const ChildResult r = run("qor_terrcorr", args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      // Filled or not, the void is no layover: the mask statistics say so.
      EXPECT_NE(r.out.find("No layover in this image."), std::string::npos) << r.out;
    }
    const ChildResult j = qor_test::run_child(
        {"/usr/bin/python3", std::string(QOR_TEST_DATA_DIR) + "/terrain/dem_void_judge.py", ref,
         ref + "_mask", out, out + "_mask", std::string(c.voided) + ".tif", c.mode, c.tolerance},
        environment(), dir.path());
    EXPECT_EQ(j.status, 0) << j.out << j.err;
  }
}

// A product whose raster is a relative link into another folder is read
// through the link from its own folder, by both terrain tools.
TEST_F(DemoSceneRuns, RelativeRasterLinksAreFollowedFromTheirFolder) {
  fs::create_directory(path("links"));
  fs::create_symlink("../sar.img", path("links/x.img"));
  fs::copy_file(path("sar.meta"), path("links/x.meta"));
  ChildResult r = run("qor_terrcorr", {"-quiet", "-no-match", "links/x", "dem", "links/tc"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(path("links/tc.img")));
  r = run("geoloc_refine", {"-quiet", "links/x", "dem", "links/refined"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_text(path("links/refined.img")), read_text(path("sar.img")));
  // The input is as it was: still a link, to the same raster.
  EXPECT_TRUE(fs::is_symlink(path("links/x.img")));
  EXPECT_EQ(fs::read_symlink(path("links/x.img")), fs::path("../sar.img"));
}

} // namespace
