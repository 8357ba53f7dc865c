// CEOS level-0 products through the import: raw image, processor files,
// metadata, the early end of the data and the refused products.

#include "caplib.h"
#include "import_ceos.h"
#include "level0.h"
#include "qor_meta.h"

#include "../../common/test_temp_dir.h"
#include "level0_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace level0_test;

namespace {

// An ERS line holds a 220-byte echo header and 5616 I/Q byte pairs, 220 + 11232 = 11452 bytes.
// With the 192-byte record prefix a signal record is 11644 bytes long, and its samples start at
// byte 412 of it.
constexpr int kErsLineBytes = 220 + 2 * 5616;

// Fixture that writes a synthetic product (base_ + ".L" and ".D"), runs the import on it and
// leaves the results under out_ (".img", ".fmt", ".meta", ".in") for the tests to read back. The
// samples come from seeded random values, so an expected line can be generated again from its seed
// or read from the ".D" by python3.
class CeosLevel0 : public ::testing::Test {
protected:
  // Declared before base_ and out_, whose initialisers build their paths from it.
  qor_test::TempDir dir_{"qor_level0_"};
  std::string base_ = dir_ / "scene";
  std::string out_ = dir_ / "out";

  // ERS records of the lines `lines` (from 0) of a product: line l carries
  // the CEOS line number l + 1 (when `numbered`) and the format counter
  // 7000 + l, the header at line data 0 with the window code changing at
  // line `window_change`, and samples (one 5-bit value a byte, seeded by the
  // line) at line data 220.
  void write_ers_lines(const std::string &base, const std::vector<int> &lines, int declared,
                       bool numbered, int window_change = 8) {
    write_leader(base + ".L", {});
    // One entry per record written, not per line of the product; 0 stands for a record without a
    // line number, which leaves the format counter to tell the line.
    std::vector<uint32_t> numbers;
    for (int l : lines)
      numbers.push_back(numbered ? static_cast<uint32_t>(l + 1) : 0u);
    write_level0_records(
        base + ".D", numbers, kErsLineBytes, declared, [&](int r, unsigned char *line) {
          const int l = lines[static_cast<std::size_t>(r)];
          ErsHeader h;
          h.dwp_code = l < window_change ? 256 : 260;
          h.format_counter = 7000u + static_cast<uint32_t>(l);
          const std::vector<uint8_t> hdr = ers_header(h);
          std::copy(hdr.begin(), hdr.end(), line);
          const std::vector<uint8_t> v = random_values(2 * 5616, 5, 100 + static_cast<unsigned>(l));
          std::copy(v.begin(), v.end(), line + 220);
        });
  }

  // The first `records` lines, without line numbers, the window changing at
  // line 2.
  void write_ers(int records, int declared) {
    std::vector<int> lines(static_cast<std::size_t>(records));
    for (int l = 0; l < records; ++l)
      lines[static_cast<std::size_t>(l)] = l;
    write_ers_lines(base_, lines, declared, false, 2);
  }

  void import() {
    import_ceos(base_.c_str(), out_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, -99,
                -99, nullptr, r_AMP, 0, 0, 0, -1, -1, 0, 0);
  }

