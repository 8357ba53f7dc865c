#ifndef QOR_CEOS_RECORDS_H
#define QOR_CEOS_RECORDS_H

// CEOS records as plain structures and their coders.
//
// A CEOS record is a 12-byte binary header followed by ASCII fields at fixed
// positions. Every position below counts bytes from 0 at the first header
// byte. Field kinds: In (integer of n characters, right-justified), Fn (real,
// fixed point or with an E or D exponent), An (text of n characters).
//
// Coders: Code_<record>(record buffer, structure, [era,] direction). A
// direction of 1 decodes the record into the structure, 0 encodes the
// structure into the record (same positions and widths; header and skipped
// bytes left alone). Decoding writes only the members of the layout in force;
// every other member keeps what the caller's structure held. A blank number
// decodes to 0; a number that cannot be read leaves its member unchanged.
//
// Record buffers: a coder reads fixed positions without looking at the
// header, so the buffer it is handed must be at least
// max(CEOS_MIN_RECORD_BUFFER, header length) bytes long (zero-filled past the
// record), as the record getters hand them out. The JAXA facility coder is the
// exception: it is told the buffer's length and reads nothing beyond it.
//
// Counts taken from a record (data points, table entries, sets, values) are
// clipped to the structure's capacity and to the record's length (bytes 8-11
// of the header; a header length below 12 counts as CEOS_MIN_RECORD_BUFFER),
// and the clipped count is what the count member holds after decoding (a
// count of 0 or less stays as it is and converts nothing). The quality
// record's num_chans is the exception: it keeps its value, and only its first
// 16 pairs exist.
//
// Text members: as a rule n+1 characters holding the field's n characters
// followed by a NUL. The members of the part that all file descriptors share
// and those of the volume directory records hold exactly n characters and no
// terminator: read them with their declared width.

// The smallest buffer the record getters hand out; longer than the furthest
// fixed position any coder reads.
inline constexpr int CEOS_MIN_RECORD_BUFFER = 16920;

// Capacities of the counted parts of the structures.
inline constexpr int CEOS_MAX_PPDR_POINTS = 64;      // platform position data points
inline constexpr int CEOS_MAX_LUT = 512;             // RADARSAT gain table entries
inline constexpr int CEOS_MAX_COMP_SETS = 4;         // radiometric compensation sets
inline constexpr int CEOS_MAX_QUALITY_CHANNELS = 16; // relative radiometric pairs
inline constexpr int CEOS_MAX_SPECTRA_VALUES = 256;  // range spectrum values
inline constexpr int CEOS_MAX_ANNOT_POINTS = 63;     // annotation points read (slots: 64)
inline constexpr int CEOS_MAX_PPR_BEAMS = 4;         // processing parameter beam entries
inline constexpr int CEOS_MAX_PPR_SETS = 20;         // other processing parameter groups

// ---- value coders ---------------------------------------------------------
// Each converts one field of `width` characters starting at `field`; `dir`
// nonzero decodes, zero encodes. The return value carries nothing.

int flt2asc(double *value, unsigned char *field, int width, int dir);
// flt2asc through a double; decoding rounds to single precision.
int sng2asc(float *value, unsigned char *field, int width, int dir);
int long2asc(int *value, unsigned char *field, int width, int dir);
int int2asc(int *value, unsigned char *field, int width, int dir);
// long2asc through an int; decoding keeps the low 16 bits.
int shrt2asc(short *value, unsigned char *field, int width, int dir);
// Decoding copies exactly `width` bytes and a NUL after them (the member has
// width + 1 characters); encoding copies up to the member's NUL or `width`
// characters and blank-fills the rest of the field.
int str2asc(char *text, unsigned char *field, int width, int dir);
// Moves a field's text to the field's right end in place, blanks in front.
void right_justify(unsigned char *field, int width);

// ---- file descriptors (type codes 192, 193) -------------------------------

