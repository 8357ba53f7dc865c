// A row's run: its folder, the write test of the output folder, and the
// verdict on the driver's log.
#include "workbench_core.h"

#include "qor.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool contains(const std::string &line, const char *what) {
  return line.find(what) != std::string::npos;
}

std::string trim_right(std::string s) {
  while (!s.empty() && g_ascii_isspace(s.back()))
    s.pop_back();
  return s;
}

// The longest error text a row shows: enough for a message with a file name
// in it, not a whole report.
constexpr std::size_t kStatusTextLength = 255;

// A long text cut to its first kStatusTextLength characters, without the
// word the cut went through, and " ...".
std::string shortened(const std::string &text) {
  if (text.size() <= kStatusTextLength)
    return text;
  std::string s = text.substr(0, kStatusTextLength);
  if (g_ascii_isalnum(text[kStatusTextLength]))
    while (!s.empty() && g_ascii_isalnum(s.back()))
      s.pop_back();
  return trim_right(s) + " ...";
}

std::string trim(std::string s) {
  s = trim_right(std::move(s));
  std::size_t start = 0;
  while (start < s.size() && g_ascii_isspace(s[start]))
    ++start;
  return s.substr(start);
}

} // namespace

std::optional<std::string> check_for_error(const std::string &log) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(log.substr(at, end - at));

  bool success = false;
  std::size_t error_line = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string &l = lines[i];
    if ((contains(l, "Error") || contains(l, "ERROR")) && !contains(l, "Calibration Comments")) {
      error_line = i;
      break;
    }
    if (contains(l, "Successful completion!"))
      success = true;
  }
  if (error_line == lines.size())
    return success ? std::nullopt : std::optional<std::string>("Error");

  static const struct {
    const char *found;
    const char *result;
  } kKnown[] = {{"Out of Memory", "Error: Out of Memory"},
                {"Cannot Open File", "Error: Cannot Open File"},
                {"Read past end of file", "Error: Read past end of file"},
                {"Error reading file", "Error reading file"},
                {"writing file", "Error writing file"}};
  for (const auto &k : kKnown)
    if (contains(lines[error_line], k.found))
      return std::string(k.result);

  // The message follows the error line. A frame of the reporting functions
  // ("** Error: ********", the message, "** End of error **") holds it on
  // several lines, the file name and the cause often below the first:
  // those lines are joined. After any other error line the first line that
  // says something is the message.
  const bool framed = lines[error_line].rfind("** Error", 0) == 0;
  constexpr std::size_t kMessageLines = 8;
  std::string message;
  for (std::size_t i = error_line + 1;
       i < lines.size() && i <= error_line + (framed ? kMessageLines : 5); ++i) {
    if (!lines[i].empty() && lines[i][0] == '*')
      break;
    const std::string l = trim(lines[i]);
    if (message.empty()) {
      if (trim_right(lines[i]).size() > 3)
        message = l;
    } else if (!l.empty()) {
      message += " " + l;
    }
    if (!message.empty() && !framed)
      break;
  }
  if (message.empty())
    return std::string("Error");
  return "Error: " + shortened(message);
}

std::optional<std::string> run_error(const std::string &driver_log, int exit_status) {
  std::optional<std::string> error = check_for_error(driver_log);
  if (!error && exit_status != 0)
    error = "Error";
  return error;
}

int have_access_to_dir(const std::string &dir_in, std::string *error) {
  const std::string dir = dir_in.empty() ? "." : dir_in;
  struct stat info;
  if (stat(dir.c_str(), &info) != 0) {
    *error = dir + ": " + std::strerror(errno);
    return 0;
  }
  // A new file of a unique name, created exclusively: the test never
  // touches a file that is there already.
  std::string probe = dir + "/tmp00XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    const int e = errno;
    *error = dir == "." && (e == EACCES || e == EPERM) ? "Cannot write to output directory!"
                                                        : dir + ": " + std::strerror(e);
    return 0;
  }
  close(fd);
  unlink(probe.c_str());
  return 1;
}

std::string make_row_dir(const std::string &output, const std::string &time_stamp,
                         std::string *error) {
  const std::string folder = path_folder_part(output);
  std::string base = path_file_part(output);
  if (const char *ext = findExt(base.c_str()))
    base.resize(ext - base.c_str());
  const std::string stem = folder + base + "-" + time_stamp;
  for (int n = 1; n < 1000; ++n) {
    const std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
    if (mkdir(name.c_str(), 0755) == 0)
      return name;
    if (errno != EEXIST) {
      *error = name + ": " + std::strerror(errno);
      return {};
    }
  }
  *error = stem + ": no free folder name";
  return {};
}
