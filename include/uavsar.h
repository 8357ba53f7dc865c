#ifndef QOR_UAVSAR_H
#define QOR_UAVSAR_H

// The metadata record and the base helpers (this header is also included
// from qor_meta.h, after the record).
#include "qor_meta.h"

// UAVSAR annotation files (".ann"): the line parser, the readers of the
// PolSAR and InSAR product kinds and their translation into the metadata
// record.
//
// An annotation line reads "key (unit) = value ; comment". One annotation
// describes every data file of one acquisition; a reader collects the values
// of one product kind, each brought from the unit its line gives (m, km, cm,
// deg, rad, s, ms, microsec, Hz, MHz, ...) to the unit the record keeps it
// in. Fields that no line sets keep the unset markers of the metadata record
// ("???", -999999999, NaN).

// Product kind (also the importer's product code).
enum uavsar_type_t : int {
  POLSAR_SLC = 1,
  POLSAR_MLC = 2,
  POLSAR_DAT = 3,
  POLSAR_GRD = 4,
  POLSAR_HGT = 5,
  POLSAR_KMZ = 6,
  INSAR_AMP = 7,
  INSAR_INT = 8,
  INSAR_UNW = 9,
  INSAR_COR = 10,
  INSAR_AMP_GRD = 11,
  INSAR_INT_GRD = 12,
  INSAR_UNW_GRD = 13,
  INSAR_COR_GRD = 14,
  INSAR_HGT_GRD = 15,
  INSAR_AMP_GRD_KMZ = 16,
  INSAR_INT_GRD_KMZ = 17,
  INSAR_UNW_GRD_KMZ = 18,
  INSAR_COR_GRD_KMZ = 19,
  INSAR_HGT_GRD_KMZ = 20
};

// Values of a PolSAR annotation. Texts are cut to their field's width.
struct uavsar_polsar {
  char id[255];       // annotation file name without directory and extension
  uavsar_type_t type; // the product kind read
  char site[255];
  char acquisition_mode[25];
  char polarization[25];
  int row_count, column_count;
  int header_bytes, tail_bytes;
  char projection[50]; // "SCX" slant range, "EQA" equiangular ground grid, ...
  double lat_peg_point, lon_peg_point, head_peg_point; // degrees
  double along_track_offset;    // first row coordinate (degrees for ground grids)
  double cross_track_offset;    // first column coordinate
  double azimuth_pixel_spacing; // row spacing
  double range_pixel_spacing;   // column spacing
  int bytes_per_pixel;
  char value_format[32];
  char endianess[32];
  double data_scale, data_shift, min_value, max_value;
  double wavelength;                     // cm
  double semi_major;                     // m
  double eccentricity;                   // eccentricity squared
  char look_direction[10];               // "Left" or "Right"
  double range_spacing, azimuth_spacing; // m
  double slant_range_first_pixel;        // km
  double yaw, pitch, roll;               // degrees
  double altitude, terrain_height;       // m
  double squint_angle, steering_angle;   // degrees
  double pulse_length;                   // ms
  double bandwidth;                      // range (chirp) bandwidth, MHz
  char acquisition_date[101];            // room for the InSAR form below
  int range_look_count, azimuth_look_count;
  char data_units[30];
  char processor[10];
  double lat_upper_left, lon_upper_left, lat_upper_right, lon_upper_right;
  double lat_lower_left, lon_lower_left, lat_lower_right, lon_lower_right;
};

// Values of an InSAR annotation: the same fields in the same order, with
// the processing mode in place of the acquisition mode.
struct uavsar_insar {
  char id[255];
  uavsar_type_t type;
  char site[255];
  char processing_mode[25];
  char polarization[25];
  int row_count, column_count;
  int header_bytes, tail_bytes;
  char projection[50];
  double lat_peg_point, lon_peg_point, head_peg_point;
  double along_track_offset;
  double cross_track_offset;
  double azimuth_pixel_spacing;
  double range_pixel_spacing;
  int bytes_per_pixel;
  char value_format[32];
  char endianess[32];
  double data_scale, data_shift, min_value, max_value;
  double wavelength;
  double semi_major;
  double eccentricity;
  char look_direction[10];
  double range_spacing, azimuth_spacing;
  double slant_range_first_pixel;
  double yaw, pitch, roll;
  double altitude, terrain_height;
  double squint_angle, steering_angle;
  double pulse_length;
  double bandwidth;
  char acquisition_date[101]; // "pass 1 time, pass 2 time", each up to 49 characters
  int range_look_count, azimuth_look_count;
  char data_units[30];
  char processor[10];
  double lat_upper_left, lon_upper_left, lat_upper_right, lon_upper_right;
  double lat_lower_left, lon_lower_left, lat_lower_right, lon_lower_right;
};

// Splits one annotation line into key and value (each buffer at least as
// long as the line plus its terminator). 1 with both written (both empty for
// a blank or comment line); 0 when the line has no key-value form.
int parse_annotation_line(const char *line, char *key, char *value);

// Readers: a new record (released with free) holding the values of the
// given product kind. An annotation that cannot be opened ends the process.
uavsar_polsar *read_uavsar_polsar_params(const char *dataFile, uavsar_type_t type);
uavsar_insar *read_uavsar_insar_params(const char *dataFile, uavsar_type_t type);

// Translators: a new metadata record (meta_free).
meta_parameters *uavsar_polsar2meta(uavsar_polsar *params);
meta_parameters *uavsar_insar2meta(uavsar_insar *params);

#endif // QOR_UAVSAR_H
