// Rows of one band of a strip-organised or tiled TIFF, and band statistics.
//
// A row reader decodes the strip (or the row of tiles) that holds the row
// once and keeps it: the rows that follow in the same strip or tile row come
// from the kept copy. The copy belongs to one open handle and directory: every
// handle gets a serial number of its own (stored with the handle), so a handle
// opened later at the same address, on the same file written anew, is
// decoded afresh.

#include "geotiff_import.h"

#include "tiff_rows_internal.h"

#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gsl/gsl_math.h>

namespace {

// The largest finite float, held as a double. The statistics start min and max from it with
// opposite signs, and a value still there after the last row means that no sample replaced it.
constexpr double kFloatMax = 3.4028234663852886e38;

// Most bytes a decoded strip or row of tiles may take: the sizes come from
// the file, and a damaged file must not size a huge allocation.
constexpr tmsize_t kMaxBlockBytes = tmsize_t{1} << 30;

// Ends the run with a message about the open file, which it names.
[[noreturn]] void tiff_fail(TIFF *tiff, const char *format, ...) QOR_PRINTF_FORMAT(2, 3);
// Formats the message in two passes, first to learn its length and then into a string of that
// size. A named file ends the run in the first qorPrintError, so the second serves only a null
// handle or a handle without a name.
void tiff_fail(TIFF *tiff, const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // A va_list is used up by one pass, so the measuring pass works on a copy and the original stays
  // fresh for the real one.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0)
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  const char *name = tiff ? TIFFFileName(tiff) : nullptr;
  if (name && *name)
    qorPrintError("TIFF file %s:\n%s", name, text.c_str());
  qorPrintError("%s", text.c_str());
}

// Holds one decoded block for the whole process. A block counts as kept only while handle is
// non-zero, and the readers set that last, once the decode has succeeded.
struct BlockCache {
  uint64_t handle = 0; // serial of the handle; 0: nothing kept
  uint64_t dir_offset = 0;
  int kind = 0; // 1 strip, 2 tile row
  uint64_t key = 0;
  std::vector<unsigned char> data;
  // May be less than data.size(), since a strip can decode to fewer bytes than its full size. A
  // tile row is accepted only when it is complete, so there the two are equal.
  std::size_t valid = 0; // decoded bytes
};

// All handles share this one block, so reading two files or two strips in alternation decodes
// again at each change. Reading a band from top to bottom decodes each block once.
BlockCache &cache() {
  static BlockCache c;
  return c;
}

constexpr const char *kSerialName = "qor_row_reader_serial";

// The serial number of an open handle, given on first use.
uint64_t handle_serial(TIFF *tiff) {
  // Incremented before use, so the first handle gets 1 and 0 stays free to mean that nothing is
  // kept.
  static uint64_t last = 0;
  void *info = TIFFGetClientInfo(tiff, kSerialName);
  // libtiff returns null for a name that was not stored on the handle, which marks a handle
  // without a number. The number itself is stored in the pointer value and is never dereferenced.
  if (!info) {
    info = reinterpret_cast<void *>(static_cast<uintptr_t>(++last));
    TIFFSetClientInfo(tiff, info, kSerialName);
  }
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info));
}

// The kept block when it is the one asked for, else null.
BlockCache *cached(TIFF *tiff, int kind, uint64_t key) {
  BlockCache &c = cache();
  // The directory offset is part of the match because strip 0 of one image in the file and strip 0
  // of another are different data under the same handle and key.
  if (c.handle != 0 && c.handle == handle_serial(tiff) && c.kind == kind && c.key == key &&
      c.dir_offset == static_cast<uint64_t>(TIFFCurrentDirOffset(tiff)))
    return &c;
  return nullptr;
}

