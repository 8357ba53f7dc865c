#ifndef QOR_TESTS_TOOLS_FIXTURE_H
#define QOR_TESTS_TOOLS_FIXTURE_H

// Runs of the command-line tools as child processes, in a scratch working
// directory with a private system temporary folder that must be empty again
// after every run; GDAL and Python as judges.

#include "base_util_child.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tools_test {

namespace fs = std::filesystem;
using qor_test::ChildResult;

inline std::string tool_path(const std::string &name) {
  return std::string(QOR_BINARY_DIR) + "/" + name;
}
// The tools whose library call is replaced by a record of its arguments.
inline std::string recorder_path(const std::string &name) {
  return std::string(QOR_TEST_PROGRAM_DIR) + "/" + name;
}

// Names of the entries of a directory, sorted.
inline std::vector<std::string> entries(const fs::path &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The "key=value" lines of a recorder's output (a recorded library call).
inline std::map<std::string, std::string> recorded_fields(const std::string &out) {
  std::map<std::string, std::string> values;
  std::string rest = out;
  for (size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1)) {
    const std::string line = rest.substr(0, nl);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line.find(' ') == std::string::npos)
      values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// The parts of an input kept in fuzz/regressions/<target>/, cut at lines
// "--" after `skip` selector bytes: the files of a product as a user would
// have them.
inline std::vector<std::string> regression_parts(const std::string &target, const std::string &name,
                                                 std::size_t skip) {
  const std::string text =
      read_text(std::string(QOR_SOURCE_DIR) + "/fuzz/regressions/" + target + "/" + name);
  EXPECT_GT(text.size(), skip) << name;
  std::vector<std::string> parts;
  std::string_view rest = std::string_view(text).substr(std::min(skip, text.size()));
  for (;;) {
    const std::size_t at = rest.find("\n--\n");
    parts.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos)
      break;
    rest.remove_prefix(at + 4);
  }
  return parts;
}

inline std::string chomp(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
    s.pop_back();
  return s;
}

class ToolTest : public ::testing::Test {
protected:
  qor_test::TempDir dir{"qor_tools_"};
  qor_test::TempDir system_tmp{"qor_tools_tmp_"};

  void TearDown() override {
    // Nothing of any run is left in the system's temporary folder.
    EXPECT_EQ(entries(system_tmp.path()), std::vector<std::string>{});
  }

  std::string path(const std::string &name) const { return dir.file(name); }

  std::vector<std::string> environment() const {
    return {"TMPDIR=" + system_tmp.path().string(),
            "QOR_SHARE_DIR=" + std::string(QOR_SOURCE_DIR) + "/share", "LC_ALL=C.UTF-8",
            "PATH=/usr/bin:/bin"};
  }

  // Runs a program (full path) in the scratch directory.
  ChildResult run_path(const std::string &program, const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return qor_test::run_child(argv, environment(), dir.path());
  }
  ChildResult run(const std::string &tool, const std::vector<std::string> &args) const {
    return run_path(tool_path(tool), args);
  }
  ChildResult record(const std::string &recorder, const std::vector<std::string> &args) const {
    return run_path(recorder_path(recorder), args);
  }

  // Debian's Python (with numpy and GDAL's bindings) on a script.
  std::string python(const std::string &script, const std::vector<std::string> &args = {}) const {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    const ChildResult r = qor_test::run_child(argv, environment(), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // A Python expression over d, the JSON of `gdalinfo -json <file>`.
  std::string gdal_json(const std::string &file, const std::string &expr) const {
    return chomp(python("import json,subprocess,sys\n"
                        "d=json.loads(subprocess.run(['gdalinfo','-json',sys.argv[1]],"
                        "capture_output=True,check=True).stdout)\nprint(eval(sys.argv[2]))",
                        {file, expr}));
  }

  // The value of a pixel (column, row) of band 1 by gdallocationinfo.
  std::string location(const std::string &file, int column, int row, int band = 1) const {
    const ChildResult r =
        qor_test::run_child({"/usr/bin/gdallocationinfo", "-valonly", "-b", std::to_string(band),
                             file, std::to_string(column), std::to_string(row)},
                            environment(), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return chomp(r.out);
  }
};

} // namespace tools_test

#endif // QOR_TESTS_TOOLS_FIXTURE_H
