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
#include <cstdarg>
#include <mutex>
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
struct meta_parameters;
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

// ---- the library lock ------------------------------------------------------------------

// Held around every call into the libraries, from any thread of the
// workbench (they keep static state). `quiet`, when 0 or more, is the report
// level (quietflag) for the call; the earlier level comes back when the lock
// is released. Recursive: a locked call may call another.
class LibraryLock {
public:
  explicit LibraryLock(int quiet = -1);
  ~LibraryLock();
  LibraryLock(const LibraryLock &) = delete;
  LibraryLock &operator=(const LibraryLock &) = delete;

private:
  std::unique_lock<std::recursive_mutex> lock_;
  int saved_quiet_;
};

// ---- file lists (the start-up's part) -------------------------------------------------

extern GtkListStore *list_store;
extern GtkListStore *completed_list_store;
extern int COL_INPUT_FILE, COL_INPUT_FILE_SHORT, COL_ANCILLARY_FILE, COL_METADATA_FILE,
    COL_ALL_AUX_FILES, COL_ALL_AUX_FILES_SHORT, COL_INPUT_THUMBNAIL, COL_BAND_LIST,
    COL_OUTPUT_FILE, COL_OUTPUT_FILE_SHORT, COL_STATUS, COL_LOG, COL_POLSARPRO_INFO,
    COL_POLSARPRO_DISPLAY, COL_INTERFEROGRAM, COL_COHERENCE, COL_SLAVE_METADATA, COL_BASELINE,
    COL_UAVSAR_TYPE;
extern int COMP_COL_INPUT_FILE, COMP_COL_INPUT_FILE_SHORT, COMP_COL_ANCILLARY_FILE,
    COMP_COL_OUTPUT_FILE, COMP_COL_OUTPUT_FILE_SHORT, COMP_COL_OUTPUT_THUMBNAIL,
    COMP_COL_OUTPUT_THUMBNAIL_BIG, COMP_COL_STATUS, COMP_COL_LOG, COMP_COL_TMP_DIR,
    COMP_COL_LAYOVER_SHADOW_MASK_FILE, COMP_COL_CLIPPED_DEM_FILE, COMP_COL_SIMULATED_SAR_FILE,
    COMP_COL_FARADAY_FILE, COMP_COL_HIST_FILE, COMP_COL_CLASS_MAP_FILE,
    COMP_COL_ORIGINAL_METADATA_FILE, COMP_COL_METADATA_FILE, COMP_COL_POLSARPRO_INFO,
    COMP_COL_INTERFEROGRAM, COMP_COL_COHERENCE, COMP_COL_SLAVE_METADATA, COMP_COL_BASELINE,
    COMP_COL_INCID_ANGLES_FILE, COMP_COL_UAVSAR_TYPE, COMP_COL_KML_FILE;

void setup_files_list(void);
void populate_files_list(int argc, char **argv);
void refresh_file_names(void);
void update_all_extensions(void);
void show_thumbnail_columns(void);
char *get_ancillary_file_from_input_list(const char *file); // g_free, or none
char *get_meta_file_from_input_list(const char *file);      // g_free, or none
// The name to store for an input, or "" when it is not acceptable.
std::string file_is_valid(const char *name);
int is_meta_file(const char *file);
gboolean add_to_files_list(const char *input_file);
gboolean add_to_files_list_iter(const char *input_file, const char *ancillary_file,
                                const char *meta_file, const char *polsarpro_aux_info,
                                const char *uavsar_type, const char *interferogram,
                                const char *coherence, const char *slave_metadata,
                                const char *baseline, GtkTreeIter *iter_p);
gboolean move_to_files_list(const char *data_file, const char *ancillary_file,
                            const char *meta_file, const char *polsarpro_aux_info,
                            const char *interferogram, const char *coherence,
                            const char *slave_metadata, const char *baseline,
                            const char *uavsar_type);
void move_from_completed_files_list(GtkTreeIter *iter);
void move_to_completed_files_list(GtkTreeIter *iter, GtkTreeIter *completed_iter,
                                  const char *log_txt, const char *intermediates_file);
gboolean have_polsarpro_files_in_list(void);
gboolean have_ancillary_files_in_list(void);
gboolean have_meta_files_in_list(void);
void set_output_name(GtkTreeIter *iter, const char *name);
// The default output name (g_free) of an input of the list under a naming
// scheme; the input's row (of that UAVSAR type, when one is given) gives
// its PolSARpro data type and UAVSAR type.
char *determine_default_output_file_name_schemed(const char *input_file, const NamingScheme *scheme,
                                                 const char *uavsar_type);
std::string renamed_output_of_row(GtkTreeIter *iter, const char *typed);

// ---- input previews and their pop-ups --------------------------------------------------

// Starts the preview of an input row (inline for the internal format, else
// on the preview worker); the row's thumbnail cell is set from the
// user-interface loop when it is ready.
void add_thumbnail(GtkTreeIter *iter);
// The preview of a product fitted into a square box, or none.
GdkPixbuf *make_input_image_thumbnail_pixbuf(const char *meta_name, const char *data_name,
                                             const char *lut_name, const char *uavsar_type,
                                             int box);
