// The vector-conversion configuration file: record defaults, reader,
// template and record writer.

#include "qor_vector.h"

#include "qor.h"
#include "vector_internal.h"
#include "named_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vector_detail;

namespace {

// N is deduced from the array, so this takes a char array member and not a pointer. The text is
// cut to N - 1 characters if needed and the terminator is written in either case.
template <std::size_t N> void set_text(char (&field)[N], const char *value) {
  std::snprintf(field, N, "%s", value);
}

// The C "%i" conversion: decimal, "0x" hexadecimal, leading-"0" octal; 0
// when the text does not begin with a number; clamped to the int range.
int int_value(const std::string &value) {
  errno = 0;
  char *end = nullptr;
  // Base 0 lets the prefix choose the radix: "0x1F" gives 31, "010" gives 8 and "10" gives 10.
  // Text after the digits is ignored, so "12 m" gives 12.
  const long v = std::strtol(value.c_str(), &end, 0);
  if (end == value.c_str())
    return 0;
  // Where long has 64 bits, "3000000000" parses in full and becomes 2147483647 here. Where long is
  // as wide as int, strtol has already stopped at the limit and neither test is true.
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return static_cast<int>(v);
}

// Text without a leading number gives 0.0, and text after the number is ignored. An empty value
// therefore sets a field to 0.0 instead of leaving it alone.
double double_value(const std::string &value) {
  char *end = nullptr;
  const double v = qor_strtod(value.c_str(), &end);
  return end == value.c_str() ? 0.0 : v;
}

// None holds until the first known header has been read; lines met in that state are dropped.
enum class Section { None, General, Kml };

// Assigns one key and value pair to the record. It owns neither the record nor the file name, so
// both must outlive it; the name serves for messages only.
struct Reader {
  vector_convert_config *cfg;
  const char *file;

  template <std::size_t N> void text(char (&field)[N], const char *key, const std::string &value) {
    // A value of N - 1 characters is the longest that fits, because the terminator takes the last
    // byte. The length is checked before the copy, as set_text shortens without a word.
    if (value.size() >= N)
      qorPrintError("The value of '%s' in %s is longer than %d characters:\n%s\n", key, file,
                    static_cast<int>(N - 1), value.c_str());
    set_text(field, value.c_str());
  }

  // The key arrives as the raw text before the "=", so the words are compared as prefixes: "list "
  // and "list" both match, while " list" does not. If a new key begins with the word of an
  // existing one, it must be tested before that one. Unknown keys change nothing.
  void general(const std::string &key, const std::string &v) {
    const auto is = [&](const char *word) { return key.compare(0, std::strlen(word), word) == 0; };
    if (is("directory"))
      text(cfg->directory, "directory", v);
    else if (is("input file"))
      text(cfg->input_file, "input file", v);
    else if (is("output file"))
      text(cfg->output_file, "output file", v);
    else if (is("input format"))
      text(cfg->input_format, "input format", v);
    else if (is("output format"))
      text(cfg->output_format, "output format", v);
    else if (is("list"))
      cfg->list = int_value(v);
    else if (is("stack"))
      cfg->stack = int_value(v);
    else if (is("header file"))
      text(cfg->header_file, "header file", v);
  }

  // Matches prefixes as general() does, for the keys of the [KML] section. A key with an empty
  // value still replaces the default: "height =" sets 0 in place of 7000, and "color =" sets an
  // empty text.
  void kml(const std::string &key, const std::string &v) {
    const auto is = [&](const char *word) { return key.compare(0, std::strlen(word), word) == 0; };
    if (is("time"))
      cfg->time = int_value(v);
    else if (is("boundary"))
      text(cfg->boundary, "boundary", v);
    else if (is("height"))
      cfg->height = int_value(v);
    else if (is("range"))
      cfg->range = int_value(v);
    else if (is("altitude"))
      text(cfg->altitude, "altitude", v);
    else if (is("width"))
      cfg->width = int_value(v);
    else if (is("color"))
      text(cfg->color, "color", v);
    else if (is("overlay"))
      text(cfg->overlay, "overlay", v);
    else if (is("north"))
      cfg->north = double_value(v);
    else if (is("south"))
      cfg->south = double_value(v);
    else if (is("east"))
      cfg->east = double_value(v);
    else if (is("west"))
      cfg->west = double_value(v);
    else if (is("transparency"))
      cfg->transparency = int_value(v);
  }
};

// A fixed set of characters, independent of the locale. Negative char values need no cast here, as
// they would for std::isspace.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The value of a key line: after the first "=", white space skipped at both
// ends.
std::string value_of(const std::string &line) {
  // Only the first "=" separates, so a value may contain more of them: "directory = a=b" gives
  // "a=b".
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos)
    return std::string();
  std::size_t b = eq + 1;
  while (b < line.size() && is_space(line[b]))
    ++b;
  std::size_t e = line.size();
  // The bound e > b matters for a value of blanks alone: b has already run to the end of the line,
  // the loop does not start, and the result is empty.
  while (e > b && is_space(line[e - 1]))
    --e;
  return line.substr(b, e - b);
}

