#ifndef QOR_QOR_CONVERT_H
#define QOR_QOR_CONVERT_H

// The workflow configuration: the record of one run of the workflow driver,
// its file format (reader, writer, template), the checks of a record against
// its input, and the small recognisers of input kinds that the checks use.
//
// Text fields are owned, terminated buffers of the capacity noted beside them
// (terminator included). Files never set a text longer than its capacity: a
// longer value is refused with a warning that names the key. A joined name
// (a default directory put in front of an input or output name) may exceed
// the capacity: its buffer grows to hold it. Integer flags are 1 for on and
// 0 for off.

#include "qor_meta.h"

// ---- the record ----------------------------------------------------------------

struct s_general {
  char *in_name;         // 1200: input file name
  char *ancillary_file;  // 1200: ancillary file for PolSARpro or GAMMA ingest
  char *out_name;        // 1200: output file name
  char *default_in_dir;  // 1024: put in front of an input name that has no directory
  char *default_out_dir; // 1024: put in front of an output name that has no directory
  int project;           // a project with a naming scheme is defined ([Project])
  int files;             // a file list is given ([Files])
  int import;
  int external;
  int sar_processing;
  int c2p;
  int raster_stats;
  int reflector_scan;
  int polarimetry;
  int terrain_correct;
  int calibration;
  int geocoding;
  int export_; // run export (the key "export"; a C++ keyword, hence the underscore)
  int mosaic;
  int kml_overlay; // the "overlay" key: does nothing (the thumbnail writes the overlay)
  int intermediates;
  int quiet;
  int short_config;
  int dump_envi;
  char *defaults;    // 255: default values file
  char *batchFile;   // 255
  char *prefix;      // 255
  char *suffix;      // 255
  char *tmp_dir;     // 255
  char *status_file; // 1024
  int thumbnail;
  int testdata;
};

struct s_project {
  char *short_name;    // 50
  char *long_name;     // 255
  char *naming_scheme; // 255
};

struct s_files {
  int file_count; // at most QOR_CONFIG_MAX_FILES
  char **name;    // file_count texts of 512 bytes; null while file_count is 0
};

struct s_import {
  char *format;     // 25
  char *radiometry; // 25
  char *lut;        // 255
  double lat_begin;
  double lat_end;
  int line, sample, width, height; // window of the import step; no key sets them
  char *image_data_type;           // 50
  char *prc;                       // 1024
  int output_db;
  int complex_slc;
  int multilook_slc;
  int azimuth_look_count;
  int range_look_count;
  int ers2_gain_fix;
  char *polsarpro_colormap; // 256
  char *metadata_file;      // 1024
  char *interferogram;      // 1024
  char *coherence;          // 1024
  char *slave_metadata;     // 1024
  char *baseline;           // 1024
  int complex_gamma;
  char *uavsar; // 100
};

struct s_external {
  char *cmd; // 1024: command with the placeholders {Input}, {Output} and {Log}
};

struct s_airsar {
  int c_vv, l_vv, c_pol, l_pol, p_pol;
};

struct s_uavsar {
  int slc, mlc, dat, grd, hgt, amp, igram, unw, cor, amp_grd, int_grd, unw_grd, cor_grd, hgt_grd;
};

struct s_sar_processing {
  char *radiometry; // 25
};

struct s_c2p {
  int multilook;
};

struct s_raster_stats {
  char *values; // 25
  int bins;
  double interval;
};

struct s_reflector_scan {
  char *cr_location; // 255
  int chips;
  int text;
};

typedef enum { FARADAY_FIX_OFF = 0, FARADAY_FIX_MEAN = 1, FARADAY_FIX_SMOOTH = 2 } faraday_fix_t;

struct s_polarimetry {
  int pauli;
  int sinclair;
  int cloude_pottier;
  int cloude_pottier_ext;
  int cloude_pottier_nc; // entropy, anisotropy and alpha output
  int k_means_wishart;
  int k_means_wishart_ext;
  int lee_preserving;
  int freeman_durden;
  faraday_fix_t faraday_fix;
  double faraday_fix_threshold; // -1: always apply the correction
};

struct s_terrain_correct {
  double pixel; // -99: left to terrain correction
  char *dem;    // 255
  char *mask;   // 255
  int auto_mask_water;
  float water_height_cutoff;
  int geoloc_refine_only;
  int interp;
  int fill_value; // -1 keeps the SAR data
  int save_terrcorr_dem;
  int save_terrcorr_layover_mask;
  int do_radiometric;
  int save_incid_angles;
  int smooth_dem_holes;
  int geoid_correct;
  int no_resampling;
  int no_matching;
  double range_offset;
  double azimuth_offset;
  int use_gr_dem;
  int if_coreg_fails_use_zero_offsets;
  int use_nearest_neighbor;
};

struct s_calibrate {
  char *radiometry; // 25
  int wh_scale;
};

