// Raster line input and output: byte layout of the .img file, conversions
// between stored and buffer types, range errors, and an independent reading
// of a written file by GDAL.

#include <gtest/gtest.h>

#include "test_temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "qor_meta.h"

namespace {

namespace fs = std::filesystem;

struct MetaDeleter {
  // Releases a record through meta_free when its MetaPtr goes out of scope, so a test that leaves
  // early at a failed ASSERT still frees it.
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

// Starts from raw_init and sets just the four fields that fix the layout of the image file. The
// type comes in as an int and is cast, so a test can also pass META_UNSET_INT, which is no data
// type. The caller owns the record.
MetaPtr image_record(int data_type, int bands, int lines, int samples) {
  MetaPtr meta(raw_init());
  meta->general->data_type = static_cast<data_type_t>(data_type);
  meta->general->band_count = bands;
  meta->general->line_count = lines;
  meta->general->sample_count = samples;
  return meta;
}

// Each test runs on a fresh fixture object with a directory made in SetUp and removed in TearDown,
// so file names have to be unique only within one test.
class RasterLines : public testing::Test {
protected:
  void SetUp() override {
    // In this style the child process of a death test runs the test binary again from the start
    // instead of going on from a bare fork. SetUp and the test body up to the death statement
    // therefore run a second time in the child, including any image written there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dir_ = qor_test::make_temp_dir("qor_raster_");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  // Reads the file without skipping white space or translating line ends, so one element is one
  // stored byte. A file that cannot be opened gives an empty vector, which is why callers compare
  // the size or the whole content.
  static std::vector<unsigned char> bytes_of(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Writes the 2 band x 3 line x 4 sample REAL32 image whose sample s of
  // line l of band b holds 100 b + 10 l + s.
  std::string write_small_real32(const meta_parameters *meta) {
    const std::string file = path("small.img");
    FILE *fp = FOPEN(file.c_str(), "wb");
    for (int b = 0; b < 2; ++b)
      for (int l = 2; l >= 0; --l) { // any order: each call seeks
        float line[4];
        for (int s = 0; s < 4; ++s)
          line[s] = 100.0f * b + 10.0f * l + s;
        // The result counts samples: 4 for one line, not 16 bytes.
        EXPECT_EQ(put_band_float_line(fp, meta, b, l, line), 4);
      }
    // Closing flushes what is still buffered. The tests open the file again through other streams
    // and would otherwise find it short.
    FCLOSE(fp);
    return file;
  }

  fs::path dir_;
};

TEST_F(RasterLines, Real32ImageIsBandSequentialBigEndian) {
  MetaPtr meta = image_record(REAL32, 2, 3, 4);
  const std::string file = write_small_real32(meta.get());

  const std::vector<unsigned char> bytes = bytes_of(file);
  // 2 bands x 3 lines x 4 samples x 4 bytes = 96, so the file has neither header nor padding. A
  // wrong size ends the test here, before the indexing below can run past the end.
  ASSERT_EQ(bytes.size(), 96u);
  // Sample 1 of line 2 of band 1 holds 121.0f = 0x42F20000 at byte
  // ((1 * 3 + 2) * 4 + 1) * 4 = 84.
  EXPECT_EQ(bytes[84], 0x42);
  EXPECT_EQ(bytes[85], 0xF2);
  EXPECT_EQ(bytes[86], 0x00);
  EXPECT_EQ(bytes[87], 0x00);
  // Sample 1 of line 0 of band 0 holds 1.0f = 3F 80 00 00 at byte 4.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 4, bytes.begin() + 8),
            (std::vector<unsigned char>{0x3F, 0x80, 0x00, 0x00}));
  // Band 1 starts at byte 48 with 100.0f = 0x42C80000.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 48, bytes.begin() + 52),
            (std::vector<unsigned char>{0x42, 0xC8, 0x00, 0x00}));

