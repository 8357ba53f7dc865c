// CEOS level-0 products through the import: raw image, processor files,
// metadata, the early end of the data and the refused products.

#include "caplib.h"
#include "import_ceos.h"
#include "level0.h"
#include "qor_meta.h"

#include "../../common/test_temp_dir.h"
#include "level0_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace level0_test;

namespace {

constexpr int kErsLineBytes = 220 + 2 * 5616;

class CeosLevel0 : public ::testing::Test {
protected:
  qor_test::TempDir dir_{"qor_level0_"};
  std::string base_ = dir_ / "scene";
  std::string out_ = dir_ / "out";

  // ERS records: header at line data 0, window code changing at record 2,
  // samples (one 5-bit value per byte) at line data 220.
  void write_ers(int records, int declared, const LeaderSpec &l = {}) {
    write_leader(base_ + ".L", l);
    write_level0_data(
        base_ + ".D", records, kErsLineBytes, declared, [](int r, unsigned char *line) {
          ErsHeader h;
          h.dwp_code = r < 2 ? 256 : 260;
          h.binary_time = 1000u + static_cast<uint32_t>(r);
          const std::vector<uint8_t> hdr = ers_header(h);
          std::copy(hdr.begin(), hdr.end(), line);
          const std::vector<uint8_t> v = random_values(2 * 5616, 5, 100 + static_cast<unsigned>(r));
          std::copy(v.begin(), v.end(), line + 220);
        });
  }

  void import() {
    import_ceos(base_.c_str(), out_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, -99,
                -99, nullptr, r_AMP, 0, 0, 0, -1, -1, 0, 0);
  }

  // python3 reads the records of the data file and compares their samples with the image
  int python_judge(int lines) {
    const std::string script = R"PY(
import numpy as np, sys
d = np.fromfile(sys.argv[1], np.uint8)
img = np.fromfile(sys.argv[2], np.uint8)
lines = int(sys.argv[3])
pos, out = 0, []
n = int.from_bytes(d[8:12].tobytes(), 'big'); pos += n
for _ in range(lines):
    n = int.from_bytes(d[pos + 8:pos + 12].tobytes(), 'big')
    out.append(d[pos + 192 + 220:pos + 192 + 220 + 2 * 5616])
    pos += n
assert img.size == lines * 2 * 5616, img.size
assert np.array_equal(np.concatenate(out), img)
)PY";
    write_file(dir_ / "judge.py", script);
    return std::system(("/usr/bin/python3 " + (dir_ / "judge.py") + " " + base_ + ".D " + out_ +
                        ".img " + std::to_string(lines))
                           .c_str());
  }
};

std::string window_row(int line, int code) {
  char row[64];
  std::snprintf(row, sizeof row, "%-8d %12.3f %10.5g\n", line,
                double(static_cast<float>(code * 2.1094e-7 * 18962468.0)), 1.0);
  return row;
}

} // namespace

TEST_F(CeosLevel0, ErsProduct) {
  write_ers(4, 4);
  import();
  EXPECT_EQ(python_judge(4), 0);
  const std::string fmt = slurp_text(out_ + ".fmt");
  EXPECT_EQ(fmt.substr(fmt.find("AGC Scaling\n") + 12), window_row(0, 256) + window_row(2, 260));
  meta_parameters *meta = meta_read((out_ + ".meta").c_str());
  EXPECT_EQ(meta->general->line_count, 4);
  EXPECT_EQ(meta->general->sample_count, 5616);
  EXPECT_STREQ(meta->general->sensor, "ERS1");
  ASSERT_NE(meta->sar, nullptr);
  const double prf = 1.0 / (2606 * 2.1094e-7);
  EXPECT_NEAR(meta->sar->prf, prf, 1e-6);
  EXPECT_NEAR(meta->sar->slant_range_first_pixel,
              299792458.0 * (256 * 2.1094e-7 + 9 / prf - 7.8e-6) * 0.5, 1e-3);
  EXPECT_DOUBLE_EQ(meta->sar->yaw, 0.0);
  meta_free(meta);
  const std::string in = slurp_text(out_ + ".in");
  EXPECT_EQ(in.rfind("TIRVO2.5 SAR Processing Parameter File (qor_import)\n", 0), 0u);
  char dop[64];
  std::snprintf(dop, sizeof dop, "%.8f %.10f", double(static_cast<float>(100.0 / prf)),
                double(static_cast<float>(0.01 / prf)));
  EXPECT_NE(in.find(dop), std::string::npos) << in;
}

