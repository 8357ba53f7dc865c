#ifndef QOR_TESTS_POLSARPRO_FIXTURE_H
#define QOR_TESTS_POLSARPRO_FIXTURE_H

// PolSARpro products written by the tests: little-endian float rasters
// "<name>.bin" with their ENVI headers "<name>.bin.hdr".

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace polsarpro_test {

struct Grid {
  int samples = 4, lines = 3;
  bool geocoded = true;
  int envi_data_type = 4;
};

// value(x, y) of one band file.
using Values = std::function<float(int x, int y)>;

inline void write_band(const std::string &bin, const Grid &g, const Values &value) {
  std::filesystem::create_directories(std::filesystem::path(bin).parent_path());
  std::ofstream data(bin, std::ios::binary);
  for (int y = 0; y < g.lines; ++y)
    for (int x = 0; x < g.samples; ++x) {
      const uint32_t bits = std::bit_cast<uint32_t>(value(x, y));
      const char le[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8),
                          static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
      data.write(le, 4);
    }
  std::ofstream hdr(bin + ".hdr");
  hdr << "ENVI\ndescription = {PolSARpro File Imported to ENVI}\nsamples = " << g.samples
      << "\nlines = " << g.lines << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\n"
      << "data type = " << g.envi_data_type << "\ninterleave = bsq\nbyte order = 0\n";
  if (g.geocoded)
    hdr << "map info = {UTM, 1, 1, 500000.000, 4000000.000, 10.0, 10.0, 33, North, "
           "WGS-84}\n";
}

// The band files <dir>/<name>.bin of a list of names; band b holds
// 100 b + 10 y + x.
inline void write_bands(const std::string &dir, const std::vector<std::string> &names,
                        const Grid &g = {}) {
  for (size_t b = 0; b < names.size(); ++b)
    write_band(dir + "/" + names[b] + ".bin", g,
               [b](int x, int y) { return static_cast<float>(100 * b + 10 * y + x); });
}

} // namespace polsarpro_test

#endif // QOR_TESTS_POLSARPRO_FIXTURE_H
