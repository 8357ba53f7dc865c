// The geocoder's input pair and its metadata read once: an image that is not
// the one its metadata describe is refused as the exporter refuses it, and a
// ".meta" rewritten while the geocoder runs cannot give one pass another
// record than the next.

#include "tools_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tools_test;

class GeocodeInputs : public ToolTest {
protected:
  void import_sample(const std::string &base) const {
    const ChildResult r =
        run("qor_import", {"-format", "geotiff",
                           std::string(QOR_TEST_DATA_DIR) + "/workflow/utm_small.tif", base});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
};

// A sparse 4 GiB image under the metadata of a 40 x 30 one: the geocoder,
// the exporter and band_adjust judge the pair alike and refuse it,
// naming the image and both sizes; nothing is left.
TEST_F(GeocodeInputs, AnImageLargerThanItsMetadataSayIsRefusedByEveryProgram) {
  import_sample("scene");
  const auto small = fs::file_size(path("scene.img"));
  fs::resize_file(path("scene.img"), std::uintmax_t{4} << 30);
  const std::vector<std::string> before = entries(dir.path());
  const std::string message = "The image scene.img holds 4294967296 bytes, but its metadata "
                              "describe " +
                              std::to_string(small) +
                              " bytes (1 band(s) of 30 lines of 40 samples of 4 byte(s)): the "
                              "metadata do not belong to the image.";
  for (const std::vector<std::string> &command :
       std::vector<std::vector<std::string>>{{"qor_geocode", "-p", "utm", "scene", "out"},
                                             {"qor_export", "-format", "geotiff", "scene", "out"},
                                             {"band_adjust", "scene", "out"}}) {
    const ChildResult r = run(command[0], {command.begin() + 1, command.end()});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << command[0] << "\n" << all;
    EXPECT_NE(all.find(message), std::string::npos) << command[0] << "\n" << all;
    EXPECT_EQ(entries(dir.path()), before) << command[0];
  }
}

// The input ".meta" replaced again and again during geocoding runs by one
// that describes another band count: each run takes one version of the
// file throughout, so it either geocodes (the version that fits the image)
// or refuses the pair by name (the one that does not); it never stops on an
// internal check or a signal.
TEST_F(GeocodeInputs, MetadataChangedDuringTheRunIsReadOnce) {
  import_sample("one");
  // Two bands: the image twice over, and a ".meta" that says so.
  const std::string img = qor_test::slurp(path("one.img"));
  write_text(path("scene.img"), img + img);
  std::string two = qor_test::slurp(path("one.meta"));
  const size_t at = two.find("band_count: 1");
  ASSERT_NE(at, std::string::npos);
  two.replace(at, 13, "band_count: 2");
  const size_t bands = two.find("bands: ");
  if (bands != std::string::npos)
    two.replace(bands, two.find('\n', bands) - bands, "bands: 01,02");
  write_text(path("two.meta"), two);
  write_text(path("scene.meta"), two);

  std::atomic<bool> stop{false};
  std::thread flip([&] {
    const std::string one_meta = qor_test::slurp(path("one.meta"));
    const std::string staged = path("staged.meta"), target = path("scene.meta");
    for (int i = 0; !stop; ++i) {
      write_text(staged, i % 2 ? two : one_meta);
      std::rename(staged.c_str(), target.c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int geocoded = 0;
  for (int run_no = 0; run_no < 12; ++run_no) {
    const ChildResult r = run("qor_geocode", {"-p", "utm", "scene", "out"});
    const std::string all = r.out + r.err;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << all;
    EXPECT_EQ(all.find("failed assertion"), std::string::npos) << all;
    EXPECT_EQ(all.find("Internal program error"), std::string::npos) << all;
    if (r.status == 0)
      ++geocoded;
    else
      EXPECT_NE(all.find("the metadata do not belong to the image"), std::string::npos) << all;
  }
  stop = true;
  flip.join();
  std::remove(path("staged.meta").c_str());
  SUCCEED() << geocoded << " of 12 runs geocoded";
}

} // namespace
