#ifndef QOR_WORKFLOW_RUN_MODES_H
#define QOR_WORKFLOW_RUN_MODES_H

// The run modes of several inputs (batch, mosaic, project) and the helpers
// they share: the input lists, the per-file configurations and the child
// runs of the driver program.

#include "qor_convert.h"

#include <string>
#include <vector>

namespace qor_run {

// Batch mode: one child run of the driver program per name of the batch
// file. Returns the number of files that failed.
int run_batch(convert_config *cfg);

// Writes the per-file configuration of a batch for one input: the record's
// settings (its default values file's already laid under its own) with the
// input, output and temporary directory given, and no default values file,
// batch file, prefix, suffix, mosaic or project. The record is left as it
// was.
void write_batch_child(convert_config *cfg, const std::string &config_file,
                       const std::string &input, const std::string &out_name,
                       const std::string &tmp_dir);

// Mosaic mode: the listed inputs (prepared by child runs when import or
// terrain correction is on) geocoded into one mosaic, exported when asked.
void run_mosaic(convert_config *cfg, const char *configFile);

// Project mode: one run per file of the [Files] section, each output named
// by the project's naming scheme.
void run_project(convert_config *cfg, int save_dem);

// ---- shared helpers ----------------------------------------------------------------

// The names of a list file, one a line: whole lines of any length, LF or
// CRLF, white space around a name removed, blank lines skipped. A list that
// cannot be opened ends the process.
std::vector<std::string> read_input_list(const char *file);

// A listed name that a configuration file can hold: no control characters
// (a line break would end its line). Warns about any other and returns false.
bool usable_list_name(const std::string &name);

// Creates a new file (never an existing one or a link) holding the text;
// any failure ends the process.
void write_new_text_file(const std::string &path, const std::string &text);

// Runs the driver program (this program's own folder) on a configuration
// file, passing the log when one is in use; waits and returns its exit
// status (-1 when it could not be started).
int run_driver_child(const std::string &config_file);

// Reads a configuration written by a mode back and writes it complete, as a
// run of its own: never a mode of several inputs, and no prefix or suffix
// (the mode put them into the output name already).
void complete_child_config(const std::string &config_file);

// ---- project naming ------------------------------------------------------------------

// What the calibration radiometry of a project sets: the import radiometry
// and decibel flag, and the code that "<RADIOMETRY>" names. `code` is kept
// when the keyword is none of the table's.
void project_radiometry(const char *calibration_radiometry, s_import *import, radiometry_t *code);

// The output name that the naming scheme builds from the metadata of one
// file. An unknown token ends the process naming it.
std::string project_output_name(const s_project *project, const meta_parameters *meta,
                                radiometry_t code);

} // namespace qor_run

#endif // QOR_WORKFLOW_RUN_MODES_H
