// Previews of input products, pixel by pixel against the test's own
// reading of the files it wrote.
#include "thumbnail_readers.h"

#include "../import/ceos/ceos_import_fixture.h"
#include "base_util_child.h"
#include "test_temp_dir.h"

#include "qor_meta.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qor_test::TempDir;

// The two-sigma stretch, written out again.
std::vector<unsigned char> expected_stretch(const std::vector<double> &v) {
  // The arithmetic stays in double and apart from the code under test, so a shared slip cannot
  // hide. For {0, 10} the mean is 5 and the deviation 5, the range runs from -5 to 15, and the two
  // values become 64 (63.75 rounded) and 191 (191.25 rounded).
  double m = 0;
  for (double x : v)
    m += x;
  m /= static_cast<double>(v.size());
  double ss = 0;
  for (double x : v)
    ss += (x - m) * (x - m);
  // The sum of squares is divided by n, not n - 1. On small images the two differ enough to move
  // grey values by whole steps.
  const double s = std::sqrt(ss / static_cast<double>(v.size()));
  const double lo = m - 2 * s, hi = m + 2 * s;
  std::vector<unsigned char> out;
  // The test hi <= lo comes first because a band without spread would otherwise divide 0 by 0.
  // Values outside the range are clamped before the conversion to a byte, which could not hold
  // them.
  for (double x : v)
    out.push_back(hi <= lo ? 0
                  : x < lo ? 0
                  : x > hi ? 255
                           : static_cast<unsigned char>(std::lround((x - lo) / (hi - lo) * 255)));
  return out;
}

// Checks that a preview holds three equal channels per pixel, row by row from the top. The caller
// must pass exactly w * h grey values, since the loop runs over that vector and not over the
// image. An ASSERT that fails here leaves this helper only; the calling test goes on.
void expect_grey(const ThumbResult &img, int w, int h, const std::vector<unsigned char> &grey) {
  ASSERT_TRUE(img.has_value());
  ASSERT_EQ(img->width, w);
  ASSERT_EQ(img->height, h);
  ASSERT_EQ(img->rgb.size(), static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < grey.size(); ++i)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(img->rgb[3 * i + c], grey[i]) << "pixel " << i << " channel " << c;
}