// The leader's file descriptor.
struct file_descriptor_rec {
  // part common to all file descriptors (positions 12-179, no terminators)
  char ascii_flag[2];
  char spare1[2];
  char format_doc[12];
  char format_rev[2];
  char design_rev[2];
  char software_id[12];
  int file_num;
  char product_id[16];
  char rec_seq_flag[4];
  int seq_loc;
  int seq_len;
  char rec_code[4];
  int code_loc;
  int code_len;
  char rec_len[4];
  int rlen_loc;
  int rlen_len;
  char spare2[4];
  char spare3[64];
  // record counts and lengths, I6 each from 180
  int n_dssr, l_dssr;
  int n_mpdr, l_mpdr;
  int n_ppdr, l_ppdr;
  int n_atdr, l_atdr;
  int n_raddr, l_raddr;
  int n_rcdr, l_rcdr;
  int n_dqsr, l_dqsr;
  int n_dhr, l_dhr;
  int n_rsr, l_rsr;
  int n_demdr, l_demdr;
  int n_rpur, l_rpur;
  int n_adr, l_adr;
  int n_dpr, l_dpr;
  int n_calr, l_calr;
  int n_gcpr, l_gcpr;
  int spare_cnt[10];
  int n_facdr;
  int l_facdr;
};

// Imagery options file descriptor: the first record of a CEOS data file.
struct IOF_VFDR {
  // part common to all file descriptors (positions 12-179, no terminators)
  char ascii_flag[2];
  char spare1[2];
  char format_doc[12];
  char format_rev[2];
  char design_rev[2];
  char software_id[12];
  int file_num;
  char product_id[16];
  char rec_seq_flag[4];
  int seq_loc;
  int seq_len;
  char rec_code[4];
  int code_loc;
  int code_len;
  char rec_len[4];
  int rlen_loc;
  int rlen_len;
  char spare2[4];
  char spare3[64];
  // imagery options
  int numofrec;
  int reclen;
  char spare4[25];
  int bitssamp;
  int sampdata;
  int bytgroup;
  char justific[5];
  int sarchan;
  int linedata;
  int lbrdrpxl;
  int datgroup;
  int rbrdrpxl;
  int topbrdr;
  int botbrdr;
  char interlv[5];
  int recline;
  int mrecline;
  int predata;
  int sardata;
  int sufdata;
  char repflag[5];
  char lin_loc[9];
  char chn_loc[9];
  char time_loc[9];
  char left_loc[9];
  char right_loc[9];
  char pad_ind[5];
  char spare6[29];
  char qual_loc[9];
  char cali_loc[9];
  char gain_loc[9];
  char bais_loc[9];
  char formatid[29];
  char formcode[5];
  int leftfill;
  int rigtfill;
  int maxidata;
};

// The imagery options descriptor of ALOS optical data files: same members,
// its own layout from position 272 on (Code_ALOS_optical_IOF).
using alos_optical_iof_rec = IOF_VFDR;

// Trailer file descriptor: the counts and lengths only (the common part is
// not converted).
struct trailer_file_desc_rec {
  int n_dssr, l_dssr;
  int n_mpdr, l_mpdr;
  int n_ppdr, l_ppdr;
  int n_atdr, l_atdr;
  int n_raddr, l_raddr;
  int n_rcdr, l_rcdr;
  int n_dqsr, l_dqsr;
  int n_dhr, l_dhr;
  int n_rsr, l_rsr;
  int n_demdr, l_demdr;
  int n_rpur, l_rpur;
  int n_adr, l_adr;
  int n_dpr, l_dpr;
  int n_calr, l_calr;
  int n_gcpr, l_gcpr;
  int n_facdr[11];    // count of facility records of kind k + 1 (I6 at 420 + 14k)
  int l_facdr[11];    // their length (I8 at 426 + 14k); [10] sizes the large ALOS record
  int tail_counts[5]; // five further integers (I6 at 574 + 6k)
  // The low-resolution image that follows the descriptor in an ALOS-2
  // trailer, whose descriptor has five facility entries: count I6 at 490,
  // record length I8 at 496, pixels, lines and bytes per sample I6 at 504,
  // 510 and 516. Its record holds the whole image (pixels x lines x bytes).
  // The coder takes these fields where they describe such an image (entries
  // 6 to 11 and tail_counts are then 0), else entries 6 to 11 and
  // tail_counts (these fields are then 0).
  int n_low_res;      // number of low-resolution image records
  int l_low_res;      // their length, bytes
  int low_res_pixels; // pixels per line of the image
  int low_res_lines;  // lines of the image
  int low_res_bytes_per_sample;
};

