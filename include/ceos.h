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

#include <cstdio>

struct meta_parameters;
struct meta_state_vectors;

// ---- classification of a product ----------------------------------------

typedef enum {
  unknownSatellite = 0,
  ERS = 1,
  JERS = 2,
  RSAT = 3,
  ALOS = 4,
  SIR_C = 5
} ceos_satellite_t;
typedef enum { unknownSensor = 0, SAR = 1, PALSAR = 2, AVNIR = 3, PRISM = 4 } ceos_sensor_t;
typedef enum {
  unknownFacility = 0,
  QOR = 1,
  ESA = 2,
  CDPF = 3,
  EOC = 4,
  RSI = 5,
  JPL = 6,
  CSTARS = 7,
  DPAF = 8,
  IPAF = 9,
  BEIJING = 10,
  TROMSO = 11,
  WESTFREUGH = 12,
  DERA = 13,
  KACST = 14
} ceos_facility_t;
typedef enum {
  unknownProcessor = 0,
  ASP = 1,
  SPS = 2,
  TIRVO = 3,
  PREC = 4,
  PP = 5,
  SP2 = 6,
  AMM = 7,
  LZP = 8,
  FOCUS = 9,
  SP3 = 10,
  DPS = 11,
  MSSAR = 12,
  ALOS_PROC = 13
} ceos_processor_t;
typedef enum {
  unknownProduct = 0,
  CCSD = 1,
  RAW = 2,
  LOW_REZ = 3,
  HI_REZ = 4,
  RAMP = 5,
  SCANSAR = 6,
  SLC = 7,
  PRI = 8,
  SGF = 9,
  SGX = 10,
  SGI = 11,
  SSG = 12,
  SPG = 13,
  SCN = 14,
  SNA = 15,
  SCANSAR_SNB = 16,
  SCW = 17,
  SWA = 18,
  SWB = 19,
  GEC = 20,
  LEVEL_1A = 21,
  LEVEL_1B1 = 22,
  LEVEL_1B2R = 23,
  LEVEL_1B2G = 24
} ceos_product_t;
typedef enum {
  CEOS_RAW_DATA = 0,
  CEOS_SLC_DATA_INT = 1,
  CEOS_SLC_DATA_FLOAT = 2,
  CEOS_AMP_DATA = 3
} ceos_data_type_t;

// The classification of a CEOS product. Made by get_ceos_description_ext
// (zero-filled first) and released by the caller with FREE.
struct ceos_description {
  dataset_sum_rec dssr; // zero when the product has none
  scene_header_rec shr; // read only when there is no data set summary
  ceos_facility_t facility;
  ceos_satellite_t satellite;
  ceos_sensor_t sensor;
  double version; // processing version from the version id
  ceos_processor_t processor;
  ceos_product_t product;
  ceos_data_type_t ceos_data_type;
};

// The leader (and trailer) naming schemes, in the order they are tried.
typedef enum {
  NO_CEOS_METADATA = 0,
  CEOS_LEA_TRA,
  CEOS_lea_tra,
  CEOS_sarl_sart,
  CEOS_L,
  CEOS_LDR,
  CEOS_ldr,
  CEOS_LEA,
  CEOS_lea,
  CEOS_lea_,
  CEOS_LED,
  CEOS_LEA_,
  NUM_CEOS_METADATA_EXTS
} ceos_metadata_ext_t;

// The combinations of data and leader (and trailer) files of a product.
typedef enum {
  NO_CEOS_FILE_PAIR = 0,
  CEOS_DAT_LEA_TRA_TRIPLE,
  CEOS_dat_lea_tra_TRIPLE,
  CEOS_sard_sarl_sart_TRIPLE,
  CEOS_D_L_PAIR,
  CEOS_RAW_LDR_PAIR,
  CEOS_raw_ldr_PAIR,
  CEOS_DAT_LEA_PAIR,
  CEOS_dat_lea_PAIR,
  CEOS_IMG_LED_PAIR,
  CEOS_dat_ldr_PAIR,
  NUM_CEOS_FILE_PAIRS
} ceos_file_pairs_t;

