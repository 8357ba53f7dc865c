// The verdict on a row's run, the write test of its output folder and the
// row folder's name.
#include "workbench_core.h"

#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(RunOutcome, CheckForError) {
  const std::string long_line(250, 'x');
  std::string deep_folder;
  for (int i = 0; i < 60; ++i)
    deep_folder += "abc/";
  const struct {
    std::string log;
    std::optional<std::string> result;
  } cases[] = {
      {"Starting\nSuccessful completion!\n", std::nullopt},
      {"Starting\nnothing said\n", "Error"},
      {"", "Error"},
      // The text after the last line end is not examined.
      {"Successful completion!", "Error"},
      {"Calibration Comments: no Error here\nSuccessful completion!\n", std::nullopt},
      {"Successful completion!\nlater an ERROR\n", "Error"},
      {"x Error Cannot Open File y\n", "Error: Cannot Open File"},
      {"Out of Memory Error\n", "Error: Out of Memory"},
      {"Error: Read past end of file\n", "Error: Read past end of file"},
      {"Error reading file\n", "Error reading file"},
      {"Error while writing file\n", "Error writing file"},
      {"** Error: ********\nThe DEM does not cover the scene.\n** End of error **\n",
       "Error: The DEM does not cover the scene."},
      {"** Error: ********\n** End of error **\nMore text here\n", "Error"},
      // A framed message: its lines joined, the file name below the first.
      {"** Error: ********\nError opening input TIFF file:\n    /data/scene one.tif\n"
       "** End of error **\n\nmore output\n",
       "Error: Error opening input TIFF file: /data/scene one.tif"},
      {"** Error: ********\nLog file cannot be the same as the output file:\n\n"
       "     Log file: a.txt\n  Output file: a.txt\n** End of error **\n",
       "Error: Log file cannot be the same as the output file: Log file: a.txt Output file: a.txt"},
      // A frame whose end was never written: at most eight lines of it.
      {"** Error: ********\nl1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\n"
       "line 9\n",
       "Error: line 2 line 3 line 4 line 5 line 6 line 7 line 8"},
      // After an error line of another kind, the first line that says
      // something, within five lines.
      {"Error\n  \nab\n\nfour\nfive\n", "Error: four"},
      {"Error\na\nb\nc\nd\ne\nsixth line\n", "Error"},
      {"Error\n" + long_line + " wordthatiscut and more\n", "Error: " + long_line + " ..."},
      {"Error\n" + std::string(255, 'y') + " next\n", "Error: " + std::string(255, 'y') + " ..."},
      // A joined message over 255 characters loses the word the cut went
      // through.
      {"** Error: ********\nCannot read\n  " + deep_folder + "tail.tif\n** End of error **\n",
       "Error: Cannot read " + deep_folder + " ..."},
  };
  for (const auto &c : cases)
    EXPECT_EQ(check_for_error(c.log), c.result) << c.log;
}

TEST(RunOutcome, SuccessNeedsExitStatusZero) {
  EXPECT_EQ(run_error("Successful completion!\n", 0), std::nullopt);
  EXPECT_EQ(run_error("Successful completion!\n", 1), std::optional<std::string>("Error"));
  EXPECT_EQ(run_error("Successful completion!\n", 128 + 15), std::optional<std::string>("Error"));
  EXPECT_EQ(run_error("** Error: ********\nInterrupted by user.\n** End of error **\n", 1),
            std::optional<std::string>("Error: Interrupted by user."));
}

TEST(RunOutcome, WriteTestOfTheOutputFolder) {
  qor_test::TempDir dir("qor_access_");
  std::string error;
  EXPECT_EQ(have_access_to_dir(dir.path().string(), &error), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())); // the probe is gone
  // A file of the old probe's name is never touched.
  std::ofstream(dir / ("tmp00" + std::to_string(time(nullptr)))) << "mine";
  EXPECT_EQ(have_access_to_dir(dir.path().string(), &error), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  EXPECT_EQ(have_access_to_dir(dir / "missing", &error), 0);
  EXPECT_EQ(error, dir / "missing" + ": No such file or directory");
  if (geteuid() != 0) {
    const std::string ro = dir / "ro";
    mkdir(ro.c_str(), 0555);
    EXPECT_EQ(have_access_to_dir(ro, &error), 0);
    EXPECT_EQ(error, ro + ": Permission denied");
  }
}

TEST(RunOutcome, RowFoldersAreUniqueAndKeepTheirPrefix) {
  qor_test::TempDir dir("qor_rowdir_");
  std::string error;
  const std::string out = dir / "scene.tif";
  const std::string a = make_row_dir(out, "18-Dec-2026_10-00-00", &error);
  const std::string b = make_row_dir(out, "18-Dec-2026_10-00-00", &error);
  EXPECT_EQ(a, dir / "scene-18-Dec-2026_10-00-00");
  EXPECT_EQ(b, dir / "scene-18-Dec-2026_10-00-00-2");
  // The first row's kept files survive the second row's folder.
  std::ofstream(a + "/kept.log") << "kept";
  make_row_dir(out, "18-Dec-2026_10-00-00", &error);
  EXPECT_TRUE(std::filesystem::exists(a + "/kept.log"));
  EXPECT_TRUE(make_row_dir(dir / "missing/scene.tif", "t", &error).empty());
  EXPECT_NE(error.find("No such file"), std::string::npos);
}

} // namespace