// The common part (positions 12-179) alone; `body` points at position 12.
int Code_FDR_common(unsigned char *body, file_descriptor_rec *q, int dir);
int Code_FDR_common(unsigned char *body, IOF_VFDR *q, int dir);
int Code_FDR(unsigned char *bf, file_descriptor_rec *q, int dir);
int Code_IOF(unsigned char *bf, IOF_VFDR *q, int dir);
int Code_ALOS_optical_IOF(unsigned char *bf, alos_optical_iof_rec *q, int dir);
int Code_TFDR(unsigned char *bf, trailer_file_desc_rec *q, int dir);

// ---- data set summary record (type code 10) -------------------------------

struct dataset_sum_rec {
  short seq_num;
  short sar_chan;
  char product_id[17];
  char scene_des[33];
  char inp_sctim[33];
  char asc_des[17];
  double pro_lat;
  double pro_long;
  double pro_head;
  char ellip_des[17];
  double ellip_maj;
  double ellip_min;
  double earth_mass;
  double grav_const;
  double ellip_j[3];
  char spare1[17];
  double terrain_h;
  double sc_lin;
  double sc_pix;
  double scene_len;
  double scene_wid;
  char spare2[17];
  short nchn;
  char spare3[5];
  char mission_id[17];
  char sensor_id[33];
  char revolution[9];
  double plat_lat;
  double plat_long;
  double plat_head_scene;
  double clock_ang;
  double incident_ang;
  double frequency;
  double wave_length;
  char motion_comp[3];
  char pulse_code[17];
  double ampl_coef[5];
  double phas_coef[5];
  int chirp_ext_ind;
  char spare4[9];
  double rng_samp_rate;
  double rng_gate;
  double rng_length;
  char baseband_f[5];
  char rngcmp_f[5];
  double gn_polar;
  double gn_cross;
  int chn_bits;
  char quant_desc[13];
  double i_bias;
  double q_bias;
  double iq_ratio;
  double spare_dss_7;
  double spare_dss_8;
  double ele_sight;
  double mech_sight;
  char echo_track[5];
  double prf;
  double elev_beam;
  double azi_beam;
  char sat_bintim[17];
  char sat_clktim[33];
  int sat_clkinc;
  char spare5[9];
  char fac_id[17];
  char sys_id[9];
  char ver_id[9];
  char fac_code[17];
  char lev_code[17];
  char product_type[33];
  char algor_id[33];
  double n_azilok;
  double n_rnglok;
  double bnd_azilok;
  double bnd_rnglok;
  double bnd_azi;
  double bnd_rng;
  char azi_weight[33];
  char rng_weight[33];
  char data_inpsrc[17];
  double rng_res;
  double azi_res;
  double radi_stretch[2];
  double alt_dopcen[3];
  char spare6[17];
  double crt_dopcen[3];
  char time_dir_pix[9];
  char time_dir_lin[9];
  double alt_rate[3];
  char spare7[17];
  double crt_rate[3];
  char spare8[17];
  char line_cont[9];
  char clutterlock_flg[5];
  char auto_focus[5];
  double line_spacing;
  double pixel_spacing;
  char rngcmp_desg[17];
  char spare9[273];
  // annotation block (facility "QOR...", era 0)
  int annot_pts;
  int spare10[9];
  int annot_line[64];
  int annot_pixel[64];
  char annot_text[64][37];
  char spare11[26];
  char spare_dss_14[17];
  char spare_dss_15[17];
  // ScanSAR beam block (facility "QOR...", era 1)
  int no_beams;
  char beam1[5];
  char beam2[5];
  char beam3[5];
  char beam4[5];
  float prf1;
  float prf2;
  float prf3;
  float prf4;
  float rng_gate1;
  float rng_gate2;
  float rng_gate3;
  float rng_gate4;
  int tot_pls_burst;
  int val_pls_burst;
  int az_ovlp_nxt_img;
  int rg_off_nxt_img;
  char cal_params_file[33];
  char scan_results_file[33];
  char scanner_version[17];
  char decode_version[17];
  char spare_dss_16[2130];
  // time block (ESA-type facilities)
  double rng_time[3];
  char az_time_first[25];
  char az_time_center[25];
  char az_time_last[25];
  // ALOS block
  short cal_data_indicator;
  int start_cal_up;
  int stop_cal_up;
  int start_cal_bottom;
  int stop_cal_bottom;
  short prf_switch;
  int line_prf_switch;
  double beam_center_dir;
  short yaw_steering;
  short param_table;
  double off_nadir_angle;
  short ant_beam_num;
  char spare12[8];
  double incid_a[6];
};