// The naming schemes' texts, slot 0 empty. A leader slot with a blank names
// a leader/trailer pair (leader part, blank, trailer part). A text beginning
// with '.' is a suffix, any other a prefix. Data slots are indexed by the
// data scheme number (slot 9 repeats slot 2).
constexpr int NUM_CEOS_DATA_EXTS = 13;
constexpr int CEOS_EXT_SLOT_SIZE = 12;
extern const char ceos_metadata_extensions[NUM_CEOS_METADATA_EXTS][CEOS_EXT_SLOT_SIZE];
extern const char ceos_data_extensions[NUM_CEOS_DATA_EXTS][CEOS_EXT_SLOT_SIZE];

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

// As get_ceos_data_name, but a product without data file ends the process
// with a framed message and exit status 1.
int require_ceos_data(const char *fileName, char ***pDataName, int *nBands);

// Finds leader and data files of one product and classifies the pair.
ceos_file_pairs_t get_ceos_names(const char *fileName, char *baseName, char ***pDataName,
                                 char ***pMetaName, int *nBands, int *trailer);

// As get_ceos_names; a product without a known pair ends the process with a
// framed message and exit status 1.
ceos_file_pairs_t require_ceos_pair(const char *fileName, char ***pDataName, char ***pMetaName,
                                    int *nBands, int *trailer);

// Looks for a file of the ".D"/".L" convention (returns 1) or of the
// ".dat"/".ldr"/".trl"/".tlr" one (returns 0) and writes its path into
// outname (room for the base name plus 5 bytes). filetype: 0 data, 1 leader,
// 2 trailer, -1 any. Nothing found ends the process with exit status 1.
int set_era(const char *inbasename, char *outname, int filetype);

// Releases a data-file list and a leader/trailer list; either may be null.
void free_ceos_names(char **dataName, char **metaName);

// ---- records of a product's files ----------------------------------------

// The recordNo-th record (from 1) of a type code in the product's leader and
// trailer (type 192: its first data file and the trailer; 300: the leader's
// own descriptor; 193: any file descriptor; 210, 220: any facility record;
// 230: the large ALOS facility record). Returns 1 with a new buffer of at
// least CEOS_MIN_RECORD_BUFFER bytes (zero past the record; the caller frees
// it), or -1. A record whose length the file cannot hold ends the search of
// that file with a warning.
int getCeosRecord(const char *inName, int recordType, int recordNo, unsigned char **buff);

// Record getters: 1 with the structure decoded, -1 (structure untouched)
// when the product has no such record.
int get_dssr(const char *filename, dataset_sum_rec *rec);
int get_shr(const char *filename, scene_header_rec *rec);
int get_mpdr(const char *filename, map_proj_data_rec *rec);
int get_ppdr(const char *filename, platform_pos_rec *rec);
int get_ampr(const char *filename, alos_map_proj_rec *rec);
int get_atdr(const char *filename, attitude_data_rec *rec);
int get_raddr(const char *filename, radiometric_data_rec *rec);
int get_rsi_raddr(const char *filename, rsi_radiometric_rec *rec);
int get_ardr(const char *filename, alos_radiometric_rec *rec);
int get_rcdr(const char *filename, radiometric_comp_rec *rec);
int get_dqsr(const char *filename, data_quality_rec *rec);
int get_sdhr(const char *filename, data_histogram_rec *rec);
int get_dhr(const char *filename, data_histogram_rec *rec);
int get_rsr(const char *filename, range_spectra_rec *rec);
int get_ppr(const char *filename, processing_param_rec *rec);
int get_ifiledr(const char *filename, IOF_VFDR *rec);
int get_ALOS_optical_ifiledr(const char *filename, alos_optical_iof_rec *rec);
int get_tfdr(const char *filename, trailer_file_desc_rec *rec);
int get_qor_facdr(const char *filename, qor_facility_rec *rec);
int get_esa_facdr(const char *filename, esa_facility_rec *rec);
int get_jaxa_facdr(const char *filename, jaxa_facility_rec *rec);
int get_fdr(const char *filename, file_descriptor_rec *rec);

