#ifndef QOR_WORKFLOW_CONFIG_INTERNAL_H
#define QOR_WORKFLOW_CONFIG_INTERNAL_H

// Helpers shared by the configuration record, reader, writer and checks.

#include "qor_convert.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qor_config {

// Capacities of the record's texts (terminator included).
inline constexpr std::size_t kNameCap = 1200;
inline constexpr std::size_t kDirCap = 1024;
inline constexpr std::size_t kPathCap = 1024;
inline constexpr std::size_t kTextCap = 255;
inline constexpr std::size_t kWordCap = 25;
inline constexpr std::size_t kFileNameCap = 512;

// A new owned text of `cap` bytes holding `value` (cut to fit).
char *text_new(std::size_t cap, std::string_view value = {});

// Replaces an owned text by `value`, cut to `cap` - 1 characters.
void text_set(char *&field, std::size_t cap, std::string_view value);

// Replaces an owned text by `value` whole, growing the buffer when needed.
void text_set_grow(char *&field, std::size_t cap, std::string_view value);

// Stage 1 of loading: a record holding the built-in defaults.
convert_config *new_default_config();

// Joins the default directories onto the input and output names.
void apply_default_dirs(s_general *general);

// Whether a file is a workflow configuration: text with a section heading.
bool looks_like_configuration(const char *file);

// The section headings ("[Geocoding]", ...) that a configuration file holds,
// in the order of the file; empty when it cannot be read.
std::vector<std::string> section_headings(const char *file);

// Names the settings that a step switched on takes without its section in
// the configuration file: from the default values file (a status line) or
// the built-in defaults (a warning).
void report_default_sections(const char *configFile, const convert_config *cfg);

// The share directory's settings file.
std::string settings_file_path();

// Case-insensitive prefix test over the whole prefix.
bool starts_with_case(std::string_view text, std::string_view prefix);
// Case-insensitive equality.
bool equals_case(std::string_view a, std::string_view b);

// Directory and file joined with one '/' (none after a trailing separator).
std::string join_dir(std::string_view dir, std::string_view file);

} // namespace qor_config

#endif // QOR_WORKFLOW_CONFIG_INTERNAL_H