// era 1 (any nonzero value): the layout the getter reads; era 0: the
// alternative layout (scene centre as F16, annotation block).
int Code_DSSR(unsigned char *bf, dataset_sum_rec *q, int era, int dir);

// ---- map projection data record (type code 20) ----------------------------

struct map_proj_data_rec {
  char proj_desc[33];
  int n_pixels;
  int n_lines;
  double pixel_dist;
  double line_dist;
  double orient;
  double orb_incl;
  double asc_node;
  double geocentre_dist;
  double plat_alt;
  double nadir_speed;
  double plat_head;
  char ellip_name[33];
  double ellip_major;
  double ellip_minor;
  double datum_dx;
  double datum_dy;
  double datum_dz;
  double datum_rot1;
  double datum_rot2;
  double datum_rot3;
  double datum_scale;
  char proj_name[33];
  char utm_desc[33];
  char utm_zone_sig[5];
  double utm_false_east;
  double utm_false_north;
  double utm_center_lon;
  double utm_center_lat;
  double utm_par1;
  double utm_par2;
  double utm_scale;
  char ups_desc[33];
  double ups_center_lon;
  double ups_center_lat;
  double ups_scale;
  char nsp_desc[33];
  double nsp_false_east;
  double nsp_false_north;
  double nsp_center_lon;
  double nsp_center_lat;
  double nsp_par1;
  double nsp_par2;
  double nsp_par3;
  double nsp_par4;
  double nsp_cmer1;
  double nsp_cmer2;
  double nsp_cmer3;
  double tl_north;
  double tl_east;
  double tr_north;
  double tr_east;
  double br_north;
  double br_east;
  double bl_north;
  double bl_east;
  double tl_lat;
  double tl_lon;
  double tr_lat;
  double tr_lon;
  double br_lat;
  double br_lon;
  double bl_lat;
  double bl_lon;
  double tl_height;
  double tr_height;
  double br_height;
  double bl_height;
  double ls2map_coef[8];
  double map2ls_coef[8];
};

int Code_MPDR(unsigned char *bf, map_proj_data_rec *q, int dir);

// ---- platform position (type code 30) and attitude (type code 40) ---------

struct platform_pos_rec {
  char orbit_desig[33];
  double orbit_elem[6];
  short num_points; // clipped to CEOS_MAX_PPDR_POINTS and the record length
  short year;
  short month;
  short day;
  short day_of_year;
  double sec_of_day;
  double interval;
  char ref_coord[65];
  double hour_angle;
  double pos_err_along;
  double pos_err_cross;
  double pos_err_radial;
  double vel_err_along;
  double vel_err_cross;
  double vel_err_radial;
  double pos_vel[CEOS_MAX_PPDR_POINTS][6]; // x, y, z, vx, vy, vz per point
};

struct attitude_point_rec {
  short day_of_year;
  int msec_of_day;
  short pitch_flag;
  short roll_flag;
  short yaw_flag;
  double pitch;
  double roll;
  double yaw;
  short pitch_rate_flag;
  short roll_rate_flag;
  short yaw_rate_flag;
  double pitch_rate;
  double roll_rate;
  double yaw_rate;
  attitude_point_rec *next;
};