// Writes the most significant byte first on a host of either byte order, because the shifts work
// on the value and not on its memory. For example 1.0f has the bits 0x3F800000 and goes out as 3F
// 80 00 00. The memcpy reads the bits without breaking the aliasing rules.
void put_be_float(std::ofstream &out, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  const unsigned char b[4] = {static_cast<unsigned char>(u >> 24),
                              static_cast<unsigned char>(u >> 16),
                              static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
  out.write(reinterpret_cast<const char *>(b), 4);
}

// Builds the smallest metadata the readers accept in these tests. The caller owns the result and
// gives it to meta_free. The band names cover one or two bands only, so a larger count would need
// a longer list here.
meta_parameters *plain_meta(int lines, int samples, data_type_t type, int bands = 1) {
  meta_parameters *m = raw_init();
  m->general->line_count = lines;
  m->general->sample_count = samples;
  m->general->data_type = type;
  m->general->band_count = bands;
  m->general->x_pixel_size = m->general->y_pixel_size = 10;
  std::snprintf(m->general->bands, sizeof m->general->bands, bands == 1 ? "AMP" : "AMP,CLASS");
  return m;
}

// ---- the common rules ------------------------------------------------------------------

TEST(ThumbnailRules, ReductionFactor) {
  // The expected factor is the larger of the two integer quotients, but at least 1. 3000 / 1024
  // gives 2 although the true ratio is nearly 3, and 1023 / 1024 gives 0, which is raised to 1.
  // The empty image guards against a factor of 0, by which a caller could divide.
  const struct {
    long lines, samples, divisor;
    int f;
  } cases[] = {{960, 480, 1024, 1},  {2048, 4096, 1024, 4}, {1023, 1023, 1024, 1},
               {3000, 100, 1024, 2}, {1536, 512, 512, 3},   {0, 0, 768, 1}};
  for (const auto &c : cases)
    EXPECT_EQ(thumbnail_reduction_factor(c.lines, c.samples, c.divisor), c.f)
        << c.lines << " x " << c.samples << " / " << c.divisor;
}

TEST(ThumbnailRules, FittingIntoTheBox) {
  // Without a whole-number scale the longer side meets the box exactly: 960 / 48 = 20, so 480
  // becomes 24. With one, both sides are divided by the integer quotient r, so the result may stay
  // larger than the box, as 1023 does in a box of 512. For 1536 x 700, r = 3 and 700 / 3 is cut to
  // 233.
  const struct {
    int w, h, box;
    bool whole;
    int ow, oh;
  } cases[] = {
      {480, 960, 48, false, 24, 48}, // the internal-format example
      {100, 60, 48, true, 50, 30},   // browse: r = 2
      {40, 30, 48, true, 40, 30},    // browse smaller than the box keeps its size
      {40, 30, 48, false, 48, 36},   // data smaller than the box is enlarged
      {1000, 1000, 512, false, 512, 512},
      {1023, 300, 512, true, 1023, 300}, // r = 1 (integer quotients 0 and 1)
      {1536, 700, 512, true, 512, 233},
  };
  for (const auto &c : cases) {
    int ow = 0, oh = 0;
    thumbnail_fit_size(c.w, c.h, c.box, c.whole, &ow, &oh);
    EXPECT_EQ(ow, c.ow) << c.w << " x " << c.h;
    EXPECT_EQ(oh, c.oh) << c.w << " x " << c.h;
  }
}

TEST(ThumbnailRules, GreyStretchOverTwoDeviations) {
  // The fixed seed makes each run compare the same numbers.
  std::mt19937 rng(7);
  std::normal_distribution<float> d(100.0f, 20.0f);
  std::vector<float> v(500);
  std::vector<double> dv;
  // Each value is drawn as a float and then widened, so both stretches start from identical
  // numbers and can be compared byte for byte.
  for (float &x : v) {
    x = d(rng);
    dv.push_back(x);
  }
  // The outlier also takes part in the mean and the deviation. It lifts the mean to about 2100 and
  // the deviation to about 44,700, so the upper end lies near 91,000 and 1e6 is still far beyond
  // it.
  v[3] = 1e6f; // far above: white
  dv[3] = 1e6;
  EXPECT_EQ(thumbnail_grey_stretch(v), expected_stretch(dv));
  EXPECT_EQ(thumbnail_grey_stretch(v)[3], 255);
}

TEST(ThumbnailRules, BandWithoutSpreadAndValuesThatAreNotNumbersAreBlack) {
  EXPECT_EQ(thumbnail_grey_stretch({5, 5, 5}), (std::vector<unsigned char>{0, 0, 0}));
  // NaN and infinity must stay out of the mean and the deviation as well as being drawn black. A
  // single one in the sums would spoil the range for the whole image. The two finite values
  // therefore have to come out as if they were alone, 64 and 191.
  const std::vector<unsigned char> s = thumbnail_grey_stretch({0, NAN, 10, INFINITY});
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(s[0], expected_stretch({0, 10})[0]);
  EXPECT_EQ(s[2], expected_stretch({0, 10})[1]);
}

TEST(ThumbnailRules, ColourMapIndexOutsideTheMapIsBlack) {
  meta_rgb entries[2] = {{10, 20, 30}, {40, 50, 60}};
  // The map only borrows the entries from the stack, so it must not be released through the
  // metadata functions.
  meta_colormap map{};
  map.num_elements = 2;
  map.rgb = entries;
  // A fraction is cut off, so 1.9 takes entry 1. The value 2 is the first index past the end. -0.5
  // would be cut to 0 and wrongly take the first colour if the sign were tested after the
  // conversion to an integer.
  const struct {
    double v;
    unsigned char r, g, b;
  } cases[] = {{0, 10, 20, 30}, {1.9, 40, 50, 60}, {2, 0, 0, 0}, {-0.5, 0, 0, 0}, {NAN, 0, 0, 0}};
  for (const auto &c : cases) {
    unsigned char rgb[3];
    thumbnail_colormap_lookup(&map, c.v, rgb);
    EXPECT_EQ(rgb[0], c.r) << c.v;
    EXPECT_EQ(rgb[1], c.g) << c.v;
    EXPECT_EQ(rgb[2], c.b) << c.v;
  }
}

// A PolSARpro palette padded to 256 entries: its colours, then grey 0s and
// 1s, which are no slots of their own.
TEST(ThumbnailRules, PolsarproBinsSplitTheRangeOverTheColours) {
  // The palette has eight colours, at indexes 0 to 7. Indexes 8 to 199 stay black and 200 to 255
  // become grey 1, so both kinds of padding are present and neither may add to the number of
  // slots.
  std::vector<meta_rgb> entries(256, meta_rgb{0, 0, 0});
  entries[0] = {0, 0, 0}; // black is a colour of the palette when one follows
  for (int i = 1; i < 8; ++i)
    entries[static_cast<std::size_t>(i)] = {static_cast<unsigned char>(30 * i), 10, 200};
  for (std::size_t i = 200; i < 256; ++i)
    entries[i] = {1, 1, 1};
  meta_colormap map{};
  map.num_elements = 256;
  map.rgb = entries.data();
  // The metadata only borrows the map, which lives on the stack. It has to be detached again
  // before meta_free gets the metadata.
  meta_parameters *m = raw_init();
  m->colormap = &map;

  // Eight slots over 0 to 8: slot k holds [k, k + 1); below the range slot
  // 0, at or above its top the last.
  const struct {
    double v;
    int slot;
  } cases[] = {{0, 0}, {0.99, 0}, {1, 1},  {3.5, 3}, {7.999, 7},
               {8, 7}, {1e9, 7},  {-5, 0}, {NAN, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(get_polsarpro_bin(c.v, 0.0, 8.0, m), c.slot) << c.v;
  // The call leaves its slot limits in a global table, with the lower end in column 0 and the
  // upper end in column 1. Eight slots over 0 to 8 are 1 wide, so slot 3 begins at 3 and slot 7
  // ends at 8.
  EXPECT_EQ(polsarpro_table_calculated, 1);
  EXPECT_DOUBLE_EQ(polsarpro_table[3][0], 3.0);
  EXPECT_DOUBLE_EQ(polsarpro_table[7][1], 8.0);

  // Another range is split afresh, not read from the table of the first.
  EXPECT_EQ(get_polsarpro_bin(8.0, 0.0, 16.0, m), 4);
  // The range of 2 over eight slots gives a width of 0.25, and -0.5 lies 0.5 above the lower end,
  // which is slot 2. The table of the range 0 to 16 would give slot 0 instead.
  EXPECT_EQ(get_polsarpro_bin(-0.5, -1.0, 1.0, m), 2);
  // A palette of grey 0s and 1s only is one slot; an empty range or no
  // colour map gives slot 0.
  for (meta_rgb &e : entries)
    e = {1, 1, 1};
  // With the eight colours still counted, 5.0 in the range 0 to 8 would be slot 5. Getting 0 shows
  // that the changed palette was counted again.
  EXPECT_EQ(get_polsarpro_bin(5.0, 0.0, 8.0, m), 0);
  // Both ends of this range are 2, so a slot would have no width and the position in the range
  // could not be worked out by division.
  EXPECT_EQ(get_polsarpro_bin(5.0, 2.0, 2.0, m), 0);
  // This line tests the case without a map and also takes the stack map away from the metadata, so
  // that meta_free below does not meet it.
  m->colormap = nullptr;
  EXPECT_EQ(get_polsarpro_bin(5.0, 0.0, 8.0, m), 0);
  meta_free(m);

  // Reading a PolSARpro product clears the table's flag.
  TempDir dir;
  // The stream is a temporary, so the header is flushed and closed at the end of the statement,
  // before the reader opens it. It declares 2 x 2 floats, which are the 16 bytes written to the
  // data file.
  std::ofstream(dir.file("p.bin.hdr"))
      << "ENVI\nsamples = 2\nlines = 2\nbands = 1\nheader offset = 0\n"
         "file type = ENVI Standard\ndata type = 4\ninterleave = bsq\nbyte order = 0\n";
  std::ofstream(dir.file("p.bin"), std::ios::binary) << std::string(16, '\0');
  // The flag is raised by hand so that a reader which leaves it alone is noticed. Only this side
  // effect is examined, not the preview.
  polsarpro_table_calculated = 1;
  thumbnail_read_polsarpro(dir.file("p.bin.hdr"), dir.file("p.bin"), "");
  EXPECT_EQ(polsarpro_table_calculated, 0);
}

// ---- internal format ---------------------------------------------------------------------

TEST(ThumbnailInternal, GreyImageOf480By960KeepsEveryPixel) {
  TempDir dir;
  const int lines = 960, samples = 480;
  meta_parameters *m = plain_meta(lines, samples, REAL32);
  meta_write(m, dir.file("a.meta").c_str());
  meta_free(m);
  std::vector<double> v;
  {
    // The inner block closes the stream, so all samples are on disk before the reader looks at the
    // file.
    std::ofstream out(dir.file("a.img"), std::ios::binary);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(0, 1000);
    for (int i = 0; i < lines * samples; ++i) {
      // The same float goes to the file in big-endian order and to the expected values, so no
      // rounding comes between them.
      const float x = d(rng);
      put_be_float(out, x);
      v.push_back(x);
    }
  }
  const ThumbResult img = thumbnail_read_internal(dir.file("a.meta"), dir.file("a.img"));
  expect_grey(img, samples, lines, expected_stretch(v));
  // The preview keeps its full size, and the fit to the list's box is a separate step. There 960
  // lines shrink to 48, a scale of 20, and 480 samples to 24.
  int ow, oh;
  thumbnail_fit_size(img->width, img->height, kThumbnailListBox, img->whole_number_scale, &ow, &oh);
  EXPECT_EQ(ow, 24);
  EXPECT_EQ(oh, 48);
}

TEST(ThumbnailInternal, ColourMappedBandInTheColoursOfItsMap) {
  TempDir dir;
  const int lines = 6, samples = 5;
  meta_parameters *m = plain_meta(lines, samples, QOR_BYTE, 2);
  // The map and its entries are handed over to the metadata here, so they come from the heap,
  // unlike the borrowed maps in the rule tests.
  m->colormap = meta_colormap_init();
  // The map is tied to a band by name. plain_meta calls the second of two bands CLASS, so the
  // reader has to find band 1 and skip the whole of band 0 in the file.
  std::snprintf(m->colormap->band_id, sizeof m->colormap->band_id, "CLASS");
  m->colormap->num_elements = 3;
  m->colormap->rgb = static_cast<meta_rgb *>(calloc(3, sizeof(meta_rgb)));
  const meta_rgb entries[3] = {{1, 2, 3}, {200, 0, 0}, {0, 0, 250}};
  std::memcpy(m->colormap->rgb, entries, sizeof entries);
  meta_write(m, dir.file("c.meta").c_str());
  meta_free(m);
  std::vector<unsigned char> cls;
  {
    // Band 0 is 9 throughout, which lies outside the three-entry map. A reader that took this band
    // by mistake would show black everywhere and fail on the coloured entries.
    std::ofstream out(dir.file("c.img"), std::ios::binary);
    for (int i = 0; i < lines * samples; ++i)
      out.put(static_cast<char>(9)); // band 0 (not mapped)
    for (int i = 0; i < lines * samples; ++i) {
      // With five samples per line each line reads 0, 1, 2, 3, 4, so the last two columns must be
      // black.
      cls.push_back(static_cast<unsigned char>(i % 5)); // 3 and 4 lie outside the map
      out.put(static_cast<char>(cls.back()));
    }
  }
  const ThumbResult img = thumbnail_read_internal(dir.file("c.meta"), dir.file("c.img"));
  ASSERT_TRUE(img.has_value());
  ASSERT_EQ(img->width, samples);
  ASSERT_EQ(img->height, lines);
  // The colours are compared as they stand in the map. A stretch applied to the class numbers or
  // to the colours would show here.
  for (std::size_t i = 0; i < cls.size(); ++i) {
    const meta_rgb want = cls[i] < 3 ? entries[cls[i]] : meta_rgb{0, 0, 0};
    EXPECT_EQ(img->rgb[3 * i], want.red) << i;
    EXPECT_EQ(img->rgb[3 * i + 1], want.green) << i;
    EXPECT_EQ(img->rgb[3 * i + 2], want.blue) << i;
  }
}

TEST(ThumbnailInternal, UnreadableDataGivesNoPreview) {
  TempDir dir;
  // The metadata is valid and only the data file is absent, so the failure belongs to the opening
  // of the data and must come back as an empty result.
  meta_parameters *m = plain_meta(4, 4, REAL32);
  meta_write(m, dir.file("a.meta").c_str());
  meta_free(m);
  EXPECT_FALSE(thumbnail_read_internal(dir.file("a.meta"), dir.file("missing.img")).has_value());
}

// ---- GeoTIFF ---------------------------------------------------------------------------------

// A small strip TIFF written with libtiff.
struct TiffSpec {
  // By default this is a tiny 16-bit unsigned grey image. Tests change only the fields they care
  // about, and the sample type passed to the writer must agree with bits and format.
  int width = 6, height = 4, spp = 1, bits = 16, format = SAMPLEFORMAT_UINT;
  bool palette = false;
  bool tiled = false;
};

// T must be the type that bits and format describe, because libtiff takes the line as raw memory.
// The samples are interleaved by pixel and must number width * height * spp. A colour map holds
// all reds, then all greens, then all blues, each 2 to the power of bits entries long.
template <class T>
void write_tiff(const std::string &path, const TiffSpec &s, const std::vector<T> &samples,
                const std::vector<uint16_t> *colormap = nullptr) {
  TIFF *t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.format);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // The palette flag wins over the number of samples, which lets a test write a palette file with
  // two samples per pixel.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               s.palette    ? PHOTOMETRIC_PALETTE
               : s.spp >= 3 ? PHOTOMETRIC_RGB
                            : PHOTOMETRIC_MINISBLACK);
  // Two rows per strip split even the default image of four lines into two strips, so a reader has
  // to cross a strip boundary.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
  if (colormap) {
    const std::size_t n = std::size_t(1) << s.bits;
    TIFFSetField(t, TIFFTAG_COLORMAP, colormap->data(), colormap->data() + n,
                 colormap->data() + 2 * n);
  }
  // This counts samples, not bytes, since it moves iterators over values of type T.
  const std::size_t row = static_cast<std::size_t>(s.width) * s.spp;
  for (int y = 0; y < s.height; ++y) {
    std::vector<T> line(samples.begin() + y * row, samples.begin() + (y + 1) * row);
    ASSERT_GE(TIFFWriteScanline(t, line.data(), y, 0), 0);
  }
  TIFFClose(t);
}

// The same, georeferenced by gdal_translate (an independent writer of the
// GeoTIFF keys), as `path`.
template <class T>
void write_geotiff(const std::string &path, const TiffSpec &s, const std::vector<T> &samples,
                   const std::vector<uint16_t> *colormap = nullptr) {
  const std::string plain = path + ".plain.tif";
  write_tiff(plain, s, samples, colormap);
  // The corners describe pixels of 10 m with north up, so y falls as the line number grows. The
  // default 6 x 4 image runs from 500000, 4000000 to 500060, 3999960.
  const std::string ulx = "500000", uly = "4000000", lrx = std::to_string(500000 + 10 * s.width),
                    lry = std::to_string(4000000 - 10 * s.height);
  // execvp needs the closing null pointer. The strings the entries point to must live until the
  // fork, which is why the coordinates are kept in named variables.
  const char *argv[] = {"gdal_translate", "-q",          "-a_srs",     "EPSG:32610",
                        "-a_ullr",        ulx.c_str(),   uly.c_str(),  lrx.c_str(),
                        lry.c_str(),      plain.c_str(), path.c_str(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    // execvp returns only when the program could not be started. _exit then ends the child at
    // once, without running the test program's exit handlers or flushing its copied buffers, and
    // 127 makes the parent's check fail.
    execvp(argv[0], const_cast<char *const *>(argv));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "gdal_translate failed";
}

TEST(ThumbnailGeotiff, SixteenBitStretchesBetweenSmallestAndLargest) {
  TempDir dir;
  TiffSpec s;
  std::vector<uint16_t> v;
  for (int i = 0; i < s.width * s.height; ++i)
    v.push_back(static_cast<uint16_t>(1000 + 37 * i * i % 5000));
  write_geotiff(dir.file("g.tif"), s, v);
  // Integer data is judged between its smallest and largest value here, not by the two-sigma rule
  // used for the other formats. The smallest is 1000, from i = 0, and becomes 0; the largest
  // becomes 255.
  const ThumbResult img = thumbnail_read_geotiff(dir.file("g.tif"), dir.file("g.tif"), false);
  double lo = 1e9, hi = -1e9;
  for (uint16_t x : v) {
    lo = std::min<double>(lo, x);
    hi = std::max<double>(hi, x);
  }
  std::vector<unsigned char> grey;
  for (uint16_t x : v)
    grey.push_back(static_cast<unsigned char>(std::lround((x - lo) / (hi - lo) * 255)));
  expect_grey(img, s.width, s.height, grey);
}

// A masked GeoTIFF and its cloud-optimised copy (image, 1-bit mask and
// overviews) show the image, as the plain file does.
TEST(ThumbnailGeotiff, MaskedAndCloudOptimisedFilesShowTheImage) {
  TempDir dir;
  TiffSpec s;
  s.width = 64; // large enough for the COG's overviews of 16-pixel tiles
  s.height = 48;
  std::vector<uint16_t> v;
  // Every seventh sample is 0, and the mask made from band 1 marks exactly these samples as not
  // valid. They still belong to the image, so the stretch has to start at 0 in all three files.
  for (int i = 0; i < s.width * s.height; ++i)
    v.push_back(static_cast<uint16_t>(i % 7 == 0 ? 0 : 1000 + 37 * i * i % 5000));
  write_geotiff(dir.file("g.tif"), s, v);
  const ThumbResult plain = thumbnail_read_geotiff(dir.file("g.tif"), dir.file("g.tif"), false);
  ASSERT_TRUE(plain.has_value());
  const std::string masked = dir.file("masked.tif"), cog = dir.file("cog.tif");
  // The order matters: the second command reads the masked file that the first one wrote.
  for (const std::vector<std::string> &argv :
       {std::vector<std::string>{"/usr/bin/gdal_translate", "-q", "--config",
                                 "GDAL_TIFF_INTERNAL_MASK", "YES", "-mask", "1", dir.file("g.tif"),
                                 masked},
        std::vector<std::string>{"/usr/bin/gdal_translate", "-q", "-of", "COG", "-co",
                                 "BLOCKSIZE=16", "-co", "OVERVIEWS=AUTO", masked, cog}}) {
    const qor_test::ChildResult r = qor_test::run_child(argv);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The whole preview is compared with that of the plain file. This fails if the mask or an
  // overview is shown in place of the image, or if masked pixels change the stretch.
  for (const std::string &file : {masked, cog}) {
    SCOPED_TRACE(file);
    const ThumbResult img = thumbnail_read_geotiff(file, file, false);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, plain->width);
    EXPECT_EQ(img->height, plain->height);
    EXPECT_EQ(img->rgb, plain->rgb);
  }
}

// A file whose image is followed by many reduced-resolution directories
// (overviews) previews the same image as the file without them; the reader
// works the TIFF's organisation out once per file (found again for each
// row, it walked the 600 directories every time: some 20 s against a few
// hundredths, which is measured by hand, not timed here).
TEST(ThumbnailGeotiff, ManyOverviewsShowTheImage) {
  TempDir dir;
  TiffSpec s;
  s.width = 64;
  // The image is tall so that many rows are read. Its 2048 lines are reduced by 2, which gives the
  // 1024 expected below.
  s.height = 2048;
  std::vector<uint16_t> v;
  for (int i = 0; i < s.width * s.height; ++i)
    v.push_back(static_cast<uint16_t>(1000 + 37 * i % 5000));
  const std::string plain = dir.file("g.tif"), many = dir.file("many.tif");
  write_geotiff(plain, s, v);
  std::filesystem::copy_file(plain, many);
  // Append mode leaves the georeferenced image as the first directory and puts new directories
  // behind it.
  TIFF *t = TIFFOpen(many.c_str(), "a");
  ASSERT_NE(t, nullptr);
  for (int k = 0; k < 600; ++k) {
    // The fields must be set anew in each round, because TIFFWriteDirectory closes the current
    // directory and starts an empty one. This tag is what marks the directory as a reduced copy
    // and not as another page.
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    uint16_t pixel = 7;
    ASSERT_GE(TIFFWriteScanline(t, &pixel, 0, 0), 0);
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
  const ThumbResult a = thumbnail_read_geotiff(plain, plain, false);
  const ThumbResult b = thumbnail_read_geotiff(many, many, false);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->height, 1024);
  EXPECT_EQ(b->width, a->width);
  EXPECT_EQ(b->height, a->height);
  EXPECT_EQ(b->rgb, a->rgb);
}

TEST(ThumbnailGeotiff, FloatBandWithoutSpreadIsBlack) {
  TempDir dir;
  TiffSpec s;
  s.bits = 32;
  s.format = SAMPLEFORMAT_IEEEFP;
  // Every value is 3.5, so the stretch range is empty and the preview must be black instead of the
  // result of a division by zero.
  write_geotiff(dir.file("f.tif"), s, std::vector<float>(s.width * s.height, 3.5f));
  expect_grey(thumbnail_read_geotiff(dir.file("f.tif"), dir.file("f.tif"), false), s.width,
              s.height, std::vector<unsigned char>(s.width * s.height, 0));
}

TEST(ThumbnailGeotiff, RgbEightBitKeepsItsBytes) {
  TempDir dir;
  TiffSpec s;
  s.bits = 8;
  s.spp = 3;
  std::vector<uint8_t> v;
  // The products wrap around at 256, for example 37 * 7 = 259 becomes 3. The bytes therefore cover
  // low and high values, and a stretch would visibly move them.
  for (int i = 0; i < s.width * s.height * 3; ++i)
    v.push_back(static_cast<uint8_t>(i * 7));
  write_geotiff(dir.file("rgb.tif"), s, v);
  const ThumbResult img = thumbnail_read_geotiff(dir.file("rgb.tif"), dir.file("rgb.tif"), false);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->rgb, v);
}

// JPEG in YCbCr with 2 x 2 subsampling, tiled and in strips: the preview
// holds the RGB bytes GDAL decodes from the file.
TEST(ThumbnailGeotiff, JpegYcbcrShowsTheRgbGdalDecodes) {
  TempDir dir;
  TiffSpec s;
  s.bits = 8;
  s.spp = 3;
  // Neither side is a multiple of the 16-pixel blocks or of the 2 x 2 subsampling, so the blocks
  // at the right and lower edges are only partly filled.
  s.width = 37;
  s.height = 23;
  std::vector<uint8_t> v;
  // Each channel is a smooth ramp with its own offset: 60 per channel, 3 per column and 5 per
  // line. The largest sum, 120 + 108 + 110 = 338, wraps to 82, so there is also a hard edge on
  // which the compression loses detail.
  for (int i = 0; i < s.width * s.height * 3; ++i)
    v.push_back(static_cast<uint8_t>((i % 3) * 60 + (i / 3 % s.width) * 3 + i / 3 / s.width * 5));
  write_geotiff(dir.file("rgb.tif"), s, v);
  for (const char *layout : {"TILED=YES", "TILED=NO"}) {
    SCOPED_TRACE(layout);
    const std::string jpeg = dir.file("jpeg.tif"), ref = dir.file("ref.bin");
    // The first command makes the JPEG file and the second unpacks that same file to raw bytes.
    // BIP order stores R, G and B pixel by pixel, as the preview does, so the two can be compared
    // directly. Both layouts reuse the same file names.
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{"/usr/bin/gdal_translate", "-q", "-co", "COMPRESS=JPEG", "-co",
                                   "PHOTOMETRIC=YCBCR", "-co", layout, "-co", "BLOCKYSIZE=16",
                                   "-co", "BLOCKXSIZE=16", dir.file("rgb.tif"), jpeg},
          std::vector<std::string>{"/usr/bin/gdal_translate", "-q", "-of", "ENVI", "-co",
                                   "INTERLEAVE=BIP", jpeg, ref}}) {
      const qor_test::ChildResult r = qor_test::run_child(argv);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    std::ifstream in(ref, std::ios::binary);
    const std::vector<unsigned char> gdal((std::istreambuf_iterator<char>(in)), {});
    // 37 * 23 * 3 = 2553 bytes. The check makes sure that the reference is complete before its
    // bytes are used as the judge.
    ASSERT_EQ(gdal.size(), v.size());
    EXPECT_NE(gdal, v); // the JPEG really is lossy: the bytes judged are GDAL's
    const ThumbResult img = thumbnail_read_geotiff(jpeg, jpeg, false);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->rgb, gdal);
  }
}

