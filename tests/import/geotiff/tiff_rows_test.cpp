// Row readers and band statistics on small TIFFs written here with libtiff.

#include <gtest/gtest.h>

#include "geotiff_import.h"
#include "qor_meta.h"
#include "test_temp_dir.h"

#include <tiffio.h>
#include <xtiffio.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One Layout drives both sides of a test: write_tiff builds the file from it, and value_at and
// read_sample compute and decode what should come back. A field changed after the file is written
// therefore makes the comparison wrong. The defaults give a 20 by 10 image with one unsigned 8-bit
// band.
struct Layout {
  uint32_t width = 20, height = 10;
  uint16_t bits = 8, spp = 1, format = SAMPLEFORMAT_UINT;
  uint16_t planar = PLANARCONFIG_CONTIG;
  // With the default height of 10 this gives strips of 3, 3, 3 and 1 rows, so the last strip is a
  // short one. It has no effect when tile is set.
  uint32_t rows_per_strip = 3;
  uint32_t tile = 0; // tile width and length; 0: strips
  // 0 is not a TIFF orientation; write_tiff takes it to mean that the tag is left out.
  uint16_t orientation = 0;
};

// Sample of band b at (x, y): distinct for every position and band.
double value_at(const Layout &L, uint32_t x, uint32_t y, uint16_t b) {
  // Rows are 37 apart and bands 1000 apart, so a sample taken from a neighbouring row or band
  // shows as a wrong value. For x = 3, y = 1, b = 0 this gives 40.
  const double v = x + 1000.0 * b + 37.0 * y;
  // Eight-bit values wrap to stay in range: x = 3, y = 1, b = 1 gives 1040, stored as 16 when
  // unsigned; for band 0 the 40 becomes -24 when signed.
  if (L.bits == 8)
    return L.format == SAMPLEFORMAT_INT ? std::fmod(v, 128.0) - 64.0 : std::fmod(v, 256.0);
  // The shift makes the signed 16-bit samples negative, so a reader that loses the sign is caught.
  // The largest v of the int16 layout is 2352, which becomes -27648 and still fits.
  return L.format == SAMPLEFORMAT_INT ? v - 30000.0 : v;
}

// The index counts samples of type T, not bytes. The value must lie within the range of T, because
// converting a double outside it is undefined. Copying bytes avoids any need for the buffer to be
// aligned for T.
template <typename T> void put(std::vector<unsigned char> &buf, size_t index, double v) {
  T t = static_cast<T>(v);
  std::memcpy(buf.data() + index * sizeof(T), &t, sizeof(T));
}

// Picks the C++ type that matches the bits and format tags. The last branch takes every 32-bit
// layout that is not float as unsigned, so 32-bit layouts here are float or unsigned only.
void store(const Layout &L, std::vector<unsigned char> &buf, size_t index, double v) {
  if (L.bits == 8 && L.format == SAMPLEFORMAT_INT)
    put<int8_t>(buf, index, v);
  else if (L.bits == 8)
    put<uint8_t>(buf, index, v);
  else if (L.bits == 16 && L.format == SAMPLEFORMAT_INT)
    put<int16_t>(buf, index, v);
  else if (L.bits == 16)
    put<uint16_t>(buf, index, v);
  else if (L.format == SAMPLEFORMAT_IEEEFP)
    put<float>(buf, index, v);
  else
    put<uint32_t>(buf, index, v);
}

