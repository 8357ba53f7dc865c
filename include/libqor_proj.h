#ifndef QOR_LIBQOR_PROJ_H
#define QOR_LIBQOR_PROJ_H

// Map projections over PROJ, projection parameter files and options.
//
// Geographic coordinates at the transformation functions are WGS84
// latitude and longitude in radians; map coordinates are metres. The
// parameter records hold angles in degrees and distances in metres.
//
// Every transformation function returns 1 when all points were transformed
// and 0 after a transformation error (reported as a warning). A height of
// -100000 means "no height": the average height set with
// project_set_avg_height is used instead. Output arrays of the _arr
// functions that the caller leaves NULL are allocated with MALLOC and become
// the caller's to release with FREE.

#include <cstddef>
#include <cstdio>

#include "qor_proj_types.h"

// Image resampling methods (also used by the raster library).
#ifndef QOR_RESAMPLE_METHOD_T_DEFINED
#define QOR_RESAMPLE_METHOD_T_DEFINED
enum resample_method_t : int {
  RESAMPLE_NEAREST_NEIGHBOR = 0,
  RESAMPLE_BILINEAR = 1,
  RESAMPLE_BICUBIC = 2
};
#endif

// The height value that marks a point without a height.
#define QOR_PROJ_NO_HEIGHT (-100000.0)

// ---- transformations, four per projection kind -----------------------------

#define QOR_DECLARE_PROJECTION_FAMILY(name)                                                        \
  int project_##name(project_parameters_t *pps, double lat, double lon, double height, double *x,  \
                     double *y, double *z, datum_type_t datum);                                    \
  int project_##name##_inv(project_parameters_t *pps, double x, double y, double z, double *lat,   \
                           double *lon, double *height, datum_type_t datum);                       \
  int project_##name##_arr(project_parameters_t *pps, double *lat, double *lon, double *height,    \
                           double **projX, double **projY, double **projZ, long length,            \
                           datum_type_t datum);                                                    \
  int project_##name##_arr_inv(project_parameters_t *pps, double *x, double *y, double *z,         \
                               double **lat, double **lon, double **height, long length,           \
                               datum_type_t datum);

QOR_DECLARE_PROJECTION_FAMILY(utm)
QOR_DECLARE_PROJECTION_FAMILY(ps)
QOR_DECLARE_PROJECTION_FAMILY(albers)
QOR_DECLARE_PROJECTION_FAMILY(lamcc)
QOR_DECLARE_PROJECTION_FAMILY(lamaz)
QOR_DECLARE_PROJECTION_FAMILY(mer)
QOR_DECLARE_PROJECTION_FAMILY(eqr)
QOR_DECLARE_PROJECTION_FAMILY(eqc)
QOR_DECLARE_PROJECTION_FAMILY(sin)
QOR_DECLARE_PROJECTION_FAMILY(ease_global)
QOR_DECLARE_PROJECTION_FAMILY(pseudo)

#undef QOR_DECLARE_PROJECTION_FAMILY

// Function types of the four members of a family (for dispatch tables).
typedef int (*project_fn_t)(project_parameters_t *pps, double lat, double lon, double height,
                            double *x, double *y, double *z, datum_type_t datum);
typedef int (*project_inv_fn_t)(project_parameters_t *pps, double x, double y, double z,
                                double *lat, double *lon, double *height, datum_type_t datum);
typedef int (*project_arr_fn_t)(project_parameters_t *pps, double *lat, double *lon, double *height,
                                double **projX, double **projY, double **projZ, long length,
                                datum_type_t datum);
typedef int (*project_arr_inv_fn_t)(project_parameters_t *pps, double *x, double *y, double *z,
                                    double **lat, double **lon, double **height, long length,
                                    datum_type_t datum);

// ---- further operations -----------------------------------------------------

// Height (metres) used for every point when the caller gives none.
void project_set_avg_height(double height);
// UTM zone of a longitude in degrees.
int utm_zone(double lon);
// 1 when a point (degrees) can be carried from WGS84 into NAD27 UTM of its
// zone, 0 when no NAD27 shift grid covers it.
int test_nad27(double lat, double lon);

// The spheroid of a datum; UNKNOWN_SPHEROID for datums without one.
spheroid_type_t datum_spheroid(datum_type_t datum);
// The semi-axes of a spheroid (metres); both NaN for spheroids without axes.
void spheroid_axes_lengths(spheroid_type_t spheroid, double *semi_major, double *semi_minor);
// Keyword texts ("???" beyond the table).
const char *datum_toString(datum_type_t datum);
const char *spheroid_toString(spheroid_type_t spheroid);
// Datum of a keyword (case-insensitive); UNKNOWN_DATUM when unrecognised.
datum_type_t getDatum(const char *name);

// ---- projection parameter files ------------------------------------------

// Reads a projection parameter file (or the names "geographic", "latlon",
// "utm"). The datum is input (fallback) and output. 1 on success; 0 with a
// newly allocated message in *err (released with FREE) on failure.
int parse_proj_args_file(const char *file, project_parameters_t *pps, projection_type_t *proj_type,
                         datum_type_t *datum, spheroid_type_t *spheroid, char **err);
// Second reader; datum and spheroid keep their entry values unless the file
// gives them. Failures end the process.
void read_proj_file(const char *file, project_parameters_t *pps, projection_type_t *proj_type,
                    datum_type_t *datum, spheroid_type_t *spheroid);
// Opens a projection parameter file by name, by name + ".proj", or from the
// subfolders of the share directory's "projections" folder. NULL if none.
FILE *fopen_proj_file(const char *file, const char *mode);
// Datum and spheroid named by an open projection parameter file.
datum_type_t get_datum(FILE *fp);
spheroid_type_t get_spheroid(FILE *fp);
// The section line of a projection type, e.g. "[Polar Stereographic]".
const char *bracketed_projection_name(projection_type_t proj_type);
// Reads one line (at most len - 1 characters) without trailing white space;
// empty at the end of the file.
void readline(FILE *fp, char *buf, size_t len);

// ---- projection options ----------------------------------------------------

// Parses the projection options out of the argument vector (consumed
// arguments are removed). Returns a new parameter record (release with
// FREE) or NULL when no projection was given or on a user error.
// *did_write_proj_file becomes 1 when a projection file was written (-wpf).
project_parameters_t *parse_projection_options(int *argc, char **argv[],
                                               projection_type_t *proj_type, datum_type_t *datum,
                                               spheroid_type_t *spheroid, int *did_write_proj_file);
// Datum, band name, height, pixel size, resampling method and force flag.
// *band receives a newly allocated copy of the band name (release with FREE)
// when the band option is present and is left unchanged otherwise.
void parse_other_options(int *argc, char **argv[], double *height, double *pixel_size,
                         datum_type_t *datum, resample_method_t *resample_method, int *force,
                         char **band);
datum_type_t parse_datum_option(int *argc, char **argv[]);
resample_method_t parse_resample_method_option(int *argc, char **argv[]);
// Removes every occurrence of each named flag (list ends with NULL); 1 when
// any was present.
int extract_flags(int *argc, char **argv[], ...);
// Testing hook: a non-zero argument silences the option parser's warnings
// about missing arguments and repeated options.
void set_options_testing(int is_testing);

#endif // QOR_LIBQOR_PROJ_H
