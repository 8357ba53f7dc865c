#ifndef QOR_WORKBENCH_CORE_H
#define QOR_WORKBENCH_CORE_H

// The workbench's logic that needs no window: the settings record and its
// texts, output naming, the configuration and projection texts of a row and
// their reading back, the verdict on a run's log, the row folders, and the
// plug-in definitions. The windows (src/qor_convert_gui) call these; tests
// and fuzz targets call them without a display.

#include <optional>
#include <string>
#include <vector>

struct convert_config;

// ---- settings record ----------------------------------------------------------

enum InputType {
  INPUT_TYPE_SIGMA = 0,
  INPUT_TYPE_BETA = 1,
  INPUT_TYPE_GAMMA = 2,
  INPUT_TYPE_AMP = 3,
  INPUT_TYPE_POWER = 4
};

enum PolarimetricDecompositions {
  POLARIMETRY_NONE = 0,
  POLARIMETRY_PAULI = 1,
  POLARIMETRY_SINCLAIR = 2,
  POLARIMETRY_CLOUDE8 = 3,
  POLARIMETRY_CLOUDE16 = 4,
  POLARIMETRY_CLOUDE_NOCLASSIFY = 5,
  POLARIMETRY_FREEMAN_DURDEN = 6
};

enum OutputFormat {
  OUTPUT_FORMAT_JPEG = 0,
  OUTPUT_FORMAT_PNG = 1,
  OUTPUT_FORMAT_PGM = 2,
  OUTPUT_FORMAT_TIFF = 3,
  OUTPUT_FORMAT_GEOTIFF = 4,
  OUTPUT_FORMAT_POLSARPRO = 5,
  OUTPUT_FORMAT_QOR_INTERNAL = 6,
  OUTPUT_FORMAT_CEOS = 7
};

enum ScalingMethod {
  SCALING_METHOD_SIGMA = 0,
  SCALING_METHOD_MINMAX = 1,
  SCALING_METHOD_TRUNCATE = 2,
  SCALING_METHOD_HISTOGRAM_EQUALIZE = 3
};

enum ProjectionOptions {
  PROJ_UTM = 0,
  PROJ_PS = 1,
  PROJ_ALBERS = 2,
  PROJ_LAMAZ = 3,
  PROJ_LAMCC = 4,
  PROJ_GEO = 5,
  PROJ_MER = 6,
  PROJ_EQR = 7
};

enum Datums {
  DATUM_WGS84 = 0,
  DATUM_NAD27 = 1,
  DATUM_NAD83 = 2,
  DATUM_HUGHES = 3,
  DATUM_ITRF97 = 4,
  DATUM_ED50 = 5,
  DATUM_SAD69 = 6
};

enum Spheroids {
  SPHEROID_UNKNOWN = 0,
  SPHEROID_WGS84 = 1,
  SPHEROID_HUGHES = 2,
  SPHEROID_GRS1967 = 3,
  SPHEROID_GRS1980 = 4,
  SPHEROID_INTERNATIONAL1924 = 5
};

enum ImageDataType {
  SELECT_POLARIMETRIC_SEGMENTATION = 0,
  SELECT_POLARIMETRIC_DECOMPOSITION = 1,
  SELECT_POLARIMETRIC_PARAMETER = 2,
  SELECT_POLARIMETRIC_MATRIX = 3
};

