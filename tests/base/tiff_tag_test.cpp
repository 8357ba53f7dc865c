// The private TIFF tag: registered once, written as ASCII.

#include "qor.h"

#include "base_util_child.h"

#include <gtest/gtest.h>

#include <tiffio.h>

namespace {

using qor_test::ScratchDir;

// Checks that the private metadata tag can be set, stored and read back through libtiff. The
// helper writes a one-pixel greyscale TIFF carrying the tag; the first test has tiffdump print
// that file and then reopens it here, while the death test looks at the chain of tag extenders.
// _XTIFFInitialize has to run before TIFFOpen, because libtiff calls the extender while opening a
// file and rejects a tag it has no field for.
void write_tiff_with_tag(const std::string &path, const char *text) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  EXPECT_EQ(TIFFSetField(tif, TIFFTAG_QOR_METADATA, text), 1);
  unsigned char pixel = 7;
  EXPECT_EQ(TIFFWriteScanline(tif, &pixel, 0, 0), 1);
  TIFFClose(tif);
}

TEST(TiffTag, WritesTheMetadataTagAsAscii) {
  _XTIFFInitialize();
  _XTIFFInitialize();
  ScratchDir dir("tiff_tag");
  std::string path = dir.str("tagged.tif");
  write_tiff_with_tag(path, "meta text");

  auto dump = qor_test::run_child({"/usr/bin/tiffdump", path});
  ASSERT_EQ(dump.status, 0) << dump.err;
  // The count of 10 is the nine characters of "meta text" plus the terminating NUL, and (2) is the
  // TIFF type code for ASCII.
  EXPECT_NE(dump.out.find("(42112) ASCII (2) 10<meta text\\0>"), std::string::npos) << dump.out;

  // Read back in this process through the registered field.
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  char *text = nullptr;
  ASSERT_EQ(TIFFGetField(tif, TIFFTAG_QOR_METADATA, &text), 1);
  // The string belongs to the open TIFF, so it has to be compared before TIFFClose.
  EXPECT_STREQ(text, "meta text");
  const TIFFField *field = TIFFFieldWithTag(tif, TIFFTAG_QOR_METADATA);
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(TIFFFieldName(field), "QOR Metadata");
  TIFFClose(tif);
}

int parent_calls = 0;
void counting_extender(TIFF *) {
  ++parent_calls;
}

TEST(TiffTagDeathTest, KeepsTheEarlierExtenderAndInstallsOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a fresh process: an extender installed before ours stays in the chain,
  // and a second installation does not chain ours to itself.
  ScratchDir dir("tiff_chain");
  std::string path = dir.str("chain.tif");
  // Exit code 3 means that the open failed, the earlier extender was not called or the tag was
  // refused.
  EXPECT_EXIT(
      {
        TIFFSetTagExtender(counting_extender);
        _XTIFFInitialize();
        _XTIFFInitialize();
        TIFF *tif = TIFFOpen(path.c_str(), "w");
        bool ok = tif && parent_calls > 0 && TIFFSetField(tif, TIFFTAG_QOR_METADATA, "x") == 1;
        if (tif)
          TIFFClose(tif);
        std::exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