// The cache, emptied for a new block (valid once `handle` is set).
BlockCache &claim(TIFF *tiff, int kind, uint64_t key) {
  BlockCache &c = cache();
  // Cleared before anything else changes, so a half-filled block can't be taken for the one asked
  // for. The data vector is left alone, so its memory serves the next block, and its old bytes
  // stay until they are overwritten.
  c.handle = 0;
  c.kind = kind;
  c.key = key;
  c.dir_offset = static_cast<uint64_t>(TIFFCurrentDirOffset(tiff));
  c.valid = 0;
  return c;
}

// Orientation 1, top left, has no entry because it is the one the caller accepts. A number outside
// 2 to 8 falls to the default.
const char *orientation_name(int o) {
  switch (o) {
  case 2:
    return "TOP RIGHT";
  case 3:
    return "BOTTOM RIGHT";
  case 4:
    return "BOTTOM LEFT";
  case 5:
    return "LEFT TOP";
  case 6:
    return "RIGHT TOP";
  case 7:
    return "RIGHT BOTTOM";
  case 8:
    return "LEFT BOTTOM";
  default:
    return "UNKNOWN";
  }
}

} // namespace

// The checks both row readers make before reading.
RowLayout check_row_request(TIFF *tiff, long row, int band) {
  if (!tiff)
    qorPrintError("TIFF file not open for read\n");
  // Rows of a JPEG-compressed YCbCr image come as RGB samples, whatever
  // directory the handle was moved to since it was opened.
  tiff_decode_ycbcr_jpeg_as_rgb(tiff);
  RowLayout L;
  uint16_t planar = 0, spp = 0, bits = 0, format = 0, orientation = 1;
  uint32_t height = 0, width = 0;
  // The Defaulted calls fill in the TIFF default when a tag is absent, for instance one sample per
  // pixel. Height and width have no default, so their absence ends the run.
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar))
    tiff_fail(tiff, "Cannot determine planar configuration from TIFF file.\n");
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp))
    tiff_fail(tiff, "Could not read the number of samples per pixel from TIFF file.\n");
  if (!TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
    tiff_fail(tiff, "Could not read the number of lines from TIFF file.\n");
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width))
    tiff_fail(tiff, "Could not read the number of pixels per line from TIFF file.\n");
  if (!TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits))
    tiff_fail(tiff, "Could not read the bits per sample from TIFF file.\n");
  // Bands count from 0: three samples per pixel allow 0 to 2. With zero samples per pixel each
  // band number is refused, so code after this point can rely on at least one.
  if (band < 0 || band > static_cast<int>(spp) - 1)
    tiff_fail(tiff, "Invalid band number (%d).  Band number should range from %d to %d.\n", band, 0,
              static_cast<int>(spp) - 1);
  // Asked without the default, because libtiff would answer unsigned for a missing tag. Here a
  // missing tag is settled by depth instead: 8 bits are read as unsigned, 16 as signed and 32 as
  // floating point.
  if (!TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format)) {
    switch (bits) {
    case 8:
      format = SAMPLEFORMAT_UINT;
      break;
    case 16:
      format = SAMPLEFORMAT_INT;
      break;
    case 32:
      format = SAMPLEFORMAT_IEEEFP;
      break;
    default:
      tiff_fail(tiff, "Could not read the sample format (data type) from TIFF file.\n");
    }
  }
  // A file without the tag passes as top left. Any other orientation is refused, because the
  // readers take row 0 as the top line and sample 0 as the left one.
  if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) && orientation != ORIENTATION_TOPLEFT)
    tiff_fail(tiff, "Unsupported orientation found (%s)\n", orientation_name(orientation));
  if (row < 0 || row >= static_cast<long>(height))
    tiff_fail(tiff, "Invalid row number (%ld) found.  Valid range is 0 through %ld\n", row,
              static_cast<long>(height) - 1);
  // After this switch a sample is 1, 2 or 4 whole bytes, which the offset arithmetic of both row
  // readers depends on. Floating point is accepted at 32 bits only.
  switch (bits) {
  case 8:
  case 16:
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT)
      tiff_fail(tiff, "Unexpected data type in TIFF file\n");
    break;
  case 32:
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT && format != SAMPLEFORMAT_IEEEFP)
      tiff_fail(tiff, "Unexpected data type in TIFF file\n");
    break;
  default:
    tiff_fail(tiff, "Usupported bits per sample found in TIFF file\n");
  }
  L.planar = planar;
  L.spp = spp;
  L.bits = bits;
  L.format = format;
  L.width = width;
  L.height = height;
  L.bytes = bits / 8;
  return L;
}