  FILE *fp = FOPEN(file.c_str(), "rb");
  float line[4];
  EXPECT_EQ(get_band_float_line(fp, meta.get(), 1, 2, line), 4);
  EXPECT_EQ(line[1], 121.0f);
  // File line 5 is line 2 of band 1.
  float same[4];
  EXPECT_EQ(get_float_line(fp, meta.get(), 5, same), 4);
  EXPECT_EQ(std::vector<float>(same, same + 4), std::vector<float>(line, line + 4));
  float part[2];
  EXPECT_EQ(get_partial_float_line(fp, meta.get(), 0, 2, 2, part), 2);
  EXPECT_EQ(part[0], 2.0f);
  EXPECT_EQ(part[1], 3.0f);
  float block[2 * 3];
  EXPECT_EQ(get_partial_float_lines(fp, meta.get(), 1, 2, 1, 3, block), 6);
  EXPECT_EQ(std::vector<float>(block, block + 6), (std::vector<float>{11, 12, 13, 21, 22, 23}));
  double doubles[8];
  EXPECT_EQ(get_double_lines(fp, meta.get(), 3, 2, doubles), 8);
  EXPECT_EQ(doubles[0], 100.0);
  EXPECT_EQ(doubles[7], 113.0);
  FCLOSE(fp);
}

// Stored bytes of one value written from a float buffer, and the value that
// reading them back into each buffer type gives.
struct ConversionCase {
  int stored_type;
  float written;
  // In file order, high byte first. The length also pins the stored size of the type: 1, 2, 4 or 8
  // bytes.
  std::vector<unsigned char> bytes;
  double read_back; // read into a double buffer
};

TEST_F(RasterLines, FloatsConvertToIntegersByTruncationAndWrapAround) {
  // The fraction is dropped toward zero first, then the low-order bits of the integer are kept.
  // 300.7 becomes 300 and 300 - 256 = 44; -1.5 becomes -1, which is 255 in a byte; 40000.9 becomes
  // 40000 = 0x9C40, which reads back as 40000 - 65536 = -25536; 1e10 less twice 2^32 leaves
  // 1410065408. A float near -1e30 is a multiple of 2^76, so its low 32 bits are all zero. NaN is
  // stored as 0. The REAL64 case keeps the rounding of 0.1f, so it does not give the double 0.1.
  const ConversionCase cases[] = {
      {QOR_BYTE, 300.7f, {44}, 44},
      {QOR_BYTE, -1.5f, {255}, 255},
      {QOR_BYTE, 200.0f, {200}, 200},
      {QOR_BYTE, NAN, {0}, 0},
      {INTEGER16, 1.0f, {0x00, 0x01}, 1},
      {INTEGER16, -2.9f, {0xFF, 0xFE}, -2},
      {INTEGER16, 40000.9f, {0x9C, 0x40}, -25536},
      {INTEGER32, -123456.7f, {0xFF, 0xFE, 0x1D, 0xC0}, -123456},
      {INTEGER32, 1e10f, {0x54, 0x0B, 0xE4, 0x00}, 1410065408},
      {INTEGER32, -1e30f, {0x00, 0x00, 0x00, 0x00}, 0},
      {REAL64, 0.1f, {0x3F, 0xB9, 0x99, 0x99, 0xA0, 0x00, 0x00, 0x00}, static_cast<double>(0.1f)},
  };
  int n = 0;
  for (const ConversionCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.stored_type << " value " << c.written);
    // With one band, line and sample the whole file is the single value, so its bytes can be
    // compared without an offset.
    MetaPtr meta = image_record(c.stored_type, 1, 1, 1);
    const std::string file = path("conv" + std::to_string(n++) + ".img");
    FILE *fp = FOPEN(file.c_str(), "wb");
    EXPECT_EQ(put_float_line(fp, meta.get(), 0, &c.written), 1);
    FCLOSE(fp);
    EXPECT_EQ(bytes_of(file), c.bytes);
    fp = FOPEN(file.c_str(), "rb");
    // A double holds each 32-bit integer exactly, so the reading side adds no rounding of its own
    // and the comparison can be exact.
    double value = 0;
    EXPECT_EQ(get_double_line(fp, meta.get(), 0, &value), 1);
    EXPECT_EQ(value, c.read_back);
    FCLOSE(fp);
  }
}

TEST_F(RasterLines, IntegersWidenBySignAndNarrowByLowOrderBits) {
  // INTEGER16 -2 stored; read into 32-bit, byte and float buffers.
  MetaPtr meta = image_record(INTEGER16, 1, 1, 2);
  const std::string file = path("int16.img");
  // The length is given because write takes raw bytes and not a terminated string. The temporary
  // stream is destroyed at the end of the statement, so the file is complete before FOPEN reads
  // it.
  std::ofstream(file, std::ios::binary).write("\xFF\xFE\x01\x2C", 4); // -2, 300
  FILE *fp = FOPEN(file.c_str(), "rb");
  std::int32_t wide[2];
  // The general reader takes first line, line count, first sample, sample count, the buffer and
  // the type of the buffer. The type has to match the array passed, since the pointer alone does
  // not tell it.
  EXPECT_EQ(get_data_lines(fp, meta.get(), 0, 1, 0, 2, wide, INTEGER32), 2);
  EXPECT_EQ(wide[0], -2);
  EXPECT_EQ(wide[1], 300);
  unsigned char narrow[2];
  // Only the low byte survives: -2 is 0xFFFE and gives 0xFE = 254, and 300 is 0x012C and gives
  // 0x2C = 44.
  EXPECT_EQ(get_byte_line(fp, meta.get(), 0, narrow), 2);
  EXPECT_EQ(narrow[0], 254);
  EXPECT_EQ(narrow[1], 44);
  float f[2];
  EXPECT_EQ(get_float_line(fp, meta.get(), 0, f), 2);
  EXPECT_EQ(f[0], -2.0f);
  FCLOSE(fp);

  // Bytes are unsigned.
  MetaPtr bytes = image_record(QOR_BYTE, 1, 1, 1);
  const std::string byte_file = path("byte.img");
  // 0xC8 is 200 unsigned but would be -56 as a signed byte, so this value tells the two readings
  // apart.
  std::ofstream(byte_file, std::ios::binary).write("\xC8", 1);
  fp = FOPEN(byte_file.c_str(), "rb");
  float value = 0;
  EXPECT_EQ(get_float_line(fp, bytes.get(), 0, &value), 1);
  EXPECT_EQ(value, 200.0f);
  FCLOSE(fp);
}

TEST_F(RasterLines, ComplexSamplesConvertComponentByComponent) {
  MetaPtr meta = image_record(COMPLEX_INTEGER16, 1, 2, 3);
  const std::string file = path("complex.img");
  FILE *fp = FOPEN(file.c_str(), "wb");
  // Each part is truncated toward zero on its own when stored as INTEGER16: 1.5 becomes 1, -2.5
  // becomes -2 and 6.9 becomes 6.
  const complexFloat line0[3] = {{1.5f, -2.5f}, {3.0f, 4.0f}, {-5.0f, 6.9f}};
  const complexFloat line1[3] = {{7, 8}, {9, 10}, {11, 12}};
  EXPECT_EQ(put_complexFloat_line(fp, meta.get(), 0, line0), 3);
  EXPECT_EQ(put_band_complexFloat_line(fp, meta.get(), 0, 1, line1), 3);
  FCLOSE(fp);
  const std::vector<unsigned char> bytes = bytes_of(file);
  // A stored sample is two 16-bit integers, real part first, so 2 lines x 3 samples x 4 bytes =
  // 24.
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4),
            (std::vector<unsigned char>{0x00, 0x01, 0xFF, 0xFE}));

  fp = FOPEN(file.c_str(), "rb");
  complexFloat read[6];
  EXPECT_EQ(get_complexFloat_lines(fp, meta.get(), 0, 2, read), 6);
  EXPECT_EQ(read[0].real, 1.0f);
  EXPECT_EQ(read[0].imag, -2.0f);
  EXPECT_EQ(read[2].imag, 6.0f);
  EXPECT_EQ(read[5].real, 11.0f);
  // A COMPLEX_REAL32 buffer is laid out as real and imaginary floats in turn, so 3 samples need 6
  // floats while the result still counts 3. Elements 4 and 5 are the two parts of sample 2.
  float pairs[6];
  EXPECT_EQ(get_data_lines(fp, meta.get(), 1, 1, 0, 3, pairs, COMPLEX_REAL32), 3);
  EXPECT_EQ(pairs[4], 11.0f);
  EXPECT_EQ(pairs[5], 12.0f);
  FCLOSE(fp);
}

