// Files the user names as pipes (a process substitution, a FIFO): a reader
// that goes once from start to end reads them, whatever the program; a
// reader that must seek in a file, or open it again, refuses it by name at
// once, without waiting for a writer; a pipe the program finds in a DEM
// folder is skipped with its name. No run hangs, none leaves anything.

#include "tools_fixture.h"
#include "dem_folder_fixture.h"
#include "qor_meta.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using namespace tools_test;

class NamedPipes : public ToolTest {
protected:
  // A command line of bash (for its process substitution), under a time
  // limit: a run that waits for ever ends with status 124.
  ChildResult shell(const std::string &command) const {
    return qor_test::run_child({"/bin/bash", "-c", "exec /usr/bin/timeout 120 " + command},
                               environment(), dir.path());
  }
  void fifo(const std::string &name) const { ASSERT_EQ(mkfifo(path(name).c_str(), 0600), 0); }
  // A writer into a FIFO that gives up after a while when no one reads.
  std::string feed(const std::string &file, const std::string &fifo_name) const {
    return "(/usr/bin/timeout 30 /bin/sh -c 'cat " + file + " > " + fifo_name + "' &); ";
  }
};

TEST_F(NamedPipes, ReadersThatReadOnceInOrderTakeAPipe) {
  // reproject_cli: both projection files and the point list from pipes.
  write_text(path("zone6.proj"),
             "[Universal Transverse Mercator]\nScale Factor=0.9996\nLatitude of Origin=0\n"
             "False Easting=500000\nFalse Northing=0\nZone=6\nDatum=WGS84\n");
  write_text(path("points.txt"), "64.5 -147.5\n64.8 -146.9\n");
  ChildResult r = shell(tool_path("reproject_cli") + " <(cat " + path("zone6.proj") +
                        ") latlon <(cat points.txt) out.txt");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const ChildResult direct =
      run("reproject_cli", {"zone6.proj", "latlon", "points.txt", "direct.txt"});
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_EQ(qor_test::slurp(path("out.txt")), qor_test::slurp(path("direct.txt")));

  // meta_to_envi_hdr: the ".meta" a FIFO (a product's metadata is named by
  // its base name, so a process substitution cannot stand for it).
  auto meta = qor_test::make_record(20, 30);
  qor_test::write_product(path("piped"), meta.get(), std::vector<float>(600, 1.0f));
  ASSERT_EQ(run("meta_to_envi_hdr", {"piped.meta", "real.hdr"}).status, 0);
  fs::rename(path("piped.meta"), path("saved.meta"));
  fifo("piped.meta");
  r = shell("/bin/bash -c \"" + feed("saved.meta", "piped.meta") + "exec " +
            tool_path("meta_to_envi_hdr") + " piped.meta piped.hdr\"");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(qor_test::slurp(path("piped.hdr")), qor_test::slurp(path("real.hdr")));

  // A pipe named as it is, not as a product's ".meta": a process
  // substitution and standard input are the metadata text themselves.
  r = shell(tool_path("meta_to_envi_hdr") + " <(cat saved.meta) subst.hdr");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = shell("/bin/sh -c 'cat saved.meta | " + tool_path("meta_to_envi_hdr") +
            " /dev/stdin stdin.hdr'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Standard input redirected from the file is a regular file under /dev.
  r = shell("/bin/sh -c '" + tool_path("meta_to_envi_hdr") + " /dev/stdin stdin.hdr' < saved.meta");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The headers describe the image as the file's does (they differ in the
  // metadata file they name, and have no image beside them to name).
  auto image_lines = [](const std::string &text) {
    const size_t from = text.find("samples =");
    return from == std::string::npos ? text : text.substr(from, text.find("band names") - from);
  };
  for (const char *name : {"subst.hdr", "stdin.hdr"})
    EXPECT_EQ(image_lines(qor_test::slurp(path(name))), image_lines(qor_test::slurp(path("real.hdr"))))
        << name;
  // meta_compare: two process substitutions of one text pass.
  r = shell(tool_path("meta_compare") + " <(cat saved.meta) <(cat saved.meta)");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("File not found"), std::string::npos) << r.err;
}

