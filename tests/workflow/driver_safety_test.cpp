// The workflow driver loses no earlier result and leaves nothing behind:
// failed, interrupted and size-limited runs, -create on a file that is no
// configuration, outputs that cannot be written, unknown options.

#include "driver_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace driver_test;

const std::string kGeoTiffImport = "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\n"
                                   "byte conversion = NONE\n";

class DriverSafetyTest : public DriverTest {
protected:
  // A first good run: out/result.tif and out/result.meta from scene.tif.
  void first_run() {
    fs::copy_file(kSampleTiff, path("scene.tif"));
    fs::create_directory(path("out"));
    const ChildResult r = run_config(config("input file = scene.tif\noutput file = out/result\n"
                                            "import = 1\nexport = 1\nstatus file = run.status\n",
                                            kGeoTiffImport));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The last result line names the exported file.
    const std::size_t at = r.out.rfind("Result: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) - at), "Result: out/result.tif");
    tif = qor_test::read_text_file(path("out/result.tif"));
    meta = qor_test::read_text_file(path("out/result.meta"));
  }

  // The earlier output is there, byte for byte, and nothing beside it.
  void expect_earlier_output() const {
    EXPECT_EQ(entries(path("out")), (std::vector<std::string>{"result.meta", "result.tif"}));
    EXPECT_EQ(qor_test::read_text_file(path("out/result.tif")), tif);
    EXPECT_EQ(qor_test::read_text_file(path("out/result.meta")), meta);
    EXPECT_TRUE(entries(system_tmp.path()).empty()) << "default log left behind";
  }

  std::string tif, meta;
};

// A re-run that fails in the export step (after the metadata beside the
// output was prepared) leaves the earlier output and its metadata.
TEST_F(DriverSafetyTest, FailedRunLeavesTheEarlierOutput) {
  first_run();
  const ChildResult r = run_config(config("input file = scene.tif\noutput file = out/result\n"
                                          "import = 1\nexport = 1\nstatus file = run.status\n",
                                          kGeoTiffImport + "rgb banding = X,Y,Z\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("(\"X\") not found in image file"), std::string::npos) << r.out;
  EXPECT_EQ(status(), "Error");
  expect_earlier_output();
}

// A run interrupted (SIGINT) while an external program runs: the program is
// stopped, the run directory and the default log are removed, the earlier
// output stays, and the run ends by the signal.
TEST_F(DriverSafetyTest, InterruptedRunLeavesTheEarlierOutputAndNothingElse) {
  first_run();
  write("run.cfg", config("input file = scene.tif\noutput file = out/result\nimport = 1\n"
                          "external = 1\nexport = 1\nstatus file = run.status\n",
                          "[External]\ncommand = workflow_external_stub " + path("args.bin") +
                              " wait {Input} {Output}\n\n" + kGeoTiffImport));
  qor_test::RunningChild child =
      qor_test::start_child({kDriver, "run.cfg"}, environment(), dir.path());
  ASSERT_GT(child.pid, 0);
  // The external program writes its arguments, then waits.
  for (int i = 0; i < 6000 && !fs::exists(path("args.bin")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(path("args.bin")));
  kill(child.pid, SIGINT);
  const ChildResult r = qor_test::finish_child(child);
  EXPECT_EQ(r.status, 128 + SIGINT) << r.out << r.err;
  EXPECT_NE(r.out.find("Interrupted (SIGINT)"), std::string::npos) << r.out;
  EXPECT_EQ(status(), "Error");
  expect_earlier_output();
}

// A file size limit reached while the GeoTIFF is written (SIGXFSZ): the
// partial file never replaces the earlier one, which GDAL still opens.
TEST_F(DriverSafetyTest, FileSizeLimitDuringTheExportLeavesTheEarlierOutput) {
  product("big", 300, 300, 1, "AMP");
  fs::create_directory(path("out"));
  const std::string text = config("input file = big\noutput file = out/result\nimport = 0\n"
                                  "export = 1\n",
                                  "[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n");
  ASSERT_EQ(run_config(text).status, 0);
  const std::string earlier = qor_test::read_text_file(path("out/result.tif"));
  const std::string earlier_meta = qor_test::read_text_file(path("out/result.meta"));
  // The same GeoTIFF does not fit under half its own size.
  const std::string limit = "--fsize=" + std::to_string(earlier.size() / 2);
  const ChildResult r = qor_test::run_child({"/usr/bin/prlimit", limit, kDriver, "run.cfg"},
                                            environment(), dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("SIGXFSZ"), std::string::npos) << r.out;
  EXPECT_EQ(entries(path("out")), (std::vector<std::string>{"result.meta", "result.tif"}));
  EXPECT_EQ(qor_test::read_text_file(path("out/result.tif")), earlier);
  EXPECT_EQ(qor_test::read_text_file(path("out/result.meta")), earlier_meta);
  EXPECT_EQ(gdal_json(path("out/result.tif"), "d['size']"), "[300, 300]");
  EXPECT_TRUE(entries(system_tmp.path()).empty());
}

// A product handed to the export whose record gives no size, or a size its
// raster does not hold, is refused naming the raster, before any buffer is
// sized from the record: a record without its line and sample counts (kept
// with the fuzz inputs that found it) ended the run in an uncaught length
// error, leaving its run folder behind.
TEST_F(DriverSafetyTest, ExportRefusesAProductThatIsNotTheSizeOfItsRecord) {
  const std::string kept =
      qor_test::read_text_file(std::string(QOR_SOURCE_DIR) +
                               "/fuzz/regressions/export_product/"
                               "record-without-size-line-buffer-beyond-vector-limit-0d07aced5514");
  const std::size_t cut = kept.find("\n--\n");
  ASSERT_NE(cut, std::string::npos);
  const std::size_t end = kept.find("\n--\n", cut + 4);
  product("short", 6, 8, 1, "AMP");
  fs::resize_file(path("short.img"), 6 * 8 * 4 - 4);
  const struct {
    const char *what, *base, *format;
    std::string meta, img, message;
  } cases[] = {
      {"a record without its size", "nosize", "JPEG", kept.substr(1, cut - 1),
       kept.substr(cut + 4, end - cut - 4),
       "The metadata of the image nosize.img give no valid image size: line_count missing, "
       "sample_count missing"},
      {"a raster shorter than its record", "short", "GEOTIFF", "", "",
       "The image short.img holds 188 bytes, but its metadata describe 192 bytes"},
  };
  fs::create_directory(path("out"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.meta.empty()) {
      write(std::string(c.base) + ".meta", c.meta);
      write(std::string(c.base) + ".img", c.img);
    }
    const ChildResult r = run_config(
        config("input file = " + std::string(c.base) +
                   "\noutput file = out/result\nimport = 0\nexport = 1\nstatus file = run.status\n",
               std::string("[Export]\nformat = ") + c.format + "\nbyte conversion = SIGMA\n"));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    EXPECT_EQ(status(), "Error");
    EXPECT_EQ(entries(path("out")), std::vector<std::string>{});
    EXPECT_TRUE(entries(system_tmp.path()).empty());
  }
  // Nothing beside the inputs, the configuration, the log and the status file.
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{"nosize.img", "nosize.meta", "out", "run.cfg", "run.log",
                                      "run.status", "short.img", "short.meta"}));
}

// -create never replaces a file that is no configuration; it completes a
// configuration through a private file that it leaves nowhere.
TEST_F(DriverSafetyTest, CreateRefusesAFileThatIsNoConfiguration) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  const std::string before = qor_test::read_text_file(path("scene.tif"));
  const ChildResult r = run({"-create", "scene.tif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Cannot create scene.tif:\nthe file exists and is not a workflow "
                       "configuration file."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(qor_test::read_text_file(path("scene.tif")), before);

  ASSERT_EQ(run({"-create", "new.cfg"}).status, 0);
  chmod(path("new.cfg").c_str(), 0640);
  ASSERT_EQ(run({"-create", "new.cfg"}).status, 0);
  struct stat info {};
  ASSERT_EQ(stat(path("new.cfg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"new.cfg", "scene.tif"}));
}

// An output that cannot be written is refused before anything is imported;
// a long but valid input name runs (the run directory's name is shortened).
TEST_F(DriverSafetyTest, UnwritableOutputIsRefusedBeforeProcessing) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  fs::create_directory(path("ro"));
  fs::create_directory(path("out"));
  chmod(path("ro").c_str(), 0555);
  struct Case {
    std::string output, reason;
  };
  const std::vector<Case> cases = {
      {"ro/result", "Permission denied"},
      {"ro/missing/result", "Permission denied"}, // a folder that cannot be made
      {"scene.tif/result", "Not a directory"},
      {"out/" + std::string(300, 'n'), "File name too long"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    write("run.cfg", config("input file = scene.tif\noutput file = " + c.output +
                                "\nimport = 1\nexport = 1\nstatus file = run.status\n",
                            kGeoTiffImport));
    // Root writes anywhere: the run drops that privilege.
    std::vector<std::string> argv = {kDriver, "run.cfg"};
    if (geteuid() == 0)
      argv.insert(argv.begin(),
                  {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"});
    const ChildResult r = qor_test::run_child(argv, environment(), dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Cannot write the output"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Imported file"), std::string::npos) << r.out;
    EXPECT_EQ(status(), "Error");
  }
  EXPECT_TRUE(entries(path("ro")).empty());
  EXPECT_TRUE(entries(path("out")).empty());
  chmod(path("ro").c_str(), 0755);

  const std::string long_name = std::string(240, 'i') + ".tif";
  fs::copy_file(kSampleTiff, path(long_name));
  const ChildResult ok = run_config(
      config("input file = " + long_name + "\noutput file = out/result\nimport = 1\nexport = 1\n",
             kGeoTiffImport));
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_EQ(entries(path("out")), (std::vector<std::string>{"result.meta", "result.tif"}));
}

TEST_F(DriverSafetyTest, UnknownOptionIsNamed) {
  write("c.cfg", config("input file = x\n"));
  for (const std::string option : {"-frobnicate", "--outptu"}) {
    const ChildResult r = run({option, "c.cfg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Unknown option: " + option), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
  }
}

} // namespace