// Writes texts to a new file; a failed write removes it and ends the process.
struct TextSink {
  // Borrowed: whoever opened the stream closes it, after the last text has been written.
  FILE *fp;
  void operator()(const std::string &text) const { put(fp, text); }
};

// Comments of the template and of the verbose record writer.
constexpr const char kDirectoryComment[] =
    "# This parameter defines the default directory where the\n# files are located.\n\n";
constexpr const char kInputComment[] =
    "# This parameter defines the name of the input file or\n# the name of the list file.\n\n";
constexpr const char kOutputComment[] = "# This parameter defines the name of the output file.\n\n";
constexpr const char kInputFormatComment[] =
    "# This parameter defines the input format for the vector conversion.\n"
    "# The available formats are: meta, leader, shape, point, polygon, geotiff, terrasar, csv, "
    "and stf.\n\n";
constexpr const char kOutputFormatComment[] =
    "# This parameter defines the output format for the vector conversion.\n"
    "# The available formats are: shape, kml, and text.\n\n";
constexpr const char kListComment[] =
    "# The list flag indicates whether the input is a file (value set to 0)\n"
    "# or a list of files (value set to 1). The default value is 0\n\n";
constexpr const char kStackComment[] =
    "# The stacking flag indicates whether the input is a polygon stack\n"
    "# The default value is 0\n\n";
constexpr const char kShortComment[] =
    "# The short configuration file flag allows the experienced user to generate\n"
    "# configuration files without the verbose comments that explain all entries for\n"
    "# the parameters in the configuration file (1 for a configuration without comments,\n"
    "# 0 for a configuration file with verbose comments)\n\n";
// Ends in one newline where the other comments, as a rule, end in two. The template adds the
// missing one itself; the record writer puts the key line straight after it.
constexpr const char kTimeComment[] =
    "# This parameter specifies that the list of input files is\n"
    "# treated as a time series. Each file in the list will have a\n"
    "# time stamp associated with it.\n";
constexpr const char kBoundaryComment[] =
    "# This parameter defines the type of boundary should be used in KML.\n"
    "# The recognized boundary types are 'polygon' and 'line'.\n\n";
constexpr const char kHeightComment[] =
    "# This parameter defines the height references for KML.\n"
    "# The recognized height references are 'clampToGround' and 'relativeToGround'.\n\n";
constexpr const char kWidthComment[] =
    "# This parameter defines the width of the boundary for KML.\n\n";
constexpr const char kColorComment[] =
    "# This parameter defines the color of the boundary. It is expressed as aabbggrr,\n"
    "# where aa=alpha (00 to ff); bb=blue (00 to ff); gg=green (00 to ff); rr=red (00 to ff).\n\n";
constexpr const char kOverlayComment[] =
    "# This parameter defines the name of the overlay file.\n\n";
constexpr const char kNorthComment[] =
    "# This parameter defines the northern boundary of the overlay.\n\n";
constexpr const char kSouthComment[] =
    "# This parameter defines the southern boundary of the overlay.\n\n";
constexpr const char kEastComment[] =
    "# This parameter defines the eastern boundary of the overlay.\n\n";
constexpr const char kWestComment[] =
    "# This parameter defines the western boundary of the overlay.\n\n";
constexpr const char kTransparencyComment[] =
    "# This parameter defines the transparency of the overlay (0 to 100).\n\n";

std::string num(int v) {
  return std::to_string(v);
}

} // namespace

