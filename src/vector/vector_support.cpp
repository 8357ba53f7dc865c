// Escapers, number texts, checked output and the files of the running
// conversion.

#include "vector_internal.h"

#include "qor.h"
#include "exit_hooks.h"
#include "output_stage.h"
#include "qor_vector.h"
#include "xml_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace vector_detail {

namespace {

std::vector<std::string> &created() {
  static std::vector<std::string> files;
  return files;
}
int scope_depth = 0;

} // namespace

std::string xml_escape(std::string_view text, XmlText where) {
  static constexpr const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
  static constexpr XmlEscapeRules kElement = {false, "\n", "&#13;", false, kReplacement};
  static constexpr XmlEscapeRules kDescription = {false, "&#10;", "&#10;", true, kReplacement};
  return xml_escape_text(text, where == XmlText::Element ? kElement : kDescription);
}

std::string csv_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos)
    return std::string(text);
  return csv_quoted(text);
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value))
    return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

std::string exact(double value) {
  if (!std::isfinite(value))
    return fixed(value, 1);
  std::string one = fixed(value, 1);
  double back = 0.0;
  std::from_chars(one.data(), one.data() + one.size(), back);
  if (back == value)
    return one;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, r.ptr);
  // Exponent forms are valid WKT numbers, but keep a plain form when short.
  if (s.find('e') != std::string::npos) {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec == std::errc() && r.ptr - buf < 40)
      s.assign(buf, r.ptr);
  }
  return s;
}

void track_created(const std::string &path) {
  auto &files = created();
  if (std::find(files.begin(), files.end(), path) == files.end())
    files.push_back(path);
}

void untrack_created(const std::string &path) {
  auto &files = created();
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
}

// A fatal error raised outside this library (a reader of the products)
// ends the process without fail(): the files of the unfinished conversion
// go on the way out.
static void remove_created_at_exit() {
  for (const std::string &path : created())
    std::remove(path.c_str());
  created().clear();
}

ConversionScope::ConversionScope() {
  if (scope_depth++ == 0) {
    created().clear();
    qor_add_exit_hook(remove_created_at_exit);
  }
}

ConversionScope::~ConversionScope() {
  if (--scope_depth == 0)
    created().clear();
}

bool in_conversion_scope() {
  return scope_depth > 0;
}

void fail(const char *format, ...) {
  for (const std::string &path : created())
    std::remove(path.c_str());
  created().clear();
  va_list ap;
  va_start(ap, format);
  char text[4096];
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  qorPrintError("%s", text);
}

void put(FILE *fp, std::string_view text) {
  if (text.empty())
    return;
  if (std::fwrite(text.data(), 1, text.size(), fp) != text.size() || std::ferror(fp))
    fail("Could not write the output file: %s\n", std::strerror(errno ? errno : EIO));
}

OutputFile::OutputFile(const std::string &path) : path_(path) {
  temp_ = path + ".XXXXXX";
  const int fd = mkstemp(temp_.data());
  if (fd < 0)
    fail("Could not create the output file '%s': %s\n", path.c_str(), std::strerror(errno));
  track_created(temp_);
  fp_ = fdopen(fd, "wb");
  if (!fp_) {
    ::close(fd);
    fail("Could not create the output file '%s': %s\n", path.c_str(), std::strerror(errno));
  }
}

OutputFile::~OutputFile() {
  if (fp_) {
    std::fclose(fp_);
    std::remove(temp_.c_str());
    untrack_created(temp_);
  }
}

void OutputFile::commit() {
  FILE *fp = fp_;
  fp_ = nullptr;
  // mkstemp makes the file readable by its owner only.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fileno(fp), 0666 & ~mask);
  if (commit_temp_file(fp, temp_, path_) != temp_file_end::committed)
    fail("Could not write the output file '%s': %s\n", path_.c_str(), std::strerror(errno));
  untrack_created(temp_);
  track_created(path_);
  if (!in_conversion_scope())
    untrack_created(path_);
}

bool read_line(FILE *fp, std::string &line) {
  return qor_read_line(fp, line);
}

std::string share_path(const char *name) {
  std::string path = get_qor_share_dir();
  path += '/';
  path += name;
  return path;
}

} // namespace vector_detail

const char *lf(double value) {
  thread_local char buf[32];
  if (!meta_is_valid_double(value) || !std::isfinite(value)) {
    buf[0] = '\0';
    return buf;
  }
  // "%.11g" (the blanks of "%-16" are removed again).
  auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 11);
  *r.ptr = '\0';
  return buf;
}
