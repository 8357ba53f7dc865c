#ifndef QOR_IMPORT_CEOS_H
#define QOR_IMPORT_CEOS_H

// CEOS level-1 import: the driver that turns a CEOS product (leader, optional
// trailer, one data file per band) into the internal product, the level-1
// and CDPF slant-range band passes, the metadata-only reader, and the
// precision-orbit refinement of ERS products (ODR arcs and PRC files).
//
// Every failure ends the process (qorPrintError or the file wrappers' exit
// codes); no function throws.

#include "date_time.h"
#include "qor_meta.h"

#include <cstdint>
#include <cstdio>

// ---- driver ----------------------------------------------------------------

// Imports the product that inBaseName names into outBaseName + ".img" and
// ".meta". band_id: null or empty for all band files, "NONE" (any case) for
// the first only, else one band (a number 1..50 is read as "%02d"; the
// caller's text is left alone). lut: incidence-angle look-up table or
// null/empty. range_scale and azimuth_scale (both given: rescale; negative:
// default) and y_pixel_size (negative: from the geometry) may be null. The
// subset window is ignored. metaName: a leader of another base name, or null.
void import_ceos(const char *inBaseName, const char *outBaseName, const char *band_id,
                 const char *lut, double *range_scale, double *azimuth_scale, double *y_pixel_size,
                 int line, int sample, int width, int height, const char *metaName,
                 radiometry_t radiometry, int db_flag, int complex_flag, int multilook_flag,
                 int azimuth_look_count, int range_look_count, int amp0_flag,
                 int apply_ers2_gain_fix);

// Appends the band entry of one pass to meta->general.bands (earlier passes'
// bands are read from bandsSoFarMeta when band_number > 1).
void assign_band_names(meta_parameters *meta, const char *bandsSoFarMeta, const char *bandExt,
                       int band_number, int nBands, int nBandsToImport, int radiometry,
                       int complex_flag);

// The "Input data type" / "Output data type" status lines of a pass.
void status_data_type(const meta_general *general, const meta_projection *projection,
                      data_type_t data_type, radiometry_t radiometry, int complex_flag,
                      int multilook_flag);

// A new record built from the product's CEOS leader alone (meta_free).
meta_parameters *meta_read_only(const char *inFileName);

// Azimuth rescaling factor that brings the line spacing of baseName's
// metadata to the ground spacing of its geometry.
float get_default_azimuth_scale(const char *baseName);
// The y pixel size of the geometry of baseName + ".meta".
float get_default_ypix(const char *baseName);
// Writes y_pixel_size (negative: get_default_ypix) into baseName + ".meta".
void fix_ypix(const char *baseName, double y_pixel_size);
// 1 when the subset window does not lie inside the image.
int outOfBounds(int start_sample, int start_line, int width, int height, int lines, int samples);

// ---- level-1 band pass --------------------------------------------------------

// Imports one band file of a level-1 product into the output the driver is
// building (see import_ceos). The output image stays open from the first
// pass of an import to the pass whose band number is nBandsToImport.
void import_ceos_data(const char *inDataName, const char *inMetaName, char *outDataName,
                      char *outMetaName, char *bandExt, int band, int nBands, int nBandsToImport,
                      radiometry_t radiometry, int line, int sample, int width, int height,
                      int import_single_band, int complex_flag, int multilook_flag,
                      int azimuth_look_count, int range_look_count, const char *lutName,
                      int amp0_flag, int apply_ers2_gain_fix);

// The ERS-2 gain-drift correction for the record's acquisition date: a dB
// offset for the decibel radiometries, a factor for the other calibrated
// ones and power, 0 for amplitude.
float get_ers2_gain_adj(const meta_general *general, radiometry_t radiometry);

// The incidence-angle look-up table of an import: up to CAL_LUT_MAX entries
// of (angle in degrees, factor) into new arrays (FREE), the number of entries
// in *entries, and the entries bracketing the image's angles. A table without
// entries, with an angle or a factor that is not a finite number, or whose
// angles do not rise from entry to entry is refused (a fatal error naming the
// file, the entry, its line and the cause).
inline constexpr int CAL_LUT_MAX = 512;
void read_cal_lut(const meta_parameters *meta, const char *lutName, double **incid_table,
                  double **lut_table, int *min, int *max, int *entries = nullptr);
// The factor of the table at `angle_deg`: linear between entries, the end
// entries outside. Only the first `entries` values of either array are read,
// whatever they hold.
double cal_lut_factor(const double *incid_table, const double *lut_table, int entries,
                      double angle_deg);
