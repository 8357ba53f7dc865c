#ifndef QOR_QOR_VECTOR_H
#define QOR_QOR_VECTOR_H

// Vector conversion: the configuration record and its file, the column
// catalogue ("header.lst"), the format codes and the dispatcher, the KML
// writer, the shapefile plumbing with its ".prj" writers and the shapefile
// converters.
//
// Converters return 1 on success and 0 when their input cannot be used;
// every other failure ends the process through qorPrintError, after removing
// the files the failing conversion had created. Every text these writers put
// into KML is escaped (element texts as XML, description rows as HTML inside
// the description's CDATA); every number is written in the "C" form whatever
// the process locale is.

#include <cstdio>

#include "qor_meta.h"

#include <shapefil.h>

#include <string>

// ---- format codes ---------------------------------------------------------------

// Codes 5 and 9 to 15 are not used. Scoped: the import's format codes use
// some of the same names.
enum class vector_format : int {
  META = 1,
  LEADER = 2, // CEOS leader ("LEADER" or "CEOS")
  KML = 3,
  SHAPE = 4,
  POINT = 6,
  POLYGON = 7,
  SMAP = 8,
  FOOT_PRINT = 16,
  MULTIMATCH = 17,
  VORN = 18,
  DATAPOOL = 19,
  GEOTIFF = 20,
  AUIG = 21,
  HAP = 22,
  TERRASAR = 23,
  STF = 24,
  CSV = 25,
  CUSTOM = 26 // any other name: a section of the column catalogue
};

// Code of a format name (case-insensitive); 26 for any other name.
int str2format(const char *format);
// New 25-byte text (FREE) with the name of a code; empty for codes without one.
char *format2str(int format);

// ---- configuration record ----------------------------------------------------------

// One conversion. A plain record of fixed size: release it with FREE.
struct vector_convert_config {
  char comment[255];
  char directory[1024];            // "directory" (carried only)
  char input_file[512];            // "input file": the input, or a list of inputs
  char output_file[512];           // "output file"
  char input_format[25];           // "input format" (default "META")
  char output_format[25];          // "output format" (default "KML")
  char overlay[512];               // [KML] "overlay": image draped as a ground overlay
  double north, south, east, west; // overlay box, degrees
  int transparency;                // overlay transparency, 0 to 100 percent (default 50)
  int list;                        // 1: input_file names a list of inputs
  int time;                        // 1: time series, every KML entry gets a time stamp
  int stack;                       // 1: a stack of granules over one footprint
  char boundary[25];               // "polygon" (default) or "line"
  char altitude[25];               // KML altitude mode (default "clampToGround")
  int height;                      // height of footprint vertices, m (default 7000)
  int range;                       // KML LookAt range, m (default 400000)
  int width;                       // line width (default 5)
  char color[25];                  // line colour aabbggrr (default "ffff9900")
  int short_config;                // 1: the record writer leaves out the comments
  char header_file[512];           // column catalogue instead of the share directory's
};

// A new record with the defaults.
vector_convert_config *init_fill_vector_convert_config(void);
// A new record: the defaults overwritten by the file's keys; null when the
// file cannot be opened. A value longer than its field ends the process.
vector_convert_config *read_vector_convert_config(const char *config_file);
// Writes the commented template to a new file (an existing file is never
// overwritten: that ends the process); returns 0.
int init_vector_convert_config(const char *config_file);
// Writes the record as a configuration file; returns 0.
int write_vector_convert_config(const char *config_file, const vector_convert_config *cfg);

// ---- column catalogue -------------------------------------------------------------

struct column_def {
  char name[256]; // "meta.general.sensor", "SCNID", ...
  int type;       // 1 string, 2 double, 3 integer
  int visible;    // 1 shown, 0 hidden
};

// Reads the section of a format from the share directory's "header.lst" (or
// from the catalogue file given). 1 with a new array (FREE; null for an empty
// section) and its count when the section exists; 0 with a null list and a
// count of 0 otherwise. A missing catalogue file ends the process.
int read_header_config(const char *format, column_def **columns, int *column_count);
int read_header_config_ext(const char *format, column_def **columns, int *column_count,
                           const char *catalogue_file);
