// TIFF and GeoTIFF helpers on small TIFFs written here with libtiff (a few
// then patched by byte position to reach layouts libtiff will not write).

#include <gtest/gtest.h>

#include "qor_meta.h"

#include <geotiff.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The defaults describe the smallest ordinary file, 20 x 10 pixels with one unsigned byte each, so
// a test sets just the fields its case is about.
struct Layout {
  uint32_t width = 20, height = 10;
  uint16_t bits = 8, spp = 1;
  int sample_format = 1; // 0: no tag
  uint16_t planar = PLANARCONFIG_CONTIG;
  // With the default height of 10, the strips hold 4, 4 and 2 rows, which makes 3 strips per
  // plane.
  uint32_t rows_per_strip = 4;
  uint32_t tile = 0; // tile width and length; 0: strips
  bool colormap = false;
  // Each image becomes a directory of its own, with the same tags and the same zero pixels.
  int images = 1;
  uint32_t image_depth = 0; // 0: no tag
  uint32_t tile_depth = 0;  // 0: no tag
};

// Each test gets a fresh directory, so file names need to be unique only within one test. write()
// makes a file from a Layout, patch() may then edit a tag in place, and type_of() or a direct
// TIFFOpen reads the result back.
class TiffFiles : public ::testing::Test {
protected:
  fs::path dir;

  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/qor_tiff_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    TIFFSetWarningHandler(nullptr); // patched files make libtiff talk
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes an all-zero image for every directory asked for and returns the full path. The tests
  // look at tags and layout, so the pixel values don't matter.
  std::string write(const std::string &name, const Layout &L) {
    const std::string path = (dir / name).string();
    TIFF *t = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(t, nullptr);
    for (int image = 0; image < L.images; ++image) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, L.width);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, L.height);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, L.bits);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, L.spp);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, L.planar);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                   L.colormap ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_MINISBLACK);
      // Photometric min-is-black accounts for one sample, so the rest are declared as extra
      // samples: spp 3 gives 2 of them. SamplesPerPixel must be set first, because libtiff checks
      // the number of extras against it.
      if (L.spp > 1) {
        std::vector<uint16_t> extra(L.spp - 1, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extra.size()), extra.data());
      }
      if (L.sample_format)
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, L.sample_format);
      if (L.image_depth)
        TIFFSetField(t, TIFFTAG_IMAGEDEPTH, L.image_depth);
      // libtiff reads 1 << BitsPerSample entries from each of the three colour arrays, 256 for 8
      // bits, so the vector must be that long and BitsPerSample must already be set. The same zero
      // array serves red, green and blue.
      std::vector<uint16_t> map(L.colormap ? (1u << L.bits) : 0, 0);
      if (L.colormap)
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
      // With separate planes a scanline holds one sample, and every row is written once per plane.
      // Contiguous data has all samples in one scanline, so a single pass is enough.
      const int planes = L.planar == PLANARCONFIG_SEPARATE ? L.spp : 1;
      if (L.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, L.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, L.tile);
        if (L.tile_depth)
          TIFFSetField(t, TIFFTAG_TILEDEPTH, L.tile_depth);
        // TIFFTileSize works from the tags set so far, so tile width, length and depth have to
        // come before it.
        std::vector<unsigned char> buf(TIFFTileSize(t), 0);
        // The tile count already covers all planes, so this branch needs no loop over them.
        for (uint32_t k = 0; k < TIFFNumberOfTiles(t); ++k)
          TIFFWriteEncodedTile(t, k, buf.data(), buf.size());
      } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, L.rows_per_strip);
        std::vector<unsigned char> line(TIFFScanlineSize(t), 0);
        for (int p = 0; p < planes; ++p)
          for (uint32_t r = 0; r < L.height; ++r)
            TIFFWriteScanline(t, line.data(), r, static_cast<uint16_t>(p));
      }
      // This ends the current directory and starts an empty one, which is why every tag is set
      // again inside the loop for the next image.
      TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return path;
  }

  // Rewrites the inline value (one SHORT or LONG) of an entry of the first
  // directory of a little-endian classic TIFF.
  static void patch(const std::string &path, uint16_t tag, int new_value) {
    // The file is changed in place, without libtiff. Only the low 16 bits of new_value are stored,
    // and the entry's type and count stay as they were.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[8];
    f.read(reinterpret_cast<char *>(header), 8);
    // In a big-endian file the byte sums below would give wrong offsets. A failed assertion leaves
    // only this function; the calling test goes on.
    ASSERT_EQ(header[0], 'I');
    // Bytes 4 to 7 of the header hold the offset of the first directory, lowest byte first.
    const uint32_t ifd = header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24;
    f.seekg(ifd);
    unsigned char count[2];
    f.read(reinterpret_cast<char *>(count), 2);
    for (int i = 0; i < (count[0] | count[1] << 8); ++i) {
      // A directory is a 2-byte entry count followed by 12-byte entries, so entry 3 starts at ifd
      // + 38.
      const std::streamoff at = ifd + 2 + 12 * i;
      unsigned char entry[12];
      f.seekg(at);
      f.read(reinterpret_cast<char *>(entry), 12);
      if ((entry[0] | entry[1] << 8) != tag)
        continue;
      // Bytes 8 to 11 of an entry are its value. In little-endian order a SHORT and a small LONG
      // both start with their low byte here, so 17 is stored as 11 00 00 00 in hex for either
      // type.
      std::memset(entry + 8, 0, 4);
      entry[8] = new_value & 0xff;
      entry[9] = (new_value >> 8) & 0xff;
      // Besides going back to the entry's start, the seek is required between reading from and
      // writing to the same stream.
      f.seekp(at);
      f.write(reinterpret_cast<char *>(entry), 12);
      return;
    }
    FAIL() << "tag " << tag << " not found";
  }

  // Opens the file afresh, so the result reflects what is on disk, including patched values.
  static tiff_type_t type_of(const std::string &path) {
    TIFF *t = TIFFOpen(path.c_str(), "r");
    tiff_type_t type;
    get_tiff_type(t, &type);
    TIFFClose(t);
    return type;
  }
};

} // namespace

