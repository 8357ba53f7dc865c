// ALOS PALSAR mosaic import: the header reader, the header and output
// names, the digital numbers of the tile and the radiometry requests.

#include "import_products.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comma_locale.h"
#include "import_fixtures.h"
#include "test_temp_dir.h"

using namespace qor_import_test;

namespace {

// The 80 lines of a UTM tile header of `samples` x `lines`; line n of the
// header is element n - 1.
std::vector<std::string> header_lines(int samples, int lines, const std::string &name) {
  std::vector<std::string> h(80, "0");
  h[0] = name;
  h[3] = "20070701";
  h[4] = "FBDHH";
  h[8] = "ALOS";
  h[9] = "PALSAR";
  h[11] = "25.0";
  h[12] = "ASCENDING";
  h[18] = "35.5", h[19] = "139.2", h[20] = "35.5", h[21] = "139.6";
  h[22] = "35.1", h[23] = "139.6", h[24] = "35.1", h[25] = "139.2";
  h[37] = "UTM";
  h[38] = "0.0", h[39] = "141.0";
  h[42] = "NORTH";
  h[43] = "54";
  h[46] = "25.0", h[47] = "25.0";
  h[50] = "ITRF97";
  h[51] = "GRS80";
  h[52] = "6378.137", h[53] = "6356.7523141";
  h[56] = "-83.0";
  h[58] = std::to_string(samples);
  h[59] = std::to_string(lines);
  h[67] = "JAXA EORC";
  return h;
}

std::string joined(const std::vector<std::string> &lines, const char *end = "\n") {
  std::string text;
  for (const auto &l : lines)
    text += l + end;
  return text;
}

class AlosMosaic : public testing::Test {
protected:
  qor_test::TempDir dir;
  std::string tile = dir / "N36E139_07_MOS";

  // Two lines of three samples: 0, 1000, 0xFFFF / 1, 256, 2.
  void write_tile() {
    write_text(tile + "_IMG", std::string("\x00\x00\xe8\x03\xff\xff\x01\x00\x00\x01\x02\x00", 12));
    write_text(tile + "_HDR", joined(header_lines(3, 2, "from_HDR")));
  }
};

TEST_F(AlosMosaic, DigitalNumbersAsAmplitude) {
  write_tile();
  const std::string out = dir / "out";
  testing::internal::CaptureStdout();
  import_alos_mosaic(tile.c_str(), r_BETA, out.c_str());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Radiometry other than AMPLITUDE and SIGMA is not supported for ALOS "
                         "mosaics.\nDefaulting back to AMPLITUDE.\n"),
            std::string::npos);
  // Unsigned: 0xFF 0xFF is 65535, not -1.
  EXPECT_EQ(read_be_floats(out + ".img"),
            (std::vector<float>{0.0f, 1000.0f, 65535.0f, 1.0f, 256.0f, 2.0f}));
  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(meta->general->radiometry, r_AMP);
  EXPECT_STREQ(meta->general->basename, "from_HDR");
  EXPECT_STREQ(meta->general->bands, "MOSAIC");
  EXPECT_EQ(meta->general->line_count, 2);
  EXPECT_EQ(meta->general->sample_count, 3);
}

TEST_F(AlosMosaic, TileOfManyBlocksOfLines) {
  // 700 lines of 1000 samples: converted in blocks that end inside the tile,
  // the last one short, each number in its place.
  const int lines = 700, samples = 1000;
  std::string bytes;
  std::vector<float> want;
  for (int i = 0; i < lines * samples; ++i) {
    const unsigned dn = (static_cast<unsigned>(i) * 2654435761u) >> 16;
    bytes += static_cast<char>(dn & 0xff);
    bytes += static_cast<char>(dn >> 8);
    want.push_back(static_cast<float>(dn));
  }
  write_text(tile + "_IMG", bytes);
  write_text(tile + "_HDR", joined(header_lines(samples, lines, "big")));
  const std::string out = dir / "out";
  import_alos_mosaic(tile.c_str(), r_AMP, out.c_str());
  EXPECT_EQ(read_be_floats(out + ".img"), want);
}

TEST_F(AlosMosaic, SigmaNoughtByTheCalibrationFactor) {
  // CF -83 dB: sigma nought = DN^2 10^(-8.3); DN 1000 gives 0.0050119 and
  // -23.0 dB, DN 0 gives 0 and, in decibels, the product's no-data value
  // (-40), not -infinity.
  write_tile();
  const std::string power = dir / "power", db = dir / "db";
  import_alos_mosaic(tile.c_str(), r_SIGMA, power.c_str());
  import_alos_mosaic(tile.c_str(), r_SIGMA_DB, db.c_str());
  const std::vector<float> p = read_be_floats(power + ".img");
  const std::vector<float> d = read_be_floats(db + ".img");
  ASSERT_EQ(p.size(), 6u);
  ASSERT_EQ(d.size(), 6u);
  const double dns[6] = {0, 1000, 65535, 1, 256, 2};
  for (int k = 0; k < 6; ++k) {
    const double sigma = dns[k] * dns[k] * std::pow(10.0, -8.3);
    EXPECT_NEAR(p[k], sigma, sigma * 1e-6 + 1e-30) << k;
    if (dns[k] == 0) {
      EXPECT_EQ(p[k], 0.0f);
      EXPECT_EQ(d[k], -40.0f);
    } else {
      EXPECT_NEAR(d[k], 10 * std::log10(sigma), 1e-4) << k;
    }
  }
  EXPECT_NEAR(p[1], 0.0050119, 1e-7);
  EXPECT_NEAR(d[1], -23.0, 1e-5);
  Meta meta(meta_read((db + ".meta").c_str()));
  EXPECT_EQ(meta->general->radiometry, r_SIGMA_DB);
  EXPECT_EQ(meta->general->no_data, -40.0f);
}