// 1 when a column of exactly this name is visible.
int isVisible(const column_def *columns, int column_count, const char *name);
// The index-th (from 0) comma-separated field of a line, a new 256-byte
// text (FREE). Past the last field: the last field.
char *get_column(char *line, int index);
// Number of comma-separated fields; one trailing comma is removed from the
// caller's text first.
int get_number_columns(char *line);
// printf-style text on standard output.
void msg(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);

// ---- numbers --------------------------------------------------------------------

// "%-16.11g" in the "C" form without the trailing blanks; NaN and infinite
// values give the empty text. The text belongs to the calling thread and is
// overwritten by its next call.
const char *lf(double value);

// ---- KML writer --------------------------------------------------------------------

void kml_header(FILE *kml_file);
void kml_footer(FILE *kml_file);
// The style block; without a record the default colour and width.
void write_kml_style_keys_ext(FILE *kml_file, const vector_convert_config *cfg);
void write_kml_style_keys(FILE *kml_file);
const char *altitude_mode(void);
// One placemark with the record's footprint and its metadata table. The
// record's boundary and altitude are reset (with a warning) when invalid.
void kml_entry(FILE *kml_file, const meta_parameters *meta, const char *name);
void kml_entry_with_overlay(FILE *kml_file, const meta_parameters *meta, const char *name,
                            const char *overlay_file);
void kml_entry_ext(FILE *kml_file, const meta_parameters *meta, const char *name,
                   vector_convert_config *cfg);
// 1 when a visible column's name begins with "meta." and the block word.
int check_meta_block(const char *block, const column_def *columns, int column_count);
// Removes trailing white space in place, never the first character.
void strip_end_whitesp_inplace(char *text);

// ---- shapefiles ------------------------------------------------------------------

// Opens an existing layer (its ".dbf" and shapefile) for update; either
// handle may be skipped with a null pointer.
void open_shape(const char *base, DBFHandle *dbase, SHPHandle *shape);
void close_shape(DBFHandle dbase, SHPHandle shape);
// Creates an empty layer of a fixed attribute layout (see shape_files.cpp).
void shape_init(const char *base, int layout);
// Checked attribute and shape writers for the converters that fill a layer:
// unset integers and NaN or infinite reals become NULL; a text or number
// that does not fit its field is cut (texts) or left NULL (numbers) with a
// warning naming field and record; polygon rings are written clockwise. A
// failed write ends the process.
void shape_write_string(DBFHandle dbase, int record, int field, const char *value);
void shape_write_integer(DBFHandle dbase, int record, int field, int value);
void shape_write_double(DBFHandle dbase, int record, int field, double value);
int shape_write_object(SHPHandle shape, SHPObject *object);
// The WGS 84 geographic ".prj" of a layer.
void write_esri_proj_file(const char *base);
// The ".prj" of a record's map projection (or of a projection parameter
// file, for records of other projections).
void write_qor2esri_proj(const meta_parameters *meta, const char *proj_file, const char *base);
// Shapefile to point list, polygon list, CSV and KML; 1.
int shape2point(const char *input, const char *output);
int shape2polygon(const char *input, const char *output);
int shape2csv(const char *input, const char *output);
int shape2kml(const char *input, const char *output);

// ---- metadata converters ------------------------------------------------------

// The columns, fields and attributes of the metadata converters are the
// visible "META" columns of the column catalogue, taken block by block
// (general, SAR, optical, thermal, transform, AirSAR, projection, statistics,
// state vectors, location), in catalogue order inside a block; with a list
// of products the first one gives the columns, and the values of later ones
// go into the columns of their names (NULL or empty where a product has no
// value; a value without a column is left out with a warning).

// Metadata (".meta" or CEOS leader) to CSV; with `list` the input names a
// list of products, one a line. 1.
int meta2csv(const char *input, const char *output, int list);
// The header line, or the value line, of one product.
void write_csv_header(const char *product, FILE *out);
int convert_meta2csv(const char *product, FILE *out);