struct attitude_data_rec {
  short num_points;           // clipped to the points that lie inside the record
  attitude_point_rec *points; // MALLOC'd list owned by the caller
  char spare[641];
};

int Code_PPDR(unsigned char *bf, platform_pos_rec *q, int dir);
// Decoding (dir exactly 1) allocates the point list; encoding walks it.
int Code_ATDR(unsigned char *bf, attitude_data_rec *q, int dir);
// One attitude point at `bf`; returns 120, the bytes it occupies.
int Code_ATVR(unsigned char *bf, attitude_point_rec *q, int dir);
// Releases the point list of a decoded attitude record and empties it.
void free_attitude_points(attitude_data_rec *q);

// ---- radiometric records (type codes 50, 51) ------------------------------

struct radiometric_data_rec {
  short seq_num;
  short num_fields;
  int set_size;
  char chan_ind[5];
  char spare1[5];
  char table_desig[25];
  int num_samples;
  char sample_type[17];
  double cal_coef[3];
  double noise[256];
};

struct rsi_radiometric_rec {
  short seq_num;
  short num_fields;
  int set_size;
  char chan_ind[5];
  char spare1[5];
  char table_desig[25];
  int lut_count; // clipped to CEOS_MAX_LUT and the record length
  char sample_type[17];
  short samp_inc;
  double lut[CEOS_MAX_LUT];
  char spare2[5];
  double lut_tail[4]; // [2] is the offset added to the squared sample
  char spare3[1513];
};

struct alos_radiometric_rec {
  short seq_num;
  short num_fields;
  double cal_factor;
  double dt_re[4];
  double dt_im[4];
  double dr_re[4];
  double dr_im[4];
};

struct radiometric_comp_rec {
  short seq_num;
  short num_fields;
  int num_sets; // clipped to CEOS_MAX_COMP_SETS and the record length
  int set_size;
  char set_desig[CEOS_MAX_COMP_SETS][9];
  char set_desc[CEOS_MAX_COMP_SETS][33];
  short num_comp_recs[CEOS_MAX_COMP_SETS];
  short comp_seq[CEOS_MAX_COMP_SETS];
  int table_size[CEOS_MAX_COMP_SETS];
  char beam_type[CEOS_MAX_COMP_SETS][4];
  double set_value1[CEOS_MAX_COMP_SETS];
  double set_value2[CEOS_MAX_COMP_SETS];
};

int Code_RADDR(unsigned char *bf, radiometric_data_rec *q, int dir);
int Code_RSI_RADDR(unsigned char *bf, rsi_radiometric_rec *q, int dir);
int Code_ARDR(unsigned char *bf, alos_radiometric_rec *q, int dir);
int Code_RCDR(unsigned char *bf, radiometric_comp_rec *q, int dir);

// ---- data quality (60), histogram (70) and range spectra (80) -------------

struct data_quality_rec {
  short seq_num;
  char chan_ind[5];
  char cal_date[7];
  short num_chans;
  double islr;
  double pslr;
  double az_ambiguity;
  double rng_ambiguity;
  double snr;
  double ber;
  double sr_resolution;
  double az_resolution;
  double rad_resolution;
  double dyn_range;
  double abs_cal_mag;
  double abs_cal_phase;
  double rel_cal_mag[CEOS_MAX_QUALITY_CHANNELS];
  double rel_cal_phase[CEOS_MAX_QUALITY_CHANNELS];
  double loc_err_along;
  double loc_err_cross;
  double scale_err_along;
  double scale_err_cross;
  double skew;
  double orient_err;
  double misreg_along[16];
  double misreg_cross[16];
  char old_tail[280]; // era 0
  double nesz;        // era 1 from here
  double enl;
  char table_date[9];
  char cal_status[17];
  char spare1[23];
  char cal_comment[201];
};

struct histogram_table_rec {
  char desc[33];
  short recs_per_table;
  short table_seq;
  int nbins;
  int nlines;
  int nsamples;
  int group_cross;
  int group_along;
  int used_cross;
  int used_along;
  double min_first_bin;
  double max_last_bin;
  double mean_sample;
  double std_sample;
  double sample_inc;
  double min_table;
  double max_table;
  double mean_table;
  double std_table;
  int num_values; // clipped to the values that lie inside the record
  int *values;    // MALLOC'd, num_values entries
  histogram_table_rec *next;
};

