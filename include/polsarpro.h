#ifndef QOR_POLSARPRO_H
#define QOR_POLSARPRO_H

// PolSARpro products: raw little-endian 32-bit float rasters "<name>.bin",
// each described by an ENVI header "<name>.bin.hdr". Recognisers of the four
// kinds the system accepts (matrix directories, decompositions, segmentations
// and parameters), the palette of a PolSARpro colour map, and the import.
//
// The recognisers never end the process: they return 1 or 0 and hand back
// new texts (released with FREE). Both '/' and '\' separate directories in
// the names they are given; names they build use '/'.

#include "qor_meta.h"

// directory + file: the file alone when the directory is empty, no separator
// added when the directory ends with one. A new text (FREE).
char *getFileName(const char *directory, const char *file);

// One existence check of the decomposition recogniser: 1 (message null) when
// `input` is an existing file and directory + component exists; otherwise 0
// with a new message: "Decomposition file (<file part of input>) does not
// exist." or "<kind> file (<component>) of <display name> decomposition
// missing.".
int checkDecompositionFile(const char *kind, const char *directory, const char *input,
                           const char *component, const char *display_name, char **message);

// 1 when `path` (a matrix directory or a file inside it) holds every element
// file and header of a T3, T4, C2, C3 or C4 matrix; the matrix name (the
// directory's name as written) comes back through matrix_name. Otherwise 0
// with a message. A null or empty path returns 0 and sets neither output.
int isPolsarproMatrix(const char *path, char **matrix_name, char **message);

// 1 when the file part of `path` names a component of a known decomposition
// and every component file and header lies beside it; the display name
// ("Freeman 3", "Touzi alpha_s", ...) comes back through decomposition.
// Otherwise 0 with a message (and an empty display name when nothing matched).
int isPolsarproDecomposition(const char *path, char **decomposition, char **message);

// 1 when the data file `path` and its header `path`.hdr exist; otherwise 0
// with a message. A null or empty path returns 0 with the message untouched.
int isPolsarproSegmentation(const char *path, char **message);
int isPolsarproParameter(const char *path, char **message);

// 0 when the ENVI header name.hdr says "not map projected" (any case), else 1.
int isGeocoded(const char *name);

// Puts the JASC palette <share>/look_up_tables/<palette_name>.pal into the
// record's colour map (at most 256 entries, band id "POLSARPRO"). A null
// name does nothing; a file that is no JASC palette, or one of 0 or more than
// 512 entries, leaves the record unchanged.
void apply_polsarpro_palette_to_metadata(const char *palette_name, meta_parameters *meta);

// Imports a PolSARpro product into out_base_name ".img" and ".meta".
// image_data_type is "POLARIMETRIC_MATRIX" (input: the matrix directory),
// "POLARIMETRIC_DECOMPOSITION" (input: one component file),
// "POLARIMETRIC_SEGMENTATION", "POLARIMETRIC_PARAMETER" or anything else (a
// one-band image). Data in radar geometry needs the ancillary product it was
// derived from (CEOS, AirSAR, RADARSAT-2, TerraSAR-X or UAVSAR), whose
// amplitude becomes band 1. The decibel flag applies to decompositions, the
// colour map to parameter products (scaled to bytes) and to the record.
// Every failure ends the process.
void import_polsarpro(const char *input_name, const char *ancillary_file, const char *colormap_name,
                      const char *image_data_type, int db_flag, const char *out_base_name);

// The name of an input format code of the PolSARpro ancillary products and
// their neighbours, for messages: 1 "STF", 2 "CEOS", 3 "GENERIC GEOTIFF",
// 4 "BIL", 5 "GRIDFLOAT", 6 "AIRSAR", 8 "VP", 9 "JAXA_L0", 10 "ALOS_MOSAIC",
// 13 "POLSARPRO", 14 "GAMMA"; "UNKNOWN" for every other code. A static text.
const char *input_format_to_str(int input_format);

#endif // QOR_POLSARPRO_H
