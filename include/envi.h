#ifndef QOR_ENVI_H
#define QOR_ENVI_H

// ENVI header reading and writing.
//
// An ENVI header is the text file (".hdr") of "key = value" lines that
// describes a raw raster, with "map info" and "projection info" brace lists
// for map-projected images. Numbers are written and read in the "C" form
// whatever the process locale.

#include <cstdio>

struct meta_parameters;

// One ENVI header. Text fields always hold a terminated text that fits.
struct envi_header {
  char description[255];
  int samples; // samples per line
  int lines;   // lines per band
  int bands;
  char *band_name;   // comma-separated band names, or nullptr
  int header_offset; // bytes before the first sample
  char file_type[25];
  int data_type;       // ENVI data type code
  char interleave[10]; // "bsq"
  char sensor_type[25];
  int byte_order; // 0 little-endian, 1 big-endian
  char projection[50];
  char datum[32];
  int ref_pixel_x; // reference pixel of the map information (1-based)
  int ref_pixel_y;
  double pixel_easting; // map coordinates of the reference pixel
  double pixel_northing;
  double proj_dist_x; // pixel size in map units
  double proj_dist_y;
  int projection_zone; // UTM zone
  double center_lat;   // origin of the projection, degrees
  double center_lon;
  double standard_parallel1;
  double standard_parallel2;
  double false_easting; // metres
  double false_northing;
  double semimajor_axis; // metres
  double semiminor_axis;
  char hemisphere[10]; // "North" or "South"
  char wavelength_units[25];
  double wavelength;
  double data_ignore; // no-data value, written when set (a negative NaN: NaN itself)
  double pixel_size_x;
  double pixel_size_y;
  char default_stretch[25];
};

// Reads a header file. The caller releases the band names and then the
// header with FREE. A file that cannot be opened ends the process through
// FOPEN; under the continue-on-error behaviour the result is nullptr. A
// projection code without a translation ends the process (printErr).
envi_header *read_envi(const char *header_file_name);

// Writes the header of a record to the file (created or replaced); the data
// file name is not used. Map and projection lines follow the record's
// projection block.
void write_envi_header(const char *header_file_name, const char *data_file_name,
                       meta_parameters *meta, envi_header *envi);

// A header describing the record. Its band_name points into the record's
// general block: release only the header (FREE), and not after the record.
// A record whose line, sample or band count is unset or not positive ends the
// process (printErr): a header cannot describe it.
envi_header *meta_to_envi_hdr(meta_parameters *meta);

// Why the record's counts cannot go into a header ("the line count (line_count)
// is not positive", ...), or nullptr when its lines, samples and bands are all
// positive.
const char *envi_count_problem(const meta_parameters *meta);

// A new record (released with meta_free) from a header.
meta_parameters *envi2meta(envi_header *envi);

// ENVI data type code of a data type, or -1 when ENVI has none for it.
int datatype2envi(int data_type);

// The n-th element (1-based) of a comma-separated list, cut at the list's
// closing brace, in a new text released with FREE.
char *get_str_element(const char *list, int n);

// Writes the ENVI header that belongs beside the ".meta" file of file_name
// (its known extension replaced by ".hdr"); prints a notice and writes
// nothing for data types ENVI cannot describe, or for counts it cannot hold.
void meta_write_envi_header(const char *file_name, meta_parameters *meta);

#endif // QOR_ENVI_H
