// Trimming products: windows that cut, pad and shift every band, the record
// updates, zero-fill removal and the refused windows.

#include "trim.h"

#include "raster_product.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qor_test::make_record;
using qor_test::read_product;
using qor_test::TempDir;
using qor_test::write_product;

// Reads the file undecoded, so a comparison covers the stored encoding and not just the values it
// stands for. A file that cannot be opened gives an empty string.
std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// gtest builds a new fixture for each test, so the tests can reuse names such as "in" and "out"
// without meeting each other's products.
class Trim : public ::testing::Test {
protected:
  TempDir dir;
  // A 4-line, 5-sample product of `bands` bands: value 100 b + 10 y + x + 1.
  std::string product(const std::string &name, int bands, data_type_t type = REAL32) {
    // Lines come before samples here, whereas trim() takes x before y.
    auto meta = make_record(4, 5, bands, type);
    std::vector<float> v;
    for (int b = 0; b < bands; ++b)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
          v.push_back(float(100 * b + 10 * y + x + 1));
    write_product(dir.file(name), meta.get(), v);
    return dir.file(name);
  }
};

TEST_F(Trim, WholeWindowCopiesEveryBandByteForByte) {
  const std::string in = product("in", 3, INTEGER16);
  // A size of -1 means the rest of the line or image, so this window is the full 5 x 4.
  ASSERT_EQ(trim(in.c_str(), dir.file("out").c_str(), 0, 0, -1, -1), 0);
  EXPECT_EQ(file_bytes(in + ".img"), file_bytes(dir.file("out.img")));
  qor_test::MetaPtr out(meta_read(dir.file("out").c_str()));
  EXPECT_EQ(out->general->line_count, 4);
  EXPECT_EQ(out->general->sample_count, 5);
  EXPECT_EQ(out->general->band_count, 3);
  EXPECT_EQ(out->general->data_type, INTEGER16);
}

TEST_F(Trim, WindowsCutPadAndShiftEveryBand) {
  const std::string in = product("in", 2);
  struct Window {
    int64_t x0, y0, w, h;
  };
  const Window windows[] = {
      {-2, -1, 9, 7}, // pads on all sides
      {2, 1, -1, -1}, // to the end of line and image
      {1, 10, 3, 2},  // wholly below the last line
      {-3, 2, 2, 1},  // wholly left of the first column
      {4, 3, 3, 3},   // last sample and line, then zeros
  };
  // Each pass writes to the same output name, so a window also has to replace the larger or
  // smaller product left by the one before.
  for (const auto &win : windows) {
    SCOPED_TRACE(testing::Message() << win.x0 << "," << win.y0 << " " << win.w << "x" << win.h);
    const std::string out = dir.file("out");
    trim(in.c_str(), out.c_str(), win.x0, win.y0, win.w, win.h);
    // Resolves a negative size as the distance to the input's edge: for the window at (2, 1) this
    // gives 5 - 2 = 3 samples and 4 - 1 = 3 lines.
    const int64_t w = win.w < 0 ? 5 - win.x0 : win.w;
    const int64_t h = win.h < 0 ? 4 - win.y0 : win.h;
    std::vector<float> want;
    for (int b = 0; b < 2; ++b)
      for (int64_t k = 0; k < h; ++k)
        for (int64_t i = 0; i < w; ++i) {
          const int64_t x = win.x0 + i, y = win.y0 + k;
          want.push_back(x >= 0 && x < 5 && y >= 0 && y < 4 ? float(100 * b + 10 * y + x + 1)
                                                            : 0.0f);
        }
    EXPECT_EQ(read_product(out), want);
  }
}

