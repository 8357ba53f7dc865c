#ifndef QOR_WORKFLOW_RUN_INTERNAL_H
#define QOR_WORKFLOW_RUN_INTERNAL_H

// Helpers shared by the run driver, the import, processing and export steps.

#include "qor_convert.h"

#include "export.h"
#include "libqor_proj.h"

#include <string>
#include <string_view>
#include <vector>

namespace qor_run {

// Lists an intermediate file when the run keeps its intermediates and a
// status file is set.
void list_intermediate(const convert_config *cfg, const char *label, const std::string &path);

// A FREE-owned text as a string (null gives an empty string); the text is released.
std::string take(char *text);

// An upper-case copy (ASCII letters).
std::string upper(std::string text);
// A lower-case copy (ASCII letters).
std::string lower(std::string text);

// The export format of the export section's keyword.
export_format_t export_format_of(const s_export *ex);
// Byte scaling of a keyword; `none_is_none` decides whether "NONE" gives NONE
// (export) or SIGMA (thumbnail, clipped DEM).
sample_mapping_t sample_mapping_of(const char *byte, bool none_is_none);

// The files the export step wrote, in order (the run driver empties the list).
std::vector<std::string> &exported_files();

// The file extension an export of this format gives its output name.
const char *export_extension(export_format_t format);

// One run of a record read from configFile (qor_convert_file without the
// reading); the caller keeps and frees the record. Returns 1.
int run_configuration(const char *configFile, convert_config *cfg, int save_dem);

// The map projection of [Geocoding]. The keywords "utm", "latlon" and
// "geographic" name no datum of their own: `datum` (the configuration's)
// holds for them. A projection file that names a datum keeps it; a `datum`
// other than WGS84 that differs from it is named in a warning. A projection
// that cannot be read ends the process.
void geocoding_projection(const s_geocoding *geo, datum_type_t datum, project_parameters_t *pps,
                          projection_type_t *type, datum_type_t *used, spheroid_type_t *spheroid);

// The thumbnail PNG of the run's first result and its KML overlay.
void make_thumbnail(convert_config *cfg, const std::string &first_result);

// Refuses (fatal) a run whose output files would replace its input.
void refuse_overwriting_input(const convert_config *cfg);

// Refuses (fatal) a run whose output cannot be written (folder missing or
// read-only, name too long), before anything is processed.
void refuse_unwritable_output(const convert_config *cfg);

// Makes the folder of the output name `out` when it does not exist yet, as
// the folder of "tmp dir" is; `make_output_dir` makes `folder` itself (`out`
// names the output in a message) and says whether it made it. A run that
// ends early (a fatal error) takes a folder it made away again when nothing
// but its run directory is in it, and an interrupt one left empty;
// `output_folder_done` ends that when the run is done, taking away at once
// the folders it made that are still empty.
void make_output_folder(const std::string &out);
bool make_output_dir(const std::string &folder, const std::string &out);
void output_folder_done();

// Focuses the raw product `in` into `focus_base` with the processor and
// returns the name of the product for the configured radiometry (fatal for
// another radiometry).
std::string focus_raw_product(const convert_config *cfg, const std::string &in,
                              const std::string &focus_base);

// The terrain-correction step (or the refinement of the geolocation) on
// `in`: returns the product, in the temporary directory when a later step
// follows (`later`), else under the output name.
std::string terrain_correct_step(convert_config *cfg, const std::string &in, bool later,
                                 int save_dem);
// The clipped DEM, the terrain-correction side products and the
// layover/shadow mask, each when the configuration asks for it.
void save_terrain_side_products(convert_config *cfg);

} // namespace qor_run

// The export format of the keyword for every format but "TIFF" and "GEOTIFF".
export_format_t get_format(const s_export *ex);

#endif // QOR_WORKFLOW_RUN_INTERNAL_H
