#ifndef QOR_CONVERT_GUI_H
#define QOR_CONVERT_GUI_H

// The workbench's own declarations: process-wide state, the settings
// record, and the functions its windows share. Handlers (the on_ names that
// the interface description binds) are extern "C" and exported.

#include "qor_gui_widgets.h"
#include "recovery.h"
#include "workbench_core.h"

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

extern NamingScheme *current_naming_scheme;

// ---- settings record ----------------------------------------------------------

Settings *settings_get_from_gui(void);
void settings_apply_to_gui(const Settings *s);
int settings_equal(const Settings *s1, const Settings *s2);
Settings *settings_copy(const Settings *s);
void settings_delete(Settings *s);
void settings_update_dem(Settings *s, const char *output_path);
void settings_update_mask(Settings *s, const char *output_path);
void settings_delete_dem_and_mask(Settings *s);
void default_to_keep_temp(void);

const char *settings_get_size_argument(const Settings *s);
const char *settings_get_output_bytes_argument(const Settings *s);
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