  // python3 reads the records of the data file and compares their samples with the image
  int python_judge(int lines) {
    // The script steps from record to record by the big-endian length at bytes 8 to 11, passing
    // the descriptor first, and takes the samples 192 + 220 bytes into each record. The size check
    // makes an image with a line too many or too few fail as well as one with wrong samples.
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
    // A failed assert ends python3 with a nonzero status, so callers compare the result with 0.
    return std::system(("/usr/bin/python3 " + (dir_ / "judge.py") + " " + base_ + ".D " + out_ +
                        ".img " + std::to_string(lines))
                           .c_str());
  }
};

// A row of the ".fmt" window table as the import should print it: code 256 gives 1023.985 and code
// 260 gives 1039.985. The product is rounded to float before printing, so that the digits are
// those of a single-precision value.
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
  // The 12 skips the heading "AGC Scaling" and its newline. The comparison runs to the end of the
  // file, so a row for a line whose window code did not change would fail it.
  EXPECT_EQ(fmt.substr(fmt.find("AGC Scaling\n") + 12), window_row(0, 256) + window_row(2, 260));
  meta_parameters *meta = meta_read((out_ + ".meta").c_str());
  EXPECT_EQ(meta->general->line_count, 4);
  EXPECT_EQ(meta->general->sample_count, 5616);
  EXPECT_EQ(meta->sar->original_sample_count, 5616); // the records' echo header is no sample
  EXPECT_STREQ(meta->general->sensor, "ERS1");
  ASSERT_NE(meta->sar, nullptr);
  // About 1819.14 Hz; its inverse, the pulse interval, is used again for the range and the Doppler
  // terms below.
  const double prf = 1.0 / (2606 * 2.1094e-7);
  EXPECT_NEAR(meta->sar->prf, prf, 1e-6);
  // The delay is the window code's 54.0 us plus nine pulse intervals (4947.4 us) less 7.8 us,
  // 4993.6 us in all; half the speed of light times that is about 748520 m.
  EXPECT_NEAR(meta->sar->slant_range_first_pixel,
              299792458.0 * (256 * 2.1094e-7 + 9 / prf - 7.8e-6) * 0.5, 1e-3);
  EXPECT_DOUBLE_EQ(meta->sar->yaw, 0.0);
  meta_free(meta);
  const std::string in = slurp_text(out_ + ".in");
  // A search allowed to match only at position 0 is a test of how the text starts.
  EXPECT_EQ(in.rfind("TIRVO2.5 SAR Processing Parameter File (qor_import)\n", 0), 0u);
  char dop[64];
  // The Doppler terms are expected per pulse: 100 and 0.01 divided by the PRF, about 0.05497 and
  // 0.0000055, rounded to float first.
  std::snprintf(dop, sizeof dop, "%.8f %.10f", double(static_cast<float>(100.0 / prf)),
                double(static_cast<float>(0.01 / prf)));
  EXPECT_NE(in.find(dop), std::string::npos) << in;
}

// Products with records left out: every line after a gap keeps its place
// (numpy against the records of the complete product), the missing lines
// carry no signal (their I and Q average the bias 15.5 exactly), the window
// rows keep their lines, and the metadata and the warning count them.
TEST_F(CeosLevel0, MissingLinesKeepTheirPlaces) {
  const struct {
    const char *what;
    std::vector<int> missing;
    int declared;
    bool numbered;
    const char *where;
  } cases[] = {
      {"a line, by the CEOS line numbers", {6}, 12, true, "miss 1 of their 12 lines (line 7,"},
      {"two gaps, the descriptor counting the records held",
       {3, 9, 10},
       9,
       true,
       "miss 3 of their 12 lines (line 4 and lines 10 to 11,"},
      {"a line, by the format counter of records without line numbers",
       {6},
       12,
       false,
       "miss 1 of their 12 lines (line 7,"},
  };
  const std::string full = dir_ / "full";
  std::vector<int> all(12);
  for (int l = 0; l < 12; ++l)
    all[static_cast<std::size_t>(l)] = l;
  // The complete product is the reference: the judge takes the expected samples from its records,
  // which sit at their own line's place, and not from the product with gaps.
  write_ers_lines(full, all, 12, true);
  const std::string script = R"PY(
import numpy as np, sys
d = np.fromfile(sys.argv[1], np.uint8)
img = np.fromfile(sys.argv[2], np.uint8).reshape(-1, 2 * 5616)
missing = [int(x) for x in sys.argv[3].split(',')]
assert img.shape[0] == 12, img.shape
pos = int.from_bytes(d[8:12].tobytes(), 'big')
for l in range(12):
    n = int.from_bytes(d[pos + 8:pos + 12].tobytes(), 'big')
    rec = d[pos + 412:pos + 412 + 2 * 5616]
    pos += n
    if l in missing:
        iq = img[l].reshape(-1, 2).astype(float)
        assert set(np.unique(iq)) <= {15.0, 16.0}, np.unique(iq)
        assert np.all(iq.mean(0) == 15.5), iq.mean(0)
    else:
        assert np.array_equal(img[l], rec), l
)PY";
  write_file(dir_ / "judge.py", script);
  for (const auto &c : cases) {
    std::vector<int> lines;
    std::string missing;
    for (int l = 0; l < 12; ++l) {
      if (std::find(c.missing.begin(), c.missing.end(), l) == c.missing.end())
        lines.push_back(l);
      else
        missing += (missing.empty() ? "" : ",") + std::to_string(l);
    }
    write_ers_lines(base_, lines, c.declared, c.numbered);
    testing::internal::CaptureStdout();
    import();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find(c.where), std::string::npos) << c.what << "\n" << said;
    // A gap inside the data must not be taken for data that stop before the declared line count.
    EXPECT_EQ(said.find("ended early"), std::string::npos) << c.what << "\n" << said;
    EXPECT_EQ(std::system(("/usr/bin/python3 " + (dir_ / "judge.py") + " " + full + ".D " + out_ +
                           ".img " + missing)
                              .c_str()),
              0)
        << c.what;
    const std::string fmt = slurp_text(out_ + ".fmt");
    EXPECT_EQ(fmt.substr(fmt.find("AGC Scaling\n") + 12), window_row(0, 256) + window_row(8, 260))
        << c.what;
    meta_parameters *meta = meta_read((out_ + ".meta").c_str());
    EXPECT_EQ(meta->general->line_count, 12) << c.what;
    EXPECT_EQ(meta->general->missing_lines, static_cast<int>(c.missing.size())) << c.what;
    meta_free(meta);
  }
}