// Records with an optical block store bytes; reading follows the same rule,
// so what was written reads back.
TEST_F(RasterLines, OpticalImagesAreStoredAndReadAsBytes) {
  MetaPtr meta = image_record(REAL32, 1, 2, 3);
  // The record still says REAL32; the presence of this block alone makes the samples single bytes
  // in the file, 6 bytes for the image instead of 24.
  meta->optical = meta_optical_init();
  const std::string file = path("optical.img");
  FILE *fp = FOPEN(file.c_str(), "wb");
  const float lines[6] = {1, 2, 3, 254, 255, 256};
  EXPECT_EQ(put_float_lines(fp, meta.get(), 0, 2, lines), 6);
  FCLOSE(fp);
  // The values go through the same wrap-around as other byte images, so 255 is kept and 256
  // becomes 0. The 0 then also comes back on reading.
  EXPECT_EQ(bytes_of(file), (std::vector<unsigned char>{1, 2, 3, 254, 255, 0}));
  fp = FOPEN(file.c_str(), "rb");
  float back[6];
  EXPECT_EQ(get_float_lines(fp, meta.get(), 0, 2, back), 6);
  EXPECT_EQ(std::vector<float>(back, back + 6), (std::vector<float>{1, 2, 3, 254, 255, 0}));
  FCLOSE(fp);
}

