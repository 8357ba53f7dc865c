#ifndef QOR_META_PARSE_INTERNAL_H
#define QOR_META_PARSE_INTERNAL_H

// State shared by the native metadata scanner, parser and block mapping.
// One parse runs at a time in a process.

#include "qor_meta.h"

#include <string>

// Tokens of the scanner.
enum meta_token {
  META_TOKEN_END = 0,
  META_TOKEN_NAME = 258,
  META_TOKEN_COLON,
  META_TOKEN_OPEN,
  META_TOKEN_CLOSE,
  META_TOKEN_NUMBER,
  META_TOKEN_TEXT
};

// Value of the last token: the text of a name, a text value or a number as
// written, and the number of a number token.
struct meta_token_value {
  std::string text;
  double number = 0.0;
};

// What a block refers to.
enum class block_target {
  record,
  general,
  sar,
  optical,
  state_vectors,
  state_vector, // element `index` of the state-vector list
  projection,
  param, // the projection block's parameter group
  transform,
  airsar,
  uavsar,
  dem,
  statistics,
  band_stats, // band `index` of the statistics block
  location,
  calibration,
  colormap,
  insar,
  doppler,
  estimate, // TerraSAR-X Doppler estimate `index`
  none      // fills nothing
};

struct block_stack_entry {
  std::string block_name;
  block_target target = block_target::record;
  int index = 0;
  block_stack_entry *next = nullptr;
};

extern char current_file[256];
extern int line_number;
extern meta_parameters *global_meta;
extern block_stack_entry *stack_top;
extern meta_token_value meta_yylval;
extern int looking_at_numeric_string;
extern int vector_count;
extern int stats_block_count;
extern int doppler_count;
extern int sar_projected;
extern int map_projection_type;

// Scanner and parser.
int meta_yylex();
int meta_yyparse();
[[noreturn]] void meta_yyerror(const char *message);
// Ends a parse of `current_file` with " ** Error parsing <file> around line
// <n>:\n ** <cause>\n" on standard error (and the log), exit status `code`.
[[noreturn]] void meta_parse_fatal(int code, const std::string &cause);
int meta_yywrap();

// Parses a native metadata text from an open stream into the record; the
// messages name `file_name`. parse_metadata opens the file and calls it.
int parse_metadata_stream(meta_parameters *dest, const char *file_name, FILE *file);
// meta_is_new_style on an open stream (read from where it stands).
int meta_is_new_style_stream(const char *file_name, FILE *fp);

// Starts a scan of an open file (read whole; the caller closes it).
void meta_scanner_start(FILE *file);
void meta_scanner_finish();

// The block stack: push a new innermost block, pop the innermost one,
// release every entry.
void block_stack_push(const char *block_name, block_target target, int index);
void block_stack_pop();
void block_stack_clear();

// Block mapping: per-parse set-up and the checks after the parse.
void meta_mapping_start();
void meta_mapping_finish();

// Number of entries actually allocated in the record's state-vector list and
// statistics bands (the counts in the blocks come from the file).
extern int state_vector_capacity;
extern int stats_band_capacity;

#endif // QOR_META_PARSE_INTERNAL_H
