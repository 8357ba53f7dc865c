// The Cloude-Pottier classification: the share directory's tables on and off
// their zone limits, table reading, the population histograms against
// numpy.histogramdd, the combined histogram and class map layouts, and the
// feasible-region boundary against its closed form.

#include "sar_products.h"

#include "polarimetry.h"
#include "qor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qor_test::MetaPtr;

// Binary mode keeps the bytes as given, so the CRLF line ends of the table reading test reach the
// parser unchanged.
void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Reads the whole file byte for byte. A file that can't be opened gives an empty string, so a
// missing output shows up as a failed comparison.
std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Classifier = std::unique_ptr<classifier, void (*)(classifier *)>;

// The deleter releases the table with free_classifier even when an ASSERT leaves the test early.
// The name may come with or without ".cla"; the tests use both forms.
Classifier table(const std::string &name) {
  return Classifier(read_classifier(name.c_str()), free_classifier);
}

std::vector<float> image(const std::string &base) {
  return qor_test::read_product(base);
}

TEST(PolarimetryClasses, ShareTablesOnAndOffZoneLimits) {
  struct Case {
    const char *table;
    float entropy, anisotropy, alpha;
    int cls;
  };
  // Values right on a limit pin down which zone owns it. At entropy 0.5, alpha 47.5 is still class
  // 1 and 45 is class 2; alpha 42.5 belongs to class 2 and 42.49 to class 3. Entropy 0.5 counts as
  // low, while 0.501 moves on to class 5. Class 0 means that no zone holds the values, as for
  // entropy 0.95 with alpha 39.
  const Case cases[] = {
      {"cloude8", 0.2f, 0.0f, 60.0f, 1},    {"cloude8", 0.5f, 0.0f, 47.5f, 1},
      {"cloude8", 0.5f, 0.0f, 45.0f, 2},    {"cloude8", 0.3f, 0.0f, 42.5f, 2},
      {"cloude8", 0.3f, 0.0f, 42.49f, 3},   {"cloude8", 0.0f, 0.0f, 0.0f, 3},
      {"cloude8", 0.501f, 0.0f, 47.5f, 5},  {"cloude8", 0.7f, 0.3f, 50.0f, 4},
      {"cloude8", 0.7f, 0.3f, 39.99f, 6},   {"cloude8", 0.9f, 0.0f, 50.0f, 4},
      {"cloude8", 0.95f, 0.0f, 50.0f, 8},   {"cloude8", 0.95f, 0.0f, 55.0f, 7},
      {"cloude8", 1.0f, 1.0f, 90.0f, 7},    {"cloude8", 0.95f, 0.0f, 39.0f, 0},
      {"cloude16", 0.2f, 0.5f, 60.0f, 1},   {"cloude16", 0.2f, 0.51f, 60.0f, 2},
      {"cloude16", 0.95f, 0.9f, 45.0f, 16}, {"cloude16", 0.6f, 0.0f, 10.0f, 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.table) + " H " + std::to_string(c.entropy) + " A " +
                 std::to_string(c.anisotropy) + " alpha " + std::to_string(c.alpha));
    Classifier t = table(c.table);
    EXPECT_EQ(t->n_classes, std::string(c.table) == "cloude8" ? 8 : 16);
    EXPECT_EQ(classify(t.get(), c.entropy, c.anisotropy, c.alpha), c.cls);
  }
}

