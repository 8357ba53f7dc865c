// Recognisers of input kinds and the DEM file finder.

#include "qor_convert.h"

#include "test_temp_dir.h"
#include "workflow_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using qor_test::TempDir;
using qor_test::write_text_file;

// findDemFile edits the caller's buffer in place and returns whether something was found, so each
// case checks both. For "a" the name grows to "a.tif"; for "none" the result is 0 and the name
// must come back untouched.
TEST(InputRecognize, FindDemFile) {
  TempDir dir;
  write_text_file(dir / "a.tif", "");
  write_text_file(dir / "b.img", "");
  write_text_file(dir / "b.TIFF", "");
  write_text_file(dir / "c.TIF", "");
  write_text_file(dir / "plain", "");
  struct Case {
    std::string name, found;
    int result;
  };
  const std::vector<Case> cases = {
      {dir / "a", dir / "a.tif", 1}, // an extension added
      {dir / "b", dir / "b", 1},     // ".img" first, the name kept
      {dir / "c", dir / "c.TIF", 1},
      {dir / "plain", dir / "plain", 1},             // an existing file
      {dir.path().string(), dir.path().string(), 1}, // a directory
      {dir / "none", dir / "none", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer has eight bytes beyond the name: one for the terminator and seven for an
    // extension added in place. A buffer of exact size would be overrun by the four characters of
    // ".tif".
    std::vector<char> buffer(c.name.size() + 8, '\0');
    std::strcpy(buffer.data(), c.name.c_str());
    EXPECT_EQ(findDemFile(buffer.data()), c.result);
    EXPECT_EQ(std::string(buffer.data()), c.found);
  }
}

// The recognisers share one signature, so a table can hold them as std::function. isSTF differs on
// failure: it ends the process with status 1, so that case runs as a death test. There stdout is
// flushed and then turned onto stderr, because gtest matches its pattern against stderr only.
TEST(InputRecognize, ProductKinds) {
  TempDir dir;
  write_text_file(dir / "t11.bin", "");
  write_text_file(dir / "t11.bin.hdr", "");
  write_text_file(dir / "lone.bin", "");
  // The two annotation files differ only in the url line, so the name alone cannot decide between
  // them: the recogniser has to read the text.
  write_text_file(dir / "flight.ann", "site = x\nurl = uavsar.jpl.nasa.gov/data\n");
  write_text_file(dir / "other.ann", "site = x\n");
  write_text_file(dir / "prod.meta", "");
  write_text_file(dir / "prod.img", "");
  // The metadata has no image beside it, which is the case where an internal product must be
  // refused.
  write_text_file(dir / "half.meta", "");
  write_text_file(dir / "raw.000", "");
  write_text_file(dir / "raw.000.par", "");
  struct Case {
    const char *what;
    std::function<int(const char *)> test;
    std::string name;
    int expected;
  };
  const std::vector<Case> cases = {
      {"PolSARpro by .bin", isPolSARpro, dir / "t11.bin", 1},
      {"PolSARpro by header", isPolSARpro, dir / "t11.bin.hdr", 1},
      {"PolSARpro by base name", isPolSARpro, dir / "t11", 1},
      {"PolSARpro without header", isPolSARpro, dir / "lone.bin", 0},
      {"PolSARpro other extension", isPolSARpro, dir / "t11.tif", 0},
      {"UAVSAR annotation", is_uavsar, dir / "flight.ann", 1},
      {"UAVSAR by base name", is_uavsar, dir / "flight", 1},
      {"other annotation", is_uavsar, dir / "other.ann", 0},
      {"UAVSAR needs .ann", is_uavsar, dir / "flight.img", 0},
      {"internal product", isQORInternal, dir / "prod", 1},
      {"internal product by .img", isQORInternal, dir / "prod.img", 1},
      {"metadata alone", isQORInternal, dir / "half", 0},
      {"STF raw pair", isSTF, dir / "raw", 1},
      {"PolSARpro segmentation", isPolarimetricSegmentation, dir / "t11", 1},
      {"PolSARpro segmentation by header", isPolarimetricSegmentation, dir / "t11.bin.hdr", 1},
      {"PolSARpro data without header", isPolarimetricSegmentation, dir / "lone.bin", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.test(c.name.c_str()), c.expected);
  }
  // Without an STF pair the names' own message ends the process.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        isSTF((dir / "raw.001").c_str());
      },
      ::testing::ExitedWithCode(1),
      ::testing::HasSubstr("This program was looking for the STF style SAR files"));
}

// The files of both products have the same extensions here, so only what the metadata says can
// tell them apart.
TEST(InputRecognize, ByTheirMetadata) {
  TempDir dir;
  // The callback runs after the defaults are set, so it can override them, as "seg" does with the
  // image type. The empty image file completes the product pair.
  auto write = [&](const char *base, const std::function<void(meta_parameters *)> &fill) {
    meta_parameters *m = raw_init();
    m->general->data_type = REAL32;
    m->general->image_data_type = AMPLITUDE_IMAGE;
    fill(m);
    meta_write(m, (dir / (std::string(base) + ".meta")).c_str());
    write_text_file(dir / (std::string(base) + ".img"), "");
    meta_free(m);
  };
  // The image type stays amplitude; the added InSAR block alone must make this an interferometric
  // product.
  write("ifg", [](meta_parameters *m) { m->insar = meta_insar_init(); });
  write("seg", [](meta_parameters *m) { m->general->image_data_type = POLARIMETRIC_SEGMENTATION; });
  EXPECT_EQ(isInSAR((dir / "ifg").c_str()), 1);
  EXPECT_EQ(isInSAR((dir / "seg").c_str()), 0);
  // A product that does not exist must give a plain 0, not end the process.
  EXPECT_EQ(isInSAR((dir / "none").c_str()), 0);
  EXPECT_EQ(isPolarimetricSegmentation((dir / "seg").c_str()), 1);
  EXPECT_EQ(isPolarimetricSegmentation((dir / "ifg").c_str()), 0);
  EXPECT_EQ(isPolarimetricSegmentation((dir / "none").c_str()), 0);
}

} // namespace