namespace {

// Row `row` of a band in the kept strip that holds it (the strip decoded
// when it is not the one kept): where the row's samples start, and whether
// they are interleaved with the other bands' (spp values apart) or follow
// each other.
struct StripRow {
  // Points into the shared block, so it holds only until another block is claimed or the cache is
  // released.
  const unsigned char *src;
  bool interleaved;
};

// Expects a row and band that check_row_request has accepted, with the layout it returned.
StripRow strip_row(TIFF *tiff, const RowLayout &L, long row, int band) {
  // With a single band both planar layouts store the same bytes, so that case is handled as
  // contiguous.
  const bool separate = L.planar == PLANARCONFIG_SEPARATE && L.spp > 1;
  uint32_t rows_per_strip = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  // The TIFF default is a huge number that stands for one strip holding the whole image, so it is
  // cut to the height. Zero has to go as well, since the value is a divisor below.
  if (rows_per_strip == 0 || rows_per_strip > L.height)
    rows_per_strip = L.height;
  // With separate planes the strip number already tells the bands apart, so it is enough as a
  // cache key. For 100 lines in strips of 10, row 25 of band 2 is in strip 2 + 2 * 10 = 22.
  const uint32_t strip = TIFFComputeStrip(tiff, static_cast<uint32_t>(row),
                                          separate ? static_cast<uint16_t>(band) : 0);
  BlockCache *c = cached(tiff, 1, strip);
  if (!c) {
    BlockCache &fresh = claim(tiff, 1, strip);
    const tmsize_t size = TIFFStripSize(tiff);
    if (size <= 0 || strip >= TIFFNumberOfStrips(tiff))
      tiff_fail(tiff, "Unable to read strip %u of the TIFF file.\n", strip);
    if (size > kMaxBlockBytes)
      tiff_fail(tiff, "TIFF strip too large (%lld bytes).\n", static_cast<long long>(size));
    // Rows are taken from the strip as rows_per_strip rows of whole
    // samples: a strip that decodes to fewer bytes (subsampled YCbCr that
    // libtiff does not convert, say) does not hold that layout.
    const double strip_bytes = static_cast<double>(rows_per_strip) * L.width *
                               (separate ? 1 : L.spp) * static_cast<double>(L.bytes);
    // Computed in double so that sizes taken from the file can't overflow. Strips of 10 rows of
    // 500 samples with 3 interleaved bands of 2 bytes need 30000 bytes.
    if (static_cast<double>(size) < strip_bytes)
      tiff_fail(tiff,
                "Unsupported strip layout in TIFF: a strip decodes to %lld bytes, not the "
                "%.0f bytes of %u rows of %u samples.\n",
                static_cast<long long>(size), strip_bytes, rows_per_strip, L.width);
    fresh.data.resize(static_cast<std::size_t>(size));
    // Fewer bytes than asked for is no error here, as the last strip may hold fewer rows. The
    // count goes into valid, and each row is checked against it below.
    const tmsize_t got = TIFFReadEncodedStrip(tiff, strip, fresh.data.data(), size);
    if (got < 0)
      tiff_fail(tiff, "Unable to read strip %u of the TIFF file.\n", strip);
    fresh.valid = static_cast<std::size_t>(got);
    fresh.handle = handle_serial(tiff);
    c = &fresh;
  }
  const std::size_t samples_per_row =
      separate ? L.width : static_cast<std::size_t>(L.width) * L.spp;
  // Row 25 with 10 rows per strip is row 5 of its strip.
  const std::size_t row_in_strip = static_cast<std::size_t>(row) % rows_per_strip;
  const std::size_t row_start = samples_per_row * row_in_strip;
  // Tests the end of the whole row with all its interleaved bands. Without it a short strip would
  // hand out bytes left over from an earlier block.
  if ((row_start + samples_per_row) * L.bytes > c->valid)
    tiff_fail(tiff, "Unable to read row %ld from strip %u of the TIFF file (strip too short).\n",
              row, strip);
  const unsigned char *src = c->data.data() + row_start * L.bytes;
  if (separate || L.spp == 1)
    return {src, false};
  return {src + static_cast<std::size_t>(band) * L.bytes, true};
}

} // namespace

