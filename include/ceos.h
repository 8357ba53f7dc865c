#ifndef QOR_CEOS_H
#define QOR_CEOS_H

// CEOS product metadata services used by the metadata library: finding the
// leader, trailer and data files of a CEOS product and building a metadata
// record from its leader. Included from qor_meta.h after the record.
//
// Name lists: a leader/trailer list has 2 slots, a data-file list 50; each
// slot holds a path of at least 512 bytes. Lists are released with
// free_ceos_names.

#include "ceos_records.h"
#include "log.h"

struct meta_parameters;

// The classification of a CEOS product (satellite, facility, processor,
// product type, sample type). Made by get_ceos_description_ext and released
// by the caller with FREE.
struct ceos_description;

// Looks for the leader (and trailer) of a product by the CEOS naming
// schemes, in a fixed order. Returns the scheme found (counting from 1) or 0;
// always hands out a new two-slot list ([0] leader, [1] trailer) and sets
// *trailer to 1 for schemes with a trailer.
int get_ceos_metadata_name(const char *fileName, char ***pMetaName, int *trailer);

// Looks for the image data file(s) of a product. Returns the scheme found or
// 0. On success hands out a new fifty-slot list with *nBands paths and writes
// the product's base name into baseName (at least 512 bytes); on failure the
// list is null and *nBands 0.
int get_ceos_data_name(const char *fileName, char *baseName, char ***pDataName, int *nBands);

// As get_ceos_metadata_name, but a product without leader ends the process
// with a framed message and exit status 1; never returns 0.
int require_ceos_metadata(const char *fileName, char ***pMetaName, int *trailer);

// Releases a data-file list and a leader/trailer list; either may be null.
void free_ceos_names(char **dataName, char **metaName);

// Fills a record made by raw_init from the product's CEOS leader.
void ceos_init(const char *fileName, meta_parameters *meta, report_level_t level);

// A new record built from the product's CEOS leader (and its ".in" focusing
// parameter file when present); released with meta_free.
meta_parameters *meta_create(const char *fileName);

// Classifies a CEOS product from its data set summary record (and, when
// analyze_data is nonzero, from its data file's descriptor).
ceos_description *get_ceos_description_ext(const char *fileName, report_level_t level,
                                           int analyze_data);

// Fills the general block and a new SAR block of the record from the data
// set summary and map projection records.
void ceos_init_sar_general(ceos_description *ceos, const char *fileName, meta_parameters *meta,
                           int ignore_data);

// Creates the record's state_vectors block from the platform position data
// record of the leader.
void ceos_read_stVecs(const char *fileName, ceos_description *ceos, meta_parameters *meta);

#endif // QOR_CEOS_H
