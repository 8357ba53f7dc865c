// TIFF and GeoTIFF helpers shared by the importers, exporters, terrain
// correction and the workbench: organisation and sample layout of a TIFF,
// UTM systems of EPSG codes, band names of the export's citation.

#include "qor_meta.h"

#include <geotiff.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <fcntl.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// ---- EPSG projected coordinate systems ---------------------------------------------

int PCS_2_UTM(short pcs, char *hem, datum_type_t *datum, int *zone) {
  const int code = pcs;
  // Each refusal goes through here, so the caller finds all three outputs set, with an unknown
  // datum and zone 0.
  auto fail = [&](char h) {
    *hem = h;
    *datum = UNKNOWN_DATUM;
    *zone = 0;
    return 0;
  };
  // GeoTIFF's code for a user-defined system. Left to the switch it would fall in group 327 and be
  // refused with hemisphere 'S' rather than 0.
  if (code == 32767)
    return fail(0);
  // The leading digits name datum and hemisphere, the last two the zone: 32633 splits into 326 and
  // 33, WGS84 north, zone 33.
  const int c = code / 100;
  int lo = 1, hi = 60;
  switch (c) {
  case 267:
    *hem = 'N';
    *datum = NAD27_DATUM;
    // The North American datums have codes for a limited run of zones, so the bounds are narrowed
    // from 1 to 60.
    lo = 3;
    hi = 22;
    break;
  case 269:
    *hem = 'N';
    *datum = NAD83_DATUM;
    lo = 3;
    hi = 23;
    break;
  case 326:
  case 327:
    *hem = c == 326 ? 'N' : 'S';
    *datum = WGS84_DATUM;
    break;
  // These codes name a UTM zone without a datum. The datum output is not written on success, so
  // the caller's value stays in place.
  case 160:
  case 161:
    *hem = c == 160 ? 'N' : 'S';
    break;
  default:
    return fail(0);
  }
  const int z = code - 100 * c;
  // A known group with a zone out of bounds still reports its hemisphere: 26702 gives zone 2,
  // below 3, and returns 0 with 'N'.
  if (z < lo || z > hi)
    return fail(*hem);
  *zone = z;
  return 1;
}

// ---- organisation and sample layout -----------------------------------------------------

int tiff_decode_ycbcr_jpeg_as_rgb(TIFF *tiff) {
  // Returns 1 when the rows of this file will come out as RGB. The setting concerns decoding, so a
  // file open for writing is left alone.
  if (!tiff || TIFFGetMode(tiff) != O_RDONLY)
    return 0;
  uint16_t compression = 0, photometric = 0;
  if (!TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression) || compression != COMPRESSION_JPEG ||
      !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_YCBCR)
    return 0;
  // Left raw, the codec hands out the subsampled YCbCr blocks themselves
  // (half the bytes of RGB at 2 x 2), which no reader here takes apart.
  int mode = JPEGCOLORMODE_RAW;
  // When the mode is already RGB it is not set a second time, so repeated calls change nothing.
  if (TIFFGetField(tiff, TIFFTAG_JPEGCOLORMODE, &mode) && mode == JPEGCOLORMODE_RGB)
    return 1;
  return TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) ? 1 : 0;
}

namespace {

// Whether the current directory is an image of its own: reduced-resolution
// copies (overviews) and transparency masks, and the overviews of masks,
// belong to the image before them.
bool is_full_image(TIFF *tiff) {
  uint32_t subfile = 0;
  // The tag is optional, and a directory without it counts as a full image.
  if (!TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &subfile))
    return true;
  // Only these two bits matter; a directory marked as a page of a document still counts.
  return (subfile & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) == 0;
}

} // namespace