// The buffer must have room for the image width times the bytes per sample. It receives the one
// band packed, in the file's sample type.
void ReadScanline_from_TIFF_Strip(TIFF *tiff, void *buffer, long row, int band) {
  const RowLayout L = check_row_request(tiff, row, band);
  const StripRow r = strip_row(tiff, L, row, band);
  unsigned char *dst = static_cast<unsigned char *>(buffer);
  if (!r.interleaved) {
    std::memcpy(dst, r.src, static_cast<std::size_t>(L.width) * L.bytes);
  } else {
    // The distance from one sample of the band to its next. With 3 bands of 2 bytes, band 1 starts
    // 2 bytes into the row and advances by 6.
    const std::size_t stride = static_cast<std::size_t>(L.spp) * L.bytes;
    for (uint32_t i = 0; i < L.width; ++i)
      std::memcpy(dst + i * L.bytes, r.src + i * stride, L.bytes);
  }
}

// Fills the buffer as the strip reader does, but keeps a full row of tiles, since one image row
// crosses all of them.
void ReadScanline_from_TIFF_TileRow(TIFF *tiff, void *buffer, long row, int band) {
  const RowLayout L = check_row_request(tiff, row, band);
  if (!TIFFIsTiled(tiff))
    tiff_fail(tiff, "Programmer error: ReadScanline_from_TIFF_TileRow() called when the TIFF file\n"
                    "was not a tiled TIFF.\n");
  uint32_t tile_width = 0, tile_length = 0;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_length);
  const tmsize_t tile_size = TIFFTileSize(tiff);
  // Has to come before the divisions by the tile dimensions below.
  if (tile_size <= 0 || tile_width == 0 || tile_length == 0)
    tiff_fail(tiff, "Invalid TIFF tile size in tiled TIFF.\n");
  if (L.width == 0 || L.height == 0 || L.spp == 0)
    return;
  const bool separate = L.planar == PLANARCONFIG_SEPARATE && L.spp > 1;
  // The rows are read as tile_width x tile_length samples of `step` values
  // each: a tile that decodes to fewer bytes (subsampled YCbCr that libtiff
  // does not convert, say) does not hold that layout.
  const double tile_bytes = static_cast<double>(tile_width) * tile_length * (separate ? 1 : L.spp) *
                            static_cast<double>(L.bytes);
  if (static_cast<double>(tile_size) < tile_bytes)
    tiff_fail(tiff,
              "Unsupported tile layout in tiled TIFF: a tile decodes to %lld bytes, not the "
              "%.0f bytes of %u x %u samples.\n",
              static_cast<long long>(tile_size), tile_bytes, tile_width, tile_length);
  const uint32_t tile_row = static_cast<uint32_t>(row) / tile_length;
  // Rounds up to count a partly used last tile: a width of 1000 with tiles of 256 gives 1255 / 256
  // = 4.
  const uint32_t tiles_across = (L.width + tile_width - 1) / tile_width;
  if (static_cast<double>(tile_size) * tiles_across > static_cast<double>(kMaxBlockBytes))
    tiff_fail(tiff, "TIFF tile row too large (%u tiles of %lld bytes).\n", tiles_across,
              static_cast<long long>(tile_size));
  // The band goes in the upper 32 bits and the tile row in the lower, so the planes of a separate
  // layout don't share a key. Contiguous tiles hold all the bands, so they use 0 and one decode
  // serves each band.
  const uint64_t key = (static_cast<uint64_t>(separate ? band : 0) << 32) | tile_row;
  BlockCache *c = cached(tiff, 2, key);
  if (!c) {
    BlockCache &fresh = claim(tiff, 2, key);
    fresh.data.resize(static_cast<std::size_t>(tile_size) * tiles_across);
    for (uint32_t t = 0; t < tiles_across; ++t) {
      const uint32_t x = t * tile_width;
      const tmsize_t got =
          TIFFReadTile(tiff, fresh.data.data() + static_cast<std::size_t>(tile_size) * t, x,
                       static_cast<uint32_t>(row), 0, separate ? static_cast<uint16_t>(band) : 0);
      // Unlike a strip, a tile is stored at full size even at the image edge, so a short read is
      // an error and the whole block counts as valid.
      if (got < tile_size)
        tiff_fail(tiff, "Unable to read the tile at column %u, row %ld of the TIFF file.\n", x,
                  row);
    }
    fresh.valid = fresh.data.size();
    fresh.handle = handle_serial(tiff);
    c = &fresh;
  }
  const std::size_t row_in_tile = static_cast<std::size_t>(row) - tile_length * tile_row;
  const std::size_t step = separate ? 1 : L.spp;
  unsigned char *dst = static_cast<unsigned char *>(buffer);
  for (uint32_t t = 0; t < tiles_across; ++t) {
    const uint32_t x = t * tile_width;
    // Leaves out the padding of the last tile: at width 1000 the fourth tile starts at 768 and
    // gives 232 samples.
    const uint32_t n = std::min(tile_width, L.width - x);
    const unsigned char *tile = c->data.data() + static_cast<std::size_t>(tile_size) * t;
    const unsigned char *src =
        tile + (row_in_tile * tile_width * step + (separate ? 0 : band)) * L.bytes;
    if (step == 1) {
      std::memcpy(dst + static_cast<std::size_t>(x) * L.bytes, src,
                  static_cast<std::size_t>(n) * L.bytes);
    } else {
      for (uint32_t i = 0; i < n; ++i)
        std::memcpy(dst + (static_cast<std::size_t>(x) + i) * L.bytes, src + i * step * L.bytes,
                    L.bytes);
    }
  }
}