TEST(PolarimetryClasses, MissesAreReportedOnceAndCounted) {
  Classifier t = table("cloude8.cla");
  testing::internal::CaptureStdout();
  // Two misses followed by a hit: only the first miss may be printed, both are counted, and the
  // hit must leave the counter alone.
  EXPECT_EQ(classify(t.get(), 0.95f, 0.0f, 30.0f), 0);
  EXPECT_EQ(classify(t.get(), 0.97f, 0.0f, 20.0f), 0);
  EXPECT_EQ(classify(t.get(), 0.2f, 0.0f, 20.0f), 3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(t->unclassified, 2);
  EXPECT_NE(out.find("Value not classified: E:0.950000 An:0.000000 Al:30.000000\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("E:0.970000"), std::string::npos) << out;
  // The report also lists the zones, numbered from 0, so entry 7 carries class 8. Its alpha range
  // starts at 40, which is why alpha 30 at entropy 0.95 finds no zone.
  EXPECT_NE(out.find("7: E: 0.900000 1.000000 An:0.000000 1.000000 Al:40.000000 55.000000 --> 8\n"),
            std::string::npos)
      << out;
}

TEST(PolarimetryClasses, TableReading) {
  qor_test::TempDir dir;
  // CRLF lines, comments, a blank line, a short line, a number with '+'.
  write_text(dir / "mine.cla", "# mine\r\n0 0.5 0 90 0 1 3\r\n\r\n"
                               "0.5 1 0 90 0 1\r\n+0.5 1 0 90 0 1 4\r\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Classifier t = table(dir / "mine"); // ".cla" added by the search
  const std::string out =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // The reported number counts comment and blank lines too: the short row, with six values instead
  // of seven, is the fourth line of the file.
  EXPECT_NE(out.find("line 4, too few values."), std::string::npos) << out;
  // The short row is dropped and reading goes on, so the row starting with "+0.5" becomes entry 1.
  // Its class number 4 comes from the file and not from its position.
  ASSERT_EQ(t->n_classes, 2);
  EXPECT_EQ(t->classes[1].entropy_min, 0.5);
  EXPECT_EQ(t->classes[1].class_number, 4);
  EXPECT_EQ(classify(t.get(), 0.7f, 0.5f, 10.0f), 4);
}

// Points of the boundary file after its four header lines.
std::vector<std::pair<double, double>> boundary_points(const std::string &file,
                                                       std::string *header = nullptr) {
  const std::string text = read_text(file);
  std::size_t at = 0;
  for (int k = 0; k < 4; ++k)
    at = text.find('\n', at) + 1;
  if (header)
    *header = text.substr(0, at);
  std::vector<std::pair<double, double>> points;
  // Commas become blanks so that the number reader sees one plain list, entropy and alpha in turn.
  const std::vector<float> v = sar_test::floats_of([&] {
    std::string s = text.substr(at);
    for (char &c : s)
      if (c == ',')
        c = ' ';
    return s;
  }());
  // Testing k + 1 keeps the loop inside the list: an odd last value is dropped, and an empty list
  // gives no points.
  for (std::size_t k = 0; k + 1 < v.size(); k += 2)
    points.emplace_back(v[k], v[k + 1]);
  return points;
}

TEST(PolarimetryClasses, FeasibleBoundaryCurves) {
  qor_test::TempDir dir;
  make_entropy_alpha_boundary((dir / "b10.txt").c_str(), 10);
  std::string header;
  const auto p = boundary_points(dir / "b10.txt", &header);
  EXPECT_EQ(header, "Entropy/Alpha Feasible Region Boundary\nFile Size: 10\n\nEntropy,Alpha\n");
  ASSERT_EQ(p.size(), 10u);
  // H and alpha of probabilities over eigenvectors at alpha 0 or 90 degrees.
  const auto point = [](double l0, double l1, double l2) {
    // The eigenvalues are scaled to sum to 1, and a zero one is skipped because its logarithm is
    // infinite while its share of the entropy is 0. For (1, 1, 1) this gives entropy 1 and alpha
    // 90 * 2/3 = 60; for (0, 1, 1) it gives log 2 / log 3, about 0.631, and alpha 90.
    const double s = l0 + l1 + l2, q[3] = {l0 / s, l1 / s, l2 / s};
    double h = 0;
    for (double x : q)
      if (x > 0)
        h -= x * std::log(x) / std::log(3.0);
    return std::pair{h, 90.0 * (q[1] + q[2])};
  };
  std::vector<std::pair<double, double>> want;
  for (int k = 0; k < 4; ++k) // diag(1, m, m): surface to noise
    want.push_back(point(1, k / 3.0, k / 3.0));
  for (int k = 0; k < 3; ++k) // diag(0, 1, m): alpha 90 up to log3 2
    want.push_back(point(0, 1, k / 2.0));
  for (int k = 0; k < 3; ++k) // diag(m, 1, 1): to noise
    want.push_back(point(k / 2.0, 1, 1));
  // The ten points split into 4, 3 and 3 per curve, in file order. Points 6 and 7 coincide, since
  // the second curve ends where the third begins.
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(p[k].first, want[k].first, 2e-6) << k;
    EXPECT_NEAR(p[k].second, want[k].second, 2e-6) << k;
  }
  EXPECT_NEAR(p[6].first, std::log(2.0) / std::log(3.0), 2e-6);
  EXPECT_NEAR(p[9].first, 1.0, 2e-6);
  EXPECT_NEAR(p[9].second, 60.0, 2e-6);

  // The share directory's boundary is this boundary with 1000 points.
  make_entropy_alpha_boundary((dir / "b1000.txt").c_str(), 1000);
  // The comparison is byte for byte, so a change to the header or number format also needs a new
  // share file.
  EXPECT_EQ(read_text(dir / "b1000.txt"),
            read_text(std::string(get_qor_share_dir()) + "/classifications/ea_boundary.txt"));
  // The death test matches only the child's stderr, so stdout is redirected there. Flushing first
  // keeps text already buffered out of the match.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        make_entropy_alpha_boundary((dir / "b5.txt").c_str(), 5);
      },
      ::testing::ExitedWithCode(1), "at least 6 points");
}

// A random scene through entropy, anisotropy, alpha and the 8 classes at
// once: the histograms are the marginals of numpy's histogramdd of the
// written values' bins.
TEST(PolarimetryClasses, HistogramsCombinedHistogramAndClassMap) {
  qor_test::TempDir dir;
  // The numpy script below repeats these sizes as L and S; change them together.
  const int lines = 40, samples = 30;
  MetaPtr meta = sar_test::sar_record(
      lines, samples, 8, REAL32, "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-VV");
  meta->general->image_data_type = POLARIMETRIC_S2_MATRIX;
  meta->sar->multilook = 1;
  std::mt19937 rng(3);
  std::normal_distribution<float> g;
  std::uniform_real_distribution<float> phase(-3.14f, 3.14f);
  std::vector<float> v;
  for (int b = 0; b < 8; ++b)
    for (int k = 0; k < lines * samples; ++k) {
      // Three regions of different mixtures along the lines.
      const float scale = b == 2 || b == 4 ? 0.1f + 0.02f * (k / samples) : 1.0f;
      v.push_back(b % 2 ? phase(rng) : scale * std::fabs(1.0f + 0.5f * g(rng)));
    }
  qor_test::write_product(dir / "r", meta.get(), v);
  const std::string out = dir / "cp";
  // Each output takes the number of its band in the product, and -1 leaves it out: entropy 0,
  // anisotropy 1, alpha 2 and the class 3.
  polarimetric_decomp((dir / "r").c_str(), out.c_str(), -1, -1, -1, -1, 0, 1, 2, -1, -1, -1, -1, -1,
                      -1, "cloude8.cla", 3);
  MetaPtr om(meta_read((out + ".meta").c_str()));
  EXPECT_STREQ(om->general->bands, "Entropy,Anisotropy,Alpha,Cloude-Pottier-8");

  // Alpha runs upwards in the image: 0 falls in row 511, 45 in row 255, and 90 gives -1, which is
  // clipped to row 0. Entropy 1 gives 512 and is clipped to 511. Summing the cube over one axis
  // gives each two-dimensional histogram. The combined image holds alpha/anisotropy top left,
  // entropy/alpha top right, anisotropy/entropy bottom right and zeros bottom left. The cube has
  // 512^3 doubles, about 1 GiB.
  const std::string got = sar_test::numpy(R"(
import sys, numpy as np
L, S = 40, 30
a = np.fromfile(sys.argv[1] + '.img', '>f4').reshape(4, L * S)
H, A, al = a[0], a[1], a[2]
eb = np.clip(np.rint(512 * H.astype(np.float64)), 0, 511)
ab = np.clip(np.rint(511 - al.astype(np.float64) / 90 * 512), 0, 511)
nb = np.clip(np.rint(512 * A.astype(np.float64)), 0, 511)
h, _ = np.histogramdd(np.stack([eb, ab, nb], 1), bins=512, range=[(-0.5, 511.5)] * 3)
def read(name, n):
    return np.fromfile(sys.argv[1] + name + '.img', '>i2').reshape(n, n)
ok = []
ea = h.sum(2).T; an = h.sum(0); ne = h.sum(1).T
ok.append(np.array_equal(read('_entropy_alpha_hist', 512), ea))
ok.append(np.array_equal(read('_alpha_anisotropy_hist', 512), an))
ok.append(np.array_equal(read('_anisotropy_entropy_hist', 512), ne))
c = read('_combined_hist', 1024)
ok.append(np.array_equal(c[:512, :512], an) and np.array_equal(c[:512, 512:], ea) and
          not c[512:, :512].any() and np.array_equal(c[512:, 512:], ne))
ok.append(h.sum() == L * S and len(np.unique(eb)) > 20)
print(' '.join(str(int(x)) for x in ok))
)",
                                          {out});
  // The fifth flag guards the other four: each pixel must be counted once, and more than 20
  // entropy bins must be in use.
  EXPECT_EQ(got, "1 1 1 1 1\n");

  // The class band holds the class of every pixel's values.
  const std::vector<float> values = image(out);
  const std::size_t n = lines * samples;
  Classifier t = table("cloude8");
  // Bands follow one another, n values each, so the class of pixel k sits at 3 * n + k.
  for (std::size_t k = 0; k < n; ++k)
    ASSERT_EQ(values[3 * n + k], classify(t.get(), values[k], values[n + k], values[2 * n + k]))
        << k;

  // Class map: classes of populated bins, 0 elsewhere, 255 on class limits
  // and on the feasible-region boundary.
  MetaPtr mm(meta_read((out + "_class_map.meta").c_str()));
  ASSERT_EQ(mm->general->sample_count, 512);
  EXPECT_EQ(mm->general->data_type, QOR_BYTE);
  const std::vector<float> map = image(out + "_class_map");
  const std::vector<float> ea = image(out + "_entropy_alpha_hist");
  int populated = 0;
  for (int i = 0; i < 512; ++i)
    for (int j = 1; j < 512; ++j) {
      const float m = map[i * 512 + j];
      if (m == 255.0f)
        continue;
      // Turns a bin back into values: row 255, column 128 stands for alpha 45 and entropy 0.25.
      // The map has no anisotropy axis, so 0 is passed.
      const int want = ea[i * 512 + j] >= 1
                           ? classify(t.get(), j / 512.0f, 0.0f, (511 - i) / 512.0f * 90.0f)
                           : 0;
      populated += ea[i * 512 + j] >= 1;
      ASSERT_EQ(m, want) << i << " " << j;
    }
  // Without this, the loop would also pass if no populated bin had been compared.
  EXPECT_GT(populated, 0);
  // Alpha 47.5 degrees lies between lines 240 and 241: low entropy class 1
  // above, 2 below.
  EXPECT_EQ(map[241 * 512 + 10], 255.0f);
  // Row 240 stands for alpha 47.64 and row 241 for 47.46, so the limit is drawn on the lower row
  // only.
  EXPECT_NE(map[240 * 512 + 10], 255.0f);
  // The boundary's ends: entropy 0 / alpha 0, and entropy 1 / alpha 60 in
  // the last column.
  EXPECT_EQ(map[511 * 512 + 0], 255.0f);
  // Alpha 60 lies at 511 - 60 / 90 * 512 = 169.67, rounded to row 170.
  EXPECT_EQ(map[170 * 512 + 511], 255.0f);

  // 16 classes: two halves and the separating column.
  cpx2cloude_pottier16((dir / "r").c_str(), (dir / "cp16").c_str(), 0);
  MetaPtr m16(meta_read((dir / "cp16.meta").c_str()));
  EXPECT_STREQ(m16->general->bands, "Cloude-Pottier-16");
  const std::vector<float> map16 = image(dir / "cp16_class_map");
  ASSERT_EQ(map16.size(), 512u * 1024);
  for (int i = 0; i < 512; ++i)
    ASSERT_EQ(map16[i * 1024 + 512], 255.0f) << i;
  // The right half ends in the same boundary point as the 8-class map, row 170 of its last column.
  EXPECT_EQ(map16[170 * 1024 + 1023], 255.0f);
}

