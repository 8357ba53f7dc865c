// Inputs that are not what a tool expects: files in a DEM folder that are no
// DEMs of ours (an image without metadata, metadata that cannot place its
// corners, a pipe), pipes given as a product, a product that was never
// imported, counts an ENVI header cannot hold. Each gets one clear message
// naming the file and the cause, no signal, no hang, and nothing left behind.

#include "tools_fixture.h"
#include "dem_folder_fixture.h"
#include "qor_meta.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tools_test;

class InputFaults : public ToolTest {
protected:
  // A tool under a time limit: a run waiting on a pipe ends with status 124.
  ChildResult run_limited(const std::string &tool, const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {"/usr/bin/timeout", "120", tool_path(tool)};
    argv.insert(argv.end(), args.begin(), args.end());
    return qor_test::run_child(argv, environment(), dir.path());
  }
  void fifo(const std::string &name) const { ASSERT_EQ(mkfifo(path(name).c_str(), 0600), 0); }
};

// A DEM whose metadata has no projection and only two of its corners (the
// case that gave a NaN longitude to the UTM zone), an image without metadata
// and a pipe as the metadata of an image: each is skipped with a warning
// naming it, and the run goes on with the DEM that is usable.
TEST_F(InputFaults, DemFolderSkipsWhatIsNoDem) {
  write_sar_and_dem_folder([this](const std::string &name) { return path(name); });
  write_text(path("demdir/b.meta"),
             "meta_version: 4.5\ngeneral {\n    data_type: REAL32\n"
             "    image_data_type: DEM\n    line_count: 65\n"
             "    sample_count: 64\n    center_latitude: 64.5\n"
             "    center_longitude: -147.5\n}\nlocation {\n"
             "    lat_end_near_range: 64.45\n    lon_end_near_range: -147.6\n"
             "    lat_end_far_range: 64.45\n    lon_end_far_range: -147.4\n}\n");
  write_text(path("demdir/b.img"), std::string(65 * 64 * 4, '\0'));
  write_text(path("demdir/other.img"), std::string(4096, '\0'));
  write_text(path("demdir/other.hdr"), "ENVI\n");
  fifo("demdir/f.meta");
  write_text(path("demdir/f.img"), "");
  const std::vector<std::string> before = entries(dir.path());

  const ChildResult r =
      run_limited("qor_terrcorr", {"-no-match", "-pixel-size", "60", "sar", "demdir", "out"});
  const std::string all = r.out + r.err;
  ASSERT_EQ(r.status, 0) << all;
  for (const char *warning :
       {"Skipping the DEM demdir/b.img: its corners cannot be placed",
        "Skipping demdir/other.img: it has no metadata file (demdir/other.meta) beside it.",
        "Skipping demdir/f.img: its metadata file demdir/f.meta is not a regular file."})
    EXPECT_NE(all.find(warning), std::string::npos) << warning << "\n" << all;
  EXPECT_NE(all.find("Found 1 overlapping dem:\n  demdir/good.img"), std::string::npos) << all;
  EXPECT_EQ(all.find("CEOS"), std::string::npos) << all;
  EXPECT_EQ(all.find("nan"), std::string::npos) << all;
  std::vector<std::string> expected = before;
  for (const char *made : {"out.img", "out.meta", "out_mask.img", "out_mask.meta"})
    expected.push_back(made);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir.path()), expected);
}

