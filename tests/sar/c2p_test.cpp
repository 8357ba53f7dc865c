// Complex to amplitude and phase: values, band names, refusals.

#include "c2p.h"

#include "sar_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using qor_test::read_product;

// A complex product of `bands` bands, samples given as (re, im) pairs.
void write_complex(const std::string &base, int lines, int samples, const std::string &names,
                   const std::vector<complexFloat> &values, data_type_t type = COMPLEX_REAL32) {
  // The band count follows from the number of values: 12 values in 2 lines of 3 samples make 2
  // bands. The division drops a remainder, so pass whole bands.
  const int bands = static_cast<int>(values.size()) / (lines * samples);
  sar_test::MetaPtr meta = sar_test::sar_record(lines, samples, bands, type, names);
  meta_write(meta.get(), (base + ".meta").c_str());
  FILE *f = std::fopen((base + ".img").c_str(), "wb");
  // On failure this returns from the helper only, and the calling test carries on.
  ASSERT_NE(f, nullptr);
  for (int l = 0; l < lines * bands; ++l)
    put_complexFloat_line(f, meta.get(), l, values.data() + static_cast<std::size_t>(l) * samples);
  std::fclose(f);
}

TEST(C2p, ValuesAndBandNames) {
  qor_test::TempDir dir;
  const float pi = static_cast<float>(M_PI);
  struct Sample {
    complexFloat in;
    float amp, phase;
  };
  // The zeros come in several signs because atan2 tells them apart, while a sample without
  // amplitude must have phase 0.
  const std::vector<Sample> table = {
      {{3, 4}, 5, std::atan2(4.0f, 3.0f)},
      {{0.0f, 0.0f}, 0, 0},
      {{-0.0f, -0.0f}, 0, 0}, // atan2 would give -pi
      {{-0.0f, 0.0f}, 0, 0},
      {{-2, 0}, 2, pi},
      {{0, -1.5f}, 1.5f, -pi / 2},
  };
  std::vector<complexFloat> values;
  // Band 1 holds the same samples doubled. Its amplitudes double and its phases stay, so (3, 4)
  // becomes (6, 8) with amplitude 10, and mixed-up bands would show.
  for (int b = 0; b < 2; ++b)
    for (const Sample &s : table)
      values.push_back(complexFloat{s.in.real * (b + 1), s.in.imag * (b + 1)});
  // 2 bands of 2 lines of 3 samples
  write_complex(dir / "quad", 2, 3, "COMPLEX-HH,complex-VV", values);
  c2p((dir / "quad").c_str(), (dir / "polar").c_str(), 0, 1);

  sar_test::MetaPtr meta(meta_read((dir / "polar.meta").c_str()));
  EXPECT_EQ(meta->general->data_type, REAL32);
  EXPECT_EQ(meta->general->band_count, 4);
  // The complex prefix is dropped whatever its case, and each input band gives an amplitude band
  // directly followed by its phase band.
  EXPECT_STREQ(meta->general->bands, "AMP-HH,PHASE-HH,AMP-VV,PHASE-VV");
  const std::vector<float> out = read_product(dir / "polar");
  ASSERT_EQ(out.size(), 24u);
  for (int b = 0; b < 2; ++b)
    for (std::size_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "band " << b << " sample " << i);
      // Each output band has 6 samples, so an input band fills 12: amplitude from 12 * b, phase
      // from 12 * b + 6.
      EXPECT_FLOAT_EQ(out[12 * b + i], table[i].amp * (b + 1));
      EXPECT_FLOAT_EQ(out[12 * b + 6 + i], table[i].phase);
    }
  // No partial file may remain once the product is complete.
  EXPECT_FALSE(std::filesystem::exists(dir / "polar.img.part"));

  // Other names: a plain name gives AMP-/PHASE- pairs, an unnamed band of a
  // one-band product "AMP,PHASE", unnamed bands of several their numbers.
  const struct {
    const char *names;
    int bands;
    const char *expected;
  } names[] = {{"HH", 1, "AMP-HH,PHASE-HH"},
               {"", 1, "AMP,PHASE"},
               {"", 2, "AMP-01,PHASE-01,AMP-02,PHASE-02"}};
  for (const auto &n : names) {
    SCOPED_TRACE(n.names);
    // With one sample per band, the number of values passed sets the number of bands.
    write_complex(dir / "one", 1, 1, n.names, std::vector<complexFloat>(n.bands, {1, 1}));
    c2p((dir / "one").c_str(), (dir / "one_polar").c_str(), 0, 1);
    sar_test::MetaPtr m(meta_read((dir / "one_polar.meta").c_str()));
    EXPECT_STREQ(m->general->bands, n.expected);
  }

  // Integer components keep their type; multilooking draws a warning.
  write_complex(dir / "int", 1, 2, "COMPLEX-HV", {{3, 4}, {-6, 8}}, COMPLEX_INTEGER16);
  testing::internal::CaptureStdout();
  c2p((dir / "int").c_str(), (dir / "int_polar").c_str(), 1, 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("does not multilook"), std::string::npos);
  sar_test::MetaPtr im(meta_read((dir / "int_polar.meta").c_str()));
  EXPECT_EQ(im->general->data_type, INTEGER16);
  // Amplitudes are 5 and 10. The phases, about 0.93 and 2.21 radians, are cut to 0 and 2; rounding
  // would have made the first one 1.
  EXPECT_EQ(read_product(dir / "int_polar"), (std::vector<float>{5, 10, 0, 2}));
}