TEST_F(AlosMosaic, HeaderAndOutputNames) {
  write_tile();
  // "_HDR" is read before "_HDR.txt"; without "_HDR" the ".txt" is read
  // (CRLF lines).
  write_text(tile + "_HDR.txt", joined(header_lines(3, 2, "from_txt"), "\r\n"));
  struct Case {
    bool remove_hdr;
    std::string out, img, meta, basename;
  };
  const std::vector<Case> cases = {
      {false, dir / "a.IMG", dir / "a.IMG", dir / "a.meta", "from_HDR"},
      {true, dir / "b", dir / "b.img", dir / "b.meta", "from_txt"},
  };
  for (const Case &c : cases) {
    if (c.remove_hdr)
      std::filesystem::remove(tile + "_HDR");
    import_alos_mosaic(tile.c_str(), r_AMP, c.out.c_str());
    EXPECT_EQ(std::filesystem::file_size(c.img), 24u) << c.img;
    Meta meta(meta_read(c.meta.c_str()));
    EXPECT_EQ(meta->general->basename, c.basename);
  }
}

TEST_F(AlosMosaic, HeaderReader) {
  // A long first line is cut to its field; lines missing at the end leave
  // their fields unset.
  std::vector<std::string> lines = header_lines(3, 2, std::string(100, 'x'));
  lines.resize(40);
  write_text(tile + "_HDR", joined(lines));
  std::unique_ptr<alos_mosaic_header, decltype(&FREE)> h(
      read_alos_mosaic_header((tile + "_HDR").c_str()), &FREE);
  EXPECT_EQ(std::string(h->basename), std::string(59, 'x'));
  EXPECT_STREQ(h->projection, "UTM");
  EXPECT_DOUBLE_EQ(h->corner3_lon, 139.6);
  EXPECT_DOUBLE_EQ(h->utm_lon0, 141.0);
  EXPECT_TRUE(std::isnan(h->ps_slat));
  EXPECT_EQ(h->utm_zone, META_UNSET_INT);
  EXPECT_EQ(h->sample_count, META_UNSET_INT);
  EXPECT_TRUE(std::isnan(h->cal_factor));
  EXPECT_STREQ(h->processor, "???");
}

// The line readers: one line a call, its line end (LF or CRLF) removed and
// cut to 99 characters, numbers read whatever the locale's decimal sign is.
TEST_F(AlosMosaic, LineReaders) {
  write_text(tile + "_HDR", "ALOS PALSAR\r\n" + std::string(150, 'y') + "\n  42 \n-3.5e2\r\n" +
                                "1,5\nnone\n2147483648\n7.25\nlast");
  const bool comma = qor_test::use_comma_locale(dir / "locale");
  FILE *fp = std::fopen((tile + "_HDR").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  auto text = [&] {
    char *t = read_str(fp);
    std::string s = t;
    FREE(t);
    return s;
  };
  EXPECT_EQ(text(), "ALOS PALSAR");
  EXPECT_EQ(text(), std::string(99, 'y')); // the rest of the line is passed over
  EXPECT_EQ(read_int(fp), 42);
  EXPECT_DOUBLE_EQ(read_double(fp), -350.0);
  EXPECT_DOUBLE_EQ(read_double(fp), 1.0);  // a comma is no decimal sign in a header
  EXPECT_EQ(read_int(fp), 0);              // no number
  EXPECT_EQ(read_int(fp), META_UNSET_INT); // beyond an int
  EXPECT_DOUBLE_EQ(read_double(fp), 7.25);
  EXPECT_EQ(text(), "last"); // a last line without a line end
  EXPECT_EQ(text(), "");     // the end of the file
  EXPECT_EQ(read_int(fp), 0);
  EXPECT_DOUBLE_EQ(read_double(fp), 0.0);
  std::fclose(fp);
  if (comma)
    qor_test::restore_c_numeric();
}

TEST_F(AlosMosaic, FatalPaths) {
  write_tile();
  const std::string out = dir / "out";
  struct Case {
    radiometry_t radiometry;
    bool short_tile;
    const char *pattern;
  };
  const Case cases[] = {
      {r_AMP, true, "_IMG holds 11 bytes, fewer than the 12 bytes of 2 lines of 3 samples"},
  };
  for (const Case &c : cases) {
    if (c.short_tile)
      write_text(tile + "_IMG", std::string(11, '\0'));
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import_alos_mosaic(tile.c_str(), c.radiometry, out.c_str());
        },
        testing::ExitedWithCode(1), c.pattern);
    EXPECT_FALSE(std::filesystem::exists(out + ".img"));
  }
}

} // namespace