TEST(ThumbnailGeotiff, PaletteImageInTheColoursOfItsMap) {
  TempDir dir;
  TiffSpec s;
  s.bits = 8;
  s.palette = true;
  std::vector<uint16_t> cmap(3 * 256, 0);
  // A TIFF colour map has 16-bit entries. 257 * i spreads a byte over the full range, and its
  // upper byte is i again, so the shift by 8 below gives the exact expected value. Sample 11, for
  // instance, must show as 11, 244, 33.
  for (int i = 0; i < 256; ++i) {
    cmap[i] = static_cast<uint16_t>(257 * i);                     // red
    cmap[256 + i] = static_cast<uint16_t>(257 * (255 - i));       // green
    cmap[512 + i] = static_cast<uint16_t>(257 * ((i * 3) % 256)); // blue
  }
  std::vector<uint8_t> v;
  for (int i = 0; i < s.width * s.height; ++i)
    v.push_back(static_cast<uint8_t>(i * 11));
  write_geotiff(dir.file("p.tif"), s, v, &cmap);
  const ThumbResult img = thumbnail_read_geotiff(dir.file("p.tif"), dir.file("p.tif"), false);
  ASSERT_TRUE(img.has_value());
  ASSERT_EQ(img->width, s.width);
  for (std::size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(img->rgb[3 * i], cmap[v[i]] >> 8) << i;
    EXPECT_EQ(img->rgb[3 * i + 1], cmap[256 + v[i]] >> 8) << i;
    EXPECT_EQ(img->rgb[3 * i + 2], cmap[512 + v[i]] >> 8) << i;
  }
}