void tiff_row_cache_release(void) {
  BlockCache &c = cache();
  c.handle = 0;
  c.valid = 0;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity,
  // which can reach kMaxBlockBytes.
  std::vector<unsigned char>().swap(c.data);
}

// Once this returns, the format is one of the three that TiffBandReader::read_raw handles. Several
// images bring only a warning.
tiff_type_t checked_tiff_type(TIFF *tiff, const char *multi_image_warning) {
  tiff_type_t type;
  get_tiff_type(tiff, &type);
  TIFFSetDirectory(tiff, 0); // rows come from the first image
  if (type.imageCount > 1)
    qorPrintWarning("%s", multi_image_warning);
  if (type.imageCount < 1)
    tiff_fail(tiff, "TIFF file contains zero images\n");
  if (type.format != SCANLINE_TIFF && type.format != STRIP_TIFF && type.format != TILED_TIFF)
    tiff_fail(tiff, "Unrecognized TIFF type\n");
  if (type.volume_tiff)
    tiff_fail(tiff, "Multi-dimensional TIFF found ...only 2D TIFFs are supported.\n");
  return type;
}

// Meant to be called right after a failed open. With a null name stat is not called, so the text
// comes from the errno the earlier call left behind.
std::string tiff_open_cause(const char *name) {
  struct stat info {};
  if (!name || stat(name, &info) != 0)
    return std::strerror(errno);
  if (S_ISDIR(info.st_mode))
    return "it is a directory";
  if (access(name, R_OK) != 0)
    return std::strerror(errno);
  return "it is not a TIFF file, or its header is damaged";
}