// ---- range and kind errors -------------------------------------------------------

// Runs a read or write of the small REAL32 image in the death statement, with
// standard output joined to standard error.
template <class F> void die_with(F &&f) {
  // Text still buffered has to leave before descriptor 1 is redirected, or it would end up in the
  // output being matched. Death tests match standard error only, so joining the two lets the
  // patterns see messages printed to either stream.
  std::fflush(stdout);
  dup2(2, 1);
  f();
  // Reached only if the call returns instead of ending the program. Exit code 0 then fails the
  // expected code 1.
  std::exit(0);
}

TEST_F(RasterLines, ReadingOutsideTheImageFails) {
  MetaPtr m = image_record(REAL32, 2, 3, 4);
  const std::string file = write_small_real32(m.get());
  const meta_parameters *meta = m.get();
  float buf[64];
  // Called inside the death statement, so the stream belongs to the process that dies and the test
  // process keeps none open.
  auto open = [&] { return FOPEN(file.c_str(), "rb"); };

  EXPECT_EXIT(die_with([&] { get_float_line(open(), meta, 6, buf); }), testing::ExitedWithCode(1),
              "get_data_lines: Cannot read 1 lines. Only 0 lines left in file. Exiting.\n");
  EXPECT_EXIT(die_with([&] { get_float_line(open(), meta, 7, buf); }), testing::ExitedWithCode(1),
              "get_data_lines: Cannot read line 7 in a file of 6 lines. Exiting.\n");
  EXPECT_EXIT(die_with([&] { get_float_lines(open(), meta, 4, 3, buf); }),
              testing::ExitedWithCode(1),
              "get_data_lines: Cannot read 3 lines. Only 2 lines left in file. Exiting.\n");
  EXPECT_EXIT(die_with([&] { get_partial_float_line(open(), meta, 0, 4, 1, buf); }),
              testing::ExitedWithCode(1),
              "get_data_lines: Cannot read 1 samples. Only 0 samples left in file. Exiting.\n");
  // The start is tested even when no samples are requested. Sample 4 passes that test, as the case
  // above shows, and 5 does not.
  EXPECT_EXIT(die_with([&] { get_partial_float_line(open(), meta, 0, 5, 0, buf); }),
              testing::ExitedWithCode(1),
              "get_data_lines: Cannot read sample 5 in a line of 4 samples. Exiting.\n");
  EXPECT_EXIT(die_with([&] { get_partial_float_line(open(), meta, 0, 1, 4, buf); }),
              testing::ExitedWithCode(1),
              "get_data_lines: Cannot read 4 samples. Only 3 samples left in file. Exiting.\n");
  // Line -1 is caught by its file offset and not by a line test: -1 x 4 samples x 4 bytes = -16.
  EXPECT_EXIT(die_with([&] { get_float_line(open(), meta, -1, buf); }), testing::ExitedWithCode(1),
              "File offset overflow error ...file is too large to read.\noffset = -16 ");
  // band == band_count passes the band test and fails on the lines.
  EXPECT_EXIT(die_with([&] { get_band_float_line(open(), meta, 2, 0, buf); }),
              testing::ExitedWithCode(1), "Cannot read 1 lines. Only 0 lines left in file.");
  // The expected texts are regular expressions matched anywhere in the output, so literal
  // parentheses are escaped.
  EXPECT_EXIT(die_with([&] { get_band_float_line(open(), meta, 3, 0, buf); }),
              testing::ExitedWithCode(1),
              "Requested a band \\(3\\) larger than the number of bands in\nthe file \\(2\\).\n");
  // The kinds are compared before any sample is stored, so the null buffer is not touched.
  EXPECT_EXIT(die_with([&] { get_complexFloat_line(open(), meta, 0, nullptr); }),
              testing::ExitedWithCode(1),
              "get_data_lines: Cannot put simple data into a complex data buffer. Exiting.\n");
}