struct data_histogram_rec {
  short seq_num;
  short sar_chan;
  int num_tables; // clipped to the tables that lie inside the record
  int table_size;
  histogram_table_rec *tables; // MALLOC'd list owned by the caller
};

struct range_spectra_rec {
  short seq_num;
  short sar_chan;
  int num_sets;
  int set_size;
  short set_seq;
  short num_recs;
  int pixel_offset;
  int lines_integ;
  int pixels_integ;
  double first_freq;
  double last_freq;
  double min_power;
  double max_power;
  char spare1[17];
  char spare2[17];
  int num_values; // clipped to CEOS_MAX_SPECTRA_VALUES and the record length
  double values[CEOS_MAX_SPECTRA_VALUES];
  char spare3[1053];
};

// era 1: nesz to cal_comment; any other era: old_tail.
int Code_DQS(unsigned char *bf, data_quality_rec *q, int era, int dir);
int Code_DHR(unsigned char *bf, data_histogram_rec *q, int dir);
// One histogram table at `bf`; decoding (dir exactly 1) allocates `values`.
// `room` is the number of record bytes from `bf` on: values that would lie
// beyond it are not converted (the default is the room of a first table in
// the smallest record buffer).
int Code_DH(unsigned char *bf, histogram_table_rec *q, int dir,
            int room = CEOS_MIN_RECORD_BUFFER - 36);
int Code_RSR(unsigned char *bf, range_spectra_rec *q, int dir);
// Releases the tables (and their values) of a decoded histogram record.
void free_histogram_tables(data_histogram_rec *q);

// ---- facility-related records (type code 200) -----------------------------

struct qor_facility_rec {
  short seq_num;
  char text1[5];
  char text2[15];
  char text3[12];
  char text4[6];
  char text5[18];
  char text6[34];
  char text7[6];
  char text8[18];
  double reals1[2];
  double lat_start_near;
  double lon_start_near;
  double lat_end_near;
  double lon_end_near;
  double lat_start_far;
  double lon_start_far;
  double lat_end_far;
  double lon_end_far;
  double reals2[2];
  int sample_count;
  int int1;
  int int2;
  int line_count;
  char text9[8];
  char text10[18];
  char text11[18];
  char text12[18];
  char text13[34];
  double prf;
  double reals3[5];
  char text14[3];
  double altitude;
  double reals4[6];
  double roll;
  double yaw;
  double pitch;
  int ints1[3];
  double reals5[3];
  int ints2[3];
  double nadir_radius;
  double center_radius;
  double real1;
  char text15[9];
  char text16[4];
  char text17[3];
  double reals6[4];
  char text18[5];
  double reals7[3];
  double swath_velocity;
  double reals8[2];
  char text19[5];
  char deskew_flag[5];
  char range_type[8];
  double slant_first;
  double slant_last;
  int int3;
  char text20[5];
  double reals9[3];
  char text21[5];
  double reals10[5];
  double az_pixel_spacing;
  double rng_pixel_spacing;
  char text22[5];
  int int4;
  double real2;
  double bit_error_rate;
  double reals11[3];
  int int5;
  char text23[5];
  double reals12[12];
  char text24[101];
};

struct esa_facility_rec {
  char text1[65];
  char text2[7];
  char text3[3];
  char text4[7];
  short ints1[16];
  double reals1[12];
  char text5[17];
  double reals2[5];
  char text6[17];
  double real1;
  char text7[17];
  short ints2[3];
  double reals3[9];
  char text8[13];
  short int1;
  double cal_const;
  double reals4[3];
  char text9[7];
  char text10[5];
  short int2;
  double bit_error_rate;
  char text11[13];
  double reals5[3];
  char text12[25];
  char text13[25];
  double reals6[6];
  short int3;
  double reals7[3];
  short int4;
  double reals8[3];
  short ints3[8];
  char text14[25];
  double reals9[6];
  short int5;
  double reals10[2];
  short int6;
  double reals11[8];
  short int7;
  double real2;
  short ints4[9];
  int int8;
  short int9;
  double reals12[11];
  char text15[17];
  short ints5[2];
  double reals13[6];
  short int10;
  short int11;
  int ints6[2];
  short int12;
  short int13;
  short int14;
  double reals14[9];
  double real3;
  char text16[10239];
};