// ---- CEOS ------------------------------------------------------------------------------------

using ceos_import_test::DataLayout;

// Passes the fixture's layout on in the reader's terms, so file and reader agree on record length
// and borders. The group size is the size of a whole sample; for complex data that is the real and
// imaginary part together.
CeosLineLayout layout_of(const DataLayout &d) {
  CeosLineLayout l;
  l.reclen = d.reclen();
  l.bytgroup = d.bytes;
  l.lbrdrpxl = d.left;
  l.rbrdrpxl = d.right;
  return l;
}

// Image samples of one line as the file holds them.
std::vector<unsigned char> line_bytes(const std::vector<unsigned char> &file, const DataLayout &d,
                                      int y) {
  const long at = d.first() + static_cast<long>(y) * d.reclen();
  return {file.begin() + at, file.begin() + at + static_cast<long>(d.samples) * d.bytes};
}

TEST(ThumbnailCeos, DetectedSixteenBitAveragesNeighboursAndSkipsTheBorders) {
  TempDir dir;
  DataLayout d;
  d.lines = 7;
  d.samples = 9;
  // The borders are unequal, so mixing up left and right, or leaving one out, shifts the samples
  // and changes the result.
  d.left = 2;
  d.right = 1;
  ceos_import_test::write_data(dir.file("a.D"), d, 5);
  meta_parameters *m = ceos_import_test::make_meta(d, INTEGER16);
  const ThumbResult img = thumbnail_read_ceos_detected(m, {dir.file("a.D")}, layout_of(d));
  meta_free(m);
  const auto file = ceos_import_test::slurp(dir.file("a.D"));
  std::vector<double> v;
  for (int y = 0; y < d.lines; ++y) {
    const auto b = line_bytes(file, d, y);
    // Puts the sample together from its big-endian bytes as an unsigned number, so the sum of two
    // neighbours cannot overflow 16 bits.
    auto s = [&](int i) { return (unsigned(b[2 * i]) << 8) | b[2 * i + 1]; };
    // Each sample is averaged with its right neighbour, and the last one, which has none, with its
    // left. The shift drops the half: 3 and 6 give 9 >> 1 = 4.
    for (int x = 0; x < d.samples; ++x)
      v.push_back(x + 1 < d.samples ? (s(x) + s(x + 1)) >> 1 : (s(x) + s(x - 1)) >> 1);
  }
  expect_grey(img, d.samples, d.lines, expected_stretch(v));
}

