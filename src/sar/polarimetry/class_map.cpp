// The class map of the entropy/alpha plane: the class of every populated
// bin, the class boundaries, and the boundary of the feasible region.

#include "polarimetry_internal.h"
#include "polarimetry_images.h"

#include "qor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace qor_pol {

namespace {

constexpr int kMark = 255;
constexpr char kBoundaryFile[] = "classifications/ea_boundary.txt";

// The class map of the entropy/alpha plane: 512 lines (alpha bins) of 1024
// columns; 8 classes use the first 512.
int class_map[kBins][2 * kBins];

// One half of the map (512 columns starting at `first`): column j stands
// for entropy j/512, line i for alpha (511 - i)/512 * 90 degrees.
void draw_half(const Histograms &h, const classifier *c, double anisotropy, int first) {
  std::vector<int> cls(static_cast<std::size_t>(kBins) * kBins);
  for (int i = 0; i < kBins; ++i) {
    const double alpha = (kBins - 1 - i) / static_cast<double>(kBins) * 90.0;
    for (int j = 0; j < kBins; ++j)
      cls[i * kBins + j] = class_of(c, j / static_cast<double>(kBins), anisotropy, alpha);
  }
  for (int i = 0; i < kBins; ++i) {
    int *row = &class_map[i][first];
    for (int j = 1; j < kBins; ++j)
      row[j] = h.entropy_alpha[i * kBins + j] >= 1 ? cls[i * kBins + j] : 0;
  }
  for (int i = 0; i < kBins; ++i) {
    int *row = &class_map[i][first];
    for (int j = 0; j < kBins; ++j) {
      const int here = cls[i * kBins + j];
      if ((j > 0 && here != cls[i * kBins + j - 1]) || (i > 0 && here != cls[(i - 1) * kBins + j]))
        row[j] = kMark;
    }
  }
}

// Reads one "entropy,alpha" point; false for a line that is not one.
bool parse_point(const std::string &line, double *entropy, double *alpha) {
  const std::size_t comma = line.find(',');
  if (comma == std::string::npos)
    return false;
  const auto number = [](const char *p, const char *end, double *v) {
    while (p < end && (*p == ' ' || *p == '\t'))
      ++p;
    if (p < end && *p == '+')
      ++p;
    const std::from_chars_result r = std::from_chars(p, end, *v);
    return r.ec == std::errc() && std::isfinite(*v);
  };
  const char *s = line.c_str();
  return number(s, s + comma, entropy) && number(s + comma + 1, s + line.size(), alpha);
}

// Marks every point of the feasible-region boundary; false when the share
// directory has no boundary file.
bool add_boundary(bool sixteen) {
  std::vector<std::pair<int, int>> bins;
  if (!read_boundary_bins(bins))
    return false;
  for (const auto &[i, j] : bins) {
    class_map[i][j] = kMark;
    if (sixteen)
      class_map[i][kBins + j] = kMark;
  }
  return true;
}

} // namespace

bool read_boundary_bins(std::vector<std::pair<int, int>> &bins) {
  bins.clear();
  if (!share_file_exists(kBoundaryFile))
    return false;
  FILE *fp = fopen_share_file(kBoundaryFile, "r");
  if (!fp)
    return false;
  std::string line;
  for (int k = 0; k < 4 && qor_read_line(fp, line); ++k) {
  }
  double entropy = 0, alpha = 0;
  while (qor_read_line(fp, line)) {
    if (!parse_point(line, &entropy, &alpha))
      continue;
    // Entropy 1 would be column 512: the last bin holds it, as in the
    // histograms.
    const int i = static_cast<int>(
        std::clamp(std::trunc((1.0 - alpha / 90.0) * (kBins - 1)), 0.0, kBins - 1.0));
    const int j = static_cast<int>(std::clamp(std::trunc(entropy * kBins), 0.0, kBins - 1.0));
    bins.emplace_back(i, j);
  }
  std::fclose(fp);
  return true;
}

void dump_class_map(const char *base, bool sixteen) {
  const int width = sixteen ? 2 * kBins : kBins;
  std::vector<float> values(static_cast<std::size_t>(kBins) * width);
  for (int i = 0; i < kBins; ++i)
    for (int j = 0; j < width; ++j)
      values[static_cast<std::size_t>(i) * width + j] = static_cast<float>(class_map[i][j]);
  write_single_band(std::string(base) + "_class_map", kBins, width, QOR_BYTE, "Class map", values,
                    NAN);
}

void do_class_map(const Histograms &h, const classifier *c, bool sixteen, const char *base) {
  for (auto &row : class_map)
    std::fill(std::begin(row), std::end(row), 0);
  draw_half(h, c, 0.0, 0);
  if (sixteen) {
    for (int i = 0; i < kBins; ++i)
      class_map[i][kBins] = kMark;
    // The right half: columns 513 .. 1023 for entropy (j - 512)/512.
    draw_half(h, c, 0.55, kBins);
    for (int i = 0; i < kBins; ++i)
      class_map[i][kBins] = kMark;
  }
  if (!add_boundary(sixteen))
    qorPrintStatus("Boundary map file (ea_boundary.txt) file not found.\n"
                   "*** To get the entropy/alpha feasibilty region boundary on the "
                   "classification\n    map, see qor_calpol.\n");
  dump_class_map(base, sixteen);
}

} // namespace qor_pol
