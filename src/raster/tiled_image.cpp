// The pixel-type independent parts of the tiled images: the tiling rule, the
// tile file, and the always-on check of the raster library.

#include "tiled_image_impl.h"

#include "qor_meta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>

// Decides how an image is cut into square tiles for a cache of fixed size, and creates, writes and
// flushes the file for tile data. compute_tile_geometry keeps a small image as one tile and
// otherwise searches for a side that lets the cache hold two rows of tiles. The file's name comes
// from the process id and one of these counters, reached through the TileKind of the pixel type.
// Failed tile file operations end the process, while the geometry search returns false with a
// reason.
uint32_t current_tile_file_number = 0;
uint32_t current_uint8_tile_file_number = 0;

// Flushes stdout first so that earlier output is not lost, as abort need not write out buffered
// data.
void raster_check_failed(const char *file, int line, const char *condition) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

// The static is built on the first call and points at the counter, so float images draw their file
// numbers from one sequence.
const TileKind &TileKindOf<float>::kind() {
  static const TileKind kind{"FloatImage", ".float_image_tile_file_%ld_%lu",
                             &current_tile_file_number, 4, true};
  return kind;
}

// Its own name prefix keeps these files apart from the float ones even when both counters stand at
// the same number.
const TileKind &TileKindOf<uint8_t>::kind() {
  static const TileKind kind{"UInt8Image", ".uint8_image_tile_file_%ld_%lu",
                             &current_uint8_tile_file_number, 1, false};
  return kind;
}

bool compute_tile_geometry(size_t size_x, size_t size_y, size_t pixel_bytes,
                           size_t minimum_tile_size, TileGeometry *geometry, const char **why) {
  TileGeometry g;
  *why = nullptr;
  const size_t largest_dimension = std::max(size_x, size_y);
  const size_t cache_area = QOR_TILE_CACHE_BYTES / pixel_bytes;
  // Sizes are 32-bit quantities in the serialised form; the square below
  // cannot overflow for them.
  if (size_x < 1 || size_y < 1 || largest_dimension > UINT32_MAX) {
    *why = "image sizes between 1 and 4294967295";
    return false;
  }
  // The single tile is a square on the longer side: an image of 100 x 30 takes 10000 pixels of
  // cache, not 3000.
  if (largest_dimension * largest_dimension <= cache_area) {
    g.cache_area = largest_dimension * largest_dimension;
    g.cache_space = g.cache_area * pixel_bytes;
    g.tile_size = largest_dimension;
    g.cache_size_in_tiles = g.tile_count_x = g.tile_count_y = g.tile_count = 1;
    g.tile_area = g.cache_area;
    g.tiled = false;
    *geometry = g;
    return true;
  }
  g.cache_space = QOR_TILE_CACHE_BYTES;
  g.cache_area = cache_area;
  // Two rows of tiles take at least 2 * ts * largest_dimension pixels, which gives this upper
  // bound for the side.
  size_t ts = cache_area / (2 * largest_dimension);
  auto tiles_across = [largest_dimension](size_t side) {
    return (largest_dimension + side - 1) / side;
  };
  // Rounding the tile count up can exceed the cache, so the side shrinks until it fits. With 1000
  // cached pixels and a largest side of 40, ts = 12 needs 2 * 144 * 4 = 1152, while 11 needs 968.
  // ts > 0 is tested first because tiles_across divides by it.
  while (ts > 0 && 2.0 * static_cast<double>(ts) * static_cast<double>(ts) *
                           static_cast<double>(tiles_across(ts)) >
                       static_cast<double>(cache_area))
    ts--;
  if (ts < minimum_tile_size || ts == 0) {
    *why = "tile_size >= minimum_tile_size (the image's largest side is too large for the cache)";
    return false;
  }
  g.tile_size = ts;
  g.tile_area = ts * ts;
  g.cache_size_in_tiles = cache_area / g.tile_area;
  g.tile_count_x = (size_x + ts - 1) / ts;
  g.tile_count_y = (size_y + ts - 1) / ts;
  g.tile_count = g.tile_count_x * g.tile_count_y;
  g.tiled = true;
  // The first condition that fails is the one reported; the caller's geometry is filled in only
  // when none does.
  if (g.cache_size_in_tiles < 2 * tiles_across(ts))
    *why = "cache_size_in_tiles >= 2 * tiles across the largest dimension";
  else if (g.tile_count >= 2147483647u)
    *why = "tile_count < 2147483647";
  else if (ts * g.cache_size_in_tiles / 2 < largest_dimension)
    *why = "tile_size * cache_size_in_tiles / 2 >= largest dimension";
  else if (g.cache_size_in_tiles * g.tile_area > g.cache_area)
    *why = "cache_size_in_tiles * tile_area <= cache_area";
  if (*why)
    return false;
  *geometry = g;
  return true;
}

