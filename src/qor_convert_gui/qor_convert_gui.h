#ifndef QOR_CONVERT_GUI_H
#define QOR_CONVERT_GUI_H

// The workbench's own declarations: process-wide state, the settings
// record, and the functions its windows share. Handlers (the on_ names that
// the interface description binds) are extern "C" and exported.

#include "qor_gui_widgets.h"
#include "recovery.h"

#include "libqor_proj.h"

#include <glib.h>
#include <string>
#include <gtk/gtk.h>

#define QOR_CONVERT_VERSION_STRING "3.2.1"

#define SIGNAL_CALLBACK extern "C" __attribute__((visibility("default")))

// ---- process-wide state -----------------------------------------------------

extern int use_thumbnails;
extern int show_full_paths;
extern int processing;
extern int keep_going;
extern int g_show_thumbnail_columns;
extern int files_is_shown;
extern int completed_files_is_shown;
extern GHashTable *g_polsarpro_classification_optionmenu_ht;
extern char appfontname[128];
extern char *output_directory;

struct Settings;
extern Settings *settings_on_execute;

struct NamingScheme {
  char *prefix;
  char *suffix;
  char *scheme;
};
extern NamingScheme *current_naming_scheme;
NamingScheme *naming_scheme_default(void);
void naming_scheme_delete(NamingScheme *ns);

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

Settings *settings_get_from_gui(void);
void settings_apply_to_gui(const Settings *s);
int settings_equal(const Settings *s1, const Settings *s2);
Settings *settings_copy(const Settings *s);
void settings_delete(Settings *s);
void settings_update_dem(Settings *s, const char *output_path);
void settings_update_mask(Settings *s, const char *output_path);
void settings_delete_dem_and_mask(Settings *s);
void default_to_keep_temp(void);

const char *settings_get_output_format_extension(const Settings *s);
const char *settings_get_output_format_string(const Settings *s);
const char *settings_get_size_argument(const Settings *s);
const char *settings_get_output_bytes_argument(const Settings *s);
const char *settings_get_data_type_string(const Settings *s);
const char *settings_get_data_type_arg_string(const Settings *s);
const char *settings_get_db_string(const Settings *s);
const char *settings_get_latitude_argument(const Settings *s);
const char *settings_get_apply_metadata_fix_argument(const Settings *s);
const char *settings_get_projection_abbrev(const Settings *s);
const char *settings_get_geocode_options(const Settings *s);
const char *settings_get_terrcorr_options(const Settings *s);
int settings_get_run_geocode(const Settings *s);
int settings_get_run_terrcorr(const Settings *s);
int settings_get_run_export(const Settings *s);
int settings_get_run_import(const Settings *s);
int settings_get_output_format_can_be_thumbnailed(const Settings *s);
int get_datum_from_proj_file(const char *file, projection_type_t type);

// ---- start-up and share-directory helpers -------------------------------------

// Everything before the main loop (the window is up, the inputs listed).
void qor_convert_gui_start(int argc, char **argv);
// Start-up, main loop, release; ends the process.
int qor_convert_gui_main(int argc, char **argv);
void log_filter(const gchar *log_domain, GLogLevelFlags log_level, const gchar *message,
                gpointer user_data);
void populate_polsarpro_classification_optionmenu(void);
void select_polsarpro_classification_lut(const char *name);
char *find_in_share(const char *filename); // g_free
char *find_in_bin(const char *filename);   // g_free
char *default_windows_menu_fontspec(void); // g_free, or none
void set_font(void);
int my_strcmp(const void *a, const void *b);
char *find_in_path(const char *file);     // g_free, or none
char *find_dir_in_path(const char *dir);  // g_free, or none

// ---- option panes ---------------------------------------------------------------

void input_data_formats_changed(void);
void input_data_type_combobox_changed(void);
void input_data_type_changed(void);
void polarimetry_settings_changed(void);
void rgb_settings_changed(void);
void rgb_combo_box_setup(void);
void export_checkbutton_toggle(void);
void output_format_combobox_changed(void);
void latitude_checkbutton_toggle(void);
void output_bytes_checkbutton_toggle(void);
void show_execute_button(int show);
void hide_sections_for_execute(void);
void polsarpro_image_data_type_changed(void);
int polsarpro_geocoding_check(void);
int polsarpro_data_check(void);
void clear_completed_tmp_dirs(void);
// Makes the activated item of an option menu its current one before the
// item's handler applies the pane's rules (the menu itself moves only after
// the handler has run).
void select_activated_item(GtkWidget *item, const char *option_menu);

