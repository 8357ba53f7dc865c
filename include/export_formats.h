#ifndef QOR_EXPORT_FORMATS_H
#define QOR_EXPORT_FORMATS_H
// Export of internal products (".img" + ".meta") to ENVI, PolSARpro, netCDF
// and HDF5, called by the export dispatcher (export.h).
//
// Output lists are a count and a heap array of heap texts (MALLOC/STRDUP);
// the caller releases each text and then the array with FREE. Every failure
// ends the process through qorPrintError; a file that was being written when
// the failure happened is removed first, and a refused request writes
// nothing.
#include <cstdio>

#include "qor_meta.h"

#include <hdf5.h>

struct iso_meta;

// ---- ENVI, ESRI, PolSARpro (envi_export.cpp, polsarpro_export.cpp) ------------

// Copies the raster unchanged to output_name (".bsq") with an ENVI header
// beside it (the output name with ".hdr"). Complex products and projections
// without an ENVI form are refused before any file is written.
void export_as_envi(const char *metadata_file_name, const char *image_file_name,
                    const char *output_file_name);
// Always refused.
[[noreturn]] void export_as_esri(const char *metadata_file_name, const char *image_file_name,
                                 const char *output_file_name);
// Writes every band as a little-endian float element file (".bin") with its
// ENVI header; matrix and decomposition products go into their PolSARpro
// folders with "config.txt" (and "config_quorvane.txt" when projected).
void export_polsarpro(const char *metadata_file_name, const char *image_file_name,
                      const char *output_name, int *noutputs, char ***output_names);
// Creates an element file and its header (the file name plus ".hdr").
void initialize_polsarpro_file(const char *output_file_name, meta_parameters *meta, FILE **ofp);
void generate_quorvane_config_file(const char *config_file_name, const meta_parameters *meta);
void generate_config_file(const char *config_file_name, int rows, int columns);
// ENVI's datum name, a new text (FREE); "WGS-84" for datums ENVI lacks.
char *datum2envi(datum_type_t datum);

// ---- netCDF (netcdf_export.cpp) --------------------------------------------------

// Opaque handle of a netCDF file being written.
struct netcdf_t;

// output_file_name: a buffer with room for ".nc". band_names: null for all
// bands of the product, else a null-terminated list (at most 50 names) of
// bands the product holds.
void export_netcdf(const char *metadata_file_name, const char *image_file_name,
                   char *output_file_name, char **band_names, int *noutputs, char ***output_names);
netcdf_t *initialize_netcdf_file(const char *output_file_name, const meta_parameters *meta);
// Writes time, longitude, latitude and the map grids, closes the file and
// frees the handle.
void finalize_netcdf_file(netcdf_t *netcdf, const meta_parameters *meta);
// One scalar variable of a group with long_name (and units when given).
void nc_meta_str(int group_id, const char *name, const char *long_name, const char *units,
                 const char *value);
void nc_meta_int(int group_id, const char *name, const char *long_name, const char *units,
                 int value);
void nc_meta_double(int group_id, const char *name, const char *long_name, const char *units,
                    double value);
void nc_meta_float(int group_id, const char *name, const char *long_name, const char *units,
                   float value);

// ---- HDF5 (hdf5_export.cpp, hdf5_writers.cpp, hdf5_iso_tree.cpp) -------------------

struct h5_t {
  hid_t file_id;
  hid_t space_id; // closed before the handle is returned
  int var_count;
  hid_t *var_ids; // closed before the handle is returned
};

// metadata_file_name: the product's ".meta" file, or an ISO ".xml" document
// beside a ".meta" of the same base name. output_file_name: a buffer with
// room for ".h5". band_names: as for export_netcdf.
void export_hdf(const char *metadata_file_name, const char *image_file_name, char *output_file_name,
                char **band_names, int *noutputs, char ***output_names);
h5_t *initialize_h5_file_meta(const char *output_file_name, const meta_parameters *meta);
h5_t *initialize_h5_file_iso(const char *output_file_name, const meta_parameters *meta,
                             const iso_meta *iso);
void finalize_h5_file(h5_t *hdf);

// Attribute writers on an open group or dataset.
void h5_att_str(hid_t object, const char *name, const char *value);
void h5_att_int(hid_t object, const char *name, int value);
void h5_att_float(hid_t object, const char *name, float value);
void h5_att_double(hid_t object, const char *name, double value);
void h5_att_float2(hid_t object, const char *name, const float *value);
// Value writers: one dataset "<group>/<name>" with long_name and, when units
// is neither null nor empty, units.
void h5_value_str(hid_t file, const char *group, const char *name, const char *value,
                  const char *long_name, const char *units);
void h5_value_str_array(hid_t file, const char *group, const char *name, char **values, int count,
                        const char *long_name, const char *units);
void h5_value_boolean(hid_t file, const char *group, const char *name, int value,
                      const char *long_name, const char *units);
void h5_value_int(hid_t file, const char *group, const char *name, int value, const char *long_name,
                  const char *units);
void h5_value_int_array(hid_t file, const char *group, const char *name, const int *values,
                        int count, const char *long_name, const char *units);
void h5_value_long(hid_t file, const char *group, const char *name, long value,
                   const char *long_name, const char *units);
void h5_value_long_array(hid_t file, const char *group, const char *name, const long *values,
                         int count, const char *long_name, const char *units);
void h5_value_float(hid_t file, const char *group, const char *name, float value,
                    const char *long_name, const char *units);
void h5_value_float_array(hid_t file, const char *group, const char *name, const float *values,
                          float count, const char *long_name, const char *units);
void h5_value_double(hid_t file, const char *group, const char *name, double value,
                     const char *long_name, const char *units);
void h5_value_double_array(hid_t file, const char *group, const char *name, const double *values,
                           double count, const char *long_name, const char *units);

// Code texts of the ISO tree, each a new 20-byte text (FREE); "UNDEFINED"
// for codes outside the table.
char *dataStart2str(int code);
char *imagingMode2str(int code);
char *product2str(int code);
char *orbitAcc2str(int code);
char *polLayer2str(int code);

#endif // QOR_EXPORT_FORMATS_H