// Returns a record that the caller owns. CALLOC clears it first, so the texts not set below, such
// as the input, output, header and overlay names, start out empty.
vector_convert_config *init_fill_vector_convert_config(void) {
  auto *cfg = static_cast<vector_convert_config *>(CALLOC(1, sizeof(vector_convert_config)));
  set_text(cfg->comment, "vector_convert configuration file");
  set_text(cfg->directory, "./");
  set_text(cfg->input_format, "META");
  set_text(cfg->output_format, "KML");
  cfg->north = cfg->south = cfg->east = cfg->west = 0.0;
  cfg->transparency = 50;
  cfg->list = 0;
  cfg->time = 0;
  cfg->stack = 0;
  set_text(cfg->boundary, "polygon");
  set_text(cfg->altitude, "clampToGround");
  cfg->height = 7000;
  cfg->range = 400000;
  cfg->width = 5;
  set_text(cfg->color, "ffff9900");
  // Zero selects the layout with comments in write_vector_convert_config.
  cfg->short_config = 0;
  return cfg;
}

// Returns null for a null name or a file that does not open, otherwise a new record owned by the
// caller. Keys missing from the file keep their defaults, and a key given twice takes the last
// value.
vector_convert_config *read_vector_convert_config(const char *config_file) {
  if (!config_file)
    return nullptr;
  FILE *fp = fopen_named(config_file, "r");
  if (!fp)
    return nullptr;
  // Made only after the file has opened, so the early returns have nothing to release. The
  // defaults must be in place before the first key is read.
  vector_convert_config *cfg = init_fill_vector_convert_config();
  Reader reader{cfg, config_file};
  Section section = Section::None;
  std::string line;
  while (read_line(fp, line)) {
    // A line is text: nothing after a NUL byte counts.
    line.resize(std::strlen(line.c_str()));
    // The header must start the line, and text after the bracket is ignored. An unknown header
    // does not end the current section: the keys below it still go to the previous one.
    if (line.compare(0, 9, "[General]") == 0)
      section = Section::General;
    else if (line.compare(0, 5, "[KML]") == 0)
      section = Section::Kml;
    // Skips what stands before the first header, such as the title line that both writers put
    // there.
    if (section == Section::None)
      continue;
    // Most comment lines end here, having no "=". One that has it, such as "# where aa=alpha ...",
    // goes on with the key "# where aa", which matches no word in Reader.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    // The blank before the "=" stays in the key: "list = 1" gives "list ". The prefix comparison
    // in Reader relies on being given the key this way round, longer than the word.
    const std::string key = line.substr(0, eq);
    const std::string value = value_of(line);
    if (section == Section::General)
      reader.general(key, value);
    else
      reader.kml(key, value);
  }
  std::fclose(fp);
  // Checked after the loop, so only the final value counts, whatever earlier lines held. A value
  // of 150 becomes 100 and -5 becomes 0.
  if (cfg->transparency < 0 || cfg->transparency > 100) {
    const int clamped = cfg->transparency < 0 ? 0 : 100;
    // Printed before the assignment, so that the message still shows the value from the file.
    qorPrintWarning("The transparency %d in %s is outside 0 to 100; %d is used.\n",
                    cfg->transparency, config_file, clamped);
    cfg->transparency = clamped;
  }
  return cfg;
}