// The automatic import table that applies to the record (a new path), or
// null.
char *check_luts(const meta_parameters *meta);

double quadratic_2_incidence_angle(int64_t line, int64_t sample, const float *coef);
int is_alos_palsar_1_5_plus(const char *inDataName);

// ---- CDPF integer slant-range passes ----------------------------------------

void import_ceos_int_slant_range_amp(const char *inDataName, const char *inMetaName,
                                     char *outDataName, char *outMetaName, meta_parameters *meta,
                                     int band, int import_single_band, int nBands,
                                     radiometry_t radiometry);
void import_ceos_int_slant_range_cal(const char *inDataName, const char *inMetaName,
                                     char *outDataName, char *outMetaName, meta_parameters *meta,
                                     int band, int import_single_band, int nBands,
                                     radiometry_t radiometry, int db_flag);

// ---- precision orbits ---------------------------------------------------------

// One ODR record: seconds since 1985, geodetic latitude and longitude in
// degrees, height in metres.
struct odr_record {
  double time;
  double lat;
  double lon;
  double height;
};

// Replaces the state vectors of baseName's ERS-1/ERS-2 metadata with nine
// precision vectors (from prcPath, else the settings file's "precise orbits"
// entry). 1 when rewritten, 0 when nothing applies.
int update_state_vectors(const char *baseName, const char *prcPath);
// The ODR file of the arc that holds the acquisition date (a new text, empty
// when no arc does).
char *findInArcList(const char *acquisition_date, const char *arclist);
// Reads an ODR file; the records are new (FREE). Returns 0 for a file whose
// type text is not "xODR", 1 otherwise; a count the file cannot hold is
// fatal.
int read_odr_file(const char *odrName, odr_record **records, int *count);
void geocentric_latlon(const odr_record *in, odr_record *out);
void polar2cartesian(const odr_record *in, double *time, double xyz[3]);
// Earth-fixed position (time, x, y, z) at `time` from records first..last
// (nine).
void interpolate_prc_vectors(const odr_record *records, int first, int last, double time,
                             double out[4]);

// The earth-fixed PRC state vector closest to the seek time, from the file of
// prcDir with the largest first orbit below orbit. Returns 1.
int fetch_prc_stvec(const char *prcDir, const calendar_date *seek_date, const clock_time *seek_time,
                    stateVector *stVec, calendar_date *date_out, clock_time *time_out, int orbit);
// The path of the PRC file of prcDir for the orbit (a new text).
char *find_prc_file(const char *prcDir, int orbit);
// The earth-fixed state vector of the PRC file closest to the seek time
// (printed); returns its offset from the seek time in seconds.
double find_closest_prc_rec(const char *prcFile, const calendar_date *seek_date,
                            const clock_time *seek_time, stateVector *stVec);

// PRC records as stored (130 characters each; texts ended): the product
// identification (record 1), the header (record 2) and the state vectors
// (record 3 onward).
struct prc_id_record {
  char key[7];
  char product_id[16];
  char data_type[7];
  char spare[104];
};

struct prc_header_record {
  char key[7];
  double start_date, end_date; // days (the file's tenths over 10)
  char obs_type[7];
  char obs_level[7];
  int model_id, release_id;
  int rms_fit, sigma_position, sigma_velocity;
  char quality;
  double tdt_utc; // s
  char comments[79];
};

struct prc_state_record {
  char key[7];
  int satellite_id;
  char orbit_type;
  double days;            // since 2000-01-01 12:00 TDT
  long long microseconds; // since 0:00 TDT
  long long x, y, z;      // mm, earth-fixed
  long long xv, yv, zv;   // um/s
  double roll, pitch, yaw;
  int ascending, checksum;
  char quality;
  int radial_correction;
  char spare[3];
};

// Readers of an open PRC file: 1 when the record was read, 0 when the file
// ends before it. fetch_prc_rec reads state-vector record k (from 0).
int fetch_prc_id(FILE *fp, prc_id_record *out);
int fetch_prc_header(FILE *fp, prc_header_record *out);
int fetch_prc_rec(FILE *fp, long k, prc_state_record *out);
// A record's time in UTC, seconds since 2000-01-01 12:00:00, given the
// header's TDT - UTC.
double prc_date_time(const prc_state_record *r, double tdt_utc);
// Every field with its label ("Record Key            : ..."), as status lines.
void display_prc_id(const prc_id_record *r);
void display_prc_header(const prc_header_record *r);
void display_prc_rec(const prc_state_record *r);

#endif // QOR_IMPORT_CEOS_H
