#ifndef QOR_META_TRANSLATORS_H
#define QOR_META_TRANSLATORS_H

// Foreign metadata translators (TerraSAR-X, RADARSAT-2, UAVSAR, AirSAR, GAMMA, Vexcel Plain, SMAP,
// ALOS mosaic, level-zero parameters, ESRI).

#include "qor_meta.h"

#include "radarsat2.h"
#include "terrasar.h"

// ---- level-zero granule parameter files --------------------------------------
//
// A granule parameter file is made of nested blocks ("name {" ... "}") and
// field lines ("key: value"). A field is addressed by the names of its
// enclosing blocks and its key, colon included, joined by '.':
// "prep_block.sensor.beam.chirp_rate:". A "location" block is indexed by the
// number on the line after its opening line ("location[3]"), a
// "state_vector" block by its running count in the file ("state_vector[0]").
//
// Status values: 0 found, 1 not found, 2 (lzDouble) not a number, 3 file not
// openable, blocks nested more than 64 deep, or (lzInt) not an integer.

// The text after the field's colon, leading blanks removed, the line end kept
// (a new text of at least 255 bytes, released with FREE), or null. Without a
// status pointer a file that cannot be opened or nests blocks too deep ends
// the process.
char *lzStr(const char *granule_file, const char *field_path, int *status);
// The value read as an integer; 0 when missing. Without a status pointer a
// value that is not an integer ends the process.
int lzInt(const char *granule_file, const char *field_path, int *status);
// The value read as a real; 0.0 when missing. Without a status pointer a
// value that is not a number ends the process.
double lzDouble(const char *granule_file, const char *field_path, int *status);

// ---- map projection blocks ---------------------------------------------------

// Copies the common fields of a projection block and the parameters that its
// projection type uses; a type without parameters of its own (state plane,
// latitude/longitude) copies the common fields only. Any other type ends the
// process with "Unsupported projection type found.\n".
void copy_proj_parms(meta_projection *dest, const meta_projection *src);

// ---- ESRI raster headers -----------------------------------------------------

struct esri_header {
  int nrows;
  int ncols;
  int nbands;
  int nbits;      // bits per sample
  char byteorder; // 'I' little-endian, 'M' big-endian
  char layout[5]; // "BIL"
  int skipbytes;
  double ulxmap; // upper-left map coordinates
  double ulymap;
  double xdim; // cell size
  double ydim;
  int bandrowbytes;
  int totalrowbytes;
  int bandgapbytes;
};

// A new ESRI header (released with FREE) describing the record's raster.
esri_header *meta2esri(const meta_parameters *meta);
// A new metadata record (meta_free) from an ESRI header.
meta_parameters *esri2meta(const esri_header *esri);

#endif // QOR_META_TRANSLATORS_H
