#ifndef QOR_CEOS_IMAGE_FILE_H
#define QOR_CEOS_IMAGE_FILE_H

// A line reader of 8- and 16-bit CEOS image files of the ".D"/".dat"
// convention.

#include "meta_legacy.h"
#include "qor_meta.h"

#include <cstdio>

struct ceos_image_file {
  DDR ddr;               // lines, samples, one band, pixel format code
  meta_parameters *meta; // the product's record, owned by the handle
  int header_bytes;      // offset of the first pixel of line 0
  int line_bytes;        // length of one line record
  FILE *file;
  char name[1024]; // the data file path
};

// Opens the data file of a product and builds its record (meta_create).
ceos_image_file *fopenCeos(const char *fileName);
// Line `line` (from 0) widened into `dest`; pixel formats other than bytes
// and 16-bit values end the process.
void readCeosLine(int *dest, int line, ceos_image_file *f);
void closeCeos(ceos_image_file *f);

#endif // QOR_CEOS_IMAGE_FILE_H