// Records whose counter does not count on: told by the record after them,
// none of them moves a line or makes a gap of its own.
TEST_F(CeosLevel0, DamagedAndRepeatedCountersMoveNoLine) {
  // `image` gives the record expected at each image line. Records with an odd number keep their
  // place, while the repeated record 3 is dropped, leaving five lines from six records. The jump
  // from 3 to 900000 would leave 900000 - 3 - 1 = 899996 lines missing; it is refused against the
  // declared count, or against the records held when the declared count is far larger.
  const struct {
    const char *what;
    std::vector<uint32_t> numbers;
    int declared;
    std::vector<int> image; // the record of each image line
    const char *said;
  } cases[] = {
      {"a damaged line number",
       {1, 2, 3, 3000, 5, 6},
       6,
       {0, 1, 2, 3, 4, 5},
       "line 4 of .* reads 3000 where 4 was due"},
      {"a number jumping by more lines than declared, then counting on",
       {1, 2, 3, 900000, 900001, 900002},
       6,
       {0, 1, 2, 3, 4, 5},
       "jumps from 3 to 900000: 899996 more lines would be missing, over the 6 lines the "
       "product declares"},
      {"the same jump in a product declaring many more lines than its data hold",
       {1, 2, 3, 900000, 900001, 900002},
       999999,
       {0, 1, 2, 3, 4, 5},
       "over the 6 lines its data hold"},
      {"a repeated record",
       {1, 2, 3, 3, 4, 5},
       6,
       {0, 1, 2, 4, 5},
       "repeats the one of the line before"},
      {"numbering that starts again",
       {1, 2, 3, 1, 2, 3},
       6,
       {0, 1, 2, 3, 4, 5},
       "goes back from 3 to 1"},
  };
  for (const auto &c : cases) {
    write_leader(base_ + ".L", {});
    // The seed follows the record index and not its number, so the image shows which record landed
    // on which line. The echo headers are all the same, which leaves the line numbers as the one
    // thing that differs between the cases.
    write_level0_records(
        base_ + ".D", c.numbers, kErsLineBytes, c.declared, [](int r, unsigned char *line) {
          const std::vector<uint8_t> hdr = ers_header({});
          std::copy(hdr.begin(), hdr.end(), line);
          const std::vector<uint8_t> v = random_values(2 * 5616, 5, 100 + static_cast<unsigned>(r));
          std::copy(v.begin(), v.end(), line + 220);
        });
    testing::internal::CaptureStdout();
    import();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(testing::internal::RE::PartialMatch(said, testing::internal::RE(c.said)))
        << c.what << "\n"
        << said;
    EXPECT_EQ(said.find("miss "), std::string::npos) << c.what << "\n" << said;
    const std::vector<uint8_t> img = slurp(out_ + ".img");
    // Fatal on a mismatch, because the loop below reads the image at offsets that a shorter one
    // would not have.
    ASSERT_EQ(img.size(), c.image.size() * 2 * 5616) << c.what;
    for (std::size_t l = 0; l < c.image.size(); ++l) {
      const std::vector<uint8_t> v = random_values(2 * 5616, 5, 100 + unsigned(c.image[l]));
      EXPECT_TRUE(std::equal(v.begin(), v.end(), img.begin() + std::ptrdiff_t(l * 2 * 5616)))
          << c.what << ", line " << l;
    }
  }
}