FILE *initialize_tile_cache_file(std::string *tile_file_name, const TileKind &kind) {
  std::string *path = tile_file_name;
  const std::string directory = get_qor_tmp_dir();
  for (;;) {
    // Stops before the counter could wrap round to numbers already used.
    RASTER_CHECK(*kind.counter < UINT32_MAX);
    char name[128];
    std::snprintf(name, sizeof name, kind.name_format, static_cast<long>(getpid()),
                  static_cast<unsigned long>(*kind.counter));
    (*kind.counter)++;
    *path = directory + "/" + name;
    // Exclusive creation: a name that is taken (by a file or a planted link)
    // is never written through; the next counter value is tried instead.
    const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The stream takes over the descriptor, so closing the stream closes both.
      FILE *stream = fdopen(fd, "w+b");
      RASTER_CHECK(stream != nullptr);
      return stream;
    }
    if (errno == EEXIST)
      continue;
    // Anything else: report it the way every file open of the system does
    // (exit status 203), or fall back as the continue mode asks. The
    // exclusive mode keeps this second attempt from following a link too.
    FILE *stream = FOPEN(path->c_str(), "w+bx");
    if (stream) {
      // FOPEN takes no permission bits, so access is narrowed to the owner here.
      fchmod(fileno(stream), 0600);
      return stream;
    }
    // The empty path shows that there is no named file to remove; tmpfile's file disappears when
    // it is closed.
    if (errno == EACCES) {
      path->clear();
      stream = std::tmpfile();
      RASTER_CHECK(stream != nullptr);
      return stream;
    }
    if (kind.warning_names_folder)
      qorPrintWarning("couldn't create file in tmp directory (%s), and it wasn'tjust a "
                      "permissions problem",
                      directory.c_str());
    else
      qorPrintWarning("couldn't create file in current directory, and it wasn'tjust a "
                      "permissions problem");
    raster_check_failed(__FILE__, __LINE__, "tile file creation");
  }
}

void write_tile_data(FILE *tile_file, const void *data, size_t size, size_t count,
                     const char *type_name) {
  if (std::fwrite(data, size, count, tile_file) == count)
    return;
  // A stream error exits with the system's message; a short count without one counts as a failed
  // check and aborts.
  if (std::ferror(tile_file)) {
    std::fprintf(stderr, "Error writing tile cache file for %s instance: %s\n", type_name,
                 std::strerror(errno));
    std::exit(1);
  }
  raster_check_failed(__FILE__, __LINE__, "short write to the tile file");
}

void flush_tile_file(FILE *tile_file, const char *type_name) {
  // fwrite may only have filled the buffer, so a full disk can first show up here.
  if (std::fflush(tile_file) == 0)
    return;
  std::fprintf(stderr, "Error writing tile cache file for %s instance: %s\n", type_name,
               std::strerror(errno));
  std::exit(1);
}

void check_image_matches_record(const meta_parameters *meta, size_t size_x, size_t size_y) {
  if (meta->general->line_count == static_cast<int>(size_y) &&
      meta->general->sample_count == static_cast<int>(size_x))
    return;
  qorPrintError("Inconsistency between metadata and image!\nMetadata says: %dx%d LxS, image "
                "has %dx%d\nPossibly did not write metadata before storing image.\n",
                meta->general->line_count, meta->general->sample_count, static_cast<int>(size_y),
                static_cast<int>(size_x));
}

int64_t bytes_left(FILE *stream) {
  struct stat info;
  // A pipe has no length, so -1 stands for unknown. A 1000-byte file at position 200 gives 800.
  if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode))
    return -1;
  const int64_t position = ftello(stream);
  return position < 0 ? -1 : static_cast<int64_t>(info.st_size) - position;
}