// The geocoder reads its projection file more than once: from a pipe it
// reads it once and geocodes as from the file.
TEST_F(NamedPipes, GeocoderTakesItsProjectionFileFromAPipe) {
  ChildResult r =
      run("qor_import", {"-format", "geotiff",
                         std::string(QOR_TEST_DATA_DIR) + "/workflow/utm_small.tif", "scene"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string proj = std::string(QOR_SOURCE_DIR) + "/share/projections/utm/utm.proj";
  r = run("qor_geocode", {"-read-proj-file", proj, "scene", "direct"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = shell(tool_path("qor_geocode") + " -read-proj-file <(cat " + proj + ") scene piped");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(qor_test::slurp(path("piped.img")), qor_test::slurp(path("direct.img")));
}

// The terrain correction reads its DEM list once: a list from a pipe names
// the folders to search as a list file does (and the FIFO found inside the
// folder is skipped by name).
TEST_F(NamedPipes, TerrainCorrectionReadsItsDemListFromAPipe) {
  write_sar_and_dem_folder([this](const std::string &name) { return path(name); });
  fifo("demdir/pipe.img");
  const ChildResult r =
      shell(tool_path("qor_terrcorr") + " -no-match -pixel-size 60 sar <(echo demdir) out");
  const std::string all = r.out + r.err;
  ASSERT_EQ(r.status, 0) << all;
  EXPECT_NE(all.find("Looking for DEMs in directory: demdir\n"), std::string::npos) << all;
  EXPECT_NE(all.find("Skipping demdir/pipe.img: it is not a regular file."), std::string::npos)
      << all;
  EXPECT_NE(all.find("Found 1 overlapping dem:\n  demdir/good.img"), std::string::npos) << all;
  for (const char *made : {"out.img", "out.meta"})
    EXPECT_TRUE(fs::exists(path(made))) << made;
}

// A raster, a TIFF, a product's image: read in place, so a pipe is refused
// at once, naming it, and nothing waits for a writer.
TEST_F(NamedPipes, ReadersThatSeekRefuseAPipeByName) {
  auto meta = qor_test::make_record(20, 30);
  qor_test::write_product(path("real"), meta.get(), std::vector<float>(600, 1.0f));
  fs::copy_file(path("real.meta"), path("q.meta"));
  fifo("q.img");
  const std::string tiff = std::string(QOR_SOURCE_DIR) + "/fuzz/corpus/geotiff_metadata/"
                                                         "epsg_3413_byte.tif";
  const std::vector<std::string> before = entries(dir.path());
  struct Case {
    std::string command;
    std::string message;
  } cases[] = {
      {tool_path("qor_export") + " -format geotiff q out",
       "The image q.img is a pipe, a device or a socket, not a regular file"},
      {tool_path("qor_geocode") + " -p utm q out",
       "The image q.img is a pipe, a device or a socket, not a regular file"},
      {tool_path("band_adjust") + " q out",
       "The image q.img is a pipe, a device or a socket, not a regular file"},
      {tool_path("qor_import") + " -format geotiff <(cat " + tiff + ") out",
       "it is a pipe, a device or a socket, and a TIFF is read in place"},
  };
  for (const Case &c : cases) {
    const ChildResult r = shell(c.command);
    const std::string all = r.out + r.err;
    EXPECT_NE(r.status, 0) << c.command << "\n" << all;
    EXPECT_NE(r.status, 124) << c.command << ": waited for a writer\n" << all;
    EXPECT_LT(r.status, 128) << c.command << "\n" << all;
    EXPECT_NE(all.find(c.message), std::string::npos) << c.command << "\n" << all;
    EXPECT_EQ(all.find("Internal program error"), std::string::npos) << c.command << "\n" << all;
    EXPECT_EQ(entries(dir.path()), before) << c.command;
  }
}

} // namespace
