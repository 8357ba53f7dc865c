#ifndef QOR_TILED_IMAGE_H
#define QOR_TILED_IMAGE_H

// The layout shared by the float and byte images: a raster of any size held
// in a bounded memory cache of square tiles.
//
// A small image (largest side L with L * L pixels fitting the 16 MiB cache)
// is one square tile of side L that lives wholly in memory. A larger one is
// cut into square tiles that live in a temporary tile file (in the
// process-wide temporary directory) and come into the cache on demand; when
// the cache is full, the tile loaded longest ago goes back to the file
// (first in, first out by time of loading). Callers see a plain
// two-dimensional array through the image's get/set functions and never
// touch these fields except to read the sizes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

// Bytes of the tile cache of a tiled image (fixed for the life of the process).
inline constexpr size_t QOR_TILE_CACHE_BYTES = 16777216;

template <typename Pixel> struct TiledImage {
  size_t size_x;              // columns (pixels per row), at least 1
  size_t size_y;              // rows, at least 1
  size_t cache_space;         // bytes of the tile cache
  size_t cache_area;          // pixels of the tile cache
  size_t tile_size;           // side of a square tile in pixels
  size_t cache_size_in_tiles; // tile slots in the cache
  size_t tile_count_x;        // tiles across
  size_t tile_count_y;        // tiles down
  size_t tile_count;          // tile_count_x * tile_count_y
  size_t tile_area;           // tile_size * tile_size
  // cache_area pixels in one block, cache_size_in_tiles slots of tile_area.
  Pixel *cache;
  // tile_count entries: the slot holding tile t, or null when not loaded.
  Pixel **tile_addresses;
  // Offsets of the loaded tiles, newest at the front; null for a single tile.
  std::deque<uint32_t> *tile_queue;
  // The tile file, open for update; null for a single tile.
  FILE *tile_file;
  // Its name inside the temporary directory; null for a single tile.
  std::string *tile_file_name;
};

#endif // QOR_TILED_IMAGE_H
