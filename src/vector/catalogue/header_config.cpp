// The column catalogue ("header.lst"): sections of "name = TYPE" lines, one
// per listing or metadata format, and the comma helpers of the listing
// converters.

#include "qor_vector.h"

#include "qor.h"
#include "vector_internal.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace vector_detail;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The key text of a catalogue line: before "=" the name (the character in
// front of "=" dropped), else a bracketed header up to its "]".
std::string key_text(const std::string &line) {
  const std::size_t eq = line.find('=');
  if (eq != std::string::npos && eq > 0)
    return line.substr(0, eq - 1);
  const std::size_t close = line.find(']');
  if (close != std::string::npos && close > 0)
    return line.substr(0, close + 1);
  return std::string();
}

int column_type(const std::string &line) {
  std::size_t p = line.find('=') + 1;
  while (p < line.size() && is_space(line[p]))
    ++p;
  const char *word = line.c_str() + p;
  if (strncmp_case(word, "DOUBLE", 6) == 0)
    return 2;
  if (strncmp_case(word, "INTEGER", 7) == 0)
    return 3;
  return 1;
}

// The column lines of the section, in file order.
std::vector<std::string> section_lines(const std::vector<std::string> &text,
                                       const std::string &open, bool &entered) {
  std::vector<std::string> lines;
  entered = false;
  bool current = false;
  for (const std::string &line : text) {
    if (strncmp_case(line.c_str(), open.c_str(), static_cast<int>(open.size())) == 0 &&
        line.size() >= open.size()) {
      current = true;
      entered = true;
    }
    if (!current)
      continue;
    if (line.find('=') != std::string::npos)
      lines.push_back(line);
    const std::string key = key_text(line);
    if (!key.empty() && key[0] == '[' && key.compare(0, open.size(), open) != 0)
      break;
  }
  return lines;
}

// The catalogue files read so far, with the sections asked for. A listing,
// catalogue or KML conversion asks for its section once per entry of a
// list, so a file is read and each of its sections parsed once per process,
// and again only when the file changed since. The change time tells every
// change apart, a rewrite whose modification time was put back (cp -p,
// touch -r) and a file removed and made anew under a reused inode number
// included, as long as the next change cannot fall within the same tick of
// the clock: a file changed (or whose modification time says it was
// written) a moment before it was read is never kept, nor is anything but a
// regular file.
struct CatalogueFile {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::vector<std::string> lines;
  // The columns of each section read (under the lock); none for a section
  // the file does not have.
  std::map<std::string, std::optional<std::vector<column_def>>> sections;
};

constexpr time_t kSettledSeconds = 2;

std::mutex g_catalogue_mutex;
std::map<std::string, std::shared_ptr<CatalogueFile>> g_catalogue_files;
int g_catalogue_reads = 0;

bool same_file(const CatalogueFile &kept, const struct stat &st) {
  return kept.device == st.st_dev && kept.inode == st.st_ino && kept.size == st.st_size &&
         kept.modified.tv_sec == st.st_mtim.tv_sec && kept.modified.tv_nsec == st.st_mtim.tv_nsec &&
         kept.changed.tv_sec == st.st_ctim.tv_sec && kept.changed.tv_nsec == st.st_ctim.tv_nsec;
}