void get_tiff_type(TIFF *tiff, tiff_type_t *t) {
  *t = tiff_type_t{};
  // Stays in force on each early return below, so a caller can test the format alone to see
  // whether the layout is usable.
  t->format = UNKNOWN_TIFF_TYPE;
  if (!tiff)
    return;
  // The images of the file; its organisation is that of the first, which
  // the file is left on (an overview or a mask after it, a 1-bit mask of a
  // masked or cloud-optimised GeoTIFF say, is no image and no band). A file
  // of one directory stays as it is: setting the directory anew would
  // restart a reader's sequential decoding of its rows.
  if (TIFFCurrentDirectory(tiff) != 0 && !TIFFSetDirectory(tiff, 0))
    return;
  // Starts at 1 for directory 0, which is counted without a look at its subfile type; the loop
  // tests the directories after it.
  int count = 1;
  bool moved = false;
  while (TIFFReadDirectory(tiff)) {
    moved = true;
    count += is_full_image(tiff) ? 1 : 0;
  }
  t->imageCount = count;
  // The loop has left the file on a later directory. The fields read from here on must be those of
  // the first, so a failed return ends with the format unknown.
  if (moved && !TIFFSetDirectory(tiff, 0))
    return;
  // Sizes (and rows) are those of the samples as the readers take them.
  tiff_decode_ycbcr_jpeg_as_rgb(tiff);

  uint32_t depth = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEDEPTH, &depth) && depth > 1) {
    // Volumes are flagged and keep the unknown format, so they are not taken for flat images.
    t->volume_tiff = 1;
    return;
  }
  // Read after the JPEG colour mode is set, since that mode changes the number of bytes in a row.
  const tmsize_t scanline = TIFFScanlineSize(tiff);
  const uint32_t strips = TIFFNumberOfStrips(tiff);
  uint32_t rows_per_strip = 0, tile_width = 0, tile_length = 0;
  const bool has_rows = TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) != 0;
  const bool has_tw = TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width) != 0;
  const bool has_tl = TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_length) != 0;
  // libtiff's size is signed; zero or less is stored as 0, which also rules out the scanline
  // layout below.
  const uint32_t scanline_size = scanline > 0 ? static_cast<uint32_t>(scanline) : 0;

  if (TIFFIsTiled(tiff)) {
    if (has_tw && has_tl && tile_width > 1 && tile_length > 1) {
      uint32_t tile_depth = 0;
      if (TIFFGetField(tiff, TIFFTAG_TILEDEPTH, &tile_depth) && tile_depth > 1) {
        // The TIFF standard asks for tile sides in multiples of 16. A tiled file that breaks this,
        // or has no proper tile size, keeps the unknown format.
        t->volume_tiff = 1;
      } else if (tile_width % 16 == 0 && tile_length % 16 == 0) {
        t->format = TILED_TIFF;
        t->scanlineSize = scanline_size;
        t->tileWidth = tile_width;
        t->tileLength = tile_length;
      }
    }
    return;
  }
  // Strips are preferred; a plain scanline layout is reported just when the strip fields are no
  // use but a row size is known.
  if (has_rows && strips > 0 && rows_per_strip > 0) {
    t->format = STRIP_TIFF;
    t->scanlineSize = scanline_size;
    t->numStrips = strips;
    t->rowsPerStrip = rows_per_strip;
  } else if (scanline_size > 0) {
    t->format = SCANLINE_TIFF;
    t->scanlineSize = scanline_size;
  }
}

namespace {

bool usable_depth(int bits) {
  return bits == 8 || bits == 16 || bits == 32;
}

data_type_t data_type_of(int format, int bits) {
  switch (format) {
  case 1:
    // Unsigned 16-bit values reach 65535, beyond a signed 16-bit type, so they widen to INTEGER32.
    // Unsigned 32-bit values go to REAL32, which is exact only up to 2^24.
    return bits == 8 ? QOR_BYTE : bits == 16 ? INTEGER32 : bits == 32 ? REAL32 : data_type_t(0);
  case 2:
    // Signed bytes widen to 16 bits, as QOR_BYTE is the type used for unsigned ones.
    return bits == 8 || bits == 16 ? INTEGER16 : bits == 32 ? INTEGER32 : data_type_t(0);
  case 3:
    return REAL32;
  default:
    // Any other sample format is judged by its depth alone. get_tiff_data_config still returns -1
    // for it, though it has stored the type.
    return bits == 8 ? QOR_BYTE : bits == 16 ? INTEGER16 : bits == 32 ? REAL32 : data_type_t(0);
  }
}

} // namespace