// Writes value_at for every pixel and band, as tiles if L.tile is set and as strips otherwise. The
// path is returned so that a caller can create the file and keep its name in one statement.
std::string write_tiff(const std::string &path, const Layout &L) {
  TIFF *t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, L.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, L.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, L.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, L.spp);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, L.format);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, L.planar);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  if (L.orientation)
    TIFFSetField(t, TIFFTAG_ORIENTATION, L.orientation);
  const int bytes = L.bits / 8;
  // Separate planes hold one band each, with one sample per pixel; contiguous data is a single
  // plane with all bands interleaved. Three bands give planes = 3 and per_pixel = 1 in the first
  // case, 1 and 3 in the second, where sample s of pixel x lies at 3 * x + s.
  const int planes = L.planar == PLANARCONFIG_SEPARATE ? L.spp : 1;
  const int per_pixel = L.planar == PLANARCONFIG_SEPARATE ? 1 : L.spp;
  if (L.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, L.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, L.tile);
    // libtiff works the size out from the tags, so they all have to be set before this call. With
    // separate planes it is the size of one band's tile: 16 * 16 * 4 = 1024 bytes for the uint32
    // layout.
    std::vector<unsigned char> tile(static_cast<size_t>(TIFFTileSize(t)));
    for (int p = 0; p < planes; ++p)
      for (uint32_t ty = 0; ty < L.height; ty += L.tile)
        for (uint32_t tx = 0; tx < L.width; tx += L.tile) {
          // Tiles at the right and bottom edges are stored at full size. Clearing the buffer
          // leaves zeros outside the image instead of samples of the tile before.
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t y = 0; y < L.tile; ++y)
            for (uint32_t x = 0; x < L.tile; ++x)
              for (int s = 0; s < per_pixel; ++s) {
                // The band is the plane number for separate planes and the position within the
                // pixel for contiguous ones.
                const uint16_t band = static_cast<uint16_t>(planes > 1 ? p : s);
                if (tx + x < L.width && ty + y < L.height)
                  store(L, tile, (static_cast<size_t>(y) * L.tile + x) * per_pixel + s,
                        value_at(L, tx + x, ty + y, band));
              }
          // libtiff finds the tile from the pixel position of its corner, not from a running tile
          // number; the plane matters only for separate planes.
          TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(p));
        }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, L.rows_per_strip);
    std::vector<unsigned char> line(static_cast<size_t>(L.width) * per_pixel * bytes);
    // Each plane is written from top to bottom before the next begins, so the strips are filled in
    // sequence. The line buffer needs no clearing, since every sample in it is overwritten for
    // each row.
    for (int p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < L.height; ++y) {
        for (uint32_t x = 0; x < L.width; ++x)
          for (int s = 0; s < per_pixel; ++s)
            store(L, line, static_cast<size_t>(x) * per_pixel + s,
                  value_at(L, x, y, static_cast<uint16_t>(planes > 1 ? p : s)));
        TIFFWriteScanline(t, line.data(), y, static_cast<uint16_t>(p));
      }
  }
  // Closing writes out the last strip and the directory; before that the file cannot be read back.
  TIFFClose(t);
  return path;
}

// Decodes sample i of a row that holds a single band, which is how the row readers fill their
// buffer.
double read_sample(const Layout &L, const std::vector<unsigned char> &buf, size_t i) {
  // The argument only carries the sample type; its value is not used.
  auto get = [&](auto tag) {
    decltype(tag) v;
    std::memcpy(&v, buf.data() + i * sizeof v, sizeof v);
    return static_cast<double>(v);
  };
  // Signed 8-bit data would come back as unsigned here, so a test with such a layout has to cast
  // the byte itself.
  if (L.bits == 8)
    return get(uint8_t{});
  if (L.bits == 16)
    return L.format == SAMPLEFORMAT_INT ? get(int16_t{}) : get(uint16_t{});
  return L.format == SAMPLEFORMAT_IEEEFP ? get(float{}) : get(uint32_t{});
}

class TiffRows : public ::testing::Test {
protected:
  qor_test::TempDir dir{"qor_tiff_rows_"};
  void SetUp() override {
    // This handler is global to the process and is not put back in TearDown, unlike quietflag.
    TIFFSetWarningHandler(nullptr);
    quietflag = 2;
  }
  void TearDown() override { quietflag = 0; }
};

