#ifndef QOR_TESTS_VECTOR_FIXTURE_H
#define QOR_TESTS_VECTOR_FIXTURE_H

// Records, catalogues and outside judges (xmllint, ogrinfo, ogr2ogr,
// gdalsrsinfo, cs2cs, python3-fastkml) for the vector conversion tests.

#include "base_util_child.h"
#include "qor_vector.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vector_test {

using qor_test::ChildResult;
using qor_test::run_child;

inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

struct ConfigDeleter {
  void operator()(vector_convert_config *c) const { FREE(c); }
};
using ConfigPtr = std::unique_ptr<vector_convert_config, ConfigDeleter>;

// A 100 x 200 UTM (zone 33 north, WGS 84) product at 10 m pixels.
// Makes a file look settled to the column catalogue: its modification time an
// hour back, and the coarse clock past its change time (a few milliseconds).
inline void settle_file(const std::string &path) {
  std::filesystem::last_write_time(path,
                                   std::filesystem::last_write_time(path) - std::chrono::hours(1));
  for (;;) {
    struct stat st {};
    timespec tick{};
    clock_gettime(CLOCK_REALTIME_COARSE, &tick);
    if (stat(path.c_str(), &st) != 0 || st.st_ctim.tv_sec < tick.tv_sec ||
        (st.st_ctim.tv_sec == tick.tv_sec && st.st_ctim.tv_nsec < tick.tv_nsec))
      return;
    usleep(1000);
  }
}

inline MetaPtr utm_record() {
  MetaPtr m(raw_init());
  meta_general *g = m->general;
  std::snprintf(g->basename, sizeof g->basename, "%s", "scene");
  std::snprintf(g->sensor, sizeof g->sensor, "%s", "SENT1");
  g->line_count = 100;
  g->sample_count = 200;
  g->start_line = g->start_sample = 0;
  g->x_pixel_size = g->y_pixel_size = 10.0;
  g->center_latitude = 45.0;
  g->center_longitude = 15.0;
  m->projection = meta_projection_init();
  meta_projection *p = m->projection;
  p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  p->startX = 500000.0;
  p->startY = 4985000.0;
  p->perX = 10.0;
  p->perY = -10.0;
  std::snprintf(p->units, sizeof p->units, "%s", "meters");
  p->hem = 'N';
  p->spheroid = WGS84_SPHEROID;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314245179;
  p->datum = WGS84_DATUM;
  p->height = 0.0;
  p->param.utm.zone = 33;
  p->param.utm.false_easting = 500000.0;
  p->param.utm.false_northing = 0.0;
  p->param.utm.lat0 = 0.0;
  p->param.utm.lon0 = 15.0;
  p->param.utm.scale_factor = 0.9996;
  return m;
}

// Runs a program and returns its standard output; the status must be 0.
inline std::string tool(const std::vector<std::string> &argv) {
  const ChildResult r = run_child(argv);
  EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  return r.out;
}

// xmllint's verdict on a file: its standard error, empty when well formed.
inline std::string xmllint_errors(const std::string &file) {
  const ChildResult r = run_child({"/usr/bin/xmllint", "--noout", file});
  return r.status == 0 ? std::string() : r.err + " (status " + std::to_string(r.status) + ")";
}

// Feature names GDAL reads from a KML file, one per line, with the given
// driver ("LIBKML" or "KML").
inline std::string ogr_kml_names(const std::string &file, const std::string &driver) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                   "import sys\n"
                                   "from osgeo import gdal\n"
                                   "ds = gdal.OpenEx(sys.argv[1], gdal.OF_VECTOR, "
                                   "allowed_drivers=[sys.argv[2]])\n"
                                   "for i in range(ds.GetLayerCount()):\n"
                                   "  for f in ds.GetLayer(i):\n"
                                   "    sys.stdout.write(repr(f.GetField('Name')) + '\\n')\n",
                                   file, driver};
  return tool(argv);
}

} // namespace vector_test

#endif // QOR_TESTS_VECTOR_FIXTURE_H