bool before(const timespec &a, const timespec &b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The catalogue file; null when it cannot be opened (and the file wrappers
// were asked to continue). The lock is not held while the file is opened: a
// file wrapper's fatal end may return to a recovery point.
std::shared_ptr<CatalogueFile> load_catalogue(const char *catalogue_file) {
  // The file system stamps changes from the coarse clock: a change after
  // this moment gets a change time from this tick on, so a file whose change
  // time lies before it cannot change again unseen.
  timespec tick{};
  clock_gettime(CLOCK_REALTIME_COARSE, &tick);
  struct stat st {};
  const bool regular = stat(catalogue_file, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    std::lock_guard<std::mutex> lock(g_catalogue_mutex);
    const auto kept = g_catalogue_files.find(catalogue_file);
    if (kept != g_catalogue_files.end() && same_file(*kept->second, st))
      return kept->second;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  FILE *fp = FOPEN(catalogue_file, "r");
  if (!fp)
    return nullptr;
  auto file = std::make_shared<CatalogueFile>();
  for (std::string line; read_line(fp, line);)
    file->lines.push_back(line);
  FCLOSE(fp);
  file->device = st.st_dev;
  file->inode = st.st_ino;
  file->size = st.st_size;
  file->modified = st.st_mtim;
  file->changed = st.st_ctim;
  std::lock_guard<std::mutex> lock(g_catalogue_mutex);
  ++g_catalogue_reads;
  g_catalogue_files.erase(catalogue_file);
  if (regular && st.st_mtim.tv_sec + kSettledSeconds < now.tv_sec && before(st.st_ctim, tick))
    g_catalogue_files[catalogue_file] = file;
  return file;
}

// The columns of a section, in file order: a second SCN_RULAT column is the
// right-down latitude; a name too long or given twice is fatal. None when
// the file has no such section.
std::optional<std::vector<column_def>>
section_columns(const CatalogueFile &file, const std::string &open, const char *catalogue_file) {
  bool entered = false;
  const std::vector<std::string> lines = section_lines(file.lines, open, entered);
  if (!entered)
    return std::nullopt;
  std::vector<column_def> list(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    column_def &c = list[i];
    c.type = column_type(line);
    std::string name = key_text(line);
    c.visible = 1;
    if (!name.empty() && name[0] == '#') {
      c.visible = 0;
      std::size_t p = 1;
      while (p < name.size() && is_space(name[p]))
        ++p;
      name.erase(0, p);
    }
    if (name.size() >= sizeof c.name)
      qorPrintError("Column name longer than %d characters in section %s] of %s:\n%s\n",
                    static_cast<int>(sizeof c.name - 1), open.c_str(), catalogue_file,
                    name.c_str());
    std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
  }
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = 0; j < list.size(); ++j) {
      if (i == j || std::strcmp(list[i].name, list[j].name) != 0)
        continue;
      if (strcmp_case(list[i].name, "SCN_RULAT") == 0) {
        std::snprintf(list[j].name, sizeof list[j].name, "%s", "SCN_RDLAT");
        continue;
      }
      qorPrintError("Duplicate header name - don't know how to handle that.\n"
                    "  Column %d header: %s\n  Column %d header: %s\n",
                    static_cast<int>(i), list[i].name, static_cast<int>(j), list[j].name);
    }
  return list;
}

} // namespace

int read_header_config_ext(const char *format, column_def **columns, int *column_count,
                           const char *catalogue_file) {
  if (columns)
    *columns = nullptr;
  if (column_count)
    *column_count = 0;
  if (!format || !columns || !column_count)
    return 0;
  // "[" and the upper-cased name: the header without its "]".
  const std::string open = std::string("[") + uc(format);
  const std::shared_ptr<CatalogueFile> file = load_catalogue(catalogue_file);
  if (!file)
    return 0; // only when the caller asked the file wrappers to continue
  std::optional<std::vector<column_def>> section;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(g_catalogue_mutex);
    const auto kept = file->sections.find(open);
    if (kept != file->sections.end()) {
      section = kept->second;
      known = true;
    }
  }
  if (!known) {
    section = section_columns(*file, open, catalogue_file);
    std::lock_guard<std::mutex> lock(g_catalogue_mutex);
    file->sections.emplace(open, section);
  }
  if (!section)
    return 0;
  const std::vector<column_def> &list = *section;
  if (!list.empty()) {
    *columns = static_cast<column_def *>(MALLOC(list.size() * sizeof(column_def)));
    std::memcpy(*columns, list.data(), list.size() * sizeof(column_def));
  }
  *column_count = static_cast<int>(list.size());
  return 1;
}

int read_header_config(const char *format, column_def **columns, int *column_count) {
  const std::string catalogue = share_path("header.lst");
  return read_header_config_ext(format, columns, column_count, catalogue.c_str());
}

int vector_detail::catalogue_file_reads() {
  std::lock_guard<std::mutex> lock(g_catalogue_mutex);
  return g_catalogue_reads;
}

int isVisible(const column_def *columns, int column_count, const char *name) {
  if (!columns || !name)
    return 0;
  for (int i = 0; i < column_count; ++i)
    if (std::strcmp(columns[i].name, name) == 0 && columns[i].visible)
      return 1;
  return 0;
}

char *get_column(char *line, int index) {
  char *out = static_cast<char *>(CALLOC(256, 1));
  if (!line || index < 0)
    return out;
  const char *p = line;
  for (int i = 0;; ++i) {
    if (*p == '\0') {
      msg("  --> Unexpected end of string\n");
      return out;
    }
    const char *comma = std::strchr(p, ',');
    const std::size_t n = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
    if (i == index || !comma) {
      std::snprintf(out, 256, "%.*s", static_cast<int>(n < 255 ? n : 255), p);
      return out;
    }
    p = comma + 1;
  }
}

int get_number_columns(char *line) {
  if (!line)
    return 0;
  const std::size_t len = std::strlen(line);
  if (len > 0 && line[len - 1] == ',')
    line[len - 1] = '\0';
  int count = 0;
  const char *p = line;
  for (;;) {
    if (*p == '\0') {
      ++count;
      msg("  --> Unexpected end of string\n");
      return count;
    }
    ++count;
    const char *comma = std::strchr(p, ',');
    if (!comma)
      return count;
    p = comma + 1;
  }
}

void msg(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
}
