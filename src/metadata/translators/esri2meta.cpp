// Conversion between the metadata record and an ESRI raster header record.

#include "qor_meta.h"

#include <cstdio>
#include <string>

// Converts between a metadata record and an ESRI raster header, carrying raster size, band count,
// sample width, map origin and pixel size. Each direction returns a newly allocated result. A
// round trip does not keep every data type, because the header stores just a bit count: REAL32
// goes out as 32 bits and comes back as INTEGER32, and the 64-bit types are not accepted on the
// way back.
esri_header *meta2esri(const meta_parameters *meta) {
  auto *esri = static_cast<esri_header *>(CALLOC(1, sizeof(esri_header)));
  esri->nrows = META_UNSET_INT;
  esri->ncols = META_UNSET_INT;
  esri->nbands = 1;
  esri->nbits = 8;
  esri->byteorder = 'I';
  std::snprintf(esri->layout, sizeof esri->layout, "BIL");
  esri->skipbytes = 0;
  esri->ulxmap = esri->ulymap = META_UNSET_DOUBLE;
  esri->xdim = esri->ydim = META_UNSET_DOUBLE;
  esri->bandrowbytes = esri->totalrowbytes = esri->bandgapbytes = META_UNSET_INT;

  const meta_general *g = meta->general;
  esri->nrows = g->line_count;
  esri->ncols = g->sample_count;
  esri->nbands = g->band_count;
  switch (g->data_type) {
  case QOR_BYTE:
    esri->nbits = 8;
    break;
  case INTEGER16:
    esri->nbits = 16;
    break;
  case INTEGER32:
    esri->nbits = 32;
    break;
  // The real types carry their sample size (the header has no field that
  // tells reals from integers).
  case REAL32:
    esri->nbits = 32;
    break;
  case REAL64:
    esri->nbits = 64;
    break;
  // One complex sample is two 32-bit reals, hence 64 bits, the same width as REAL64.
  case COMPLEX_REAL32:
    esri->nbits = 64;
    break;
  default: {
    char *name = data_type2str(g->data_type);
    // The message takes its own copy of the name, so the name and the header can be freed before
    // the error is raised.
    std::string message = std::string("\n   ERROR: Unsupported data type: ") + name + "\n\n";
    FREE(name);
    FREE(esri);
    printErr(message.c_str());
  }
  }
  esri->byteorder = 'M'; // the ".img" raster is big-endian
  // Without a projection block the map origin keeps the unset values given above.
  if (meta->projection) {
    esri->ulxmap = meta->projection->startX;
    esri->ulymap = meta->projection->startY;
  }
  esri->xdim = g->x_pixel_size;
  esri->ydim = g->y_pixel_size;
  return esri;
}

meta_parameters *esri2meta(const esri_header *esri) {
  data_type_t type;
  switch (esri->nbits) {
  case 8:
    type = QOR_BYTE;
    break;
  case 16:
    type = INTEGER16;
    break;
  // The width alone cannot tell reals from integers, so 32 bits are read as integers.
  case 32:
    type = INTEGER32;
    break;
  default: {
    char message[96];
    std::snprintf(message, sizeof message, "\n   ERROR: Unsupported data type: %i bit\n\n",
                  esri->nbits);
    printErr(message);
  }
  }
  meta_parameters *meta = raw_init();
  meta_general *g = meta->general;
  g->line_count = esri->nrows;
  g->sample_count = esri->ncols;
  g->band_count = esri->nbands;
  g->data_type = type;
  // The block is created to hold the map origin; its projection type stays as initialized.
  meta->projection = meta_projection_init();
  meta->projection->startX = esri->ulxmap;
  meta->projection->startY = esri->ulymap;
  g->x_pixel_size = esri->xdim;
  g->y_pixel_size = esri->ydim;
  return meta;
}
