// Raw lines to float bands a block at a time: an input that ends in the
// middle of a block, while the reading and writing threads are busy.

#include "../../src/import/raw_lines_internal.h"
#include "qor_meta.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "import_fixtures.h"
#include "test_temp_dir.h"

using namespace qor_import_test;

namespace {

// Converts an input of 6000 lines with metadata that declares 10000, to see what happens when data
// runs out inside a block. The first block of 4096 lines is full and the second has 1904. The
// fixture writes the input and run converts it unchanged, so a sample's value equals its index.
// One test expects the process to end; the other switches the global error behaviour and checks
// the whole output.
constexpr int kSamples = 64, kLines = 10000, kPresent = 6000; // blocks of 4096 lines

// Lets unique_ptr release the metadata through its own free function instead of delete.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};

std::unique_ptr<meta_parameters, MetaFree> float_band() {
  std::unique_ptr<meta_parameters, MetaFree> meta(raw_init());
  meta->general->data_type = REAL32;
  meta->general->band_count = 1;
  meta->general->line_count = kLines;
  meta->general->sample_count = kSamples;
  return meta;
}

class RawLines : public testing::Test {
protected:
  qor_test::TempDir dir;
  std::string input = dir / "short.bin", output = dir / "out.img";

  // An input of kPresent of the kLines lines: sample i is i.
  void SetUp() override {
    // 384000 values stay below 2 to the power 24, so each index is exact as a float and can be
    // compared with ==.
    std::vector<float> values(static_cast<std::size_t>(kPresent) * kSamples);
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<float>(i);
    write_floats(input, values, true);
  }

  // The lines as they are stored.
  void run() {
    auto meta = float_band();
    FILE *in = std::fopen(input.c_str(), "rb");
    FILE *out = std::fopen(output.c_str(), "wb");
    ASSERT_TRUE(in && out);
    const int bands[] = {0};
    // A line is 64 samples of 4 bytes, 256 bytes. The input is already big-endian like the output,
    // so the callback can copy bytes.
    qor_products::convert_raw_lines(in, kSamples * 4, out, meta.get(), bands,
                                    [](const unsigned char *raw, int count, unsigned char *stored) {
                                      std::memcpy(stored, raw,
                                                  static_cast<std::size_t>(count) * kSamples * 4);
                                    });
    std::fclose(in);
    std::fclose(out);
  }
};

TEST_F(RawLines, InputEndingInsideABlockIsReportedAsAShortRead) {
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        run();
      },
      testing::ExitedWithCode(204), "Read past end of file");
}

TEST_F(RawLines, ErrorsSetToContinueGiveTheLinesReadThenZeros) {
  // The behaviour is a global shared by the whole program, so it is put back before the checks,
  // where a fatal one could leave the test early.
  const behavior_on_error_t saved = caplib_behavior_on_error;
  caplib_behavior_on_error = BEHAVIOR_ON_ERROR_CONTINUE;
  testing::internal::CaptureStderr();
  run();
  const std::string printed = testing::internal::GetCapturedStderr();
  caplib_behavior_on_error = saved;
  EXPECT_NE(printed.find("Warning: Read past end of file"), std::string::npos);
  const std::vector<float> got = read_be_floats(output);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kLines) * kSamples);
  // Stops at the first wrong sample, which avoids up to 640000 separate failure reports.
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != (i < static_cast<std::size_t>(kPresent) * kSamples ? static_cast<float>(i) : 0))
      FAIL() << "sample " << i << " is " << got[i];
}

} // namespace