TEST(ThumbnailCeos, SeveralFilesOfAnOtherSensorShowBandZeroInGrey) {
  TempDir dir;
  DataLayout d;
  d.bytes = 1;
  // The two files get different seeds, so a preview made from the second file, or from a mix of
  // both, does not match.
  ceos_import_test::write_data(dir.file("b0.D"), d, 1);
  ceos_import_test::write_data(dir.file("b1.D"), d, 2);
  meta_parameters *m = ceos_import_test::make_meta(d, QOR_BYTE);
  std::snprintf(m->general->sensor_name, sizeof m->general->sensor_name, "OTHER");
  const ThumbResult img =
      thumbnail_read_ceos_detected(m, {dir.file("b0.D"), dir.file("b1.D")}, layout_of(d));
  meta_free(m);
  const auto file = ceos_import_test::slurp(dir.file("b0.D"));
  std::vector<double> v;
  for (int y = 0; y < d.lines; ++y) {
    const auto b = line_bytes(file, d, y);
    for (int x = 0; x < d.samples; ++x)
      v.push_back(x + 1 < d.samples ? (b[x] + b[x + 1]) >> 1 : (b[x] + b[x - 1]) >> 1);
  }
  expect_grey(img, d.samples, d.lines, expected_stretch(v));
}

TEST(ThumbnailCeos, AvnirBandsGoToBlueGreenRed) {
  TempDir dir;
  DataLayout d;
  d.bytes = 1;
  std::vector<std::string> files;
  for (int b = 0; b < 4; ++b) {
    files.push_back(dir.file("IMG-0" + std::to_string(b + 1)));
    ceos_import_test::write_data(files.back(), d, 10 + b);
  }
  meta_parameters *m = ceos_import_test::make_meta(d, QOR_BYTE, false);
  std::snprintf(m->general->sensor_name, sizeof m->general->sensor_name, "avnir");
  const ThumbResult img = thumbnail_read_ceos_detected(m, files, layout_of(d));
  meta_free(m);
  ASSERT_TRUE(img.has_value());
  // Gives the RGB channel that each file fills: band 1 goes to blue, band 2 to green and band 3 to
  // red. Band 0 is not shown; its -1 is never used as an index because the loop starts at 1.
  const int channel_of_band[4] = {-1, 2, 1, 0};
  for (int b = 1; b < 4; ++b) {
    const auto file = ceos_import_test::slurp(files[b]);
    std::vector<double> v;
    for (int y = 0; y < d.lines; ++y) {
      const auto l = line_bytes(file, d, y);
      for (int x = 0; x < d.samples; ++x)
        v.push_back(x + 1 < d.samples ? (l[x] + l[x + 1]) >> 1 : (l[x] + l[x - 1]) >> 1);
    }
    // Each band is stretched over its own mean and deviation. One common range for the three would
    // give other values.
    const auto want = expected_stretch(v);
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(img->rgb[3 * i + channel_of_band[b]], want[i]) << "band " << b << " pixel " << i;
  }
}

