#ifndef QOR_TIRVO_PARAMS_H
#define QOR_TIRVO_PARAMS_H

// The focusing processor's parameter set and its positional parameter file
// (the base name with ".in"), written by the level-0 ingest and the
// processor and read by the processor and the CEOS metadata builder.

typedef struct {
  char in_file[1024];    // raw input base name
  char out_file[1024];   // output base name
  char spare_file[1024]; // further name, carried along
  char ant_file[1024];   // antenna-pattern file; "NO" for none
  char legacy_word[4];   // one word of versions below 2.0
  int debug_flag;
  int npatches;
  int lines_per_patch; // -99: the processor chooses
  int deskew_flag;
  int first_sample;
  int num_samples;
  int ham_flag;    // override only
  int kaiser_flag; // override only
  int pwr_flag;    // override only
  int sigma_flag;  // override only
  int gamma_flag;  // override only
  int beta_flag;   // override only
  int first_line;  // counted from 0
  int iq_skip;     // complex (i,q) samples of each raw line to skip
  int nlooks;
  int legacy_int1, legacy_int2;
  float dop_const, dop_lin, dop_quad; // Doppler centroid in units of the PRF
  float earth_radius;                 // m
  float velocity;                     // body-fixed, m/s
  float height;                       // above the earth radius, m
  float range_first;                  // slant range of the first sample, m
  float prf;                          // Hz
  float az_res;                       // single-look azimuth resolution, m
  float range_fs;                     // Hz
  float chirp_slope;                  // Hz/s
  float pulse_length;                 // s
  float chirp_ext;                    // samples
  float wavelength;                   // m
  float range_weight;
  float bw_trunc_range, bw_trunc_az;
  float slope_range, inter_range, slope_az, inter_az;
  float dslope_range, dinter_range, dslope_az, dinter_az;
  float legacy_float1;
  float time_shift, slant_shift; // not carried by the file
  float legacy_float2, legacy_float3;
} tirvo_params;

// Values the workflow lays over a parameter set: each pointer is absent
// (null) or points to the caller's value.
typedef struct {
  char in_file[1024];
  char out_file[1024];
  char spare_file[1024];
  char ant_file[1024];
  int *pwr_flag;
  int *sigma_flag;
  int *gamma_flag;
  int *beta_flag;
  int *ham_flag;
  int *kaiser_flag;
  int *first_line;
  int *npatches;
  int *first_sample;
  int *iq_skip;
  int *num_samples;
  float *az_res;
  int *deskew_flag;
  int *lines_per_patch;
  float *slope_range;
  float *inter_range;
  float *slope_az;
  float *inter_az;
  float *dslope_range;
  float *dinter_range;
  float *dslope_az;
  float *dinter_az;
  float *dop_const;
  float *dop_lin;
  float *dop_quad;
  int *debug_flag;
} input_tirvo_params;

// Writes <base without extension>.in; `source` names the writer in the
// header line.
void print_params(const char *base, const tirvo_params *params, const char *source);
// Reads <base without extension>.in into params, overwriting the members the
// file carries. A file that ends early ends the process with exit status 1.
void read_params(const char *base, tirvo_params *params);
// A new override set with the two names, no spare name, antenna "NO" and all
// values absent; the caller frees it.
input_tirvo_params *get_input_tirvo_params_struct(const char *input, const char *output);
// Copies the names and every present value into the parameter set.
void apply_in_tirvo_params_to_tirvo_params(const input_tirvo_params *in, tirvo_params *params);

#endif // QOR_TIRVO_PARAMS_H