int get_tiff_data_config(TIFF *tiff, short *sample_format, short *bits_per_sample,
                         short *planar_config, data_type_t *data_type, short *num_bands,
                         int *is_scanline_format, int *is_palette_color_tiff,
                         report_level_t report_level) {
  // Most failures below set this to -1 and carry on, so the caller still gets whatever the tags do
  // tell.
  int result = 0;
  *data_type = static_cast<data_type_t>(-1);
  *num_bands = 0;
  *is_palette_color_tiff = 0;
  tiff_type_t type;
  // Also leaves the file on its first directory with the JPEG colour mode set, so the tags read
  // below describe that image.
  get_tiff_type(tiff, &type);
  *is_scanline_format = type.format == SCANLINE_TIFF ? 1 : 0;
  // Relies on the enumerators from SCANLINE_TIFF to TILED_TIFF standing next to each other.
  if (type.format < SCANLINE_TIFF || type.format > TILED_TIFF)
    result = -1;
  if (!tiff)
    return -1;

  uint16_t bits = 0, format = 0;
  const bool has_bits = TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits) != 0;
  if (has_bits)
    *bits_per_sample = static_cast<short>(bits);
  bool has_format = TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format) != 0;

  // A missing sample format is guessed from the depth: 8 bits as unsigned, 16 as signed, 32 as
  // floating point. From there on the guess is treated as if the file had stated it.
  if ((!has_bits || !has_format) && usable_depth(bits)) {
    qorReport(report_level, "Found missing or invalid sample format.  Should be unsigned integer,\n"
                            "integer, or IEEE floating point.\n");
    if (bits == 8) {
      qorReport(report_level, "Data is 8-bit data ...guessing unsigned integer sample\n"
                              "format and attempting to continue.\n");
      format = 1;
    } else if (bits == 16) {
      qorReport(report_level, "Data is 16-bit data ...guessing signed integer sample\n"
                              "format and attempting to continue.\n");
      format = 2;
    } else {
      qorReport(report_level, "Data is 32-bit data ...guessing IEEE floating point sample\n"
                              "format and attempting to continue.\n");
      format = 3;
    }
    has_format = true;
  }
  // Without a format the caller's sample_format is not touched and data_type keeps the -1 set at
  // the start.
  if (has_format) {
    *sample_format = static_cast<short>(format);
    *data_type = data_type_of(format, bits);
  }

  uint16_t spp = 0;
  if (!TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp))
    spp = 0;
  // libtiff owns these tables, so they are not freed here. A colour map makes a palette image only
  // together with a single sample per pixel.
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  *is_palette_color_tiff =
      (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) && spp == 1) ? 1 : 0;
  uint16_t planar = 0;
  const bool has_planar = TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar) != 0;
  if (has_planar)
    *planar_config = static_cast<short>(planar);

  // For other depths num_bands stays 0, whatever the file says.
  if (usable_depth(bits))
    *num_bands = static_cast<short>(spp);
  else
    result = -1;
  if (!has_format || format < 1 || format > 3)
    result = -1;
  if (spp < 1 || spp > 50)
    result = -1;
  // The arrangement of planes matters only with more than one band, so a single-band file passes
  // with any value.
  if (spp > 1 && has_planar && planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE)
    result = -1;

  // Guessing is left to files that are sound so far; a failed guess gives the caller no
  // planar_config.
  if (spp > 1 && !has_planar && result == 0) {
    short guess = 0;
    if (guess_planar_configuration(tiff, &guess) != 0)
      return -1;
    *planar_config = guess;
    qorReport(report_level,
              "Found multi-band TIFF but the planar configuration TIFF tag\n"
              "is not populated ...GUESSING the planar configuration to be %s\n"
              "based on calculated scanline lengths for interlaced and band-sequential\n"
              "TIFFs v. the actual scanline length derived from the TIFF file itself.\n",
              guess == PLANARCONFIG_CONTIG     ? "Contiguous Planes (interlaced)"
              : guess == PLANARCONFIG_SEPARATE ? "Separate Planes (band-sequential)"
                                               : "Unknown Planar Config (?)");
  }
  return result;
}

int guess_planar_configuration(TIFF *tiff, short *planar_config) {
  if (!tiff)
    return -1;
  uint16_t bits = 0, spp = 0, planar = 0;
  uint32_t width = 0;
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (!usable_depth(bits) || width == 0 || spp < 1 || spp > 50)
    return -1;
  // One band needs no arrangement: the call succeeds and leaves planar_config unwritten.
  if (spp == 1)
    return 0;
  if (TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar) &&
      (planar == PLANARCONFIG_CONTIG || planar == PLANARCONFIG_SEPARATE)) {
    *planar_config = static_cast<short>(planar);
    return 0;
  }
  // Bytes of a row that holds all bands, in 64 bits so that the product cannot wrap. For 1000
  // pixels of three 8-bit bands it is 3000; an actual row of 1000 bytes is shorter, so the planes
  // are taken as separate.
  const uint64_t interlaced = static_cast<uint64_t>(width) * spp * (bits / 8);
  const tmsize_t actual = TIFFScanlineSize(tiff);
  *planar_config =
      static_cast<uint64_t>(actual) < interlaced ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
  return 0;
}