TEST(ThumbnailCeos, OtherDetectedTypesAreRefused) {
  DataLayout d;
  meta_parameters *m = ceos_import_test::make_meta(d, INTEGER32);
  // The message goes to standard output, so that has to be captured before the call. The named
  // file does not exist, and the output must hold nothing but the refusal of the type.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(thumbnail_read_ceos_detected(m, {"unused"}, layout_of(d)).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot make thumbnail for: 3\n");
  meta_free(m);
}

// Complex samples: big-endian pairs of the given width, averaged over the
// azimuth looks, amplitude, then the neighbour mean.
TEST(ThumbnailCeos, ComplexAmplitudeOverTheLooks) {
  // pair_bytes counts the real and the imaginary part together. With 7 lines, 2 looks give 3 rows
  // and 3 looks give 2, so the line left over at the end must be dropped.
  const struct {
    data_type_t type;
    int pair_bytes;
    int looks;
  } cases[] = {{COMPLEX_BYTE, 2, 1},
               {COMPLEX_INTEGER16, 4, 2},
               {COMPLEX_INTEGER32, 8, 3},
               {COMPLEX_REAL32, 8, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    DataLayout d;
    d.lines = 7;
    d.samples = 5;
    d.bytes = c.pair_bytes;
    d.left = 1;
    ceos_import_test::write_data(dir.file("c.D"), d, 9);
    const auto file = ceos_import_test::slurp(dir.file("c.D"));
    // Random bytes may also form NaN, infinity or huge values. The replacements are whole numbers
    // from -11 to 11, written over the samples only, so that headers and borders stay as the
    // fixture made them.
    if (c.type == COMPLEX_REAL32) {
      // Random bytes make odd floats; write small ones over the samples.
      std::vector<unsigned char> f = file;
      for (int y = 0; y < d.lines; ++y)
        for (int k = 0; k < 2 * d.samples; ++k) {
          const float x = static_cast<float>((y * 13 + k * 7) % 23) - 11.0f;
          uint32_t u;
          std::memcpy(&u, &x, 4);
          // k counts single floats, two for each sample, hence the step of 4 bytes.
          const long at = d.first() + static_cast<long>(y) * d.reclen() + 4 * k;
          for (int j = 0; j < 4; ++j)
            f[at + j] = static_cast<unsigned char>(u >> (24 - 8 * j));
        }
      std::ofstream(dir.file("c.D"), std::ios::binary)
          .write(reinterpret_cast<const char *>(f.data()), static_cast<long>(f.size()));
    }
    // The file is read again because the float case has just rewritten it; the expected values
    // must come from what the reader will see.
    const auto bytes = ceos_import_test::slurp(dir.file("c.D"));
    meta_parameters *m = ceos_import_test::make_meta(d, c.type);
    m->sar->azimuth_look_count = c.looks;
    const ThumbResult img = thumbnail_read_ceos_complex(m, dir.file("c.D"), layout_of(d));
    meta_free(m);

    // Reads one part of a sample, k = 0 for the real and k = 1 for the imaginary part. In 16-bit
    // pairs, sample 3 with k = 1 starts at byte 3 * 4 + 2 = 14. Bytes are taken as unsigned, while
    // the wider integers get their sign back through the cast.
    auto part = [&](int line, int s, int k) -> double {
      const auto l = line_bytes(bytes, d, line);
      const unsigned char *p = l.data() + s * c.pair_bytes + k * c.pair_bytes / 2;
      switch (c.type) {
      case COMPLEX_BYTE:
        return p[0];
      case COMPLEX_INTEGER16:
        return static_cast<int16_t>((p[0] << 8) | p[1]);
      case COMPLEX_INTEGER32:
        return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                    (uint32_t(p[2]) << 8) | p[3]);
      default: {
        const uint32_t u =
            (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        float x;
        std::memcpy(&x, &u, 4);
        return x;
      }
      }
    };
    const int rows = d.lines / c.looks;
    std::vector<double> v;
    for (int y = 0; y < rows; ++y) {
      std::vector<double> a(d.samples);
      for (int s = 0; s < d.samples; ++s) {
        // The parts are averaged over the looks before the amplitude is taken. The order matters:
        // real parts of 3 and -3 cancel to 0, whereas the mean of their amplitudes would be 3.
        double re = 0, im = 0;
        for (int k = 0; k < c.looks; ++k) {
          const int line = std::min(y * c.looks + k, d.lines - 1);
          re += part(line, s, 0);
          im += part(line, s, 1);
        }
        re /= c.looks;
        im /= c.looks;
        a[s] = static_cast<float>(std::sqrt(re * re + im * im));
      }
      // The neighbour mean comes after the amplitude and keeps its fraction, unlike the shift used
      // for detected integer data. The cast to float repeats single precision, so the stretch
      // starts from equal values.
      for (int x = 0; x < d.samples; ++x)
        v.push_back(
            static_cast<float>((x + 1 < d.samples ? a[x] + a[x + 1] : a[x] + a[x - 1]) / 2));
    }
    expect_grey(img, d.samples, rows, expected_stretch(v));
  }
}

// ---- UAVSAR ----------------------------------------------------------------------------------

TEST(ThumbnailUavsar, ComplexFileIsPreviewedFromItsRealParts) {
  const int lines = 5, samples = 4;
  for (const bool complex : {true, false}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    TempDir dir;
    std::vector<float> data;
    std::vector<double> want;
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < samples; ++x) {
        // The real parts lie between 0 and 10 and the imaginary ones near 1000. An amplitude, or a
        // reader that does not step over the second float, would give a clearly different picture.
        // The real file holds the same values without pairs and must give the same preview.
        const float re = static_cast<float>((y * 5 + x * 3) % 11);
        data.push_back(re);
        want.push_back(re);
        if (complex)
          data.push_back(1000.0f - re); // imaginary parts would give another image
      }
    std::ofstream(dir.file("u.slc"), std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<long>(data.size() * 4));
    meta_parameters *m = plain_meta(lines, samples, complex ? COMPLEX_REAL32 : REAL32);
    const ThumbResult img = thumbnail_read_uavsar(m, dir.file("u.slc"));
    meta_free(m);
    expect_grey(img, samples, lines, expected_stretch(want));
  }
}