// Metadata to a polygon shapefile (footprints) with its attribute table
// and ".prj". The footprint of a map-projected product is its image box in
// map coordinates, of any other product its corners in degrees. 1.
int meta2shape(const char *input, const char *output, int list);
// Creates the attribute table that the record and the catalogue select and
// an empty polygon shapefile; failures end the process.
void shape_meta_init(const char *base, const meta_parameters *meta);
// Writes one product into record `record` of an open layer. 1.
int convert_meta2shape(const char *product, DBFHandle dbase, SHPHandle shape, int record);

// Metadata to KML: format 1 (META) native metadata, 2 (CEOS) a CEOS
// product, 24 (STF) an STF product; the configuration's `list` flag makes
// the input a list of products. 1.
int meta2kml(const char *input, const char *output, int format, vector_convert_config *cfg);
// CEOS product to native metadata; with `list` every listed product in
// turn, each replacing the one before. 1.
int leader2meta(const char *input, const char *output, int list);

// TerraSAR-X product XML to CSV (one product), KML, shapefile and native
// metadata (lists of products with `list`). 1.
int terrasar2csv(const char *input, const char *output);
int terrasar2kml(const char *input, const char *output, int list);
int terrasar2shape(const char *input, const char *output, int list);
int convert_terrasar2shape(const char *product, DBFHandle dbase, SHPHandle shape, int record);
int write_terrasar2meta(const char *input, const char *output, int list);

// ---- GeoTIFF footprints ---------------------------------------------------------

// The file name, sample layout and corner ring (start near, start far, end
// far, end near, start near) of a GeoTIFF; unset values "???",
// -999999999 and NaN.
struct geotiff_footprint {
  std::string name, format, planes;
  int bits_per_sample, band_count;
  double lat[5], lon[5];
};
// A new footprint (free_geotiff); a GeoTIFF without georeferencing ends the
// process.
geotiff_footprint *read_geotiff(const char *name);
void free_geotiff(geotiff_footprint *footprint);
// The "GEOTIFF" catalogue columns as one CSV row, one KML placemark, or one
// polygon record per GeoTIFF (with `list` the input names GeoTIFFs, one a
// line). The _ext forms take another catalogue file (null: the share's). 1.
int geotiff2csv(const char *input, const char *output);
int geotiff2csv_ext(const char *input, const char *output, const char *catalogue);
int geotiff2kml(const char *input, const char *output);
int geotiff2kml_ext(const char *input, const char *output, const char *catalogue);
int geotiff2shape(const char *input, const char *output, int list);
void shape_geotiff_init(const char *base);
void geotiff2shape_line(const char *input, DBFHandle dbase, SHPHandle shape, int record);

// ---- point lists and polygon texts --------------------------------------------

// A point list ("id,lat,lon" lines, "#" comments) to KML placemarks or to a
// point shapefile ("ID" text, "LAT", "LON"). 1.
int point2kml(const char *input, const char *output);
int point2shape(const char *input, const char *output);
void shape_point_init(const char *base);
// A polygon text ("# Format: POLYGON" and vertex lines "id,lat,lon") to one
// KML placemark or a polygon shapefile; with `list` the input names polygon
// texts, one a line, and the last one sets the layout ("ID" and, up to 10
// vertices, LATk/LONk). 1.
int polygon2kml(const char *input, const char *output);
int polygon2shape(const char *input, const char *output, int list);
void shape_polygon_init(const char *base, int vertex_count);
void polygon2shape_line(const char *input, DBFHandle dbase, SHPHandle shape, int record);

// ---- custom formats ----------------------------------------------------------

// A CSV whose first line is "# Format: <name>" and whose second names the
// columns; the catalogue section <name> chooses the attribute fields, the
// LAT/LON columns give a point (one pair) or a polygon per record. A value
// that does not read as its field's number is NULL; a record whose
// coordinates do not read is left out with a warning. The _ext forms take
// another catalogue file (null: the share's). 1.
int custom2shape(const char *input, const char *format, const char *output);
int custom2shape_ext(const char *input, const char *format, const char *output,
                     const char *catalogue);
// Checks the file and reads its coordinates; writes nothing. 1.
int custom2kml(const char *input, const char *format);
int custom2kml_ext(const char *input, const char *format, const char *catalogue);

