#ifndef QOR_PIXEL_FETCH_H
#define QOR_PIXEL_FETCH_H

// Random access to the pixels of the first band of a large float image at any
// integer position, without holding the image: the image is copied once into
// a private block store of 256 x 256 float blocks, of which at most 120 are
// held in memory. Positions outside the image read the background.

#include <cstdio>

#include "qor_meta.h"

constexpr int QOR_FETCH_BLOCK_SIDE = 256;
constexpr int QOR_FETCH_MAX_RESIDENT = 120;

struct FetchRec {
  meta_parameters *meta; // the image's record (not owned)
  FILE *image;           // the image raster, open for reading (not owned)
  int blocks_x;          // (sample count + 255) / 256
  int blocks_y;          // (line count + 255) / 256
  char *store_name;      // full path of the block store
  FILE *store;           // the block store, open for reading
  float **table;         // table_width x table_height block slots
  int offset_x;          // (blocks_x + 5) * 1024
  int offset_y;          // (blocks_y + 5) * 1024
  int table_width;       // (blocks_x + 5) * 8
  int table_height;      // (blocks_y + 5) * 8
  int resident;          // blocks read from the store and held
  int cursor;            // next slot considered for eviction
  float *background_block; // 65,536 background values
};

// The background used by the next fetch records and fetches.
void set_background(float value);
FetchRec *createFetchRec(FILE *image, meta_parameters *meta);
// The value at (x, y); the background outside the image and outside the
// table's reach (-offset .. offset - 1).
float fetchPixelValue(FetchRec *r, int x, int y);
void killFetchRec(FetchRec *r);
// Image line y padded with the background to count values (count background
// values at or beyond the line count).
void read_line(FetchRec *r, int y, float *destBuf, int count);
// The block holding (x, y): the background block outside the image, else a
// block freshly read from the store (the caller owns it).
float *cacheMiss(FetchRec *r, int x, int y);

#endif // QOR_PIXEL_FETCH_H