std::string image_file_name(const char *out_base_name) {
  // Named as meta_write names the ".meta": a known extension of the output
  // name (".img", ".meta", ".tif", ...) gives way to ".img", so that both
  // files of the product share one base.
  char *name = appendExt(out_base_name, ".img");
  // Copied before the buffer from appendExt is freed.
  std::string result = name;
  FREE(name);
  return result;
}

bool write_kept_bands(const std::string &name, const meta_parameters *meta, int num_bands,
                      const int *ignore, const std::function<void(int, int, float *)> &read_row,
                      bool open_fatal) {
  const int rows = meta->general->line_count;
  std::vector<float> row(static_cast<std::size_t>(meta->general->sample_count));
  int skipped = 0;
  for (int b = 0; b < num_bands; ++b) {
    if (num_bands == 1)
      qorPrintStatus("\nWriting binary image...\n");
    else
      qorPrintStatus("\nWriting band %02d...\n", b + 1);
    // Band 0 starts the file anew and later bands append. The file is opened even for an ignored
    // band, so ignoring band 0 still clears an older file before band 1 is appended.
    const char *mode = b == 0 ? "wb" : "ab";
    FILE *out = open_fatal ? FOPEN(name.c_str(), mode) : fopen(name.c_str(), mode);
    if (!out)
      return false;
    if (ignore[b]) {
      qorPrintStatus("  Empty band found ...ignored\n");
      ++skipped;
      FCLOSE(out);
      continue;
    }
    {
      // Closes the gaps left by ignored bands: with band 1 of 0 to 2 ignored, band 2 is written as
      // band 1. The inner scope destroys the writer before the file it writes to is closed.
      line_block_writer writer(out, meta, b - skipped);
      for (int r = 0; r < rows; ++r) {
        read_row(b, r, row.data());
        writer.put(r, row.data());
        qorLineMeter(r, rows);
      }
    }
    FCLOSE(out);
  }
  return true;
}

// ---- reading one band's row as floats --------------------------------------------------------

bool samples_to_float(const void *in, float *out, std::size_t n, int bits, int format) {
  // Returns false for a depth and format it does not know and leaves the output untouched. A float
  // carries 24 significant bits, so larger 32-bit integers are rounded: 16777217 becomes 16777216.
  switch (bits) {
  case 8:
    if (format == SAMPLEFORMAT_UINT) {
      const auto *p = static_cast<const uint8_t *>(in);
      for (std::size_t i = 0; i < n; ++i)
        out[i] = p[i];
    } else if (format == SAMPLEFORMAT_INT) {
      const auto *p = static_cast<const int8_t *>(in);
      for (std::size_t i = 0; i < n; ++i)
        out[i] = p[i];
    } else {
      return false;
    }
    return true;
  case 16:
    if (format == SAMPLEFORMAT_UINT) {
      const auto *p = static_cast<const uint16_t *>(in);
      for (std::size_t i = 0; i < n; ++i)
        out[i] = p[i];
    } else if (format == SAMPLEFORMAT_INT) {
      const auto *p = static_cast<const int16_t *>(in);
      for (std::size_t i = 0; i < n; ++i)
        out[i] = p[i];
    } else {
      return false;
    }
    return true;
  case 32:
    if (format == SAMPLEFORMAT_UINT) {
      const auto *p = static_cast<const uint32_t *>(in);
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(p[i]);
    } else if (format == SAMPLEFORMAT_INT) {
      const auto *p = static_cast<const int32_t *>(in);
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(p[i]);
    } else if (format == SAMPLEFORMAT_IEEEFP) {
      std::memcpy(out, in, n * sizeof(float));
    } else {
      return false;
    }
    return true;
  default:
    return false;
  }
}