// Every row of every band, read in an order that leaves and re-enters strips
// and tile rows, holds the samples written.
TEST_F(TiffRows, EveryOrganisationGivesTheWrittenSamples) {
  struct Named {
    const char *name;
    Layout L;
  };
  std::vector<Named> layouts;
  Layout contig3;
  contig3.spp = 3;
  layouts.push_back({"contiguous RGB strips", contig3});
  Layout separate3 = contig3;
  separate3.planar = PLANARCONFIG_SEPARATE;
  separate3.bits = 16;
  separate3.format = SAMPLEFORMAT_INT;
  layouts.push_back({"separate planes int16", separate3});
  Layout wide_tiles;
  wide_tiles.width = 1000;
  wide_tiles.height = 20;
  wide_tiles.tile = 256; // four tiles per row, the last one 232 pixels wide
  wide_tiles.bits = 32;
  wide_tiles.format = SAMPLEFORMAT_IEEEFP;
  layouts.push_back({"1000 wide, 256 tiles", wide_tiles});
  // Keeps the height of 20, so there are two tile rows, 0 to 15 and 16 to 19, and three tiles
  // across, the last with only 8 columns inside the image.
  Layout tiles_contig = wide_tiles;
  tiles_contig.width = 40;
  tiles_contig.spp = 2;
  tiles_contig.tile = 16;
  tiles_contig.bits = 16;
  tiles_contig.format = SAMPLEFORMAT_UINT;
  layouts.push_back({"contiguous tiles", tiles_contig});
  Layout tiles_separate = tiles_contig;
  tiles_separate.planar = PLANARCONFIG_SEPARATE;
  tiles_separate.bits = 32;
  tiles_separate.format = SAMPLEFORMAT_UINT;
  layouts.push_back({"separate tiles uint32", tiles_separate});

  for (const Named &n : layouts) {
    SCOPED_TRACE(n.name);
    const Layout &L = n.L;
    // Every layout is written under the same name, so rows kept from the layout before would show
    // up as wrong samples.
    const std::string path = write_tiff(dir / "rows.tif", L);
    TIFF *t = XTIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // Room for one band of the widest sample type used, 4 bytes.
    std::vector<unsigned char> buf(static_cast<size_t>(L.width) * 4);
    size_t wrong = 0;
    // With strips of 3 rows the order visits strips 0, 1, 0, 3, 0 and 1. With tiles of 16 rows and
    // a height of 20, row 19 lies in the second tile row and row 2 goes back to the first.
    const long rows[] = {0, 5, 1, static_cast<long>(L.height) - 1, 2, 3};
    for (uint16_t b = 0; b < L.spp; ++b)
      for (long r : rows) {
        if (L.tile)
          ReadScanline_from_TIFF_TileRow(t, buf.data(), r, b);
        else
          ReadScanline_from_TIFF_Strip(t, buf.data(), r, b);
        // Exact comparison is sound because all values are small whole numbers that each sample
        // type holds exactly. Counting mismatches gives one failure per layout instead of one per
        // pixel.
        for (uint32_t x = 0; x < L.width; ++x)
          wrong += read_sample(L, buf, x) != value_at(L, x, static_cast<uint32_t>(r), b);
      }
    EXPECT_EQ(wrong, 0u);
    XTIFFClose(t);
  }
  tiff_row_cache_release();
}

