#ifndef QOR_TESTS_WORKFLOW_DRIVER_FIXTURE_H
#define QOR_TESTS_WORKFLOW_DRIVER_FIXTURE_H

// Runs of the workflow driver qor_quorvane as a child process, in a scratch
// directory with a private system temporary folder, on small products.

#include "../raster/raster_product.h"
#include "base_util_child.h"
#include "test_temp_dir.h"
#include "workflow_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace driver_test {

namespace fs = std::filesystem;
using qor_test::ChildResult;

inline const std::string kDriver = std::string(QOR_BINARY_DIR) + "/qor_quorvane";
inline const std::string kSampleTiff = std::string(QOR_TEST_DATA_DIR) + "/workflow/utm_small.tif";

// A configuration text: the [General] lines and further sections.
inline std::string config(const std::string &general, const std::string &sections = "") {
  return "qor_quorvane configuration file\n\n[General]\n" + general + "\n" + sections;
}

// Names of the entries of a directory (empty when it does not exist).
inline std::vector<std::string> entries(const fs::path &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Evaluates a Python expression over `d`, the JSON of `gdalinfo -json`.
inline std::string gdal_json(const std::string &file, const std::string &expr) {
  const ChildResult r =
      qor_test::run_child({"/usr/bin/python3", "-c",
                           "import json,subprocess,sys\n"
                           "d=json.loads(subprocess.run(['gdalinfo','-json',sys.argv[1]],"
                           "capture_output=True,check=True).stdout)\nprint(eval(sys.argv[2]))",
                           file, expr});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

class DriverTest : public ::testing::Test {
protected:
  qor_test::TempDir dir{"qor_driver_"};
  qor_test::TempDir system_tmp{"qor_driver_tmp_"};

  std::string path(const std::string &name) const { return dir.file(name); }

  void write(const std::string &name, const std::string &text) const {
    qor_test::write_text_file(path(name), text);
  }

  // The environment of a driver run: a private system temporary folder.
  std::vector<std::string> environment() const {
    return {"TMPDIR=" + system_tmp.path().string(),
            "QOR_SHARE_DIR=" + std::string(QOR_SOURCE_DIR) + "/share",
            "PATH=" + std::string(QOR_TEST_PROGRAM_DIR) + ":/usr/bin:/bin"};
  }

  // Runs the driver in the scratch directory.
  ChildResult run(const std::vector<std::string> &args) const {
    std::vector<std::string> argv = {kDriver};
    argv.insert(argv.end(), args.begin(), args.end());
    return qor_test::run_child(argv, environment(), dir.path());
  }

  // Runs a configuration text written to run.cfg with a log and a status file.
  ChildResult run_config(const std::string &text) const {
    write("run.cfg", text);
    return run({"-log", "run.log", "run.cfg"});
  }

  std::string status() const { return qor_test::read_text_file(path("run.status")); }
  std::string log() const { return qor_test::read_text_file(path("run.log")); }

  // An internal product of REAL32 samples value(band, line, sample).
  std::string product(const std::string &name, int lines, int samples, int bands,
                      const std::string &band_list, int image_data_type = AMPLITUDE_IMAGE) const {
    auto meta = qor_test::make_record(lines, samples, bands, REAL32, band_list);
    meta->general->image_data_type = static_cast<image_data_type_t>(image_data_type);
    std::vector<float> values;
    for (int b = 0; b < bands; ++b)
      for (int l = 0; l < lines; ++l)
        for (int s = 0; s < samples; ++s)
          values.push_back(static_cast<float>(1 + s + 2 * l + 50 * b));
    qor_test::write_product(path(name), meta.get(), values);
    return path(name);
  }
};

} // namespace driver_test

#endif // QOR_TESTS_WORKFLOW_DRIVER_FIXTURE_H