// ---- generic CSV --------------------------------------------------------------

// A comma-separated listing whose first line names the columns: the
// latitude/longitude column pairs (recognised by name) give a point or a
// polygon per row, every column becomes an attribute of the type its values
// suggest.
enum { CSV_UNKNOWN = 0, CSV_STRING = 1, CSV_DOUBLE = 2, CSV_INTEGER = 3, CSV_LOGICAL = 4,
       CSV_DATE = 5 };
struct csv_meta_column {
  char name[64];     // header name, cut to 63 characters
  int data_type;     // CSV_STRING ...
  int column_number; // 0-based position in the line
};
struct csv_data_column {
  char name[64];
  int column_number;
  int is_lat; // 1 latitude, 0 longitude
};
// 1 when the name is one of the explicit corner column names.
int is_lat_column(const char *name);
int is_lon_column(const char *name);
// Opens a listing (or the name with ".csv" in place of its extension; neither
// opening ends the process) positioned at its first data row, with its
// columns (arrays released with FREE). Null, outputs 0 and null, when it is
// empty or has no usable coordinate columns.
FILE *csv_open(const char *name, int *column_count, csv_meta_column **meta_columns,
               int *point_count, csv_data_column **data_columns);
// Prints the column summary.
void csv_info(int column_count, const csv_meta_column *meta_columns, int point_count,
              const csv_data_column *data_columns);
// 1 with the row's texts and points (csv_free); 0 when the row is a comment,
// empty or has a coordinate out of range (outputs null).
int csv_line_parse(const char *line, int line_number, int column_count,
                   const csv_meta_column *meta_columns, int point_count,
                   const csv_data_column *data_columns, char ***texts, double **lats,
                   double **lons);
void csv_free(int column_count, char **texts, double *lats, double *lons);
// Listing to KML placemarks or to a point/polygon shapefile with ".prj".
// 1, or 0 when the listing cannot be used.
int csv2kml(const char *input, const char *output);
int csv2shape(const char *input, const char *output);
void shape_csv_init(const char *base, const csv_meta_column *meta_columns, int column_count,
                    int point_count);
// A new dBASE field name (FREE): 10 characters, blanks, '.' and ',' as '_'.
char *fix_attribute_name(const csv_meta_column *column);
// Prints every row's values and points.
void csv_dump(const char *name);

// ---- SMAP swaths ---------------------------------------------------------------

// The outline of the valid cells of an SMAP product's "Sigma0_Data/cell_lat"
// and "cell_lon" grids as a polygon shapefile (two polygons when it crosses
// the date line). 1.
int smap2shape(const char *input, const char *output);
void shape_smap_init(const char *base);

// ---- probes -----------------------------------------------------------------

// 1 when a CEOS leader belongs to the name.
int isleader(const char *name);
// 1 when the name (or, for a name with a known extension other than ".par",
// the name with ".par" appended) is a parameter file of the SKY processor.
int isparfile(const char *name);
// 1 when the name (or the name or its base name with ".meta") is a text
// metadata file.
int ismetadata(const char *name);
// 1 when the name (or the name or its base name with ".csv") is a point,
// respectively polygon, text declared by a "# File type, point" line.
int ispoint(const char *name);
int ispolygon(const char *name);
// 1 when the name is a shapefile of points, arcs, polygons or multipoints
// holding at least one shape.
int isshape(const char *name);
// 1 when the name (or the name with ".tif", or its base name with ".tif" or
// ".tiff") is a TIFF with model tie points and a pixel scale.
int isgeotiff(const char *name);
int isrgps(void);

// The four corners of a product (GeoTIFF, CEOS product or metadata file) as
// a polygon text on the stream; zeros with a warning when it has none.
void meta2text(const char *name, FILE *out);
void geotiff2text(const char *name, FILE *out);

// ---- dispatcher -------------------------------------------------------------------

// Runs the conversion the record describes; the converter's result (1 on
// success). A pair without converter ends the process.
int vector_convert(vector_convert_config *cfg);

#endif // QOR_QOR_VECTOR_H