TEST_F(Trim, StartLineAndSampleFollowTheIncrementsAndScaling) {
  auto meta = make_record(2, 2);
  meta->general->start_line = 10;
  meta->general->start_sample = 7;
  meta->sar = meta_sar_init();
  meta->sar->line_increment = 2.0;
  meta->sar->sample_increment = META_UNSET_DOUBLE;
  write_product(dir.file("sar"), meta.get(), {1, 2, 3, 4});
  // The window lies wholly outside the 2 x 2 input, which is enough because only the record is
  // checked. The start line moves by y0 times the increment, 10 + 100 * 2 = 210. The unset sample
  // increment counts as 1, giving 7 + 3 = 10, and is stored as 1.
  trim(dir.file("sar").c_str(), dir.file("out").c_str(), 3, 100, 2, 2);
  qor_test::MetaPtr out(meta_read(dir.file("out").c_str()));
  EXPECT_EQ(out->general->start_line, 210);
  EXPECT_EQ(out->general->start_sample, 10);
  EXPECT_EQ(out->sar->sample_increment, 1.0);
  EXPECT_EQ(out->sar->line_increment, 2.0);

  auto plain = make_record(2, 2); // no SAR block; the AirSAR block keeps the scaling stored
  plain->airsar = meta_airsar_init();
  plain->general->line_scaling = 2.5;
  plain->general->start_line = 0;
  write_product(dir.file("plain"), plain.get(), {1, 2, 3, 4});
  // The line scaling takes the place of the increment: 0 + -3 * 2.5 = -7.5, which is cut toward
  // zero; rounding down would give -8.
  trim(dir.file("plain").c_str(), dir.file("out").c_str(), -1, -3, 2, 2);
  out.reset(meta_read(dir.file("out").c_str()));
  EXPECT_EQ(out->general->start_line, -7); // trunc(-7.5)
  EXPECT_EQ(out->general->start_sample, -1);
}

TEST_F(Trim, ZeroLinesOnTopAreAnnouncedOncePerBand) {
  const std::string in = product("in", 2);
  testing::internal::CaptureStdout();
  trim(in.c_str(), dir.file("out").c_str(), 0, -5, -1, 6);
  const std::string said = testing::internal::GetCapturedStdout();
  int count = 0;
  for (std::size_t p = said.find("Filling zeros"); p != std::string::npos;
       p = said.find("Filling zeros", p + 1))
    ++count;
  EXPECT_EQ(count, 2);
  // Each output band is 6 lines of 5 samples, so band 1 starts at index 30.
  const auto v = read_product(dir.file("out"));
  EXPECT_EQ(v[5 * 5], 1.0f);      // band 0: line 5 is input line 0
  EXPECT_EQ(v[30 + 4 * 5], 0.0f); // band 1: still zero fill
  EXPECT_EQ(v[30 + 5 * 5], 101.0f);
}

TEST_F(Trim, TrimZerosKeepsTheWholeSpanOfData) {
  auto meta = make_record(2, 7);
  write_product(dir.file("fill"), meta.get(),
                {0, 0, 1, 0, 2, 0, 0, //
                 0, 0, 0, 3, NAN, 4, 0});
  // Neither expected result is -1, so both values have to be set by the call.
  int start = -1, width = -1;
  trim_zeros(dir.file("fill").c_str(), dir.file("out").c_str(), &start, &width);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(width, 4); // columns 2 .. 5, the NaN counting as data
  const auto v = read_product(dir.file("out"));
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[3], 0.0f);
  EXPECT_EQ(v[7], 4.0f);

  // No zero fill at all: nothing is cut (the last column included).
  const std::string in = product("full", 1);
  trim_zeros(in.c_str(), dir.file("out2").c_str(), &start, &width);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(read_product(dir.file("out2")), read_product(in));

  trim_zeros_ext(dir.file("fill").c_str(), dir.file("out3").c_str(), 0, 1, 1);
  qor_test::MetaPtr out(meta_read(dir.file("out3").c_str()));
  EXPECT_EQ(out->general->sample_count, 4);
  EXPECT_EQ(out->general->line_count, 2);
}

TEST_F(Trim, EmptyWindowsAndOverwritingTheInputAreRefused) {
  const std::string in = product("in", 1);
  // Column 5 is one past the last, so "the rest of the line" is 0 samples wide.
  QOR_EXPECT_FATAL(trim(in.c_str(), dir.file("out").c_str(), 5, 0, -1, -1), "trim: the window");
  // Only a negative size means the rest; an explicit 0 is an empty window.
  QOR_EXPECT_FATAL(trim(in.c_str(), dir.file("out").c_str(), 0, 0, 3, 0), "trim: the window");
  // With its extension given, the output name is the input's own raster file.
  QOR_EXPECT_FATAL(trim(in.c_str(), (in + ".img").c_str(), 0, 0, 2, 2),
                   "would overwrite the input");
  auto meta = make_record(2, 3);
  write_product(dir.file("zeros"), meta.get(), std::vector<float>(6, 0.0f));
  int start = 0, width = 0;
  QOR_EXPECT_FATAL(trim_zeros(dir.file("zeros").c_str(), dir.file("out").c_str(), &start, &width),
                   "holds no non-zero sample");
}

} // namespace
