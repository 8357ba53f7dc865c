#ifndef QOR_META_READ_H
#define QOR_META_READ_H

// The metadata record and the base helpers (this header is also included
// from qor_meta.h, after the record).
#include "qor_meta.h"

// Native metadata reader and block/field mapping.
//
// Included from qor_meta.h after the record.

// Longest block name the parser accepts (values are handed on whole).
#define MAX_SYMBOL_STRING 1000

// The record of the product whose base name is the name with its known
// extension removed. Sources in order: the new-style ".meta" text, an
// old-style ".meta" text, a lone ".ddr" file, the CEOS leader. Never returns
// null (every failure ends the process); release the record with meta_free.
meta_parameters *meta_read(const char *in_fName);

// 1 when the ".meta" file's version line carries 0.9998 or more, 0 when it
// carries less or the file cannot be opened; ends the process when the file
// has no version line or an unreadable version value.
int meta_is_new_style(const char *file_name);

// 0-based position of band_name (compared without regard to case) among the
// first band_count names of the comma-separated list, or -1.
int get_band_num(const char *band_str, int band_count, const char *band_name);

// Parses a native metadata text into the record (which must have a general
// block). Returns 0; a syntax error ends the process.
int parse_metadata(meta_parameters *dest, const char *file_name);

// Messages of the parser, prefixed with the file name and line being parsed.
// warning_message reports at g_report_level; error_message ends the process
// with exit code 1.
void warning_message(const char *warn_format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void error_message(const char *err_format, ...) __attribute__((format(printf, 1, 2)));

// One value of a field line: a number (with the text it was written as) or
// a text.
struct meta_field_value {
  int is_number;    // 1 for a number token
  double number;    // the number (number tokens only)
  const char *text; // the characters as they stood in the file
};

// The block mapping the parser drives: select_current_block pushes the block
// opened by block_name (creating the record's block when needed);
// fill_structure_field stores one key and value into the innermost block.
void select_current_block(const char *block_name);
void fill_structure_field(const char *field_name, const meta_field_value *value);

#endif // QOR_META_READ_H