// ---- browse images ---------------------------------------------------------------------------

TEST(ThumbnailBrowse, GreyTiffIsGreyAndRadarsat2PreviewIsRedAsGrey) {
  TempDir dir;
  TiffSpec s;
  s.bits = 8;
  std::vector<uint8_t> grey;
  for (int i = 0; i < s.width * s.height; ++i)
    grey.push_back(static_cast<uint8_t>(i * 9));
  write_tiff(dir.file("grey.tif"), s, grey);
  // read_tiff returns its size and buffer through these pointers. The buffer holds three bytes per
  // pixel even for a grey file, and the caller releases it with free.
  int lines = 0, samples = 0;
  unsigned char *data = nullptr;
  ASSERT_EQ(read_tiff(dir.file("grey.tif").c_str(), &lines, &samples, &data), 1);
  ASSERT_EQ(lines, s.height);
  ASSERT_EQ(samples, s.width);
  for (std::size_t i = 0; i < grey.size(); ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(data[3 * i + c], grey[i]);
  free(data);

  s.spp = 3;
  std::vector<uint8_t> rgb;
  for (int i = 0; i < s.width * s.height * 3; ++i)
    rgb.push_back(static_cast<uint8_t>(i * 5 + 1));
  write_tiff(dir.file("BrowseImage.tif"), s, rgb);
  // product.xml is never written. The reader needs only its path, to find BrowseImage.tif in the
  // same folder.
  const ThumbResult img = thumbnail_read_radarsat2(dir.file("product.xml"));
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(img->whole_number_scale);
  // The red byte of each pixel, at 3 * i, is expected in all three channels. Green and blue hold
  // other values in the file, so a plain copy or a mean of the channels fails.
  for (std::size_t i = 0; i < grey.size(); ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(img->rgb[3 * i + c], rgb[3 * i]) << i;
}

TEST(ThumbnailBrowse, SeasatJpegName) {
  TempDir dir;
  // The files are added one at a time because the order shows the preference: no image gives an
  // empty name, s_QCFULL.jpg is taken while it is alone, and s.jpg wins once both exist.
  EXPECT_EQ(thumbnail_seasat_browse_name(dir.file("s.h5")), "");
  std::ofstream(dir.file("s_QCFULL.jpg")) << "x";
  EXPECT_EQ(thumbnail_seasat_browse_name(dir.file("s.h5")), dir.file("s_QCFULL.jpg"));
  std::ofstream(dir.file("s.jpg")) << "x";
  EXPECT_EQ(thumbnail_seasat_browse_name(dir.file("s.h5")), dir.file("s.jpg"));
}

// ---- declared sizes against the files ---------------------------------------------------------

void write_bytes(const std::string &path, std::size_t n, char fill = 1) {
  std::ofstream(path, std::ios::binary) << std::string(n, fill);
}

// An AirSAR data file's header records ("KEY value", 50 bytes each) for an
// image of the given size, and the scene's main header.
void write_airsar_scene(const std::string &base, long lines, long samples) {
  // Each record is padded with blanks to exactly 50 characters, since the header has no line ends.
  // A longer text would be cut, so new records must keep within that length. The strings are
  // copied because they are resized.
  auto records = [](const std::vector<std::string> &keys) {
    std::string text;
    for (std::string r : keys) {
      r.resize(50, ' ');
      text += r;
    }
    return text;
  };
  std::string file = records(
      {"JPL AIRCRAFT SAR PROCESSOR VERSION 3.43",
       "RECORD LENGTH IN BYTES = " + std::to_string(samples * 10), "NUMBER OF HEADER RECORDS = 4",
       "NUMBER OF SAMPLES PER RECORD = " + std::to_string(samples),
       "NUMBER OF LINES IN IMAGE = " + std::to_string(lines), "DATA TYPE = INTEGER*2",
       "RANGE PROJECTION = SLANT", "RANGE PIXEL SPACING (METERS) = 6.662",
       "AZIMUTH PIXEL SPACING (METERS) = 9.26", "BYTE OFFSET OF FIRST DATA RECORD = 2000",
       "BYTE OFFSET OF PARAMETER HEADER = 700", "BYTE OFFSET OF DEM HEADER = 0"});
  // The twelve records above take 600 bytes. The padding moves the next block to byte 700, the
  // offset that the header declares for its parameter header; the two numbers must be changed
  // together.
  file.resize(700, ' ');
  file += records(
      {"SITE NAME                     Death Valley", "CCT ID   1234",
       "DATE OF ACQUISITION (GMT)     12-MAR-2000", "TIME OF ACQUISITION: SECONDS IN DAY   3600.5",
       "PROCESSOR WAVELENGTH (METERS)   0.0566", "NEAR SLANT RANGE (METERS)   8000.0",
       "IMAGE CENTER LATITUDE (DEGREES)   36.5", "IMAGE CENTER LONGITUDE (DEGREES)   -117.0"});
  // The file ends just past the declared first data record at 2000, whatever image size the header
  // claims, so it stays small even for 1e9 x 1e9.
  file.resize(2040, ' ');
  std::ofstream(base + "_c.dat", std::ios::binary) << file;
  std::ofstream(base + "_meta.airsar")
      << "SCENE ID = ts1234\nAIRSAR Mode = POLSAR\nC-band Polarimetric data = Yes\n";
}

// Runs a reader in a child process whose address space may grow by at most
// 256 MB: true when the reader gave no preview without running out. A
// reader that sized its buffers from the metadata alone ends the child.
bool refused_within_bounds(const std::function<ThumbResult()> &read) {
  // Pending output is written before the fork; otherwise the child would hold a copy of it and
  // might write it a second time.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      // The first number in statm is the size of the whole address space in pages. If it cannot be
      // read, pages is 0 and the limit is simply 256 MB.
      if (std::fscanf(f, "%ld", &pages) != 1)
        pages = 0;
      std::fclose(f);
    }
    // The limit is set relative to what the test program already uses, since RLIMIT_AS counts all
    // mapped memory, libraries included.
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (256u << 20);
    const struct rlimit r = {limit, limit};
    setrlimit(RLIMIT_AS, &r);
    // A reader that loops over the declared lines without allocating much is stopped by the alarm
    // signal after 20 seconds. Such a child has not exited normally and so counts as a failure.
    alarm(20);
    const int silent = open("/dev/null", O_WRONLY);
    dup2(silent, 1);
    // Only status 0 means that no preview was given. A preview gives 3, and an abort, a failed
    // allocation that ends the process or a signal gives something else, so none of them can pass
    // for a refusal.
    _exit(read().has_value() ? 3 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every reader that sizes a line buffer from a product's metadata checks
// the declared image against its data file first: 1e9 x 1e9 beside a file
// of a kilobyte gives no preview, quickly and in little memory; a file one
// line short of its declared image gives none either, a complete one does.
TEST(ThumbnailSizes, DeclaredImageMustFitTheDataFile) {
  // The number still fits an int, while its square does not fit 32 bits. In 64 bits, 1e9 * 1e9 * 4
  // = 4e18 stays below the limit of about 9.2e18, so the size itself can be worked out there.
  constexpr int kHuge = 1000000000;
  struct Case {
    const char *name;
    // Each case writes its own files when it is called and not when the table is built, so it can
    // be run in a fresh folder.
    std::function<ThumbResult(TempDir &)> read;
  };
  // The returned closure copies the sizes, because it is called long after the outer lambda and
  // its parameters are gone.
  auto internal = [](int lines, int samples, std::size_t bytes, int bands = 1) {
    return [=](TempDir &dir) {
      meta_parameters *m = plain_meta(lines, samples, REAL32, bands);
      // With a second band the map selects CLASS, which begins after all of band 0. For 4 x 4
      // floats that is byte 64, so a file of 64 bytes holds band 0 in full and nothing of the band
      // to be shown.
      if (bands > 1) {
        m->colormap = meta_colormap_init();
        std::snprintf(m->colormap->band_id, sizeof m->colormap->band_id, "CLASS");
        m->colormap->num_elements = 1;
        m->colormap->rgb = static_cast<meta_rgb *>(calloc(1, sizeof(meta_rgb)));
      }
      meta_write(m, dir.file("a.meta").c_str());
      meta_free(m);
      write_bytes(dir.file("a.img"), bytes, 0);
      return thumbnail_read_internal(dir.file("a.meta"), dir.file("a.img"));
    };
  };
  auto polsarpro = [](int lines, int samples, std::size_t bytes) {
    return [=](TempDir &dir) {
      std::ofstream(dir.file("e.bin.hdr"))
          << "ENVI\nsamples = " << samples << "\nlines = " << lines
          << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\n"
             "interleave = bsq\nbyte order = 0\n";
      write_bytes(dir.file("e.bin"), bytes, 0);
      return thumbnail_read_polsarpro(dir.file("e.bin.hdr"), dir.file("e.bin"), "");
    };
  };
  auto airsar = [](long lines, long samples, std::size_t bytes) {
    return [=](TempDir &dir) {
      const std::string base = dir.file("ts1234");
      write_airsar_scene(base, lines, samples);
      // The header goes to _c.dat, but the size under test is that of _c.vvi2, which holds two
      // bytes per sample: 32 bytes for a 4 x 4 image.
      write_bytes(base + "_c.vvi2", bytes, 0);
      return thumbnail_read_airsar(base + "_meta.airsar", base + "_c.dat");
    };
  };
  auto uavsar = [](int lines, int samples, std::size_t bytes) {
    return [=](TempDir &dir) {
      write_bytes(dir.file("u.slc"), bytes, 0);
      meta_parameters *m = plain_meta(lines, samples, REAL32);
      ThumbResult r = thumbnail_read_uavsar(m, dir.file("u.slc"));
      meta_free(m);
      return r;
    };
  };
  // A line record of 2 GB declared by the layout, beside a file of a few
  // records.
  auto ceos = [](bool complex) {
    return [=](TempDir &dir) {
      DataLayout d;
      ceos_import_test::write_data(dir.file("scene.D"), d);
      meta_parameters *m = ceos_import_test::make_meta(d, complex ? COMPLEX_INTEGER16 : INTEGER16);
      m->general->line_count = m->general->sample_count = 500000000;
      CeosLineLayout l = layout_of(d);
      // 4 * 500000000 = 2,000,000,000 is still below the largest int, so the record length stays
      // positive once the short prefix is added. The layout and the metadata both claim the huge
      // line here.
      l.reclen = d.prefix + 4 * 500000000;
      ThumbResult r = complex ? thumbnail_read_ceos_complex(m, dir.file("scene.D"), l)
                              : thumbnail_read_ceos_detected(m, {dir.file("scene.D")}, l);
      meta_free(m);
      return r;
    };
  };
  const Case refused[] = {
      {"internal 1e9 x 1e9", internal(kHuge, kHuge, 1024)},
      {"internal one line short", internal(4, 4, 4 * 4 * 4 - 1)},
      {"internal mapped band beyond the file", internal(4, 4, 4 * 4 * 4, 2)},
      {"PolSARpro 1e9 x 1e9", polsarpro(kHuge, kHuge, 1024)},
      {"PolSARpro one line short", polsarpro(4, 4, 4 * 4 * 4 - 4)},
      {"AirSAR 1e9 x 1e9", airsar(kHuge, kHuge, 1024)},
      {"AirSAR one line short", airsar(4, 4, 4 * 4 * 2 - 2)},
      {"UAVSAR 1e9 x 1e9", uavsar(kHuge, kHuge, 1024)},
      {"CEOS detected 2 GB records", ceos(false)},
      {"CEOS complex 2 GB records", ceos(true)},
  };
  for (const Case &c : refused) {
    TempDir dir;
    // The files are written inside the child too, within its memory limit. The child leaves
    // through _exit and skips destructors, so the folder is removed only once, by the parent.
    EXPECT_TRUE(refused_within_bounds([&] { return c.read(dir); })) << c.name;
  }
  // These files have exactly the declared size, 64 bytes for floats and 32 for AirSAR. They show
  // that the size check accepts an exact fit; without them a reader that refuses everything would
  // pass.
  const Case read[] = {
      {"internal complete", internal(4, 4, 4 * 4 * 4)},
      {"PolSARpro complete", polsarpro(4, 4, 4 * 4 * 4)},
      {"AirSAR complete", airsar(4, 4, 4 * 4 * 2)},
      {"UAVSAR complete", uavsar(4, 4, 4 * 4 * 4)},
  };
  for (const Case &c : read) {
    TempDir dir;
    const ThumbResult r = c.read(dir);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(r->width, 4) << c.name;
    EXPECT_EQ(r->height, 4) << c.name;
  }
}

// A palette TIFF with more than one sample per pixel ends the process (the
// workbench runs the reader under a recovery point).
TEST(ThumbnailGeotiffDeath, PaletteWithSeveralSamplesIsFatal) {
  TempDir dir;
  TiffSpec s;
  s.bits = 8;
  s.spp = 2;
  s.palette = true;
  std::vector<uint16_t> cmap(3 * 256, 0);
  // The file is written without georeferencing, as the line reader is called directly on the open
  // TIFF and gets its size from the metadata built below.
  write_tiff(dir.file("bad.tif"), s, std::vector<uint8_t>(s.width * s.height * 2, 1), &cmap);
  TIFF *t = TIFFOpen(dir.file("bad.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  meta_parameters *m = plain_meta(s.height, s.width, QOR_BYTE);
  // There is room for both samples of each pixel, so the buffer cannot be the cause if the call
  // ends in another way.
  std::vector<float> line(s.width * 2);
  // The statement runs in a child process, and the test goes on afterwards with its own handle and
  // metadata. EXPECT_EXIT searches only the error output, so standard output is pointed there
  // first. The flush before that keeps earlier buffered text out of the text searched.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        get_geotiff_float_line(t, m, 0, 0, line.data());
      },
      testing::ExitedWithCode(1), "Palette color tiffs cannot have more than one band.");
  TIFFClose(t);
  meta_free(m);
}

} // namespace
