#ifndef QOR_TESTS_GEOCODE_FIXTURES_H
#define QOR_TESTS_GEOCODE_FIXTURES_H

// Products and judges for the geocoder tests: small UTM and lat/lon products
// written through the metadata library, and the outside tools (cs2cs, cct,
// GDAL) run as child processes with their input and output in files.

#include "../raster/raster_product.h"
#include "utm_dem_record.h"
#include "qor_geocode.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fatal error (exit status 1) whose message matches text (the raster
// tests' helper).
#define EXPECT_FATAL(statement, text) QOR_EXPECT_FATAL(statement, text)

namespace geocode_test {

using qor_test::MetaPtr;

// Runs argv[0] (found on PATH) with stdin from in_file (or /dev/null) and
// stdout into out_file; returns the exit status.
inline int run_tool(const std::vector<std::string> &argv, const std::string &in_file,
                    const std::string &out_file) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(in_file.empty() ? "/dev/null" : in_file.c_str(), O_RDONLY);
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(null, 2);
    std::vector<char *> args;
    for (const auto &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each line of out as the numbers on it.
inline std::vector<std::vector<double>> read_rows(const std::string &file) {
  std::ifstream in(file);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::vector<double> row;
    double v;
    while (ss >> v)
      row.push_back(v);
    if (!row.empty())
      rows.push_back(row);
  }
  return rows;
}

// Transforms points with cs2cs from one CRS to another; each point is the
// pair in the source CRS's axis order.
inline std::vector<std::vector<double>> cs2cs(const qor_test::TempDir &dir, const std::string &from,
                                              const std::string &to,
                                              const std::vector<std::pair<double, double>> &pts) {
  std::string in = dir / "cs2cs_in.txt", out = dir / "cs2cs_out.txt";
  {
    std::ofstream f(in);
    f.precision(17);
    for (auto [a, b] : pts)
      f << a << " " << b << "\n";
  }
  EXPECT_EQ(run_tool({"cs2cs", "-f", "%.10f", from, to}, in, out), 0);
  return read_rows(out);
}

// A UTM (WGS84) product, bands after each other, values from fill(band,
// line, sample).
template <typename Fill>
MetaPtr write_utm_product(const std::string &base, int zone, bool north, double startX,
                          double startY, double per, int lines, int samples, int bands, Fill fill,
                          const std::string &band_names = "",
                          image_data_type_t kind = AMPLITUDE_IMAGE) {
  MetaPtr meta = qor_test::make_record(lines, samples, bands, REAL32, band_names);
  meta->general->x_pixel_size = per;
  meta->general->y_pixel_size = per;
  meta->general->image_data_type = kind;
  qor_test::set_utm_projection(meta.get(), zone, north, startX, startY, per);
  if (kind != DEM) {
    meta->sar = meta_sar_init();
    meta->sar->image_type = 'P';
  }
  std::vector<float> v(static_cast<size_t>(lines) * samples * bands);
  for (int b = 0; b < bands; ++b)
    for (int l = 0; l < lines; ++l)
      for (int s = 0; s < samples; ++s)
        v[(static_cast<size_t>(b) * lines + l) * samples + s] = fill(b, l, s);
  qor_test::write_product(base, meta.get(), v);
  return meta;
}

inline project_parameters_t utm_params(int zone, bool north = true) {
  project_parameters_t pps{};
  pps.utm.zone = zone;
  pps.utm.false_easting = 500000;
  pps.utm.false_northing = north ? 0 : 10000000;
  pps.utm.lat0 = 0;
  pps.utm.lon0 = (zone - 1) * 6.0 - 177.0;
  pps.utm.scale_factor = 0.9996;
  return pps;
}

inline MetaPtr read_meta(const std::string &base) {
  return MetaPtr(meta_read((base + ".meta").c_str()));
}

} // namespace geocode_test

#endif // QOR_TESTS_GEOCODE_FIXTURES_H
