#ifndef QOR_VECTOR_LISTINGS_H
#define QOR_VECTOR_LISTINGS_H

// Catalogue and granule listings to KML and shapefiles: the AUIG scene
// catalogue, the result listings of the granule-search service ("VORN")
// and of the DATAPOOL archive, and the high-altitude photography catalogue
// ("HAP"). Which attributes are written, and in which order, comes from the
// format's section of the column catalogue; the _ext forms take another
// catalogue file (null: the share's "header.lst").
//
// A listing row is used only when all its corner values are present; texts
// are kept whole (dBASE fields cut them with a warning). A listing whose
// header lacks a required column gives the "Missing: ..." lines on standard
// output and the result 0, with no output written.

#include <cstdio>
#include <string>

#include "qor_vector.h"

// ---- AUIG scene catalogue ----------------------------------------------------

// Reads and checks the header line of an open catalogue: 1 with the line and
// its column count, 0 (with the missing-column lines printed) otherwise.
int check_auig_location(FILE *fp, std::string &header, int *column_count);
int auig2kml(const char *input, const char *output);
int auig2kml_ext(const char *input, const char *output, const char *catalogue);
int auig2shape(const char *input, const char *output);
int auig2shape_ext(const char *input, const char *output, const char *catalogue);
// The empty layer: one field per visible known column of the "AUIG" section.
void shape_auig_init(const char *base, const char *header);
void shape_auig_init_ext(const char *base, const char *header, const char *catalogue);

// ---- granule listings --------------------------------------------------------

// `list` is not used; with `stack` the granules are one stack over the first
// granule's footprint (one KML placemark with a time table).
int vorn2kml(const char *input, const char *output, int list, int stack);
int vorn2kml_ext(const char *input, const char *output, int list, int stack, const char *catalogue);
int vorn2shape(const char *input, const char *output, int list, int stack);
int vorn2shape_ext(const char *input, const char *output, int list, int stack,
                   const char *catalogue);
int datapool2kml(const char *input, const char *output, int list, int stack);
int datapool2kml_ext(const char *input, const char *output, int list, int stack,
                     const char *catalogue);
int datapool2shape(const char *input, const char *output, int list, int stack);
int datapool2shape_ext(const char *input, const char *output, int list, int stack,
                       const char *catalogue);
void shape_vorn_init(const char *base);
void shape_vorn_init_ext(const char *base, const char *catalogue);
void shape_datapool_init(const char *base);
void shape_datapool_init_ext(const char *base, const char *catalogue);

// ---- high-altitude photography -----------------------------------------------

// Without `list` only the first data row is converted.
int hap2kml(const char *input, const char *output, int list);
int hap2kml_ext(const char *input, const char *output, int list, const char *catalogue);
int hap2shape(const char *input, const char *output, int list);
int hap2shape_ext(const char *input, const char *output, int list, const char *catalogue);
void shape_hap_init(const char *base);
void shape_hap_init_ext(const char *base, const char *catalogue);

#endif // QOR_VECTOR_LISTINGS_H