// Files of a DEM folder that are DEMs in name only: metadata that cannot be
// read (broken, or without read permission), a line count that would wrap
// in the corner arithmetic, metadata that describe another image than the
// one beside them. Each is skipped with a warning naming it and the cause,
// as pipes and links are; the run goes on with the usable DEM, and its log
// holds no line that marks a failed run.
TEST_F(InputFaults, DemFolderSkipsDemsWhoseMetadataCannotServe) {
  write_sar_and_dem_folder([this](const std::string &name) { return path(name); });
  const std::string good_meta = qor_test::slurp(path("demdir/good.meta"));
  const std::string good_img = qor_test::slurp(path("demdir/good.img"));
  const auto with_line_count = [&](const std::string &count) {
    const size_t at = good_meta.find("    line_count:");
    return good_meta.substr(0, at) + "    line_count: " + count +
           good_meta.substr(good_meta.find('\n', at));
  };
  write_text(path("demdir/neg.meta"), with_line_count("-2147483648"));
  write_text(path("demdir/neg.img"), good_img);
  write_text(path("demdir/broken.meta"), "general {\n    line_count: 3\n}\n");
  write_text(path("demdir/broken.img"), good_img);
  write_text(path("demdir/other.meta"), good_meta);
  write_text(path("demdir/other.img"), good_img + good_img); // another image's size
  write_text(path("demdir/locked.meta"), good_meta);
  write_text(path("demdir/locked.img"), good_img);
  fs::permissions(path("demdir/locked.meta"), fs::perms::none);
  // Mode 000 does not stop root: the run goes as another user where it can.
  const bool as_nobody = geteuid() == 0 && fs::exists("/usr/bin/setpriv");
  if (as_nobody)
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  const std::vector<std::string> before = entries(dir.path());

  std::vector<std::string> args = {"-log", "run.log", "-no-match", "-pixel-size",
                                   "60",   "sar",     "demdir",    "out"};
  if (as_nobody)
    args.insert(args.begin(),
                {"--reuid=65534", "--regid=65534", "--clear-groups", tool_path("qor_terrcorr")});
  const ChildResult r =
      as_nobody ? run_path("/usr/bin/setpriv", args) : run_limited("qor_terrcorr", args);
  const std::string all = r.out + r.err;
  ASSERT_EQ(r.status, 0) << all;
  std::vector<std::string> warnings = {
      "Skipping the DEM demdir/neg.img:\nThe metadata of the image demdir/neg.img give no valid "
      "image size: line_count -2147483648",
      "Skipping demdir/broken.img: the metadata file demdir/broken.meta cannot be read: it has "
      "no \"meta_version\" field",
      "Skipping the DEM demdir/other.img:\nThe image demdir/other.img holds " +
          std::to_string(2 * good_img.size()) + " bytes, but its metadata describe " +
          std::to_string(good_img.size()) + " bytes",
  };
  if (as_nobody)
    warnings.push_back("Skipping demdir/locked.img: the metadata file demdir/locked.meta cannot "
                       "be read: Permission denied.");
  for (const std::string &warning : warnings)
    EXPECT_NE(all.find(warning), std::string::npos) << warning << "\n" << all;
  EXPECT_EQ(all.find("neg.img - Overlaps"), std::string::npos) << all;
  EXPECT_NE(all.find("Found 1 overlapping dem:\n  demdir/good.img"), std::string::npos) << all;
  const std::string log = qor_test::slurp(path("run.log"));
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  std::vector<std::string> expected = before;
  for (const char *made : {"out.img", "out.meta", "out_mask.img", "out_mask.meta", "run.log"})
    expected.push_back(made);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(dir.path()), expected);
}

// A pipe given as the image of a product is refused at once, naming it,
// instead of blocking in open() or failing on a seek (a pipe given as the
// metadata is read: see named_pipes_test.cpp).
TEST_F(InputFaults, PipesAreNotProductImages) {
  auto meta = qor_test::make_record(20, 30);
  qor_test::write_product(path("real"), meta.get(), std::vector<float>(600, 1.0f));
  fs::copy_file(path("real.meta"), path("q.meta"));
  fifo("q.img");
  const std::vector<std::string> before = entries(dir.path());
  struct Case {
    const char *tool;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"qor_export",
       {"-format", "geotiff", "q", "out"},
       "The image q.img is a pipe, a device or a socket, not a regular file: an image is read in "
       "place, so give a regular file."},
      {"band_adjust", {"q", "out"}, "The image q.img is a pipe, a device or a socket"},
  };
  for (const Case &c : cases) {
    const ChildResult r = run_limited(c.tool, c.args);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << c.tool << " " << r.status << "\n" << all;
    EXPECT_NE(all.find(c.message), std::string::npos) << c.tool << "\n" << all;
    EXPECT_EQ(all.find("FSEEK64"), std::string::npos) << c.tool << "\n" << all;
    EXPECT_EQ(entries(dir.path()), before) << c.tool;
  }
}