struct s_geocoding {
  char *projection; // 1024
  double pixel;
  double height;
  char *datum;      // 25
  char *spheroid;   // 255; null until a key sets it
  char *resampling; // 25
  int force;
  float background;
};

struct s_export {
  char *format; // 25
  char *byte;   // 25
  char *lut;    // 255
  char *rgb;    // 255
  int truecolor;
  int falsecolor;
  char *band; // 25
};

struct s_mosaic {
  char *overlap; // 25
};

struct s_kml_overlay {
  double north, south, east, west;
  int transparency;
};

struct s_testdata {
  int line, sample, height, width;
};

struct convert_config {
  char *comment; // 255: first line of the configuration file
  s_general *general;
  s_project *project;
  s_files *files;
  s_import *import;
  s_external *external;
  s_airsar *airsar;
  s_uavsar *uavsar;
  s_sar_processing *sar_processing;
  s_c2p *c2p;
  s_raster_stats *raster_stats;
  s_reflector_scan *reflector_scan;
  s_polarimetry *polarimetry;
  s_terrain_correct *terrain_correct;
  s_calibrate *calibrate;
  s_geocoding *geocoding;
  s_export *export_;
  s_mosaic *mosaic;
  s_kml_overlay *kml_overlay; // never created
  s_testdata *testdata;
};

// Largest "file count" a configuration file may give.
#define QOR_CONFIG_MAX_FILES 100000

// ---- record, reader, writer ----------------------------------------------------

// Releases the record with every text and sub-record; null is ignored.
void free_convert_config(convert_config *cfg);

// Ends the process with the message as a fatal error when result is non-zero.
void check_return(int result, const char *message);

// The record of a configuration file with the built-in defaults, the default
// values file, the share directory's settings file and the file's [General]
// keys laid over one another. Never null.
convert_config *init_fill_convert_config(const char *configFile);

// The complete record of a configuration file, or null when the file cannot
// be opened for reading. Release with free_convert_config.
convert_config *read_convert_config(const char *configFile);

// Writes the record to the file (created or overwritten); returns 0. A null
// record, or a text value holding a line break, ends the process.
int write_convert_config(const char *configFile, convert_config *cfg);

// Creates the basic template of a configuration file; returns 0. An existing
// file (or a link) is never touched: the process ends with an error.
int init_convert_config(const char *configFile);

// ---- checks --------------------------------------------------------------------

// Validates the record against its input and the selected steps, fills in
// defaults that depend on the input, switches off steps that cannot apply
// (announcing each change) and ends the process on every conflict. Returns 1.
int check_config(const char *configFileName, convert_config *cfg);

// The checks that need the input's metadata: step "polarimetry" (before
// import) or "terrain_correction" (before terrain correction). Other step
// names do nothing. Ends the process on a failed check.
void check_input(convert_config *cfg, const char *processing_step, const char *input);

// ---- input recognition ---------------------------------------------------------

// The metadata that importing the CEOS product (leader or data file name)
// with the record's import settings will give; caller frees with meta_free.
meta_parameters *meta_read_cfg(const char *inName, convert_config *cfg);

// 1 when the name is a directory, an existing file, or a file found by adding
// ".img", ".tif", ".tiff", ".TIF" or ".TIFF" (in that order); the buffer then
// holds the found name, except for ".img" (the buffer is unchanged). The
// buffer must have room for the longest extension. Otherwise 0.
int findDemFile(char *fileName);

// The name's ".meta" exists and its metadata has an InSAR block.
int isInSAR(const char *inFile);
// A UAVSAR annotation (".ann", or the name with ".ann" appended when it has no
// known extension) that names the UAVSAR data service.
int is_uavsar(const char *inFile);
// A PolSARpro ".bin" file with its ".bin.hdr" header.
int isPolSARpro(const char *infile);
// The name's ".meta" and ".img" both exist.
int isQORInternal(const char *infile);
// An STF data/parameter pair exists for the name; without one the process
// ends with the list of the STF names looked for.
int isSTF(const char *inFile);
// An internal product whose image data type is POLARIMETRIC_SEGMENTATION.
int isPolarimetricSegmentation(const char *infile);
// AirSAR band files "<base>_c.datgr"/"<base>_c.dat" (and l, p): sets each
// band's flag. Returns the metadata of the first band found, or null (all
// flags 0 when no band file exists; a band file that is no AirSAR data is
// warned about and ends the search with its flag 0).
meta_parameters *isAirSAR(const char *inFile, int *c, int *l, int *p);

// ---- the run --------------------------------------------------------------------