// Prints every record header of the leader and trailer.
void dumpCeosRecord(const char *inName);
// The length of a file's first record (the offset of a data file's first
// image record).
int firstRecordLen(const char *fileName);
// The power of 1000 that brings `value` near `expected` (kilometres against
// metres, MHz against Hz); 1 for values near 0 or of the other sign.
double get_units(double value, double expected);

// Fills a record made by raw_init from the product's CEOS leader: SAR
// products through ceos_init_sar_ext, AVNIR-2 and PRISM products through
// ceos_init_optical; a product of unknown sensor leaves it untouched.
void ceos_init(const char *fileName, meta_parameters *meta, report_level_t level);
// The common SAR part, the rules of the product's facility and the
// calibration parameters; with leader_only set no data file is read by the
// common part. An unknown facility ends the process.
void ceos_init_sar_ext(ceos_description *ceos, const char *fileName, meta_parameters *meta,
                       int leader_only);
void ceos_init_sar(ceos_description *ceos, const char *fileName, meta_parameters *meta);

// A new record built from the product's CEOS leader (and its ".in" focusing
// parameter file when present); released with meta_free.
meta_parameters *meta_create(const char *fileName);
// Overwrites the SAR geometry of the record from the ".in" parameter file
// beside the product; 1 when one was read, 0 when there is none.
int tirvo_init(const char *fileName, meta_parameters *meta);

// ---- facility rules ---------------------------------------------------------
// Each completes the general and SAR blocks that ceos_init_sar_general
// filled, for the products of one facility.