// The import runs in the child process of EXPECT_EXIT, which matches stderr alone; stdout is
// therefore flushed and then pointed at stderr. Exit code 7 can only come from the line after the
// import, so it proves that the import returned.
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
  // The files written by the child remain in dir_, so the parent can judge them here.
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
  // Takes 11644 / 2 = 5822 bytes off the end, leaving the descriptor, two whole records and half
  // of the third. The half record must give no image line.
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
  // The descriptor declares 2 lines in each case, also where no record follows it. Signal records
  // start at record 2, after the descriptor, which is why the short one is reported as "Record 2".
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
    // Copies 100 bytes of the header and not all 220, since the line data of the last case are
    // just 100 bytes long.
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

// A record of the wrong length after the decoder's set-up has read ahead
// and rewound: the refusal names that record (the descriptor is record 1).
TEST_F(CeosLevel0, RecordLengthRefusalsNameTheRecord) {
  // A length of 300 covers the 192-byte prefix but not the samples, and is reported as what the
  // record "holds"; 200000 and 8 are reported as what it "claims".
  const struct {
    const char *mission;
    int line_bytes;
    uint32_t length; // of record 7
    const char *message;
  } cases[] = {
      {"ERS-1", kErsLineBytes, 300, "Record 7 of the CEOS data file .* holds 300 bytes"},
      {"ERS-1", kErsLineBytes, 200000, "Record 7 of the CEOS data file .* claims 200000 bytes"},
      {"JERS-1", 400 + 2 * 6144, 300, "Record 7 of the CEOS data file .* holds 300 bytes"},
      {"JERS-1", 400 + 2 * 6144, 8, "Record 7 of the CEOS data file .* claims 8 bytes"},
  };
  for (const auto &c : cases) {
    LeaderSpec l;
    l.mission = c.mission;
    write_leader(base_ + ".L", l);
    write_level0_data(base_ + ".D", 8, c.line_bytes, 8, [](int, unsigned char *line) {
      const std::vector<uint8_t> hdr = ers_header({});
      std::copy(hdr.begin(), hdr.end(), line);
    });
    std::vector<uint8_t> d = slurp(base_ + ".D");
    // Record 7 starts after the 720-byte descriptor and five signal records, and its length field
    // is 8 bytes in: 720 + 5 * 11644 + 8 = 58948 for ERS-1. Just the stated length changes; the
    // bytes of the file stay where they were.
    put_be(d, 720 + 5 * std::size_t(192 + c.line_bytes) + 8, c.length, 4);
    write_file(base_ + ".D", d);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import();
        },
        testing::ExitedWithCode(1), c.message)
        << c.mission << " " << c.length;
  }
}

TEST_F(CeosLevel0, MetaReadRawLeavesNoFiles) {
  write_ers(2, 2);
  qor_test::TempDir tmp{"qor_level0_tmp_"};
  // Temporary files go to an empty directory of their own, so anything left behind shows up in the
  // check at the end. The setting is put back right after the read, before that directory is
  // removed.
  set_qor_tmp_dir(tmp.path().c_str());
  meta_parameters *meta = meta_read_raw((base_ + ".L").c_str());
  set_qor_tmp_dir(".");
  EXPECT_EQ(meta->general->image_data_type, RAW_IMAGE);
  EXPECT_EQ(meta->general->sample_count, 5616);
  // Half the speed of light over the sampling rate, about 7.905 m.
  EXPECT_NEAR(meta->general->x_pixel_size, 149896228.1 / 18962468.0, 1e-9);
  meta_free(meta);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

namespace {

// The path of an open stream, as the kernel knows it.
std::string stream_path(FILE *f) {
  // readlink writes no terminating zero, so the string is built from the returned length; a failed
  // call gives an empty path, which matches no expected file.
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fileno(f));
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(CeosLevel0Files, TheChosenBandsDataFileIsRead) {
  // An ALOS-style product with two polarisation files: the decoder reads
  // the file of the band being imported, not always the first.
  qor_test::TempDir dir{"qor_level0_bands_"};
  // The kernel reports paths with symbolic links resolved, so the expected ones are made canonical
  // too; otherwise a temporary directory reached through a link would not compare equal.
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

  // The choice is made outside the bin_state and holds for later opens, so it is cleared with
  // nullptr at the end to keep it from reaching other tests.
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