TiffBandReader::TiffBandReader(TIFF *tiff, int num_bands, short planar_config,
                               const tiff_type_t &type)
    : tiff_(tiff), num_bands_(num_bands), planar_(planar_config), type_(type) {
  uint32_t width = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  width_ = width;
  const tmsize_t scanline = TIFFScanlineSize(tiff);
  // Four bytes is the widest sample supported. The room covers all bands because TIFFReadScanline
  // delivers a contiguous row with its bands interleaved, and libtiff's own scanline size is used
  // when it is larger.
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4 * std::max(num_bands, 1);
  raw_.resize(
      std::max<std::size_t>(row_bytes, scanline > 0 ? static_cast<std::size_t>(scanline) : 0));
}

void TiffBandReader::read_floats(long row, int band, int bits, int format, float *out, int count) {
  // A strip row whose samples follow each other is converted straight from
  // the kept strip, without a copy into raw_ first.
  const unsigned char *src = nullptr;
  if (type_.format == STRIP_TIFF) {
    const RowLayout L = check_row_request(tiff_, row, band);
    // The direct path is limited to the row's width, since beyond it the pointer would run into
    // the next row of the strip.
    if (count >= 0 && static_cast<uint32_t>(count) <= L.width) {
      const StripRow r = strip_row(tiff_, L, row, band);
      if (!r.interleaved)
        src = r.src;
    }
  }
  // Also reached by interleaved strip rows. Their strip was kept by the call above, so read_raw
  // only picks out the band and does not decode again.
  if (!src) {
    if (!read_raw(row, band, bits / 8))
      tiff_fail(tiff_, "Invalid TIFF format found.\n");
    src = raw_.data();
  }
  if (!samples_to_float(src, out, static_cast<std::size_t>(count), bits, format))
    tiff_fail(tiff_, "Unexpected data type in TIFF file ...cannot write QOR-internal\n"
                     "format file.\n");
}

// Reads band b's row into raw samples of the file's type; false for an
// organisation the readers do not handle.
bool TiffBandReader::read_raw(long row, int band, int bytes) {
  // Whatever the organisation, the wanted band ends up packed at the start of raw_, ready for
  // samples_to_float.
  switch (type_.format) {
  case STRIP_TIFF:
    ReadScanline_from_TIFF_Strip(tiff_, raw_.data(), row, band);
    return true;
  case TILED_TIFF:
    ReadScanline_from_TIFF_TileRow(tiff_, raw_.data(), row, band);
    return true;
  case SCANLINE_TIFF: {
    const bool separate = planar_ == PLANARCONFIG_SEPARATE;
    if (TIFFReadScanline(tiff_, raw_.data(), static_cast<uint32_t>(row),
                         separate ? static_cast<uint16_t>(band) : 0) < 0)
      tiff_fail(tiff_, "Unable to read row %ld of the TIFF file.\n", row);
    if (!separate && num_bands_ > 1) {
      // Packing in place is sound from left to right, since the source is never before the
      // destination. With 3 bands of 2 bytes, sample 4 of band 1 moves from byte 26 to byte 8. For
      // sample 0 of band 0 the two are the same place, which memmove allows.
      for (std::size_t i = 0; i < width_; ++i)
        std::memmove(raw_.data() + i * bytes,
                     raw_.data() + (i * static_cast<std::size_t>(num_bands_) + band) * bytes,
                     static_cast<std::size_t>(bytes));
    }
    return true;
  }
  default:
    return false;
  }
}

// ---- statistics ------------------------------------------------------------------------------

int tiff_image_band_statistics(TIFF *tiff, meta_parameters *meta, meta_stats *stats, int is_dem,
                               int num_bands, int band_no, short bits_per_sample,
                               short sample_format, short planar_config) {
  // The mask switch is 0, so the mask value of 0.0 is not compared and zeros count as data.
  return tiff_image_band_statistics_ext(tiff, meta, stats, is_dem, num_bands, band_no,
                                        bits_per_sample, sample_format, planar_config, 0, 0.0);
}