TEST(PolarimetryClasses, ClassBandNames) {
  qor_test::TempDir dir;
  MetaPtr meta = sar_test::sar_record(
      3, 3, 8, REAL32, "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-VV");
  meta->general->image_data_type = POLARIMETRIC_S2_MATRIX;
  std::vector<float> v(8 * 9, 1.0f);
  qor_test::write_product(dir / "r", meta.get(), v);
  // One 8-class table is copied under three names, so a difference in band name can only come from
  // the file name. Even the copy named Cloude16x is labelled as 16 classes.
  const std::string share_table = std::string(get_qor_share_dir()) + "/classifications/cloude8.cla";
  for (const char *copy : {"CLOUDE8_mine.cla", "Cloude16x.cla", "My.Zones.cla"})
    fs::copy_file(share_table, dir / copy);
  const fs::path was = fs::current_path();
  // The bare names below are resolved against the working directory, which is put back at the end
  // so that later tests don't run in a deleted directory.
  fs::current_path(dir.path());
  struct Case {
    std::string file, band;
  };
  // The prefix is matched in either case and with or without the suffix. Other names lose their
  // directory and only the last ".cla", so the inner dot of My.Zones stays.
  const Case cases[] = {{"CLOUDE8_mine.cla", "Cloude-Pottier-8"},
                        {"Cloude16x", "Cloude-Pottier-16"},
                        {"My.Zones.cla", "My.Zones"},
                        {dir / "My.Zones.cla", "My.Zones"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    cpx2classification("r", "o", 0, c.file.c_str());
    MetaPtr out(meta_read("o.meta"));
    EXPECT_EQ(out->general->bands, c.band);
  }
  fs::current_path(was);
}

} // namespace