// ---- geocoding pane ---------------------------------------------------------------

void geocode_options_changed(void);
const char *geocode_options_string(const Settings *s);
const char *datum_string(int datum);
const char *spheroid_string(int spheroid);
const char *resample_method_string(int resample_method);
void set_predefined_projections(int projection);
project_parameters_t *load_selected_predefined_projection_parameters(int projection, int *datum,
                                                                    int *spheroid);
void release_predefined_projections(void);
// The order of the predefined menus' file names.
bool projection_name_less(const std::string &a, const std::string &b);

// ---- terrain-correction pane -------------------------------------------------------

void terrcorr_options_changed(void);
void default_to_terrcorr_on(void);
const char *terrcorr_options_string(void);
int set_dem_file(const char *file);
int set_mask_file(const char *file);

// ---- summary, log window, help ------------------------------------------------------

const char *get_summary_text(void);
SIGNAL_CALLBACK void update_summary(void);
void show_log(const char *log_text, const char *data_file);
void log_hide(void);
void help_hide(void);
char *escapify(const char *s); // FREE

// ---- widget helpers and recognisers ---------------------------------------------------

void set_combobox_items_user_defined(const char *widget_name);
void setup_band_comboboxes(void);

int is_polsarpro(const char *infile);
int is_geotiff(const char *infile);
int is_qor_internal(const char *infile);
int is_airsar(const char *infile);
int is_terrasarx(const char *infile);
int is_radarsat2(const char *infile);
int is_roipac(const char *infile);
int is_seasat_h5(const char *infile);
int is_alos_mosaic(const char *infile);
int is_uavsar_polsar(const char *infile);
int is_uavsar_insar(const char *infile);
char *meta_file_name(const char *file_name);                        // g_free
char *data_file_name(const char *file_name, const char *uavsar_type); // g_free
char *encode_polsarpro_aux_info(int image_data_type, const char *lut_basename); // FREE
char *extract_lut_name(const char *aux);                                       // FREE
int extract_image_data_type(const char *aux);

// Runs a recogniser, or another check of a user's file that may meet a
// fatal library error, under a recovery point: a fatal end becomes a
// message box naming the file, and the result `refused`.
int check_user_file(int (*check)(const char *), const char *file_name, int refused = 0);

// ---- file lists (the start-up's part) -------------------------------------------------

extern GtkListStore *list_store;
extern GtkListStore *completed_list_store;
extern int COL_INPUT_FILE, COL_INPUT_FILE_SHORT, COL_ANCILLARY_FILE, COL_METADATA_FILE,
    COL_ALL_AUX_FILES, COL_ALL_AUX_FILES_SHORT, COL_INPUT_THUMBNAIL, COL_BAND_LIST,
    COL_OUTPUT_FILE, COL_OUTPUT_FILE_SHORT, COL_STATUS, COL_LOG, COL_POLSARPRO_INFO,
    COL_POLSARPRO_DISPLAY, COL_INTERFEROGRAM, COL_COHERENCE, COL_SLAVE_METADATA, COL_BASELINE,
    COL_UAVSAR_TYPE;
extern int COMP_COL_INPUT_FILE, COMP_COL_TMP_DIR;

void setup_files_list(void);
void populate_files_list(int argc, char **argv);
void refresh_file_names(void);
void update_all_extensions(void);
char *get_ancillary_file_from_input_list(const char *file); // g_free, or none

// ---- the other windows' start-up calls ------------------------------------------------

void setup_dnd(void);
void setup_popup_menu(void);
void set_toolbar_images(void);
void init_browse_format_combobox(void);
void load_external_commands(void);
void external_settings_changed(void);
const char *get_external_command_line(void);
void set_stop(void);
void set_tiff_warning_handler(void);

#endif // QOR_CONVERT_GUI_H