TEST(C2pDeathTest, Refusals) {
  qor_test::TempDir dir;
  sar_test::MetaPtr real = sar_test::sar_record(1, 2, 1, REAL32, "AMP");
  qor_test::write_product(dir / "real", real.get(), {1, 2});
  QOR_EXPECT_FATAL(c2p((dir / "real").c_str(), (dir / "o").c_str(), 0, 1),
                   "c2p: .*real\\.img is not a complex image\\.");

  sar_test::MetaPtr nosar = sar_test::sar_record(1, 1, 1, COMPLEX_REAL32, "COMPLEX-HH");
  FREE(nosar->sar);
  // Clears the pointer so that writing or releasing the record does not touch the freed block.
  nosar->sar = nullptr;
  meta_write(nosar.get(), (dir / "nosar.meta").c_str());
  // Eight bytes are exactly one complex float sample, so the raster's size is right and only the
  // missing block can cause the refusal.
  qor_test::write_text(dir / "nosar.img", std::string(8, '\0'));
  QOR_EXPECT_FATAL(c2p((dir / "nosar").c_str(), (dir / "o").c_str(), 0, 1),
                   "c2p: .*nosar\\.img is missing a SAR block\\.");

  // A raster shorter than its metadata: refused before any output exists.
  sar_test::MetaPtr cpx = sar_test::sar_record(4, 4, 1, COMPLEX_REAL32, "COMPLEX-HH");
  meta_write(cpx.get(), (dir / "short.meta").c_str());
  // The record calls for 4 x 4 samples of 8 bytes, 128 in all.
  qor_test::write_text(dir / "short.img", std::string(40, '\0'));
  QOR_EXPECT_FATAL(c2p((dir / "short").c_str(), (dir / "o").c_str(), 0, 1),
                   "short\\.img holds 40 bytes, fewer than the 128 bytes");
  // Neither the final raster nor its partial file may be there, which shows that the size is
  // checked before writing starts.
  EXPECT_FALSE(std::filesystem::exists(dir / "o.img"));
  EXPECT_FALSE(std::filesystem::exists(dir / "o.img.part"));

  // A size whose byte count does not fit 64 bits is refused, not wrapped.
  cpx->general->line_count = cpx->general->sample_count = 2000000000;
  cpx->general->band_count = 3;
  meta_write(cpx.get(), (dir / "huge.meta").c_str());
  qor_test::write_text(dir / "huge.img", std::string(8, '\0'));
  QOR_EXPECT_FATAL(c2p((dir / "huge").c_str(), (dir / "o").c_str(), 0, 1),
                   "huge\\.img holds 8 bytes, fewer than the 9223372036854775807 bytes");
}

} // namespace