// A file written anew under the same name is read anew, not from the rows
// kept of the old one.
TEST_F(TiffRows, RewrittenFileIsNotServedFromTheKeptStrip) {
  Layout L;
  // The whole image is one strip, so both reads ask for the same row of the same strip.
  L.rows_per_strip = 10;
  const std::string path = dir / "again.tif";
  std::vector<unsigned char> buf(L.width);
  write_tiff(path, L);
  TIFF *t = XTIFFOpen(path.c_str(), "r");
  ReadScanline_from_TIFF_Strip(t, buf.data(), 1, 0);
  XTIFFClose(t);
  EXPECT_EQ(buf[3], value_at(L, 3, 1, 0));
  // The expected sample changes from 40 to -24 while the file size stays the same, so the size
  // cannot tell the two files apart.
  L.format = SAMPLEFORMAT_INT; // other values, same size
  L.bits = 8;
  std::filesystem::remove(path);
  write_tiff(path, L);
  t = XTIFFOpen(path.c_str(), "r");
  ReadScanline_from_TIFF_Strip(t, buf.data(), 1, 0);
  XTIFFClose(t);
  // The buffer is unsigned and holds -24 as 232, hence the cast before comparing.
  EXPECT_EQ(static_cast<int8_t>(buf[3]), static_cast<int8_t>(value_at(L, 3, 1, 0)));
  tiff_row_cache_release();
}

// The readers report a refused request by ending the process with status 1, so each request runs
// in the child process of a death test.
TEST_F(TiffRows, RequestsTheReadersRefuse) {
  Layout three;
  three.spp = 3;
  const std::string rgb = write_tiff(dir / "rgb.tif", three);
  Layout flipped;
  flipped.orientation = ORIENTATION_BOTLEFT;
  const std::string bottom_left = write_tiff(dir / "flipped.tif", flipped);
  std::vector<unsigned char> buf(64);
  // Death tests match only what the child writes to stderr, so stdout is redirected there.
  // Flushing first keeps text already buffered from ending up in the matched output.
  auto strip_row = [&](const std::string &path, long row, int band) {
    fflush(stdout);
    dup2(2, 1);
    TIFF *t = XTIFFOpen(path.c_str(), "r");
    ReadScanline_from_TIFF_Strip(t, buf.data(), row, band);
  };
  // Bands and rows count from 0, so band 3 of three and, below, row 10 of ten are the first values
  // out of range.
  EXPECT_EXIT(strip_row(rgb, 0, 3), ::testing::ExitedWithCode(1),
              "Invalid band number \\(3\\).  Band number should range from 0 to 2.");
  EXPECT_EXIT(strip_row(rgb, 10, 0), ::testing::ExitedWithCode(1),
              "Invalid row number \\(10\\) found.  Valid range is 0 through 9");
  // Row and band are valid here, which leaves the orientation as the only ground for refusal.
  EXPECT_EXIT(strip_row(bottom_left, 0, 0), ::testing::ExitedWithCode(1),
              "Unsupported orientation found \\(BOTTOM LEFT\\)");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        TIFF *t = XTIFFOpen(rgb.c_str(), "r");
        ReadScanline_from_TIFF_TileRow(t, buf.data(), 0, 0);
      },
      ::testing::ExitedWithCode(1), "called when the TIFF file\nwas not a tiled TIFF");

  // Subsampled YCbCr that is not JPEG (so libtiff hands out the packed
  // blocks) decodes to fewer bytes than its samples: both row readers refuse
  // it, never reading past a tile or taking the blocks for whole samples.
  auto write_ycbcr = [](const std::string &path, bool tiled) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 32u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 16u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    if (tiled) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16u);
    }
    // With 2 by 2 subsampling four pixels share one Cb and one Cr, so a block takes 6 bytes
    // instead of 12. The strip of 32 by 16 pixels has 128 blocks, 768 bytes against 1536; a 16 by
    // 16 tile has 384 against 768.
    const tmsize_t size = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
    EXPECT_LT(size, (tiled ? 16 : 32) * 16 * 3);
    std::vector<unsigned char> block(static_cast<size_t>(size), 7);
    // Two tiles of 16 columns cover the width of 32, while a single strip holds all 16 rows.
    for (uint32_t b = 0; b < (tiled ? 2u : 1u); ++b)
      tiled ? TIFFWriteEncodedTile(t, b, block.data(), size)
            : TIFFWriteEncodedStrip(t, b, block.data(), size);
    TIFFClose(t);
  };
  const struct {
    bool tiled;
    const char *message;
  } ycbcr[] = {{true, "Unsupported tile layout in tiled TIFF: a tile decodes to"},
               {false, "Unsupported strip layout in TIFF: a strip decodes to 768 bytes, not the "
                       "1536 bytes of 16 rows of 32 samples"}};
  for (const auto &c : ycbcr) {
    const std::string path = dir / (c.tiled ? "ycbcr_tiles.tif" : "ycbcr_strips.tif");
    write_ycbcr(path, c.tiled);
    // The row and band asked for exist in both files, so only the layout can be the reason for the
    // refusal.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          TIFF *t = XTIFFOpen(path.c_str(), "r");
          if (c.tiled)
            ReadScanline_from_TIFF_TileRow(t, buf.data(), 3, 2);
          else
            ReadScanline_from_TIFF_Strip(t, buf.data(), 0, 2);
        },
        ::testing::ExitedWithCode(1), c.message);
  }
}