int init_vector_convert_config(const char *config_file) {
  // O_EXCL makes the test for an existing file and the creation a single step, so a configuration
  // already there is never truncated. The mode 0666 is narrowed by the umask of the process.
  const int fd = ::open(config_file, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    if (errno == EEXIST)
      qorPrintError("Cannot create file, %s, because it already exists.\n", config_file);
    qorPrintError("Cannot create file, %s: %s\n", config_file, std::strerror(errno));
  }
  FILE *fp = fdopen(fd, "w");
  // A failed fdopen does not take over the descriptor, so it is closed here, and the empty file
  // just created is removed.
  if (!fp) {
    ::close(fd);
    std::remove(config_file);
    qorPrintError("Cannot create file, %s: %s\n", config_file, std::strerror(errno));
  }
  // The name stays registered while the template is written and is taken off again by
  // untrack_created, once the stream has been flushed and closed without error.
  track_created(config_file);
  const TextSink out{fp};
  out("vector_convert configuration file\n\n");
  out("[General]\n\n");
  out(kDirectoryComment);
  // Most values are left blank for the user to fill in; the flags and the width carry a number.
  out("directory = \n\n");
  out(kInputComment);
  out("input file = \n\n");
  out(kOutputComment);
  out("output file = \n\n");
  out(kInputFormatComment);
  out("input format = \n\n");
  out(kOutputFormatComment);
  out("output format = \n\n");
  out(kListComment);
  out("list = 0\n\n");
  out(kStackComment);
  out("stack = 0\n\n");
  out(kShortComment);
  out("short configuration file = 0\n\n");
  out("[KML]\n\n");
  out(std::string(kTimeComment) + "\n");
  out("time = \n\n");
  out(kBoundaryComment);
  out("boundary = \n\n");
  out(kHeightComment);
  out("height = \n\n");
  out(kWidthComment);
  out("width = 1\n\n");
  out(kColorComment);
  out("color = \n\n");
  out(kOverlayComment);
  out("overlay = \n\n");
  out(kNorthComment);
  out("north = \n\n");
  out(kSouthComment);
  out("south = \n\n");
  out(kEastComment);
  out("east = \n\n");
  out(kWestComment);
  out("west = \n\n");
  out(kTransparencyComment);
  out("transparency = \n\n");
  // Buffered text may reach the disk only now, so a full disk can show up here first. The ferror
  // test also catches an error left by an earlier write.
  const bool flushed = std::fflush(fp) == 0 && !std::ferror(fp);
  // fclose stands first in the condition so that the stream is closed even when the flush has
  // failed.
  if (std::fclose(fp) != 0 || !flushed)
    fail("Could not write the configuration file %s: %s\n", config_file, std::strerror(errno));
  untrack_created(config_file);
  qorPrintStatus("   Initialized configuration file\n\n");
  return 0;
}

int write_vector_convert_config(const char *config_file, const vector_convert_config *cfg) {
  if (!cfg)
    qorPrintError("No configuration structure to write.\n");
  OutputFile file(config_file);
  const TextSink out{file.fp()};
  const bool verbose = cfg->short_config == 0;
  // A key line, after its comment in the verbose layout.
  const auto key = [&](const char *comment, const std::string &line, bool blank_first = true) {
    // In the short layout, or with a null comment, only the key line itself is written. The header
    // file entry uses the null form.
    if (verbose && comment) {
      // The newline in front sets the comment apart from the entry above. The stack entry passes
      // false, so its comment follows the list line directly.
      std::string text = blank_first ? "\n" : "";
      out(text.append(comment));
    }
    out(line);
  };
  // The record's own comment and the title precede [General], where the reader ignores them, so
  // neither can be mistaken for a key.
  out(std::string(cfg->comment) + "\n");
  out("vector_convert configuration file\n\n");
  out("[General]\n");
  key(kDirectoryComment, "directory = " + std::string(cfg->directory) + "\n");
  key(kInputComment, "input file = \n");
  key(kOutputComment, "output file = \n");
  key(kInputFormatComment, "input format = " + std::string(cfg->input_format) + "\n");
  key(kOutputFormatComment, "output format = " + std::string(cfg->output_format) + "\n");
  key(kListComment, "list = " + num(cfg->list) + "\n");
  key(kStackComment, "stack = " + num(cfg->stack) + "\n", false);
  // Written only when a name is set, so a record without one produces a file without the key.
  if (cfg->header_file[0])
    key(nullptr, "header file = " + std::string(cfg->header_file) + "\n");
  key(kShortComment, "short configuration file = " + num(cfg->short_config) + "\n");
  out("\n[KML]\n");
  key(kTimeComment, "time = " + num(cfg->time) + "\n");
  key(kBoundaryComment, "boundary = " + std::string(cfg->boundary) + "\n");
  // The reader takes "height" as the vertex height in metres.
  key(kHeightComment, "height = " + num(cfg->height) + "\n");
  key(kWidthComment, "width = " + num(cfg->width) + "\n");
  key(kColorComment, "color = " + std::string(cfg->color) + "\n");
  key(kOverlayComment, "overlay = " + std::string(cfg->overlay) + "\n");
  key(kNorthComment, "north = " + fixed(cfg->north, 4) + "\n");
  key(kSouthComment, "south = " + fixed(cfg->south, 4) + "\n");
  key(kEastComment, "east = " + fixed(cfg->east, 4) + "\n");
  key(kWestComment, "west = " + fixed(cfg->west, 4) + "\n");
  key(kTransparencyComment, "transparency = " + num(cfg->transparency) + "\n");
  // Reached only after the last key line, so a file is committed with its full contents.
  file.commit();
  return 0;
}