TEST_F(RasterLines, WritingOutsideTheImageOrOfTheWrongKindFails) {
  MetaPtr m = image_record(REAL32, 2, 3, 4);
  const meta_parameters *meta = m.get();
  const std::string file = path("w.img");
  // Room for two lines of 4 samples, which the two-line write below asks for.
  float line[8] = {};
  const complexFloat cline[4] = {};
  auto open = [&] { return FOPEN(file.c_str(), "wb"); };

  EXPECT_EXIT(die_with([&] { put_band_float_line(open(), meta, 1, 3, line); }),
              testing::ExitedWithCode(1),
              "Trying to write 1 line\\(s\\) beyond line 6 in band 1!\n");
  EXPECT_EXIT(die_with([&] { put_band_float_line(open(), meta, 2, 1, line); }),
              testing::ExitedWithCode(1),
              "put_data_lines: Cannot write line 7 of band 2 in a\nfile that should be 6 lines. "
              "Exiting.\n");
  EXPECT_EXIT(die_with([&] { put_float_lines(open(), meta, 5, 2, line); }),
              testing::ExitedWithCode(1), "Trying to write 2 line\\(s\\) beyond line 5 in band 0!");
  // The anchors make the pattern cover the entire output, so an additional message would fail the
  // test too.
  EXPECT_EXIT(die_with([&] { put_complexFloat_line(open(), meta, 0, cline); }),
              testing::ExitedWithCode(1),
              "^\nput_data_lines: Cannot put complex data into a simple data file. Exiting.\n\n$");
  EXPECT_EXIT(die_with([&] { put_float_line(open(), meta, -1, line); }), testing::ExitedWithCode(1),
              "put_data_lines: Cannot write");

  MetaPtr complex = image_record(COMPLEX_REAL32, 1, 1, 4);
  EXPECT_EXIT(die_with([&] { put_float_line(open(), complex.get(), 0, line); }),
              testing::ExitedWithCode(1),
              "^\nput_data_lines: Cannot put simple data into a complex data file. Exiting.\n\n$");
  MetaPtr unset = image_record(META_UNSET_INT, 1, 1, 4);
  EXPECT_EXIT(die_with([&] { put_float_line(open(), unset.get(), 0, line); }),
              testing::ExitedWithCode(1),
              "^\nUnrecognized data type \\(-999999999\\) in the metadata. Exiting program.\n$");
}

// ---- independent reading -----------------------------------------------------------

