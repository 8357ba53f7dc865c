#ifndef QOR_VECTOR_LISTINGS_H
#define QOR_VECTOR_LISTINGS_H

// Catalogue and granule listings to KML and shapefiles: the AUIG scene
// catalogue, the result listings of the granule-search service ("VORN")
// and of the DATAPOOL archive, and the high-altitude photography catalogue
// ("HAP"). Which attributes are written, and in which order, comes from the
// format's section of the column catalogue; the _ext forms take another
// catalogue file (null: the share's "header.lst").
//
// A listing row is used only when all its corner values are present; texts
// are kept whole (dBASE fields cut them with a warning). A listing whose
// header lacks a required column gives the "Missing: ..." lines on standard
// output and the result 0, with no output written.

#include <cstdio>
#include <string>

#include "qor_vector.h"

// ---- AUIG scene catalogue ----------------------------------------------------

// One scene of the catalogue: a field for each of the 98 known columns,
// named after the column (texts kept whole).
struct auig_record {
  std::string sensor, scnid, dlpathno, usesegno, recmode, recpath, gscd, opemd;
  int tblno;
  std::string rev;
  int pathno, cenflmno;
  std::string proofflg, steering, orbitstat;
  int grs_lineno, obs_orbitno;
  std::string obtdir;
  int sun_sunele, sun_sunazi;
  std::string scn_sdate, scn_stime, scn_cdate, scn_ctime;
  double scn_clat, scn_clon;
  // The corners: left upper, right upper, left down, right down.
  double scn_lulat, scn_lulon, scn_rulat, scn_rulon, scn_ldlat, scn_ldlon, scn_rdlat, scn_rdlon;
  std::string pointflg, ucut, fcut, rcut, ugain, fgain, rgain, pntang, gainsts, epssts;
  std::string rec_cldscene, rec_clddevscene, rec_allqlty, rec_linelos, dlsegno, vldsdate;
  std::string trnsdate, obssdate, obsedate, satcd, vldsdead_date, vldedead_date;
  int datarate;
  std::string filename, l0status, archmode, urgflg, semireal;
  int grs_colno;
  double scn_posx, scn_posy, scn_posz, scn_spdx, scn_spdy, scn_spdz;
  std::string rotcorevise, rec_cldversion, rec_pixcel, rec_linenum, prc_bit_pixcel;
  std::string prc_pixcelsetstat, rec_gps_dms, rec_orbitnum, rec_pathdate, rec_pathnum;
  std::string rec_vldsdate, rec_vldedate, rec_satcntperiod, rec_basesattime, rec_basegrddate;
  std::string rec_utc_gps, brs_filename, brs_filesize, brs_filedate, tnl_filename;
  std::string tnl_filesize, tnl_filedate, l0_ex, chk_flg, opestat, rec_rband, rec_gband;
  std::string rec_bband;
  double offnadir;
};

// Sets every field unset (texts "???", ints -999999999, doubles NaN) and
// returns the record.
auig_record *auig_init(auig_record *record);

// Reads and checks the header line of an open catalogue: 1 with the line and
// its column count, 0 (with the missing-column lines printed) otherwise.
int check_auig_location(FILE *fp, std::string &header, int *column_count);
// Fills the record from one data row, its fields in the order of the header
// line that check_auig_location gave (a second SCN_RULAT column stands in
// for a missing SCN_RDLAT): 1 when the row is located (all eight corners
// given), else 0. Columns the header lacks keep the record's values.
int read_auig_line(const std::string &header, int column_count, const std::string &line,
                   auig_record *record);
int auig2kml(const char *input, const char *output);
int auig2kml_ext(const char *input, const char *output, const char *catalogue);
int auig2shape(const char *input, const char *output);
int auig2shape_ext(const char *input, const char *output, const char *catalogue);
// The empty layer: one field per visible known column of the "AUIG" section.
void shape_auig_init(const char *base, const char *header);
void shape_auig_init_ext(const char *base, const char *header, const char *catalogue);

// ---- granule listings --------------------------------------------------------

// One granule of a search-service listing (unset: texts "???", ints
// -999999999, doubles NaN; texts kept whole).
struct vorn_granule {
  std::string granule_name, granule_type, platform, sensor;
  int orbit;
  std::string beam_mode;
  double off_nadir_angle;
  std::string start_time, end_time;
  double near_start_lat, near_start_lon, far_start_lat, far_start_lon;
  double near_end_lat, near_end_lon, far_end_lat, far_end_lon;
  double center_lat, center_lon;
  int path_number, frame_number, cloud_cover;
  double faraday_rotation;
};

// One granule of a DATAPOOL listing (unset values as above).
struct datapool_granule {
  std::string granule_name, platform, sensor, beam_mode, beam_mode_description;
  int orbit, path_number, frame_number;
  std::string acquisition_date, processing_date, processing_level, start_time, end_time;
  double center_lat, center_lon;
  double near_start_lat, near_start_lon, far_start_lat, far_start_lon;
  double near_end_lat, near_end_lon, far_end_lat, far_end_lon;
  double faraday_rotation;
  std::string orbit_direction, url;
  double size_mb, off_nadir_angle;
};