// Returns 0 when the statistics are usable and 1 when they are not. When no sample was counted,
// min, max and the deviation are left as the caller had them, while the mean is set to 0.
int tiff_image_band_statistics_ext(TIFF *tiff, meta_parameters *meta, meta_stats *stats, int is_dem,
                                   int num_bands, int band_no, short bits_per_sample,
                                   short sample_format, short planar_config, int use_mask_value,
                                   double mask_value) {
  const tiff_type_t type =
      checked_tiff_type(tiff, "Found multi-image TIFF file.  Statistics will only be\n"
                              "calculated from the bands in the first image in the file\n");
  stats->mean = 0.0;
  if (type.scanlineSize == 0)
    return 1;
  if (num_bands > 1 && planar_config != PLANARCONFIG_CONTIG &&
      planar_config != PLANARCONFIG_SEPARATE)
    return 1;
  const bool integer = sample_format == SAMPLEFORMAT_UINT || sample_format == SAMPLEFORMAT_INT;
  // The same combinations that samples_to_float accepts, tested before any row is read.
  const bool known = ((bits_per_sample == 8 || bits_per_sample == 16) && integer) ||
                     (bits_per_sample == 32 && (integer || sample_format == SAMPLEFORMAT_IEEEFP));
  if (!known)
    tiff_fail(tiff, "Unexpected data type in GeoTIFF ...Cannot calculate statistics.\n");

  const int rows = meta->general->line_count;
  const int cols = meta->general->sample_count;
  TiffBandReader reader(tiff, num_bands, planar_config, type);
  std::vector<float> row_values(static_cast<std::size_t>(std::max(cols, 0)));
  double min = kFloatMax, max = -kFloatMax, mean = 0.0, m2 = 0.0;
  double n = 0.0;
  const bool is_float = bits_per_sample == 32 && sample_format == SAMPLEFORMAT_IEEEFP;
  for (int r = 0; r < rows; ++r) {
    qorPercentMeter(static_cast<double>(r) / rows);
    reader.read_floats(r, band_no, bits_per_sample, sample_format, row_values.data(), cols);
    for (int i = 0; i < cols; ++i) {
      double x = row_values[static_cast<std::size_t>(i)];
      // Comes before the finite test, so minus infinity in a float DEM also turns into -999.0.
      // That value then counts as a sample unless it is the mask value.
      if (is_dem && is_float && x < -1e11)
        x = -999.0;
      if (!std::isfinite(x))
        continue;
      // gsl_fcmp compares with a relative tolerance and returns 0 for values that are equal within
      // it.
      if (use_mask_value && gsl_fcmp(x, mask_value, 1e-11) == 0)
        continue;
      min = std::min(min, x);
      max = std::max(max, x);
      n += 1.0;
      // Updates mean and squared deviations in one pass, where the second factor needs the new
      // mean and the first the old one. For 2, 4, 6 the mean goes 2, 3, 4 and m2 goes 0, 2, 8, so
      // the deviation is sqrt(8 / 2) = 2.
      const double old_mean = mean;
      mean += (x - mean) / n;
      m2 += (x - old_mean) * (x - mean);
    }
  }
  qorPercentMeter(1.0);
  // The last block would otherwise stay in memory after the statistics are done.
  tiff_row_cache_release();
  stats->mean = mean;
  if (n < 1.0 || gsl_fcmp(min, kFloatMax, 1e-11) == 0 || gsl_fcmp(max, -kFloatMax, 1e-11) == 0)
    return 1;
  stats->min = min;
  stats->max = max;
  // Divides by n - 1, so a single sample is given 0 instead of a division by zero.
  stats->std_deviation = n > 1.0 ? std::sqrt(m2 / (n - 1.0)) : 0.0;
  // A result outside the float range is reported as a failure, although the fields have been
  // filled by then.
  if (std::fabs(stats->mean) > 3.4028235e38 || std::fabs(stats->std_deviation) > 3.4028235e38)
    return 1;
  return 0;
}