// ---- band names of the citation ----------------------------------------------------------

int get_bands_from_citation(int *num_bands, char **band_str, std::size_t band_str_size, int *empty,
                            int empty_size, const char *citation, int expected_bands) {
  static constexpr std::string_view kMarker = "Color Channel (Band) Contents in RGBA+ order";
  *num_bands = 0;
  // Emptied before any test, so a caller that gets 0 back finds an empty list rather than old
  // text.
  if (band_str && *band_str && band_str_size > 0)
    (*band_str)[0] = '\0';
  if (!citation || !*citation)
    return 0;
  const std::string_view text(citation);
  const std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos)
    return 0;
  // The names start after the marker and ": ".
  const std::size_t start = at + kMarker.size() + 2;
  // A citation that ends right at the marker puts the start past its end, where substr would
  // throw.
  if (start > text.size())
    return 0;
  const std::string_view names = text.substr(start);
  if (names.substr(0, 3) == "???")
    return 0;

  std::string list;
  std::vector<int> flags;
  int count = 0;
  std::size_t pos = 0;
  // With "HH,EMPTY,VV" the list becomes "HH,VV", the flags 0, 1, 0 and the count 2. The comparison
  // includes the end, so a trailing comma yields one last token of no length.
  while (pos <= names.size()) {
    std::size_t comma = names.find(',', pos);
    if (comma == std::string_view::npos)
      comma = names.size();
    const std::string_view token = names.substr(pos, comma - pos);
    // The view is not terminated at its comma; the length test keeps the comparison from running
    // on into the next name. Case is ignored, and longer words that begin with EMPTY count too.
    const bool is_empty = token.size() >= 5 && strncmp_case(token.data(), "EMPTY", 5) == 0;
    flags.push_back(is_empty ? 1 : 0);
    if (!is_empty) {
      if (!list.empty())
        list += ',';
      list += token;
      ++count;
    }
    pos = comma + 1;
  }

  // Named bands and empty ones must add up to the expected number: for 3 expected and flags 0, 1,
  // 0, the count must be 2. An expected number of 0 or less skips the check.
  if (expected_bands > 0) {
    int set = 0;
    for (int i = 0; i < expected_bands && i < static_cast<int>(flags.size()); ++i)
      set += flags[i];
    if (count != expected_bands - set)
      return 0;
  }
  // Everything must fit the caller's buffers, or nothing is handed out.
  if (!band_str || !*band_str || list.size() + 1 > band_str_size || !empty ||
      static_cast<int>(flags.size()) > empty_size)
    return 0;
  // The extra byte copies the terminating zero, which the size test above has allowed for.
  std::memcpy(*band_str, list.c_str(), list.size() + 1);
  std::copy(flags.begin(), flags.end(), empty);
  *num_bands = count;
  return count;
}

// ---- GeoTIFF test -------------------------------------------------------------------------

int isGeotiff(const char *file) {
  // XTIFFOpen, unlike TIFFOpen, makes the GeoTIFF tags known to libtiff, which the two field reads
  // below depend on.
  TIFF *tiff = XTIFFOpen(file, "r");
  if (!tiff)
    return 0;
  int result = 0;
  if (GTIF *gtif = GTIFNew(tiff)) {
    uint16_t tie_count = 0, scale_count = 0;
    double *tie = nullptr, *scale = nullptr;
    const bool has_tie = TIFFGetField(tiff, TIFFTAG_GEOTIEPOINTS, &tie_count, &tie) != 0;
    const bool has_scale = TIFFGetField(tiff, TIFFTAG_GEOPIXELSCALE, &scale_count, &scale) != 0;
    // Accepts just the form with one tie point (six numbers) and a pixel scale of three with
    // positive x and y. Files placed by a matrix or by several tie points answer 0.
    if (has_tie && has_scale && tie_count == 6 && scale_count == 3 && scale[0] > 0.0 &&
        scale[1] > 0.0)
      result = 1;
    // The GeoTIFF handle refers to the open TIFF, so it is released before the file is closed.
    GTIFFree(gtif);
  }
  XTIFFClose(tiff);
  return result;
}