void ceos_init_sar_esa(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_dpaf(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_ipaf(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_beijing(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_jpl(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_dera(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_westfreugh(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_tromso(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_qor(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_focus(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_rsi(ceos_description *ceos, const char *fileName, meta_parameters *meta);
void ceos_init_sar_eoc(ceos_description *ceos, const char *fileName, meta_parameters *meta);
// ALOS look counts from the sensor id, or estimated from square pixels;
// only for sensor "ALOS".
void set_alos_look_count(meta_parameters *meta, const char *leaderName);
// The general, optical, location (and projection or transform) blocks of
// an ALOS AVNIR-2 or PRISM product.
void ceos_init_optical(const char *fileName, meta_parameters *meta);
// The yaw, pitch and roll of an attitude record's first point (unchanged
// when it has none).
void get_attitude_data(attitude_data_rec *atdr, double *yaw, double *pitch, double *roll);
// RADARSAT beam names: "F1".."F5" -> "FN1".., "S1".."S7" -> "ST1"..,
// "W1".."W3" -> "WD1"..; any other text its first four characters. `name`
// holds at least 5 characters.
void beam_type_to_qor_beamname(const char *beam_type, char *name);

// Classifies a CEOS product from its data set summary record (or the scene
// header of optical products) and, when analyze_data is nonzero, the sample
// type from its data file's descriptor. Messages go out at `level`.
ceos_description *get_ceos_description_ext(const char *fileName, report_level_t level,
                                           int analyze_data);
ceos_description *get_ceos_description(const char *fileName, report_level_t level);
// Refines the product of a ScanSAR description from the beam list of the
// processing parameter record.
void get_scansar_beam_mode(ceos_description *ceos, const char *fileName);
// Satellite and sensor only; 1 when the product has a data set summary.
int get_satellite_sensor(const char *fileName, ceos_satellite_t *satellite, ceos_sensor_t *sensor,
                         report_level_t level);

// Fills the general block and a new SAR block of the record from the data
// set summary and map projection records.
void ceos_init_sar_general(ceos_description *ceos, const char *fileName, meta_parameters *meta,
                           int ignore_data);

// Readers of the first signal data records of a data file.
double get_firstTime(const char *dataName);   // seconds of day of line 1
char *get_polarization(const char *dataName); // new two-letter text
int get_alos_band_number(const char *dataName);
double get_chirp_rate(const char *dataName);
void get_alos_linehdr(unsigned char *linehdr, int line, const char *dataName); // 180 bytes
double get_alos_firstTime(const char *dataName);
double get_alos_centerTime(const char *dataName, int line);
double get_sensor_orientation(const char *dataName);
int is_alos_slc(const meta_parameters *meta);
// Azimuth time per pixel from the orbital speed at the scene.
void get_azimuth_time(ceos_description *ceos, const char *fileName, meta_parameters *meta);

// ---- state vectors --------------------------------------------------------

// Creates the record's state_vectors block (replacing any) from the platform
// position data record: metres, earth-fixed, times from the image start.
meta_state_vectors *ceos_read_stVecs(const char *fileName, ceos_description *ceos,
                                     meta_parameters *meta);
// ceos_read_stVecs, then per processor: kept, nine vectors around the image
// start (ALOS), or a dense propagated set over the image.
void ceos_init_stVec(const char *fileName, ceos_description *ceos, meta_parameters *meta);
void ceos_init_alos_stVec(const char *fileName, ceos_description *ceos, meta_parameters *meta);
// Seconds from the image start to the record's first vector; moves the
// block's reference time to the image start.
double get_timeDelta(ceos_description *ceos, platform_pos_rec *ppdr, meta_parameters *meta);
// Greenwich hour angle (degrees) `seconds` after the record's first vector.
double ppdr2gha(const platform_pos_rec *ppdr, double seconds);

// ---- projection, location and ScanSAR blocks -----------------------------

// The projection block of a geocoded product: SAR products pass the data set
// summary and map projection records, optical ones the scene header and ALOS
// map projection records. An unknown projection name ends the process.
void ceos_init_proj(meta_parameters *meta, dataset_sum_rec *dssr, map_proj_data_rec *mpdr,
                    scene_header_rec *shr, alos_map_proj_rec *ampr);
// Corners of the location block from the SAR geometry.
void ceos_init_location_block(meta_parameters *meta);
// The along-track/cross-track projection block of ScanSAR products.
void ceos_init_scansar(const char *leaderName, meta_parameters *meta, dataset_sum_rec *dssr,
                       map_proj_data_rec *mpdr, qor_facility_rec *facdr);
// The projection coordinates of the image's first pixel from the SAR
// geometry; 0 on success, non-zero with NaN outputs when geolocation fails.
int meta_sar_to_startXY(meta_parameters *meta, double *startX, double *startY);

// ---- frames, ALOS workreport, pre-processor earth radius ----------------

// The frame of ERS, JERS-1 and RADARSAT-1 scenes nearest the centre latitude
// (degrees) on a pass in the direction given ('D' descending); -1 for other
// sensors.
int qor_frame_calc(const char *sensor, float latitude, char orbit_direction);
// The ALOS workreport beside a product (<name>.txt, "workreport" or
// "summary.txt"), open for reading, or null.
FILE *fopen_workreport_ext(const char *fileName, report_level_t level);
FILE *fopen_workreport(const char *fileName);
// 1 with the processor version when a workreport exists (0 when it holds no
// version line), else 0 and version 0.
int get_alos_processor_version(const char *fileName, double *version);
// 1 with the scene's duration from the workreport, else 0 and 0.
int get_alos_delta_time(const char *fileName, double *delta);
// 1 with the time and slant shifts that best fit the workreport's corners.
int refine_slc_geolocation_from_workreport(const char *metaName, const char *basename,
                                           meta_parameters *meta, double *time_shift,
                                           double *slant_shift);
// The earth radius (m) at which the pre-processor computed its slant ranges,
// and the azimuth time per pixel (s), from the facility record.
void pp_get_corrected_vals(const char *fileName, double *corrected_earth_radius,
                           double *corrected_azimuth_time_per_pixel);

#endif // QOR_CEOS_H