TEST(PcsToUtm, KnownAndUnknownCodes) {
  struct Case {
    int code;
    char hem;
    datum_type_t datum;
    int zone, result;
  };
  // The last two digits give the zone in accepted codes: 32733 is zone 33 south, 16160 is zone 60
  // south. Refused codes end with zone 0 and an unknown datum, yet a code inside a known block,
  // such as 26924 or 32600, still reports its hemisphere. All the codes fit into a short, whose
  // largest value is 32767.
  const Case cases[] = {
      {32633, 'N', WGS84_DATUM, 33, 1},  {32733, 'S', WGS84_DATUM, 33, 1},
      {26710, 'N', NAD27_DATUM, 10, 1},  {26915, 'N', NAD83_DATUM, 15, 1},
      {16001, 'N', ED50_DATUM, 1, 1},    {16160, 'S', ED50_DATUM, 60, 1},
      {32761, 'S', UNKNOWN_DATUM, 0, 0}, {26702, 'N', UNKNOWN_DATUM, 0, 0},
      {26924, 'N', UNKNOWN_DATUM, 0, 0}, {32767, 0, UNKNOWN_DATUM, 0, 0},
      {4326, 0, UNKNOWN_DATUM, 0, 0},    {32600, 'N', UNKNOWN_DATUM, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    // The starting values of hem and zone match no expected result, so an output that is left
    // unwritten shows up as a failure.
    char hem = 'x';
    datum_type_t datum = ED50_DATUM; // 160xx/161xx leave it as it is
    int zone = -1;
    EXPECT_EQ(PCS_2_UTM(static_cast<short>(c.code), &hem, &datum, &zone), c.result);
    EXPECT_EQ(hem, c.hem);
    EXPECT_EQ(datum, c.datum);
    EXPECT_EQ(zone, c.zone);
  }
}

TEST_F(TiffFiles, OrganisationOfStripAndTiledFiles) {
  Layout contig;
  contig.spp = 3;
  tiff_type_t t = type_of(write("contig.tif", contig));
  EXPECT_EQ(t.format, STRIP_TIFF);
  // 20 pixels of 3 one-byte samples make 60 bytes; 10 rows in strips of 4 make 3 strips.
  EXPECT_EQ(t.scanlineSize, 60u);
  EXPECT_EQ(t.numStrips, 3u);
  EXPECT_EQ(t.rowsPerStrip, 4u);
  EXPECT_EQ(t.imageCount, 1);
  EXPECT_EQ(t.volume_tiff, 0);

  Layout separate = contig;
  separate.planar = PLANARCONFIG_SEPARATE;
  t = type_of(write("separate.tif", separate));
  EXPECT_EQ(t.format, STRIP_TIFF);
  // One plane's line is 20 bytes, and each of the 3 planes has its own 3 strips, 9 in all.
  EXPECT_EQ(t.scanlineSize, 20u);
  EXPECT_EQ(t.numStrips, 9u);

  Layout tiled;
  tiled.width = 40;
  tiled.height = 40;
  tiled.tile = 16;
  tiled.bits = 16;
  t = type_of(write("tiled.tif", tiled));
  EXPECT_EQ(t.format, TILED_TIFF);
  EXPECT_EQ(t.tileWidth, 16u);
  EXPECT_EQ(t.tileLength, 16u);
  // For a tiled file too this is the length of a full image line: 40 pixels of 2 bytes, not the 32
  // bytes of a tile row.
  EXPECT_EQ(t.scanlineSize, 80u);

  // Tiles of 17 x 17 (libtiff writes only multiples of 16).
  const std::string odd = write("odd_tiles.tif", tiled);
  patch(odd, TIFFTAG_TILEWIDTH, 17);
  patch(odd, TIFFTAG_TILELENGTH, 17);
  EXPECT_EQ(type_of(odd).format, UNKNOWN_TIFF_TYPE);

  // (A strip file without RowsPerStrip would be read line by line, but
  // libtiff supplies the tag's default when the file lacks it.)

  Layout two;
  two.images = 2;
  EXPECT_EQ(type_of(write("two.tif", two)).imageCount, 2);

  // The depth alone decides here: the file is still stored in strips, but its organisation is
  // reported as unknown.
  Layout volume;
  volume.image_depth = 4;
  t = type_of(write("volume.tif", volume));
  EXPECT_EQ(t.volume_tiff, 1);
  EXPECT_EQ(t.format, UNKNOWN_TIFF_TYPE);

  // Tiles that are themselves volumes (TileDepth above 1).
  Layout deep_tiles = tiled;
  deep_tiles.tile_depth = 2;
  t = type_of(write("deep_tiles.tif", deep_tiles));
  EXPECT_EQ(t.volume_tiff, 1);
  EXPECT_EQ(t.format, UNKNOWN_TIFF_TYPE);
}

TEST_F(TiffFiles, SampleLayoutAndDataType) {
  struct Case {
    const char *name;
    uint16_t bits;
    int format;
    uint16_t spp, planar;
    int result;
    data_type_t type;
    int bands;
  };
  // Unsigned samples go to a type that can hold their range: 65535 does not fit into 16 signed
  // bits, so u16 becomes INTEGER32, and u32 becomes REAL32. The 4-bit case fails with type and
  // band count 0, while bits, format and planar still report what the file says.
  const Case cases[] = {
      {"u8", 8, 1, 1, 1, 0, QOR_BYTE, 1},
      {"u16", 16, 1, 1, 1, 0, INTEGER32, 1},
      {"s16", 16, 2, 1, 1, 0, INTEGER16, 1},
      {"s32", 32, 2, 1, 1, 0, INTEGER32, 1},
      {"f32", 32, 3, 1, 1, 0, REAL32, 1},
      {"u32", 32, 1, 1, 1, 0, REAL32, 1},
      {"rgb contiguous", 8, 1, 3, PLANARCONFIG_CONTIG, 0, QOR_BYTE, 3},
      {"rgb separate", 8, 1, 3, PLANARCONFIG_SEPARATE, 0, QOR_BYTE, 3},
      {"4-bit", 4, 1, 1, 1, -1, data_type_t(0), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Layout L;
    L.bits = c.bits;
    L.sample_format = c.format;
    L.spp = c.spp;
    L.planar = c.planar;
    const std::string path = write(std::string(c.name) + ".tif", L);
    TIFF *t = TIFFOpen(path.c_str(), "r");
    short format = -1, bits = -1, planar = -1, bands = -1;
    data_type_t type = QOR_BYTE;
    int scanline = -1, palette = -1;
    EXPECT_EQ(get_tiff_data_config(t, &format, &bits, &planar, &type, &bands, &scanline, &palette,
                                   REPORT_LEVEL_STATUS),
              c.result);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(bands, c.bands);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(planar, c.planar);
    EXPECT_EQ(scanline, 0);
    EXPECT_EQ(palette, 0);

    short guessed = -1;
    EXPECT_EQ(guess_planar_configuration(t, &guessed), c.result);
    // A planar configuration is given only for readable files with several samples per pixel; with
    // a single sample the call succeeds and the value ends as -1.
    EXPECT_EQ(guessed, c.result == 0 && c.spp > 1 ? c.planar : -1);
    TIFFClose(t);
  }
}

TEST_F(TiffFiles, MissingSampleFormatIsGuessedAndReported) {
  Layout L;
  L.bits = 16;
  // Leaves the tag out. The same 16 bits tagged as unsigned give INTEGER32 in the test above;
  // untagged they are taken as signed and give INTEGER16.
  L.sample_format = 0;
  const std::string path = write("nosf.tif", L);
  TIFF *t = TIFFOpen(path.c_str(), "r");
  short format = -1, bits = -1, planar = -1, bands = -1;
  data_type_t type = QOR_BYTE;
  int scanline, palette;
  testing::internal::CaptureStdout();
  EXPECT_EQ(get_tiff_data_config(t, &format, &bits, &planar, &type, &bands, &scanline, &palette,
                                 REPORT_LEVEL_STATUS),
            0);
  const std::string out = testing::internal::GetCapturedStdout();
  TIFFClose(t);
  EXPECT_EQ(type, INTEGER16);
  EXPECT_EQ(format, 2);
  EXPECT_NE(out.find("Found missing or invalid sample format.  Should be unsigned integer,\n"
                     "integer, or IEEE floating point.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Data is 16-bit data ...guessing signed integer sample\n"
                     "format and attempting to continue.\n"),
            std::string::npos)
      << out;
}

TEST_F(TiffFiles, PaletteAndUnknownLayouts) {
  Layout palette;
  palette.colormap = true;
  const std::string path = write("palette.tif", palette);
  TIFF *t = TIFFOpen(path.c_str(), "r");
  short format, bits, planar, bands;
  data_type_t type;
  int scanline = -1, pal = -1;
  EXPECT_EQ(get_tiff_data_config(t, &format, &bits, &planar, &type, &bands, &scanline, &pal,
                                 REPORT_LEVEL_NONE),
            0);
  TIFFClose(t);
  EXPECT_EQ(scanline, 0);
  EXPECT_EQ(pal, 1);

  // This is the tile layout that get_tiff_type reports as UNKNOWN_TIFF_TYPE, and here it makes the
  // whole data configuration fail.
  Layout tiled;
  tiled.width = tiled.height = 32;
  tiled.tile = 16;
  const std::string odd = write("odd.tif", tiled);
  patch(odd, TIFFTAG_TILEWIDTH, 17);
  patch(odd, TIFFTAG_TILELENGTH, 17);
  t = TIFFOpen(odd.c_str(), "r");
  EXPECT_EQ(get_tiff_data_config(t, &format, &bits, &planar, &type, &bands, &scanline, &pal,
                                 REPORT_LEVEL_NONE),
            -1);
  TIFFClose(t);
}

TEST(BandsFromCitation, NamesFlagsAndChecks) {
  const std::string marker = "Color Channel (Band) Contents in RGBA+ order";
  char buffer[64];
  // The function takes the address of a pointer, but the checks read buffer itself, so the names
  // have to be written through the pointer.
  char *list = buffer;
  int flags[8];
  int count = -1;

  const std::string citation = "Written by the export. " + marker + ": HH,EMPTY,HV";
  // The expected count includes empty bands: HH, EMPTY and HV satisfy 3, while the result counts
  // the 2 named ones. The flags keep the position of every token, with 1 marking the empty one.
  EXPECT_EQ(get_bands_from_citation(&count, &list, sizeof buffer, flags, 8, citation.c_str(), 3),
            2);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(buffer, "HH,HV");
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[2], 0);

  // Without expectations every token counts; "empty" is recognised in any case.
  const std::string four = marker + ": VV,empty-band,VH,HH";
  EXPECT_EQ(get_bands_from_citation(&count, &list, sizeof buffer, flags, 8, four.c_str(), 0), 3);
  EXPECT_STREQ(buffer, "VV,VH,HH");

  struct Case {
    const char *name;
    std::string citation;
    int expected;
    std::size_t size;
  };
  // All of these give the same outcome: result 0, count 0 and an empty list. In the last case
  // "HH,HV" needs 6 bytes with its terminator, one more than the 5 offered.
  const Case zero[] = {
      {"no marker", "GeoTIFF written elsewhere", 0, sizeof buffer},
      {"empty text", "", 0, sizeof buffer},
      {"unset names", marker + ": ???", 0, sizeof buffer},
      {"marker at the very end", marker, 0, sizeof buffer},
      {"count mismatch", citation, 4, sizeof buffer},
      {"list too long for the buffer", citation, 3, 5},
  };
  for (const Case &c : zero) {
    SCOPED_TRACE(c.name);
    // Old text in the buffer shows that a failing call clears the list and does not just leave it
    // alone.
    std::strcpy(buffer, "stale");
    EXPECT_EQ(
        get_bands_from_citation(&count, &list, c.size, flags, 8, c.citation.c_str(), c.expected),
        0);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(buffer, "");
  }
  // More tokens than flags: nothing is written past the flag array.
  int two_flags[2] = {7, 7};
  EXPECT_EQ(
      get_bands_from_citation(&count, &list, sizeof buffer, two_flags, 2, citation.c_str(), 0), 0);
  EXPECT_EQ(two_flags[0], 7);
  EXPECT_EQ(get_bands_from_citation(&count, &list, sizeof buffer, flags, 8, nullptr, 0), 0);
}

TEST_F(TiffFiles, GeoTiffRecognition) {
  auto write_geotiff = [&](const std::string &name, double scale_x) {
    const std::string path = (dir / name).string();
    // XTIFFOpen makes the GeoTIFF tags known to libtiff; the tie point and pixel scale set below
    // depend on that.
    TIFF *t = XTIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8u);
    // Ties pixel (0, 0) to easting 500000 and northing 4000000. The scale is given as positive
    // sizes, and since rows run southwards GDAL reports the y size as -30.
    double tie[6] = {0, 0, 0, 500000.0, 4000000.0, 0};
    double scale[3] = {scale_x, 30.0, 0.0};
    TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, 6, tie);
    TIFFSetField(t, TIFFTAG_GEOPIXELSCALE, 3, scale);
    GTIF *gtif = GTIFNew(t);
    GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
    GTIFKeySet(gtif, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, 32633);
    // Puts the keys into the open TIFF's tags, so it must come before XTIFFClose, which writes the
    // directory to disk.
    GTIFWriteKeys(gtif);
    GTIFFree(gtif);
    unsigned char line[8] = {};
    for (uint32_t r = 0; r < 8; ++r)
      TIFFWriteScanline(t, line, r, 0);
    XTIFFClose(t);
    return path;
  };
  const std::string geo = write_geotiff("geo.tif", 30.0);
  EXPECT_EQ(isGeotiff(geo.c_str()), 1);
  // GDAL reads the same georeferencing.
  const std::string command = "gdalinfo " + geo + " 2>/dev/null";
  std::string info;
  // If gdalinfo can't be run, info stays empty and the two expectations below fail.
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
      info += buf;
    pclose(p);
  }
  EXPECT_NE(info.find("Pixel Size = (30.000000000000000,-30.000000000000000)"), std::string::npos)
      << info;
  EXPECT_NE(info.find("Origin = (500000.000000000000000,4000000.000000000000000)"),
            std::string::npos)
      << info;

  // Everything but the x scale equals the accepted file, so the zero scale alone causes the
  // refusal. The plain file has no georeferencing tags, and a file that does not exist also gives
  // 0.
  EXPECT_EQ(isGeotiff(write_geotiff("zero_scale.tif", 0.0).c_str()), 0);
  EXPECT_EQ(isGeotiff(write("plain.tif", Layout{}).c_str()), 0);
  EXPECT_EQ(isGeotiff((dir / "missing.tif").c_str()), 0);
}