TEST_F(CeosLevel0, EarlyEndKeepsLinesAndRows) {
  write_ers(3, 6);
  // the process goes on after the import and the files hold the three lines
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import();
        std::fprintf(stderr, "returned\n");
        std::exit(7);
      },
      testing::ExitedWithCode(7), "3 of 6 lines(.|\n)*returned");
  EXPECT_EQ(python_judge(3), 0);
  const std::string fmt = slurp_text(out_ + ".fmt");
  EXPECT_EQ(fmt.substr(fmt.find("AGC Scaling\n") + 12), window_row(0, 256) + window_row(2, 260));
  meta_parameters *meta = meta_read((out_ + ".meta").c_str());
  EXPECT_EQ(meta->general->line_count, 3);
  meta_free(meta);
}

TEST_F(CeosLevel0, CutRecordEndsTheData) {
  write_ers(3, 3);
  // cut the last record in half
  std::vector<uint8_t> d = slurp(base_ + ".D");
  d.erase(d.end() - (192 + kErsLineBytes) / 2, d.end());
  write_file(base_ + ".D", d);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import();
        std::exit(7);
      },
      testing::ExitedWithCode(7), "2 of 3 lines");
  EXPECT_EQ(python_judge(2), 0);
}

TEST_F(CeosLevel0, RefusedProducts) {
  const struct {
    const char *what;
    int records, line_bytes;
    std::string mission, message;
  } cases[] = {
      {"unknown mission", 2, kErsLineBytes, "XSAT", "Unrecognized satellite 'XSAT"},
      {"no signal record", 0, kErsLineBytes, "ERS-1", "hold no signal record"},
      {"record shorter than the decoder reads", 2, 100, "ERS-1", "Record 2 of the CEOS data"},
  };
  for (const auto &c : cases) {
    LeaderSpec l;
    l.mission = c.mission;
    write_leader(base_ + ".L", l);
    write_level0_data(base_ + ".D", c.records, c.line_bytes, 2, [](int, unsigned char *line) {
      const std::vector<uint8_t> hdr = ers_header({});
      std::copy(hdr.begin(), hdr.begin() + 100, line);
    });
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import();
        },
        testing::ExitedWithCode(1), c.message)
        << c.what;
  }
}

TEST_F(CeosLevel0, MetaReadRawLeavesNoFiles) {
  write_ers(2, 2);
  qor_test::TempDir tmp{"qor_level0_tmp_"};
  set_qor_tmp_dir(tmp.path().c_str());
  meta_parameters *meta = meta_read_raw((base_ + ".L").c_str());
  set_qor_tmp_dir(".");
  EXPECT_EQ(meta->general->image_data_type, RAW_IMAGE);
  EXPECT_EQ(meta->general->sample_count, 5616);
  EXPECT_NEAR(meta->general->x_pixel_size, 149896228.1 / 18962468.0, 1e-9);
  meta_free(meta);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

namespace {

// The path of an open stream, as the kernel knows it.
std::string stream_path(FILE *f) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fileno(f));
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(CeosLevel0Files, TheChosenBandsDataFileIsRead) {
  // An ALOS-style product with two polarisation files: the decoder reads
  // the file of the band being imported, not always the first.
  qor_test::TempDir dir{"qor_level0_bands_"};
  const std::string hh = std::filesystem::canonical(dir.path()).string() + "/IMG-HH-scene";
  const std::string hv = std::filesystem::canonical(dir.path()).string() + "/IMG-HV-scene";
  const std::string leader = std::filesystem::canonical(dir.path()).string() + "/LED-scene";
  write_leader(leader, LeaderSpec{});
  for (const std::string &name : {hh, hv})
    write_level0_data(name, 2, 100, 2, [](int, unsigned char *) {});

  bin_state *s = new_bin_state();
  FILE *f = openCeos(leader.c_str(), "out", s);
  EXPECT_EQ(stream_path(f), hh);
  std::fclose(f);

  ceos_level0_use_data_file(hv.c_str());
  f = openCeos(leader.c_str(), "out", s);
  EXPECT_EQ(stream_path(f), hv);
  std::fclose(f);

  ceos_level0_use_data_file((dir / "IMG-VV-other").c_str()); // not one of the product's
  f = openCeos(leader.c_str(), "out", s);
  EXPECT_EQ(stream_path(f), hh);
  std::fclose(f);
  ceos_level0_use_data_file(nullptr);
  delete_bin_state(s);
}

} // namespace