// A name that is neither a product of ours nor a CEOS file set: the tools
// name the file given and say to import first, instead of listing the CEOS
// leader extensions they looked for.
TEST_F(InputFaults, AProductThatDoesNotExistIsNamedWithTheWayOut) {
  const std::vector<std::vector<std::string>> commands = {
      {"qor_export", "-format", "geotiff", "nothere.meta", "out"},
      {"qor_geocode", "-p", "utm", "nothere.meta", "out"},
      {"qor_calibrate", "-sigma", "nothere.meta", "out"},
      {"band_adjust", "nothere.meta", "out"},
      {"geoloc_shift", "1", "1", "nothere.meta", "out"},
      {"to_slant", "nothere.meta", "out"},
      {"slant_to_ground", "nothere.meta", "out", "20"},
      {"meta_to_envi_hdr", "nothere.meta", "out"},
      {"faraday_fix", "nothere.meta", "out"},
  };
  for (const auto &command : commands) {
    const ChildResult r = run(command[0], {command.begin() + 1, command.end()});
    const std::string all = r.out + r.err;
    EXPECT_NE(r.status, 0) << command[0] << "\n" << all;
    EXPECT_LT(r.status, 128) << command[0];
    EXPECT_NE(all.find("Cannot read nothere.meta: the file does not exist"), std::string::npos)
        << command[0] << "\n"
        << all;
    EXPECT_NE(all.find("import the product first (qor_import)"), std::string::npos)
        << command[0] << "\n"
        << all;
    EXPECT_EQ(all.find("CEOS style"), std::string::npos) << command[0] << "\n" << all;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{}) << command[0];
  }
}

// An ENVI header needs positive counts: an unset, unreadable, too large, zero
// or negative line count is refused, naming the file and the field, and no
// header is written.
TEST_F(InputFaults, EnviHeaderRefusesCountsThatAreNotPositive) {
  auto meta = qor_test::make_record(20, 30);
  qor_test::write_product(path("scene"), meta.get(), std::vector<float>(600, 1.0f));
  const std::string text = qor_test::slurp(path("scene.meta"));
  const size_t at = text.find("    line_count:");
  ASSERT_NE(at, std::string::npos);
  const size_t end = text.find('\n', at);
  struct Case {
    const char *line;
    const char *cause;
  } cases[] = {
      {"", "the line count (line_count) is missing or not a whole number from 1 to 2147483647"},
      {"    line_count: 2147483648\n",
       "the line count (line_count) is missing or not a whole number from 1 to 2147483647"},
      {"    line_count: many\n",
       "the line count (line_count) is missing or not a whole number from 1 to 2147483647"},
      {"    line_count: 0\n", "the line count (line_count) is not positive"},
      {"    line_count: -5\n", "the line count (line_count) is not positive"},
  };
  for (const Case &c : cases) {
    write_text(path("scene.meta"), text.substr(0, at) + c.line + text.substr(end + 1));
    const ChildResult r = run("meta_to_envi_hdr", {"scene.meta", "out"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << c.line << "\n" << all;
    EXPECT_NE(all.find("The metadata file scene.meta cannot be described by an ENVI header: " +
                       std::string(c.cause)),
              std::string::npos)
        << c.line << "\n"
        << all;
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"scene.img", "scene.meta"})) << c.line;
  }
}

// A message about a file written inside an output's private folder names the
// file by its final name.
TEST_F(InputFaults, MessagesNameTheFinalFileNotItsStagedName) {
  write_text(path("scene.par"),
             qor_test::slurp(std::string(QOR_SOURCE_DIR) + "/fuzz/corpus/vexcel_plain/orbit.par"));
  const ChildResult r = run("qor_import", {"-format", "vp", "scene", "vpout"});
  const std::string all = r.out + r.err;
  ASSERT_EQ(r.status, 0) << all;
  EXPECT_NE(all.find("Only the metadata (vpout.meta) was made"), std::string::npos) << all;
  EXPECT_EQ(all.find(".qor_stage-"), std::string::npos) << all;
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"scene.par", "vpout.meta"}));
}

// A byte band asked for as PNG_ALPHA: the reason and the formats that work,
// and the one named instead (PNG_GE) does work.
TEST_F(InputFaults, PngAlphaOfAByteBandSaysWhyAndWhatWorks) {
  const ChildResult imported =
      run("qor_import", {"-format", "geotiff",
                         std::string(QOR_SOURCE_DIR) + "/fuzz/corpus/geotiff_metadata/"
                                                       "epsg_3413_byte.tif",
                         "bytes"});
  ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
  const std::vector<std::string> before = entries(dir.path());
  const ChildResult r = run("qor_export", {"-format", "png_alpha", "bytes", "out"});
  const std::string all = r.out + r.err;
  EXPECT_EQ(r.status, 1) << all;
  EXPECT_NE(all.find("bytes.img: the band 01 holds bytes, which cannot be exported as "
                     "PNG_ALPHA.\nPNG_ALPHA makes the no-data pixels of a floating-point band "
                     "transparent"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("Export it as PNG_GE instead"), std::string::npos) << all;
  EXPECT_EQ(entries(dir.path()), before);
  const ChildResult ge = run("qor_export", {"-format", "png_ge", "bytes", "out"});
  EXPECT_EQ(ge.status, 0) << ge.out << ge.err;
}

} // namespace