struct jaxa_facility_rec {
  short seq_num;
  double reals1[20]; // 0-9: the transform's map2ls_a, 10-19: its map2ls_b
  short int1;
  int ints1[4];
  short int2;
  int ints2[4];
  // long form
  double x_coef[25];
  double y_coef[25];
  double origin_pixel;
  double origin_line;
  double l_coef[25];
  double s_coef[25];
  double origin_lat;
  double origin_lon;
};

// era 0: text24 at 1413 and no reals12; any other era: reals12, text24 at 1617.
int Code_QOR_FACDR(unsigned char *bf, qor_facility_rec *q, int era, int dir);
int Code_ESA_FACDR(unsigned char *bf, esa_facility_rec *q, int dir);
// `length` is the record's (and the buffer's) length: 1024 selects the short
// form; otherwise the long form, of which only the fields that lie inside
// `length` bytes are converted.
int Code_JAXA_FACDR(unsigned char *bf, jaxa_facility_rec *q, int dir, int length);

// ---- processing parameter record (type code 120) --------------------------

struct ppr_beam {
  char beam_type[4];
  char beam_text[10];
  double incid_angle;
  double beam_real;
};

struct ppr_set2 {
  char set_text[22];
  int set_ints[4];
};

struct ppr_srgr {
  char srgr_text[22];
  double srgr_coef[6]; // slant range = sum of coef[j] * ground distance^j (metres)
};

struct processing_param_rec {
  short seq_num;
  char text1[4];
  short int1;
  char texts1[10][9];
  char times[6][22]; // [2] first image line, [3] last image line
  double reals1[10];
  short int2;
  int ints1[3];
  double reals2[2];
  int ints2[10];
  char text2[11];
  char text3[10];
  char text4[9];
  char text5[13];
  double reals3[16];
  int int3;
  char text6[6];
  double reals4[3];
  char text7[12];
  int ints3[2];
  char text8[4];
  double real1;
  int int4;
  int num_beams; // counts clipped to their group's room
  ppr_beam beams[CEOS_MAX_PPR_BEAMS];
  int num_sets2;
  ppr_set2 sets2[CEOS_MAX_PPR_SETS];
  double reals5[2];
  char text9[10];
  double real2;
  int num_sets3;
  short sets3[CEOS_MAX_PPR_SETS][4];
  int int5;
  double reals6[9];
  int num_doppler;
  double doppler_sets[CEOS_MAX_PPR_SETS][6]; // [0][2]: range Doppler centroid, Hz
  int int6;
  double real3;
  double sat_height;
  double reals7[6];
  char text10[13];
  double reals8[5];
  int num_srgr;
  ppr_srgr srgr[CEOS_MAX_PPR_SETS];
  double real4;
  char text11[4];
  char text12[9];
  char text13[21];
  char text14[11];
  char text15[21];
  char text16[4];
  char text17[16];
  char text18[5];
  char text19[9];
  double reals9[2];
  char text20[4];
  char text21[17];
  double reals10[4];
  char text22[4];
  char text23[5];
  char text24[22];
  short int7;
  double real5;
  char text25[13];
};

int Code_PPR(unsigned char *bf, processing_param_rec *q, int dir);

// ---- ALOS optical records (type codes 18, 36) -----------------------------

