// Parser of the native metadata text: the grammar of fields and nested
// blocks over the scanner's tokens, the parse driver and its messages.

#include "meta_parse_internal.h"

#include "qor.h"
#include "recovery.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Shared by the messages below and set by parse_metadata_stream before scanning starts. A name
// longer than 255 characters is cut there to fit, so messages may show a shortened path.
char current_file[256];
int line_number = 1;
meta_parameters *global_meta = nullptr;
// Borrowed pointer to the innermost entry; block_stack owns the memory, so change both together
// through the push, pop and clear functions.
block_stack_entry *stack_top = nullptr;
meta_token_value meta_yylval;
int looking_at_numeric_string = 0;

namespace {

// Deepest block nesting the parser accepts.
constexpr int max_block_depth = 4096;

// Entries are held by pointer so that their addresses survive a growth of the vector; stack_top
// and the next links point straight at them.
std::vector<std::unique_ptr<block_stack_entry>> block_stack;

// Formats in two passes, the first only to measure. That pass uses up its argument list, hence the
// copy. A formatting error and an empty result both return an empty string.
std::string vformat(const char *format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0)
    return {};
  // One extra byte for the terminator vsnprintf writes: "abc" measures 3, gets 4 bytes, and is cut
  // back to 3 below.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, ap);
  text.resize(static_cast<size_t>(n));
  return text;
}

} // namespace

void block_stack_push(const char *block_name, block_target target, int index) {
  auto entry = std::make_unique<block_stack_entry>();
  entry->block_name = block_name;
  entry->target = target;
  entry->index = index;
  entry->next = stack_top;
  stack_top = entry.get();
  block_stack.push_back(std::move(entry));
}

void block_stack_pop() {
  if (block_stack.empty())
    return;
  // Destroys the entry stack_top points to, so stack_top must be reset right after.
  block_stack.pop_back();
  stack_top = block_stack.empty() ? nullptr : block_stack.back().get();
}

void block_stack_clear() {
  block_stack.clear();
  stack_top = nullptr;
}

void warning_message(const char *warn_format, ...) {
  va_list ap;
  va_start(ap, warn_format);
  std::string text = "Parsing " + std::string(current_file) + " around line " +
                     std::to_string(line_number) + ":\n" + vformat(warn_format, ap);
  va_end(ap);
  qorReport(g_report_level, "%s", text.c_str());
}

void error_message(const char *err_format, ...) {
  va_list ap;
  va_start(ap, err_format);
  const std::string message = vformat(err_format, ap);
  va_end(ap);
  // Pushes out pending normal output first, so that it does not turn up after the error text.
  std::fflush(stdout);
  const std::string text = " ** Error: Parsing " + std::string(current_file) + " around line " +
                           std::to_string(line_number) + ": " + message + "\n";
  qor_emit_fatal_text(text);
  qor_exit_or_recover(1);
}

void meta_parse_fatal(int code, const std::string &cause) {
  const std::string text = " ** Error parsing " + std::string(current_file) + " around line " +
                           std::to_string(line_number) + ":\n ** " + cause + "\n";
  std::fflush(stdout);
  qor_emit_fatal_text(text);
  qor_exit_or_recover(code);
}

void meta_yyerror(const char *cause) {
  meta_parse_fatal(1, cause);
}

// file   : item+
// item   : field | block
// field  : NAME ':' (NUMBER | TEXT)
// block  : NAME '{' item* '}'
int meta_yyparse() {
  // Counts the blocks opened by '{' only; the outermost entry that parse_metadata_stream pushes is
  // not included.
  int depth = 0;
  bool have_item = false;
  for (;;) {
    const int token = meta_yylex();
    switch (token) {
    case META_TOKEN_NAME: {
      // Copied because the next meta_yylex call may overwrite meta_yylval.
      const std::string name = meta_yylval.text;
      const int next = meta_yylex();
      if (next == META_TOKEN_COLON) {
        const int value_token = meta_yylex();
        if (value_token != META_TOKEN_NUMBER && value_token != META_TOKEN_TEXT)
          meta_yyerror(("the field '" + name + "' has no value.").c_str());
        // Points into meta_yylval.text, so the value is good only until the next token is read.
        const meta_field_value value{value_token == META_TOKEN_NUMBER ? 1 : 0, meta_yylval.number,
                                     meta_yylval.text.c_str()};
        fill_structure_field(name.c_str(), &value);
      } else if (next == META_TOKEN_OPEN) {
        // Tested before the block is entered: depth may reach 4096, and the 4097th nested '{' ends
        // the parse.
        if (depth >= max_block_depth)
          error_message("blocks are nested more than %d deep.", max_block_depth);
        // The matching '}' pops one entry, so the stack stays in step with depth only if this call
        // pushes exactly one.
        select_current_block(name.c_str());
        ++depth;
      } else {
        meta_yyerror(("the name '" + name + "' is followed by neither ':' nor '{'.").c_str());
      }
      have_item = true;
      break;
    }
    case META_TOKEN_CLOSE:
      // Besides reporting a stray '}', this keeps the outermost entry from being popped.
      if (depth == 0)
        meta_yyerror("a '}' closes no block.");
      block_stack_pop();
      --depth;
      break;
    case META_TOKEN_END:
      if (depth != 0)
        meta_yyerror("the file ends inside a block (a '}' is missing): it may be cut short.");
      if (!have_item)
        meta_yyerror("the file holds no fields.");
      return 0;
    default:
      meta_yyerror("a field or block name is expected here.");
    }
  }
}

int parse_metadata_stream(meta_parameters *dest, const char *file_name, FILE *file) {
  global_meta = dest;
  std::snprintf(current_file, sizeof current_file, "%s", file_name);
  line_number = 1;
  meta_mapping_start();
  meta_scanner_start(file);

  // An earlier parse that ended by unwinding may have left entries behind.
  block_stack_clear();
  block_stack_push("outermost_section", block_target::record, 0);
  meta_yyparse();
  // Runs while the outermost entry is still on the stack and the scanner is still open; both are
  // released only afterwards.
  meta_mapping_finish();

  block_stack_clear();
  meta_scanner_finish();
  return 0;
}

int parse_metadata(meta_parameters *dest, const char *file_name) {
  FILE *file = FOPEN(file_name, "r");
  if (!file)
    return -1;
  // Closed on every way out, a fatal end under a relay (which unwinds) too.
  const std::unique_ptr<FILE, int (*)(FILE *)> closer(file, FCLOSE);
  return parse_metadata_stream(dest, file_name, file);
}
