#ifndef QOR_RASTER_TILED_IMAGE_IMPL_H
#define QOR_RASTER_TILED_IMAGE_IMPL_H

// The one tiled-image engine behind FloatImage and UInt8Image: the tiling
// rule, the tile file, loading and first-in-first-out eviction, region
// copies, conversion of raw rows into tiles and the serialised form.

#include "tiled_image.h"

#include "qor.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Programming errors in the raster library end the process through this
// always-on check (it is not compiled out in release builds).
[[noreturn]] void raster_check_failed(const char *file, int line, const char *condition);
#define RASTER_CHECK(condition)                                                                    \
  ((condition) ? static_cast<void>(0) : raster_check_failed(__FILE__, __LINE__, #condition))

// Tile-file counters, one per pixel type, raised for every tile file made.
extern uint32_t current_tile_file_number;
extern uint32_t current_uint8_tile_file_number;

// The geometry the tiling rule gives for one image size.
struct TileGeometry {
  size_t cache_space = 0;
  size_t cache_area = 0;
  size_t tile_size = 0;
  size_t cache_size_in_tiles = 0;
  size_t tile_count_x = 0;
  size_t tile_count_y = 0;
  size_t tile_count = 0;
  size_t tile_area = 0;
  bool tiled = false;
};

// The tiling rule for pixels of pixel_bytes bytes: one square tile when the
// largest side squared fits the cache, else the largest tile side for which
// the cache holds two full rows of tiles across the largest side. Returns
// false (geometry unusable) when the tile side would fall below
// minimum_tile_size or a consistency check of the rule fails; `why` names
// the failed condition.
bool compute_tile_geometry(size_t size_x, size_t size_y, size_t pixel_bytes,
                           size_t minimum_tile_size, TileGeometry *geometry, const char **why);

// What differs between the pixel types.
struct TileKind {
  const char *type_name;     // "FloatImage"
  const char *name_format;   // printf format of the tile file name (pid, counter)
  uint32_t *counter;         // the kind's tile-file counter
  size_t minimum_tile_size;  // smallest tile side of a tiled image
  bool warning_names_folder; // the creation warning names the temporary folder
};

template <typename Pixel> struct TileKindOf;
template <> struct TileKindOf<float> { static const TileKind &kind(); };
template <> struct TileKindOf<uint8_t> { static const TileKind &kind(); };

// Creates a new tile file exclusively in the temporary directory (mode 0600,
// never through an existing name or link; a taken name moves on to the next
// counter value of the kind, a float image's unless given). Stores the
// file's path in *tile_file_name (empty when an anonymous file had to be
// used).
FILE *initialize_tile_cache_file(std::string *tile_file_name,
                                 const TileKind &kind = TileKindOf<float>::kind());

// Writes count elements of size bytes to the tile file; a short write ends
// the process with the kind's message (error indicator set) or aborts.
void write_tile_data(FILE *tile_file, const void *data, size_t size, size_t count,
                     const char *type_name);

// Pushes buffered tile data to the file; a failure ends the process with the
// kind's write message.
void flush_tile_file(FILE *tile_file, const char *type_name);

struct meta_parameters;

// Ends the process with the store operations' message when the record's
// size is not the image's.
void check_image_matches_record(const meta_parameters *meta, size_t size_x, size_t size_y);

template <typename Pixel> void tiled_release(TiledImage<Pixel> &img, bool strict);

// ---- structure ---------------------------------------------------------------------

// Fills the geometry and allocates the cache, the tile table, the queue and
// the tile file. No pixel is written: a single tile starts zeroed, a tile
// file starts empty.
template <typename Pixel> void tiled_init(TiledImage<Pixel> &img, ssize_t size_x, ssize_t size_y) {
  RASTER_CHECK(size_x >= 1);
  RASTER_CHECK(size_y >= 1);
  TileGeometry g;
  const char *why = nullptr;
  const bool usable =
      compute_tile_geometry(static_cast<size_t>(size_x), static_cast<size_t>(size_y), sizeof(Pixel),
                            TileKindOf<Pixel>::kind().minimum_tile_size, &g, &why);
  if (!usable)
    raster_check_failed(__FILE__, __LINE__, why);
  img.size_x = static_cast<size_t>(size_x);
  img.size_y = static_cast<size_t>(size_y);
  img.cache_space = g.cache_space;
  img.cache_area = g.cache_area;
  img.tile_size = g.tile_size;
  img.cache_size_in_tiles = g.cache_size_in_tiles;
  img.tile_count_x = g.tile_count_x;
  img.tile_count_y = g.tile_count_y;
  img.tile_count = g.tile_count;
  img.tile_area = g.tile_area;
  img.cache = static_cast<Pixel *>(CALLOC(img.cache_area, sizeof(Pixel)));
  img.tile_addresses = static_cast<Pixel **>(CALLOC(img.tile_count, sizeof(Pixel *)));
  img.tile_queue = nullptr;
  img.tile_file = nullptr;
  img.tile_file_name = nullptr;
  if (!g.tiled) {
    img.tile_addresses[0] = img.cache;
    return;
  }
  img.tile_queue = new std::deque<uint32_t>;
  img.tile_file_name = new std::string;
  img.tile_file = initialize_tile_cache_file(img.tile_file_name, TileKindOf<Pixel>::kind());
}

template <typename Pixel> bool tiled_is_tiled(const TiledImage<Pixel> &img) {
  return img.tile_file != nullptr;
}

template <typename Pixel> uint64_t tile_bytes(const TiledImage<Pixel> &img) {
  return static_cast<uint64_t>(img.tile_area) * sizeof(Pixel);
}

// Sets every cell, padding included, to value. A tiled image writes its
// whole tile file; zeros become a file of that length without writing them.
template <typename Pixel> void tiled_fill(TiledImage<Pixel> &img, Pixel value) {
  if (!tiled_is_tiled(img)) {
    std::fill(img.cache, img.cache + img.tile_area, value);
    return;
  }
  const Pixel zero{};
  const uint64_t total = tile_bytes(img) * img.tile_count;
  if (std::memcmp(&value, &zero, sizeof(Pixel)) == 0) {
    if (ftruncate(fileno(img.tile_file), static_cast<off_t>(total)) != 0) {
      std::fprintf(stderr, "Error writing tile cache file for %s instance: %s\n",
                   TileKindOf<Pixel>::kind().type_name, std::strerror(errno));
      std::exit(1);
    }
    return;
  }
  std::vector<Pixel> tile(img.tile_area, value);
  RASTER_CHECK(FSEEK64(img.tile_file, 0, SEEK_SET) == 0);
  for (size_t t = 0; t < img.tile_count; t++)
    write_tile_data(img.tile_file, tile.data(), sizeof(Pixel), img.tile_area,
                    TileKindOf<Pixel>::kind().type_name);
  flush_tile_file(img.tile_file, TileKindOf<Pixel>::kind().type_name);
}

// Whether tile (tx, ty) is in the cache: its tile-table entry is set.
template <typename Pixel>
inline bool tile_is_loaded(const TiledImage<Pixel> *self, size_t tx, size_t ty) {
  return self->tile_addresses[ty * self->tile_count_x + tx] != nullptr;
}

// Writes loaded tile `offset` back to its place in the tile file.
template <typename Pixel> void cached_tile_to_disk(TiledImage<Pixel> *self, size_t offset) {
  TiledImage<Pixel> &img = *self;
  RASTER_CHECK(img.tile_file != nullptr);
  RASTER_CHECK(offset < img.tile_count);
  RASTER_CHECK(img.tile_addresses[offset] != nullptr);
  RASTER_CHECK(FSEEK64(img.tile_file, static_cast<int64_t>(offset * tile_bytes(img)), SEEK_SET) ==
               0);
  const size_t written =
      std::fwrite(img.tile_addresses[offset], sizeof(Pixel), img.tile_area, img.tile_file);
  RASTER_CHECK(written == img.tile_area);
}

// Brings tile (tx, ty) into the cache, evicting the tile loaded longest ago
// when every slot is taken; returns its slot.
template <typename Pixel> Pixel *load_tile(TiledImage<Pixel> *self, size_t tx, size_t ty) {
  TiledImage<Pixel> &img = *self;
  RASTER_CHECK(img.tile_file != nullptr);
  RASTER_CHECK(tx < img.tile_count_x && ty < img.tile_count_y);
  const size_t t = ty * img.tile_count_x + tx;
  RASTER_CHECK(!tile_is_loaded(self, tx, ty));
  std::deque<uint32_t> &queue = *img.tile_queue;
  Pixel *slot;
  if (queue.size() == img.cache_size_in_tiles) {
    const uint32_t oldest = queue.back();
    cached_tile_to_disk(self, oldest);
    slot = img.tile_addresses[oldest];
    img.tile_addresses[oldest] = nullptr;
    queue.pop_back();
  } else {
    slot = img.cache + queue.size() * img.tile_area;
  }
  img.tile_addresses[t] = slot;
  RASTER_CHECK(t < 2147483647u);
  queue.push_front(static_cast<uint32_t>(t));

  RASTER_CHECK(FSEEK64(img.tile_file, static_cast<int64_t>(t * tile_bytes(img)), SEEK_SET) == 0);
  std::clearerr(img.tile_file);
  const size_t got = std::fread(slot, sizeof(Pixel), img.tile_area, img.tile_file);
  if (got != img.tile_area) {
    if (std::ferror(img.tile_file)) {
      std::perror("error reading tile cache file");
      std::abort();
    }
    if (std::feof(img.tile_file)) {
      std::fprintf(stderr, "nothing left to read in tile cache file at offset %lld\n",
                   static_cast<long long>(ftello(img.tile_file)));
      std::abort();
    }
    RASTER_CHECK(got == img.tile_area);
  }
  return slot;
}

// The cell of pixel (x, y); the caller has checked the bounds.
// Sizes fit 32 bits (the tiling rule refuses larger ones), so the divisions
// of the pixel path are 32-bit ones, which cost far less than 64-bit ones.
template <typename Pixel> inline Pixel *tiled_cell(TiledImage<Pixel> &img, size_t x, size_t y) {
  const auto ts = static_cast<uint32_t>(img.tile_size);
  const auto xu = static_cast<uint32_t>(x);
  const auto yu = static_cast<uint32_t>(y);
  const uint32_t tx = xu / ts;
  const uint32_t ty = yu / ts;
  Pixel *tile = tile_is_loaded(&img, tx, ty)
                    ? img.tile_addresses[static_cast<size_t>(ty) * img.tile_count_x + tx]
                    : load_tile(&img, tx, ty);
  return tile + static_cast<size_t>(yu - ty * ts) * ts + (xu - tx * ts);
}

// The tile holding (x, y), loaded when needed.
template <typename Pixel> inline Pixel *tiled_tile_of(TiledImage<Pixel> &img, size_t x, size_t y) {
  const size_t tx = x / img.tile_size;
  const size_t ty = y / img.tile_size;
  return tile_is_loaded(&img, tx, ty) ? img.tile_addresses[ty * img.tile_count_x + tx]
                                      : load_tile(&img, tx, ty);
}

// Bilinear interpolation at (x, y) in the arithmetic of Real (float for
// float images, double for byte images). The four neighbours come straight
// from one tile when all four lie in it (one table lookup), else one by one.
// The caller has checked the bounds.
template <typename Real, typename Pixel>
Real tiled_bilinear(TiledImage<Pixel> &img, Real x, Real y) {
  const auto x0 = static_cast<size_t>(std::floor(x));
  const auto x1 = static_cast<size_t>(std::ceil(x));
  const auto y0 = static_cast<size_t>(std::floor(y));
  const auto y1 = static_cast<size_t>(std::ceil(y));
  const size_t ts = img.tile_size;
  Real ul, ur, ll, lr;
  if (x0 % ts != ts - 1 && x1 % ts != 0 && y0 % ts != ts - 1 && y1 % ts != 0) {
    const Pixel *tile = tiled_tile_of(img, x0, y0);
    const size_t c0 = x0 % ts, c1 = x1 % ts, r0 = (y0 % ts) * ts, r1 = (y1 % ts) * ts;
    ul = tile[r0 + c0];
    ur = tile[r0 + c1];
    ll = tile[r1 + c0];
    lr = tile[r1 + c1];
  } else {
    ul = *tiled_cell(img, x0, y0);
    ur = *tiled_cell(img, x1, y0);
    ll = *tiled_cell(img, x0, y1);
    lr = *tiled_cell(img, x1, y1);
  }
  const Real fx = x - static_cast<Real>(x0);
  const Real fy = y - static_cast<Real>(y0);
  const Real upper = ul + fx * (ur - ul);
  const Real lower = ll + fx * (lr - ll);
  return upper + fy * (lower - upper);
}

// Copies a region row by row into buffer, a run of one tile at a time.
template <typename Pixel>
void tiled_get_region(TiledImage<Pixel> &img, ssize_t x, ssize_t y, ssize_t size_x, ssize_t size_y,
                      Pixel *buffer) {
  RASTER_CHECK(size_x >= 0 && size_y >= 0);
  RASTER_CHECK(x >= 0 && y >= 0);
  RASTER_CHECK(static_cast<size_t>(x + size_x) <= img.size_x);
  RASTER_CHECK(static_cast<size_t>(y + size_y) <= img.size_y);
  const size_t ts = img.tile_size;
  for (ssize_t r = 0; r < size_y; r++) {
    const size_t row = static_cast<size_t>(y + r);
    size_t column = static_cast<size_t>(x);
    size_t left = static_cast<size_t>(size_x);
    Pixel *out = buffer + static_cast<size_t>(r) * static_cast<size_t>(size_x);
    while (left > 0) {
      const size_t run = std::min(left, ts - column % ts);
      const Pixel *cell = tiled_cell(img, column, row);
      std::memcpy(out, cell, run * sizeof(Pixel));
      out += run;
      column += run;
      left -= run;
    }
  }
}

// Mirrors a coordinate at the edges of a side of n pixels: -1 becomes 1 and
// n becomes n - 2 (the edge itself is not repeated).
inline ssize_t reflect_coordinate(ssize_t c, size_t n) {
  const ssize_t side = static_cast<ssize_t>(n);
  if (c < 0)
    return -c;
  if (c >= side)
    return 2 * side - c - 2;
  return c;
}

// A raw stream that ends before the image is complete: the image is
// released (no tile file stays behind) and the process ends with a message.
template <typename Pixel> [[noreturn]] void raw_data_ended(TiledImage<Pixel> &img) {
  const size_t size_x = img.size_x, size_y = img.size_y;
  tiled_release(img, false);
  qorPrintError("The raw data ends before %lux%lu pixels of a %s instance were read.\n",
                static_cast<unsigned long>(size_x), static_cast<unsigned long>(size_y),
                TileKindOf<Pixel>::kind().type_name);
}

// Reads the raw rows of the image's size from the stream (offset bytes after
// its position) into a structure that has no pixels yet; swap reverses a
// pixel's bytes.
template <typename Pixel, typename Swap>
void tiled_read_raw(TiledImage<Pixel> &img, FILE *file_pointer, int64_t offset, Swap swap) {
  RASTER_CHECK(file_pointer != nullptr);
  RASTER_CHECK(FSEEK64(file_pointer, offset, SEEK_CUR) == 0);
  const size_t sx = img.size_x;
  const size_t ts = img.tile_size;
  if (!tiled_is_tiled(img)) {
    for (size_t row = 0; row < img.size_y; row++) {
      Pixel *dest = img.cache + row * ts;
      if (std::fread(dest, sizeof(Pixel), sx, file_pointer) != sx)
        raw_data_ended(img);
      std::for_each(dest, dest + sx, swap);
    }
    return;
  }
  const char *type_name = TileKindOf<Pixel>::kind().type_name;
  std::vector<Pixel> strip(ts * sx);
  const std::vector<Pixel> zeros(ts, Pixel{});
  RASTER_CHECK(FSEEK64(img.tile_file, 0, SEEK_SET) == 0);
  for (size_t s = 0; s < img.tile_count_y; s++) {
    const bool last_strip = s == img.tile_count_y - 1;
    const size_t rows = (last_strip && img.size_y % ts) ? img.size_y % ts : ts;
    if (std::fread(strip.data(), sizeof(Pixel), rows * sx, file_pointer) != rows * sx)
      raw_data_ended(img);
    std::for_each(strip.begin(), strip.begin() + static_cast<ptrdiff_t>(rows * sx), swap);
    for (size_t tc = 0; tc < img.tile_count_x; tc++) {
      const bool last_column = tc == img.tile_count_x - 1;
      const size_t width = (last_column && sx % ts) ? sx % ts : ts;
      for (size_t r = 0; r < rows; r++) {
        write_tile_data(img.tile_file, strip.data() + r * sx + tc * ts, sizeof(Pixel), width,
                        type_name);
        if (width < ts)
          write_tile_data(img.tile_file, zeros.data(), sizeof(Pixel), ts - width, type_name);
      }
      for (size_t r = rows; r < ts; r++)
        write_tile_data(img.tile_file, zeros.data(), sizeof(Pixel), ts, type_name);
    }
    qorPercentMeter(img.tile_count_y > 1 ? static_cast<double>(s) / (img.tile_count_y - 1) : 1.0);
  }
  RASTER_CHECK(static_cast<uint64_t>(FTELL64(img.tile_file)) == tile_bytes(img) * img.tile_count);
  flush_tile_file(img.tile_file, type_name);
}

// ---- serialised form -----------------------------------------------------------

// Writes the ten geometry words, the tiled flag and every tile.
template <typename Pixel> void tiled_freeze(TiledImage<Pixel> &img, FILE *file_pointer) {
  RASTER_CHECK(file_pointer != nullptr);
  const size_t words[] = {img.size_x,
                          img.size_y,
                          img.cache_space,
                          img.cache_area,
                          img.tile_size,
                          img.cache_size_in_tiles,
                          img.tile_count_x,
                          img.tile_count_y,
                          img.tile_count,
                          img.tile_area,
                          tiled_is_tiled(img) ? size_t{1} : size_t{0}};
  for (size_t word : words) {
    RASTER_CHECK(word <= UINT32_MAX);
    const uint32_t value = static_cast<uint32_t>(word);
    RASTER_CHECK(std::fwrite(&value, 4, 1, file_pointer) == 1);
  }
  const char *type_name = TileKindOf<Pixel>::kind().type_name;
  if (!tiled_is_tiled(img)) {
    if (std::fwrite(img.cache, sizeof(Pixel), img.tile_area, file_pointer) != img.tile_area) {
      if (std::ferror(file_pointer)) {
        std::fprintf(stderr, "Error writing serialized %s instance during freeze: %s\n", type_name,
                     std::strerror(errno));
        std::exit(1);
      }
      raster_check_failed(__FILE__, __LINE__, "short write of the serialised tile");
    }
    return;
  }
  for (uint32_t t : *img.tile_queue)
    cached_tile_to_disk(&img, t);
  const int64_t position = FTELL64(img.tile_file);
  RASTER_CHECK(FSEEK64(img.tile_file, 0, SEEK_SET) == 0);
  std::vector<Pixel> tile(img.tile_area);
  for (size_t t = 0; t < img.tile_count; t++) {
    RASTER_CHECK(std::fread(tile.data(), sizeof(Pixel), img.tile_area, img.tile_file) ==
                 img.tile_area);
    RASTER_CHECK(std::fwrite(tile.data(), sizeof(Pixel), img.tile_area, file_pointer) ==
                 img.tile_area);
  }
  RASTER_CHECK(FSEEK64(img.tile_file, position, SEEK_SET) == 0);
}

// Bytes left in a regular file from the stream's position, or -1 when the
// stream is not a regular file.
int64_t bytes_left(FILE *stream);

// Reads the header of a serialised image and gives its sizes. The geometry
// words must be those the tiling rule gives for the stored sizes, and a
// regular file must hold every tile they announce, before anything is
// allocated.
template <typename Pixel>
void read_thawed_sizes(FILE *file_pointer, ssize_t *size_x, ssize_t *size_y) {
  RASTER_CHECK(file_pointer != nullptr);
  const char *type_name = TileKindOf<Pixel>::kind().type_name;
  uint32_t words[11];
  if (std::fread(words, 4, 11, file_pointer) != 11)
    qorPrintError("Premature end of file while trying to thaw %s instance\n", type_name);
  TileGeometry g;
  const char *why = nullptr;
  const bool usable = words[0] >= 1 && words[1] >= 1 &&
                      compute_tile_geometry(words[0], words[1], sizeof(Pixel),
                                            TileKindOf<Pixel>::kind().minimum_tile_size, &g, &why);
  const size_t expected[] = {g.cache_space,  g.cache_area,   g.tile_size,  g.cache_size_in_tiles,
                             g.tile_count_x, g.tile_count_y, g.tile_count, g.tile_area};
  bool agree = usable && (words[10] != 0) == g.tiled;
  for (size_t i = 0; agree && i < 8; i++)
    agree = words[i + 2] == expected[i];
  if (!agree)
    qorPrintError("The serialized %s instance describes an image of %lux%lu pixels\n"
                  "with a tiling that does not belong to that size; refusing it.\n",
                  type_name, static_cast<unsigned long>(words[0]),
                  static_cast<unsigned long>(words[1]));
  const int64_t left = bytes_left(file_pointer);
  const auto needed = static_cast<int64_t>(g.tile_count * g.tile_area * sizeof(Pixel));
  if (left >= 0 && left < needed)
    qorPrintError("Premature end of file while trying to thaw %s instance\n", type_name);
  *size_x = static_cast<ssize_t>(words[0]);
  *size_y = static_cast<ssize_t>(words[1]);
}

// Reads the tiles of a serialised image, after its header, into a structure
// of its sizes; a short stream is a reported error that leaves no tile file
// behind.
template <typename Pixel> void thaw_tiles(TiledImage<Pixel> &img, FILE *file_pointer) {
  const char *type_name = TileKindOf<Pixel>::kind().type_name;
  const bool tiled = tiled_is_tiled(img);
  auto premature_end = [&img, type_name]() {
    tiled_release(img, false);
    qorPrintError("Premature end of file while trying to thaw %s instance\n", type_name);
  };
  if (!tiled) {
    if (std::fread(img.cache, sizeof(Pixel), img.tile_area, file_pointer) != img.tile_area)
      premature_end();
    return;
  }
  std::vector<Pixel> tile(img.tile_area);
  RASTER_CHECK(FSEEK64(img.tile_file, 0, SEEK_SET) == 0);
  for (size_t t = 0; t < img.tile_count; t++) {
    if (std::fread(tile.data(), sizeof(Pixel), img.tile_area, file_pointer) != img.tile_area)
      premature_end();
    if (std::fwrite(tile.data(), sizeof(Pixel), img.tile_area, img.tile_file) != img.tile_area) {
      if (std::feof(img.tile_file)) {
        std::fprintf(stderr, "Premature end of file while trying to thaw %s instance\n", type_name);
        std::exit(1);
      }
      if (std::ferror(img.tile_file)) {
        std::fprintf(stderr, "Error writing tile cache file for %s instance during thaw: %s\n",
                     type_name, std::strerror(errno));
        std::exit(1);
      }
      raster_check_failed(__FILE__, __LINE__, "short write to the tile file");
    }
  }
  flush_tile_file(img.tile_file, type_name);
}

// ---- release -------------------------------------------------------------------------

// Closes and deletes the tile file and frees the cache and tables. A failing
// close, or a failing deletion when strict, aborts.
template <typename Pixel> void tiled_release(TiledImage<Pixel> &img, bool strict) {
  if (img.tile_file)
    RASTER_CHECK(std::fclose(img.tile_file) == 0);
  FREE(img.tile_addresses);
  delete img.tile_queue;
  FREE(img.cache);
  if (img.tile_file_name) {
    const int removed = img.tile_file_name->empty() ? 0 : remove_file(img.tile_file_name->c_str());
    if (strict)
      RASTER_CHECK(removed == 0);
    delete img.tile_file_name;
  }
}

// ---- whole-image helpers -------------------------------------------------------------

// Every pixel of model's region at (x, y) copied into img, row by row.
template <typename Pixel>
void tiled_copy_region(TiledImage<Pixel> &img, TiledImage<Pixel> &model, size_t x, size_t y) {
  std::vector<Pixel> row(img.size_x);
  for (size_t r = 0; r < img.size_y; r++) {
    tiled_get_region(model, static_cast<ssize_t>(x), static_cast<ssize_t>(y + r),
                     static_cast<ssize_t>(img.size_x), 1, row.data());
    for (size_t c = 0; c < img.size_x; c++)
      *tiled_cell(img, c, r) = row[c];
  }
}

#endif // QOR_RASTER_TILED_IMAGE_IMPL_H