// Statistics of float bands: the values of a table of rows (NaN for a
// non-finite sample).
TEST_F(TiffRows, BandStatistics) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A result of 0 means statistics were found and 1 that no sample was usable. An sdev of 0 beside
  // differing min and max means that the deviation is not checked for that row.
  struct Row {
    const char *name;
    std::vector<double> values;
    int result;
    double min, max, mean, sdev;
  };
  // The deviation divides by n - 1: for 1 and 3 the mean is 2 and the squares sum to 2, which
  // gives the square root of 2, where dividing by n would give 1. A single usable sample has to
  // give 0.
  const std::vector<Row> table = {
      {"constant 7", {7, 7, 7, 7}, 0, 7, 7, 7, 0},
      {"one sample among non-finite ones", {nan, 5, inf, -inf}, 0, 5, 5, 5, 0},
      {"non-finite samples take no part", {1, nan, 3, inf}, 0, 1, 3, 2, std::sqrt(2.0)},
      {"no usable value", {nan, nan, inf, nan}, 1, 0, 0, 0, 0},
      {"signed range", {-32768, 8000, 0, 100}, 0, -32768, 8000, (-32768 + 8000 + 100) / 4.0, 0},
  };
  for (const Row &row : table) {
    SCOPED_TRACE(row.name);
    const std::string path = (dir / "stats.tif");
    TIFF *t = TIFFOpen(path.c_str(), "w");
    const uint32_t n = static_cast<uint32_t>(row.values.size());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, n);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // The finite table values are whole numbers that a float holds exactly, so minimum, maximum
    // and mean can be compared closely.
    std::vector<float> line(row.values.begin(), row.values.end());
    TIFFWriteScanline(t, line.data(), 0, 0);
    TIFFClose(t);

    // Only the image size is filled in; the sample format is passed to the statistics call as
    // arguments that match the tags written above.
    meta_parameters *meta = raw_init();
    meta->general->line_count = 1;
    meta->general->sample_count = static_cast<int>(n);
    meta_stats stats{};
    TIFF *in = XTIFFOpen(path.c_str(), "r");
    const int result = tiff_image_band_statistics(in, meta, &stats, 0, 1, 0, 32,
                                                  SAMPLEFORMAT_IEEEFP, PLANARCONFIG_CONTIG);
    XTIFFClose(in);
    meta_free(meta);
    EXPECT_EQ(result, row.result);
    // When no sample was usable the statistics are not looked at, and the zeros in the table
    // merely fill the row.
    if (row.result == 0) {
      EXPECT_DOUBLE_EQ(stats.min, row.min);
      EXPECT_DOUBLE_EQ(stats.max, row.max);
      EXPECT_DOUBLE_EQ(stats.mean, row.mean);
      if (row.sdev > 0 || row.min == row.max) {
        EXPECT_NEAR(stats.std_deviation, row.sdev, 1e-12);
      }
    }
    std::filesystem::remove(path);
  }
}

} // namespace