struct scene_header_rec {
  char product_id[17];
  char uncorr_sc_id[17];
  double sc_lat;
  double sc_lon;
  double sc_line;
  double sc_sample;
  char sc_time[33];
  int time_off;
  char sc_shift[17];
  int orbit_cycle;
  char sc_id[17];
  double sc_lat2;
  double sc_lon2;
  double sc_line2;
  double sc_sample2;
  char orient_angle[17];
  char inc_angle[17];
  char mission_id[17];
  char sensor_id[17];
  int orbit;
  char orbit_dir[17];
  char off_nadir_angle[17];
  char blank2[13];
  char acq_date[9];
  char center_loc[18];
  char blank3[18];
  char sensor_type[11];
  char sun_angle[15];
  char proc_code[13];
  char project[13];
  char work_scene_id[17];
  char blank4[907];
  int no_bands;
  int samples;
  int lines;
  char blank5[33];
  int radio_res;
  char blank6[17];
  char level_opt[17];
  char resample[17];
  char map_proj[17];
  char corr_level[17];
  int proj_recs;
  int radio_recs;
  char blank7[33];
  int eff_bands;
  char img_format[17];
  double lat_ul;
  double lon_ul;
  double lat_ur;
  double lon_ur;
  double lat_ll;
  double lon_ll;
  double lat_lr;
  double lon_lr;
  char time_sys_status[3];
  char abs_nav_status[3];
  char att_det_flag[3];
  char acc_orbit[3];
  char acc_att[3];
  char yaw_flag[3];
};

struct alos_map_proj_rec {
  int ints1[2];
  double pixel_spacing;
  double line_spacing;
  double real1;
  short hemisphere; // 0 northern, otherwise southern
  int int1;         // UTM zone
  char text1[33];
  double reals1[2];
  char text2[33];
  double real2;
  char text3[113];
  double reals2[4]; // [0], [1]: polar stereographic reference latitude, longitude
  char text4[33];
  double reals3[2];
  char text5[33];
  double reals4[3];
  double map_pixel_spacing;
  double map_line_spacing;
  char text6[49];
  double reals5[6];
  char text7[17];
  double reals6[2];
  char ellipsoid[17];
  double semi_major;
  double semi_minor;
  char datum[17];
  char text8[129];
  double coef[40]; // 0-9: y, 10-19: x, 20-29: s, 30-39: l polynomial
};

int Code_SHR(unsigned char *bf, scene_header_rec *q, int dir);
int Code_AMPR(unsigned char *bf, alos_map_proj_rec *q, int dir);

// ---- volume directory records ----------------------------------------------
// Each text member holds its field and a terminator (one character more than
// the field).

struct volume_descriptor_rec {
  char ascii_flag[3];
  char spare1[3];
  char format_doc[13];
  char format_ver[3];
  char format_rev[3];
  char software_id[13];
  char phys_vol_id[17];
  char logical_vol_id[17];
  char vol_set_id[17];
  int phys_vol_count;
  short first_phys_vol;
  short last_phys_vol;
  short curr_phys_vol;
  char creation_date[9];
  char creation_time[9];
  char country[13];
  char agency[9];
  char facility[13];
  short n_file_ptrs;
  short n_vol_recs;
  char spare2[93];
  char local_use[101];
};

struct file_pointer_rec {
  char ascii_flag[3];
  char spare1[3];
  short file_num;
  char file_name[17];
  char file_class[29];
  char file_class_code[5];
  char data_type[29];
  char data_type_code[5];
  int n_records;
  int first_rec_len;
  int max_rec_len;
  char rec_len_type[13];
  char rec_len_type_code[5];
  short phys_vol;
  int first_rec;
  int last_rec;
  char spare2[101];
  char local_use[101];
};

struct text_rec {
  char ascii_flag[3];
  char cont_flag[3];
  char product_type[41];
  char product_create[61];
  char phys_vol_id[41];
  char scene_id[41];
  char scene_loc[41];
  char copyright_info[21];
  char spare[105];
};

int Code_VDR(unsigned char *bf, volume_descriptor_rec *q, int dir);
int Code_NVDR(unsigned char *bf, volume_descriptor_rec *q, int dir);
int Code_LFPR(unsigned char *bf, file_pointer_rec *q, int dir);
int Code_DFPR(unsigned char *bf, file_pointer_rec *q, int dir);
int Code_TR(unsigned char *bf, text_rec *q, int dir);
// The line header has nothing to convert.
int Code_LHDR();

#endif // QOR_CEOS_RECORDS_H