// GDAL reads the written .img through a hand-written ENVI header.
TEST_F(RasterLines, GdalReadsTheSameValues) {
  // The version call only finds out whether the shell can run the tool. Without it the test is
  // skipped, not failed.
  if (std::system("gdallocationinfo --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gdallocationinfo is not installed";
  MetaPtr meta = image_record(REAL32, 2, 3, 4);
  const std::string file = write_small_real32(meta.get());
  // The header has to state the same layout as the writer uses: 32-bit floats, band after band,
  // high byte first. It shares the base name of small.img, which is how GDAL finds it.
  std::ofstream(path("small.hdr")) << "ENVI\nsamples = 4\nlines = 3\nbands = 2\n"
                                      "header offset = 0\nfile type = ENVI Standard\n"
                                      "data type = 4\ninterleave = bsq\nbyte order = 1\n";
  // Each point is column then row, so the sample number comes before the line number.
  std::ofstream points(path("points.txt"));
  for (int l = 0; l < 3; ++l)
    for (int s = 0; s < 4; ++s)
      points << s << ' ' << l << '\n';
  // The shell command reads this file next, so the points must be flushed by now.
  points.close();
  const std::string out = path("values.txt");
  // With -valonly, one line per band for every point read from the input.
  const std::string cmd =
      "gdallocationinfo -valonly '" + file + "' < '" + path("points.txt") + "' > '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  std::ifstream in(out);
  std::vector<double> values;
  // Stops at the end or at the first text that is not a number. Such a text leaves fewer than the
  // 24 values expected from 12 points x 2 bands.
  for (double v; in >> v;)
    values.push_back(v);
  ASSERT_EQ(values.size(), 24u);
  FILE *fp = FOPEN(file.c_str(), "rb");
  size_t i = 0;
  for (int l = 0; l < 3; ++l) {
    float band0[4], band1[4];
    get_band_float_line(fp, meta.get(), 0, l, band0);
    get_band_float_line(fp, meta.get(), 1, l, band1);
    for (int s = 0; s < 4; ++s) {
      // The tool gives both bands of a point before the next point, so the index moves on twice
      // per sample.
      EXPECT_EQ(values[i++], band0[s]) << "line " << l << " sample " << s;
      EXPECT_EQ(values[i++], band1[s]) << "line " << l << " sample " << s;
      // Ties the values to the formula they were written from. Without it, two readers that agree
      // on wrong values would pass.
      EXPECT_EQ(band1[s], 100.0f + 10 * l + s);
    }
  }
  FCLOSE(fp);
}

} // namespace

TEST_F(RasterLines, BlocksOfLinesGiveTheBytesOfSingleLines) {
  // A raster of more lines than one block holds (a block is about 4 MiB),
  // written line by line, through the block writer (with a jump that ends a
  // block early) and as INTEGER16, and read back through the block reader
  // across the band boundary.
  const int bands = 2, lines = 300, samples = 7000;
  for (int type : {REAL32, INTEGER16}) {
    SCOPED_TRACE(type);
    MetaPtr meta = image_record(type, bands, lines, samples);
    auto value = [](int b, int l, int s) { return float(b * 1000 + (l * 31 + s * 7) % 997) - 0.5f; };
    std::vector<float> line(static_cast<size_t>(samples));
    // Refills the one shared buffer, so a writer has to take over the samples before its put
    // returns.
    auto fill = [&](int b, int l) {
      for (int s = 0; s < samples; ++s)
        line[s] = value(b, l, s);
    };
    FILE *single = FOPEN(path("single.img").c_str(), "wb");
    for (int b = 0; b < bands; ++b)
      for (int l = 0; l < lines; ++l) {
        fill(b, l);
        put_band_float_line(single, meta.get(), b, l, line.data());
      }
    FCLOSE(single);
    FILE *blocked = FOPEN(path("blocked.img").c_str(), "wb");
    for (int b = 0; b < bands; ++b) {
      // The test calls no flush. Lines still held at the end of a band have to reach the file when
      // the writer goes out of scope, which happens before the next band and before FCLOSE.
      line_block_writer writer(blocked, meta.get(), b);
      for (int l : {5, 6, 7, 0, 1, 2, 3, 4})
        writer.put(l, (fill(b, l), line.data()));
      for (int l = 8; l < lines; ++l)
        writer.put(l, (fill(b, l), line.data()));
    }
    FCLOSE(blocked);
    EXPECT_TRUE(bytes_of(path("single.img")) == bytes_of(path("blocked.img")));

    FILE *in = FOPEN(path("blocked.img").c_str(), "rb");
    line_block_reader reader(in, meta.get());
    std::vector<float> direct(static_cast<size_t>(samples));
    for (int fl : {0, 1, 2, 299, 300, 301, 599, 3, 450}) {
      const float *got = reader.line(fl);
      // This read moves the shared stream between calls of the block reader, which therefore
      // cannot rely on the position it left. The pointer in got must also stay valid across it.
      get_float_line(in, meta.get(), fl, direct.data());
      EXPECT_TRUE(std::equal(direct.begin(), direct.end(), got)) << fl;
    }
    FCLOSE(in);
  }
}

TEST_F(RasterLines, ReadingAndWritingInTurnOnOneStream) {
  // Lines that follow each other on one update stream, read after written
  // and written after read: each change of direction still positions the
  // stream.
  MetaPtr meta = image_record(REAL32, 1, 4, 3);
  FILE *fp = FOPEN(path("rw.img").c_str(), "w+b");
  const float zero[3] = {0, 0, 0};
  // All four lines exist before the mixed calls begin, so reads of lines not yet rewritten find
  // zeros instead of the end of the file.
  for (int l = 0; l < 4; ++l)
    put_float_line(fp, meta.get(), l, zero);
  const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  float got[3];
  put_float_line(fp, meta.get(), 0, a);
  get_float_line(fp, meta.get(), 1, got);
  EXPECT_EQ(got[0], 0.0f);
  put_float_line(fp, meta.get(), 2, b);
  get_float_line(fp, meta.get(), 3, got);
  EXPECT_EQ(got[2], 0.0f);
  get_float_line(fp, meta.get(), 2, got);
  EXPECT_EQ(got[1], 5.0f);
  put_float_line(fp, meta.get(), 3, a);
  get_float_line(fp, meta.get(), 0, got);
  EXPECT_EQ(got[2], 3.0f);
  FCLOSE(fp);
  const std::vector<unsigned char> bytes = bytes_of(path("rw.img"));
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(bytes[36], 0x3F); // 1.0f at the start of line 3
}