struct Settings {
  int process_to_level1;
  int airsar_l_vv;
  int airsar_c_vv;
  int airsar_l_pol;
  int airsar_c_pol;
  int airsar_p_pol;
  int apply_ers2_gain_fix;
  char polsarpro_colormap[512];
  int data_type;
  int output_db;
  int latitude_checked;
  double latitude_low;
  double latitude_hi;
  int external_is_checked;
  int external_selected;
  char cmd[512];
  int polarimetric_decomp_setting;
  int do_faraday_fix;
  int faraday_fix_global_avg;
  double faraday_fix_threshold;
  int export_is_checked;
  int output_format;
  int apply_scaling;
  int longest_dimension;
  int output_bytes;
  int scaling_method;
  int truecolor_is_checked;
  int falsecolor_is_checked;
  int user_defined_is_checked;
  int export_bands;
  char red[32];
  char green[32];
  char blue[32];
  int geocode_is_checked;
  int projection;
  int zone;
  double plat1;
  double plat2;
  double lat0;
  double lon0;
  double false_easting;
  double false_northing;
  int specified_height;
  double height;
  int specified_pixel_size;
  double pixel_size;
  int datum;
  int spheroid;
  int resample_method;
  int geocode_force;
  int terrcorr_is_checked;
  int geoloc_refine_is_checked;
  char dem_file[2048];
  int specified_tc_pixel_size;
  double tc_pixel_size;
  int interp;
  int auto_water_mask_is_checked;
  int mask_file_is_checked;
  char mask_file[2048];
  int generate_layover_mask;
  int generate_dem;
  int do_radiometric;
  int save_incid_angles;
  int interp_dem_holes;
  int geoid_correct;
  int no_matching;
  double offset_x;
  double offset_y;
  int do_calibrate;
  int keep_files;
  int apply_metadata_fix;
  int dem_was_generated;
  int mask_was_generated;
};


// Texts of the record's choices.
const char *settings_get_output_format_extension(const Settings *s); // without dot
const char *settings_get_output_format_string(const Settings *s);    // [Export] format
const char *settings_get_data_type_string(const Settings *s);        // "sigma" ... "amplitude"
const char *datum_string(int datum);
const char *spheroid_string(int spheroid);
const char *resample_method_string(int resample_method);

// ---- output naming --------------------------------------------------------------

struct NamingScheme {
  char *prefix;
  char *suffix;
  char *scheme;
};
NamingScheme *naming_scheme_default(void);
NamingScheme *naming_scheme_new(const char *prefix, const char *suffix, const char *scheme);
NamingScheme *naming_scheme_copy(const NamingScheme *ns);
void naming_scheme_delete(NamingScheme *ns);
// New text (g_free); the base name itself without a scheme.
char *naming_scheme_apply(const NamingScheme *ns, const char *basename);
char *naming_scheme_apply_with_ext(const NamingScheme *ns, const char *basename, const char *ext);
int naming_schemes_equal(const NamingScheme *a, const NamingScheme *b);

// What a row contributes to its output name.
struct OutputNaming {
  std::string output_directory; // ends in '/', or empty: the input's folder
  std::string extension;        // of the output format, without dot
  std::string uavsar_type;      // of the row, or empty
  int polsarpro_type = -1;      // digit of the row's PolSARpro information, -1 none
};
// Default full output name of an input; never the input's own name.
std::string default_output_file_name(const std::string &input, const NamingScheme *ns,
                                     const OutputNaming &row);
// The output name for a name typed by the user (file part only, unsafe
// characters replaced); never the input's own name.
std::string renamed_output_file_name(const std::string &typed, const std::string &input,
                                     const OutputNaming &row);
// A row's output name given the format's extension (the old extension
// replaced); never the input's own name.
std::string output_with_extension(const std::string &current, const std::string &input,
                                  const OutputNaming &row);
// A row's output moved into another folder (a '/' appended when missing), its
// file part kept; never the input's own name.
std::string output_in_directory(const std::string &current, const std::string &directory,
                                const std::string &input);
// Base name of a file name: the part after the last '/'.
std::string path_file_part(const std::string &name);
// Folder part with its trailing '/', or "" when there is none.
std::string path_folder_part(const std::string &name);
// 4 when the file part begins with "LED-", else 0.
int has_prepension(const char *file);

// ---- a row's configuration ------------------------------------------------------

enum InputFormat {
  INPUT_FORMAT_CEOS_LEVEL1 = 0,
  INPUT_FORMAT_GEOTIFF = 1,
  INPUT_FORMAT_QOR_INTERNAL = 2,
  INPUT_FORMAT_AIRSAR = 3,
  INPUT_FORMAT_ESRI = 4,
  INPUT_FORMAT_ENVI = 5,
  INPUT_FORMAT_POLSARPRO = 6,
  INPUT_FORMAT_TERRASARX = 7,
  INPUT_FORMAT_RADARSAT2 = 8,
  INPUT_FORMAT_GAMMA = 9,
  INPUT_FORMAT_ROIPAC = 10,
  INPUT_FORMAT_ALOS_MOSAIC = 11,
  INPUT_FORMAT_UAVSAR_POLSAR = 12,
  INPUT_FORMAT_UAVSAR_INSAR = 13,
  INPUT_FORMAT_SEASAT_H5 = 14
};