// Runs the configuration file (create 0) or creates it (create 1: the
// commented template when the file is missing, else the file rewritten
// complete). Returns 0 after a create or a run, 1 when the file to run does
// not exist or when files of a batch failed. save_dem keeps a geocoded DEM or mask beside the
// output. Every other failure ends the process.
int qor_convert_ext(int createflag, char *configFile, int save_dem);
// Runs the configuration file as qor_convert_ext does, with the input file,
// output file and temporary directory that are not null in place of the
// file's. They are taken as given: a name given outside the file keeps its
// leading and trailing blanks, which the file's "key = value" lines cannot
// hold.
int qor_convert_with_names(char *configFile, int save_dem, const char *in_name,
                           const char *out_name, const char *tmp_dir);
int qor_convert(int createflag, char *configFile);

// Runs the workflow driver qor_quorvane (found on the PATH) on a
// configuration file in a process of its own, through the external-command
// runner: the name is one argument, whatever it holds, and no shell is
// involved. Waits for the end; returns the runner's result (0 when the
// driver ended with status 0, its exit status when it failed, -1 when it
// could not be started).
int call_qor_convert(const char *configFileName);

// One run of a configuration file: import, processing chain and export of
// every imported product, side products, clean-up. Returns 1.
int qor_convert_file(const char *configFile, int save_dem);

// ---- KML overlay ----------------------------------------------------------------

// Makes a PNG in the equirectangular world projection ("<dir>/<base>.png",
// from the output name) and a KML placing it on the globe
// ("<dir>/<base>.kml"); with `zip` also the KMZ "<dir>/<base>.kmz". The
// colour map, RGB banding, PolSARpro data type and band may be null. Works in
// a private folder in the system's temporary folder, removed at the end.
// Returns 0; every failure ends the process.
int kml_overlay_ext(const char *inFile, const char *outFile, int reduction, int transparency,
                    const char *colormap, const char *rgb, const char *polsarpro, const char *band,
                    int zip);
// The overlay with reduction factor 8, transparency 0 and no band options.
int kml_overlay(const char *inFile, const char *outFile, int zip);
// Writes the KMZ zipFile: a zip archive holding the KML and the PNG
// (deflated), in that order, under their file names. Returns 0, or -1 when a
// file cannot be read or the archive cannot be written (nothing is then left
// under zipFile; an earlier file of that name stays).
int zipFiles(const char *zipFile, const char *kmlFile, const char *pngFile);

// Makes the run's own temporary directory and sets it as the process-wide
// temporary directory. *tmp_dir (an owned text, MALLOC/STRDUP) names the
// directory to work in, or is empty: the run directory is then made beside
// the output. The run directory is always new (created exclusively under a
// unique name); a named directory is created when missing, never emptied,
// and an existing file of that name is refused. *tmp_dir is replaced by the
// run directory's name.
void create_and_set_tmp_dir(const char *inFile, const char *outFile, char **tmp_dir);

// Appends "label: path" to the intermediate-file list beside the status file
// (its name with ".files" for ".status"); the first call of the process
// creates the list.
void save_intermediate(const char *label, const char *path);

// ---- steps ------------------------------------------------------------------------

// Imports the configuration's input; returns the imported base names and
// their output-name suffixes (suffix entries may be null), both closed by a
// null entry; the caller frees every text and both arrays with FREE.
void do_import(convert_config *cfg, char ***imported, char ***suffixes);

// Imports a GeoTIFF DEM or mask ("dem" or "mask") for terrain correction and
// brings it into a map projection; returns the new base name (FREE).
char *convert_tiff(const char *tiff_file, const char *what, convert_config *cfg, int save_dem);

// Runs the enabled processing steps and the export on one imported product;
// returns the name of the last product before export (FREE).
char *do_processing(convert_config *cfg, const char *in_file, int save_dem);

// "WGS84", "NAD27", ... (case-insensitive prefix) to its code; UNKNOWN_DATUM
// for anything else.
datum_type_t str_to_datum(const char *datum);

// The outside statistics and corner-reflector programs, run without a shell.
// Their exit status is returned (-1 when they could not be started).
int raster_stats(const char *inFile, const char *outFile, const char *values, int bins,
                 double interval);
int reflector_scan(const char *inFile, const char *crFile, const char *outFile, int chips,
                   int text);

// Exports the product in_file to out_file as the configuration's export
// section asks; every failure ends the process.
void do_export(convert_config *cfg, const char *in_file, const char *out_file);

// The decomposition a product holds by its band names ("Freeman3", ...), or
// an empty text; new 25-byte text (FREE).
char *find_decomposition(const meta_parameters *meta);

// Reads the red, green and blue band names of a decomposition's section of
// a "polarimetry.cfg" file into three new 25-byte texts (empty for a missing
// key). 1 when the section exists, else 0 (also for a file that cannot be
// read; the three texts are then still set).
int read_polarimetry_config(const char *file, const char *decomposition, char **red, char **green,
                            char **blue);

// Prints the start-up banner: command line, date, process id, version.
void qorSplashScreen(int argc, char *argv[]);

#endif // QOR_QOR_CONVERT_H