// The preview of an input row's files, falling back to its ancillary file.
GdkPixbuf *make_row_thumbnail_pixbuf(const char *input_file, const char *ancillary_file,
                                     const char *uavsar_type, const char *polsarpro_info,
                                     int box, bool uavsar_type_on_fallback);
// Connects the hover pop-ups of both lists' thumbnails.
void setup_thumbnail_popups(void);
// Whether a motion event over the input list (respectively the completed
// list) lies on a row and inside that row's 48 x 48 thumbnail.
gboolean in_input_thumbnail(GtkWidget *tree_view, const GdkEventMotion *event);
gboolean in_output_thumbnail(GtkWidget *tree_view, const GdkEventMotion *event);
// What an open pop-up of a list is made of: the window, its list, and the
// thumbnail area the pointer may move in without closing it.
struct maybe_clear_popup_image_args_t {
  GdkWindow *popup = nullptr;
  GtkWidget *tree_view = nullptr;
  GdkRegion *thumbnail_region = nullptr;
};

// The workers of the product kinds that the preview generator hands on
// (each under the generator's library lock and recovery point): a new
// pixbuf fitted into the square box, or none. The complex CEOS worker takes
// over the record (meta_free) and both names (g_free); the UAVSAR worker
// borrows the record its caller built from the annotation.
GdkPixbuf *make_complex_thumb(meta_parameters *meta, char *meta_name, char *data_name, int box);
GdkPixbuf *make_seasat_thumb(const char *data_name, int box);
GdkPixbuf *make_terrasarx_thumb(const char *meta_name, const char *data_name, int box);
GdkPixbuf *make_radarsat2_thumb(const char *meta_name, const char *data_name, int box);
GdkPixbuf *make_uavsar_thumb(const meta_parameters *meta, const char *data_name, int box);
GdkPixbuf *make_geotiff_thumb(const char *meta_name, const char *data_name, int box);
// libtiff's warnings as the system's warnings ("<module>: <text>", the text
// cut to 4096 characters); set_tiff_warning_handler installs it.
void QOR_TIFF_WarningHandler(const char *module, const char *format, va_list args);
// Writes a pixbuf as an 8-bit RGBA PNG in which pure black is transparent
// and every other colour opaque: 1, or 0 after a warning naming the file.
int pixbuf2png(GdkPixbuf *pb, const char *output_png);

// ---- output naming dialogs ----------------------------------------------------------------

void do_rename(GtkTreeModel *model, GtkTreeIter *iter, const char *new_name);
void do_rename_selected(const char *new_name);
void rename_selected_output_filename(void);
void do_change_output_directory(const char *new_dir);
void prepare_change_output_directory_dialog(void);
// Hides the older folder dialog "output_directory_selection".
void hide_output_directory_selection_dialog(void);
// The first selected row of a list (or its only row); FALSE when none.
gboolean get_first_selected_row(GtkWidget *view, GtkTreeIter *iter);

// ---- batch runs ------------------------------------------------------------------------------

// Runs the rows of a list of row references (taken over, and freed when the
// batch ends) from the main loop, as soon as the caller's handler returns.
void process_items_from_list(GList *references, int skip_done);
// Frees a list of row references and the list.
void free_references(GList *refs);
char *do_convert(GtkTreeIter *iter, const char *config_file, int keep_files,
                 char **intermediates_file, int *exit_status, size_t *header_length);
void set_thumbnail(GtkTreeIter *completed_iter, const char *tmp_dir, const char *out_full);
// The driver program a row runs (tests name another through QOR_QUORVANE).
std::string quorvane_program(void);

// ---- saved settings ------------------------------------------------------------------------

int apply_settings_from_config_file(const char *config_file);
void save_config(const char *config_name, std::string *proj_name);
char *settings_to_config_file_of_row(const Settings *s, const char *input_file,
                                     const char *ancillary_file, const char *meta_file,
                                     const char *output_full, const char *tmp_dir,
                                     const char *polsarpro_aux_info, const char *interferogram,
                                     const char *coherence, const char *slave_metadata,
                                     const char *baseline, const char *uavsar_type);
int input_format_of(const char *input_file, const char *meta_file);
std::string defaults_file_name(void);

// ---- plug-ins --------------------------------------------------------------------------------

void populate_external_params_from_csv(const char *csv);
// Every parameter entry's text in double quotes, comma-separated.
const char *get_external_parameters_as_csv(void);

// ---- the other windows' start-up calls ------------------------------------------------

void setup_dnd(void);
void clear_entries(void);
void setup_popup_menu(void);
void set_toolbar_images(void);
void init_browse_format_combobox(void);
void load_external_commands(void);
void external_settings_changed(void);
const char *get_external_command_line(void);
void set_stop(void);
// The main window is going while a batch may run: stops it as set_stop
// does, ends the running driver soon and cleans its row up without touching
// the window.
void stop_batch_for_exit(void);
gboolean target_drag_data_received_text(const char *text);
void set_tiff_warning_handler(void);

#endif // QOR_CONVERT_GUI_H
