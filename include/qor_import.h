#ifndef QOR_IMPORT_H
#define QOR_IMPORT_H

// The import entry: every input product enters the system through qor_import,
// which runs the reader of the format the caller names (the format is never
// guessed from the file), lets it write the internal product (out_base_name
// with ".img" and ".meta") and then attaches a colour map from the share
// directory when one was asked for. Every error ends the process through
// qorPrintError, so a call that returns has succeeded.

#include "qor_meta.h"

// Input format codes (the keywords of the import tool's "-format" option).
enum import_format_t : int {
  STF = 1,
  CEOS = 2,
  GEOTIFF = 3,
  BIL = 4,
  GRIDFLOAT = 5,
  AIRSAR = 6,
  UAVSAR = 7,
  VP = 8,
  JAXA_L0 = 9,
  ALOS_MOSAIC = 10,
  TERRASAR = 11,
  RADARSAT2 = 12,
  POLSARPRO = 13,
  GAMMA = 14,
  ROIPAC = 15,
  SMAP = 16,
  SEASAT_H5 = 17
};

// Imports in_base_name into out_base_name; returns 0 (errors end the
// process). Strings may be null unless noted; in_base_name and out_base_name
// must not be. The arguments without a name are not read (callers pass 0).
//  radiometry, db_flag        requested radiometry; decibels for sigma, beta, gamma
//  complex_flag               keep the I+Q samples of single-look complex data (CEOS)
//  multilook_flag             multilook single-look complex data (CEOS)
//  azimuth/range_look_count   looks for multilooking (-1: from the metadata)
//  amp0_flag                  add an amplitude band (CEOS)
//  band_id                    one band to import (CEOS); empty or null for all
//  image_data_type            image-data-type keyword ("???" or empty: none)
//  lut_name, prc_path         user look-up table (CEOS); precise orbits (CEOS, STF)
//  lower_lat, upper_lat       latitude limits (STF, -99 or NaN: none); subset
//                             latitudes of the lower-right and upper-left corner (SMAP)
//  lower_right_lon, upper_left_lon   subset longitudes (SMAP)
//  subset_line ... subset_height     subset (CEOS; -99: whole width or height)
//  range_scale, azimuth_scale, correct_y_pixel_size   optional factors (CEOS)
//  apply_ers2_gain_fix        ERS-2 gain correction (CEOS)
//  in_meta_name               metadata file of its own name (CEOS, STF, GAMMA)
//  ancillary_file             the product a PolSARpro image was derived from
//  colormap_name              colour map of the share directory's "look_up_tables"
//  slave_file ... complex_gamma      interferometric inputs (GAMMA)
//  uavsar_type                UAVSAR product list
//  metaonly                   write the metadata only, as XML named out_base_name
int qor_import(radiometry_t radiometry, int db_flag, int complex_flag, int multilook_flag,
               int azimuth_look_count, int range_look_count, int amp0_flag,
               import_format_t format_type, const char *band_id, int /*unused*/,
               const char *image_data_type, const char *lut_name, const char *prc_path,
               double lower_lat, double upper_lat, double lower_right_lon, double upper_left_lon,
               int subset_line, int subset_sample, int subset_width, int subset_height,
               int /*unused*/, double *range_scale, double *azimuth_scale,
               double *correct_y_pixel_size, int apply_ers2_gain_fix, const char *in_meta_name,
               const char *in_base_name, const char *ancillary_file, const char *colormap_name,
               const char *slave_file, const char *interferogram_file, const char *coherence_file,
               const char *baseline_file, int complex_gamma, const char *uavsar_type, int metaonly,
               const char *out_base_name);

// Metadata-only import: for STF, CEOS, GEOTIFF, BIL, GRIDFLOAT, AIRSAR,
// UAVSAR, TERRASAR, RADARSAT2 and GAMMA (in_base_name is then the parameter
// file) writes the product's metadata as XML (out_base_name is the XML
// file's name; AirSAR and UAVSAR name their files themselves). Any other
// format ends the process with a message naming it, having written nothing.
void create_xml_meta(const char *in_base_name, const char *out_base_name,
                     import_format_t format_type);

// How many of the two files of a PolSARpro pair exist (0, 1 or 2): the data
// file "<name>.bin" and its header "<name>.bin.hdr". A name ending in ".bin"
// is the data file, one ending in ".hdr" the header (its data file counts
// only when it ends in ".bin"), a name with another known extension gives 0
// and a name without one is tried with ".bin" appended.
int is_PolSARpro(const char *name);

// The radiometry with the decibel request folded in: with the flag set
// r_SIGMA, r_BETA and r_GAMMA become their decibel forms; everything else is
// returned unchanged.
radiometry_t update(radiometry_t radiometry, int db_flag);

#endif // QOR_IMPORT_H