struct RowFiles {
  std::string input, ancillary, metadata, output, tmp_dir;
  std::string polsarpro_info, interferogram, coherence, slave_metadata, baseline, uavsar_type;
  std::string status_file, proj_file;
};

struct ConfigContext {
  int input_format = INPUT_FORMAT_CEOS_LEVEL1;
  std::string defaults_file; // written as "default values" when not empty
  bool thumbnail_columns = false;
  std::string date_stamp;    // "%d-%b-%Y, %H:%M:%S" of now when empty
};

// The workflow configuration text of one row (or of saved settings, with
// every file name empty). No length limit.
std::string settings_to_config_string(const Settings &s, const RowFiles &files,
                                      const ConfigContext &ctx);
// The projection parameter text (empty for geographic).
std::string settings_to_proj_string(const Settings &s);
// Writes the row's projection file (when needed) and "quorvane.cfg" into
// files.tmp_dir; the configuration's name, or empty on failure (also for a
// file name holding a line break, which would plant keys).
std::string settings_to_config_file(const Settings &s, RowFiles files, const ConfigContext &ctx);
// Writes a text under a private name beside `path` and renames it into
// place; false (with errno set) on failure.
bool write_text_file(const std::string &path, const std::string &text);

// What loading a configuration gives: the record, the input and output it
// names, and the warnings for the console.
struct LoadedSettings {
  Settings settings{};
  std::string input_file, output_file;
  std::vector<std::string> external_params; // from "# external params"
  bool have_external_params = false;
  std::vector<std::string> warnings;
};
// Fills `out` from a configuration record (`config_file` is re-read for the
// plug-in comment lines).
void settings_from_config(const convert_config &cfg, const char *config_file, LoadedSettings *out);

// ---- a run's outcome ------------------------------------------------------------

// The row's error text from the driver's part of its log, or none on success.
std::optional<std::string> check_for_error(const std::string &log);
// The verdict: success needs exit status 0 and no error in the log.
std::optional<std::string> run_error(const std::string &driver_log, int exit_status);
// 1 when a file can be created in the folder ("" means "."), else 0 and the
// error text.
int have_access_to_dir(const std::string &dir, std::string *error);
// Creates the row folder "<F>/<B>-<time>" exclusively (a further "-<n>"
// when that name is taken); its name, or empty with the error text.
std::string make_row_dir(const std::string &output, const std::string &time_stamp,
                         std::string *error);

// ---- plug-ins -----------------------------------------------------------------------

struct Arg {
  int type;     // 0 none or invalid, 1 double, 2 int, 3 string
  int optional; // 1 optional
  char format[32];
  char description[32];
};
struct ExternalCommand {
  char name[32];
  char command[1024];
  char comment[400];
  int num_args;
  Arg args[4];
};
constexpr int kMaxExternalCommands = 10;
// Reads the plug-in file's text into the table; the number accepted. Every
// fault is a warning with its line number.
int parse_external_commands(const std::string &text, ExternalCommand *commands,
                            std::vector<std::string> *warnings);
// 1 when the plug-in is complete; else 0 with the warnings.
int is_valid_external(const ExternalCommand &c, int line, std::vector<std::string> *warnings);
// 1 when the format holds exactly one conversion of the type and nothing
// else that reads an argument.
int external_format_fits(int type, const char *format);
// Splits comma-separated fields, quotes grouping ("" is one quote), trimmed.
std::vector<std::string> split_quoted_fields(const std::string &text);
// The plug-in's command line with the entered values (values[k] for $P(k+1)),
// at most 510 characters.
std::string external_command_line(const ExternalCommand &c, const std::vector<std::string> &values);

#endif // QOR_WORKBENCH_CORE_H