// Every field unset.
void vorn_init(vorn_granule *record);
void datapool_init(datapool_granule *record);

// Reads and checks the header line of an open listing: 1 with the line
// (trailing white space cut) and its column count when the granule name and
// the eight corner columns are there, else 0 with the "Missing: ..." lines.
int check_vorn_location(FILE *fp, std::string &header, int *column_count);
int check_datapool_location(FILE *fp, std::string &header, int *column_count);

// Fills the record from one data row, its fields in the order of the header
// (names quoted or not, compared whole): 1 when the row is used (all eight
// corners are numbers), else 0. A value that is no number leaves a number
// field unset; columns the header lacks keep the record's values.
int read_vorn_line(const std::string &header, int column_count, const std::string &line,
                   vorn_granule *record);
int read_datapool_line(const std::string &header, int column_count, const std::string &line,
                       datapool_granule *record);

// The footprint ring of a granule: near start, far start, far end, near
// end and near start again.
void get_polygon_location(const vorn_granule *record, double lon[5], double lat[5]);
void get_polygon_location(const datapool_granule *record, double lon[5], double lat[5]);

// `list` is not used; with `stack` the granules are one stack over the first
// granule's footprint (one KML placemark with a time table).
int vorn2kml(const char *input, const char *output, int list, int stack);
int vorn2kml_ext(const char *input, const char *output, int list, int stack, const char *catalogue);
int vorn2shape(const char *input, const char *output, int list, int stack);
int vorn2shape_ext(const char *input, const char *output, int list, int stack,
                   const char *catalogue);
int datapool2kml(const char *input, const char *output, int list, int stack);
int datapool2kml_ext(const char *input, const char *output, int list, int stack,
                     const char *catalogue);
int datapool2shape(const char *input, const char *output, int list, int stack);
int datapool2shape_ext(const char *input, const char *output, int list, int stack,
                       const char *catalogue);
void shape_vorn_init(const char *base);
void shape_vorn_init_ext(const char *base, const char *catalogue);
void shape_datapool_init(const char *base);
void shape_datapool_init_ext(const char *base, const char *catalogue);

// ---- high-altitude photography -----------------------------------------------

// One photograph of the catalogue (unset: texts "???", frame -999999999,
// doubles NaN, linked texts null).
struct hap_photo {
  std::string file_name, date_photography, location, mission_line, roll;
  int frame;
  double center_lat, center_lon;
  double upper_left_lat, upper_left_lon, upper_right_lat, upper_right_lon;
  double lower_left_lat, lower_left_lon, lower_right_lat, lower_right_lon;
  std::string photography, camera, focal_length, sensor_coverage, altitude, field_of_view;
  std::string resolution, overlap, scale, comments;
  std::string metadata; // address of the complete metadata
  // The linked texts: thumbnail address, description (a text, or the name
  // of a file beside the catalogue), TIFF and JPEG download addresses; each
  // a new text (STRDUP) when the row has the column, else null, released by
  // hap_free.
  char *thumbnail, *description, *download1, *download2;
  double size1, size2; // download sizes in MB
};

// Every field unset and no linked texts; the record must hold none (fresh,
// or after hap_free).
void hap_init(hap_photo *record);
// Releases the linked texts and sets them null; a null record is ignored.
void hap_free(hap_photo *record);

// Reads and checks the header line of an open catalogue: 1 with the line
// (trailing white space cut) and its column count when the file name and
// the eight corner columns are there, else 0 with the "Missing: ..." lines.
int check_hap_location(FILE *fp, std::string &header, int *column_count);
// Fills the record from one data row, its fields in the order of the header
// (names compared whole): 1 when the row is used (all eight corners are
// numbers), else 0. A number field without a number is unset.
int read_hap_line(const std::string &header, int column_count, const std::string &line,
                  hap_photo *record);
// One placemark of the photograph on an open KML stream, the corner table
// after the catalogue's columns. A description that names a file is read
// from beside `listing` (null: the working directory).
void add_to_kml(FILE *fp, const hap_photo *record, const column_def *columns, int count,
                const char *listing = nullptr);
// One record of the photograph, number `record_number`, on an open layer
// made by shape_hap_init with the same catalogue: the visible columns'
// fields and the footprint polygon.
void add_to_shape(DBFHandle dbase, SHPHandle shape, const hap_photo *record,
                  const column_def *columns, int count, int record_number);

// Without `list` only the first data row is converted.
int hap2kml(const char *input, const char *output, int list);
int hap2kml_ext(const char *input, const char *output, int list, const char *catalogue);
int hap2shape(const char *input, const char *output, int list);
int hap2shape_ext(const char *input, const char *output, int list, const char *catalogue);
void shape_hap_init(const char *base);
void shape_hap_init_ext(const char *base, const char *catalogue);

#endif // QOR_VECTOR_LISTINGS_H
