// The geocoder against gdalwarp on the same output grid: a square REAL32 UTM
// product (zone 33, 30 m pixels) to latitude/longitude and to the next zone,
// bilinear. Each run is a child process, so that its wall time and peak
// resident size are its own.
//
// Usage: geocode_bench [SIZE (default 10000)] [WORK DIRECTORY (default /tmp)]
//        geocode_bench SIZE DIRECTORY --input-only
// Threads of the geocoder: QOR_GEOCODE_THREADS (default: all cores). With
// --input-only it writes the input product DIRECTORY/in (.img, .meta and an
// ENVI .hdr) and stops, so that qor_geocode and gdalwarp can be timed on it
// as whole programs.

#include "qor_geocode.h"

#include "bench_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace qor_bench;

void make_product(const std::string &base, int n) {
  meta_parameters *meta = utm_field_meta(n);
  meta_projection *p = meta->projection;
  p->height = 0;
  p->param.utm.false_northing = 0;
  p->param.utm.lat0 = 0;
  write_utm_field(base, meta);
  meta_free(meta);
}

void print(const char *what, const run_result &r) {
  std::printf("  %-38s %7.2f s wall %7.2f s CPU %8.1f MB%s\n", what, r.seconds, r.cpu_seconds,
              r.max_rss_kb / 1024.0, r.status ? "  (FAILED)" : "");
}

} // namespace

int main(int argc, char **argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string dir = argc > 2 ? argv[2] : "/tmp";
  if (argc > 3 && std::string(argv[3]) == "--input-only") {
    std::filesystem::create_directories(dir);
    make_product(dir + "/in", n);
    return 0;
  }
  dir += "/qor_geocode_bench_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string in = dir + "/in";
  std::printf("geocode_bench: %dx%d REAL32 UTM 33 product, bilinear\n", n, n);
  make_product(in, n);

  struct target {
    const char *name;
    projection_type_t type;
    int zone;
    std::string srs;
  } targets[] = {{"latlon", LAT_LONG_PSEUDO_PROJECTION, 0, "+proj=longlat +datum=WGS84 +no_defs"},
                 {"UTM 34", UNIVERSAL_TRANSVERSE_MERCATOR, 34, "EPSG:32634"}};
  for (const auto &t : targets) {
    std::string out = dir + "/out_" + std::to_string(t.zone);
    std::printf("to %s:\n", t.name);
    run_result ours = in_child([&] {
      project_parameters_t pps{};
      if (t.type == UNIVERSAL_TRANSVERSE_MERCATOR) {
        pps.utm.zone = t.zone;
        pps.utm.false_easting = 500000;
        pps.utm.false_northing = 0;
        pps.utm.lat0 = 0;
        pps.utm.lon0 = (t.zone - 1) * 6.0 - 177.0;
        pps.utm.scale_factor = 0.9996;
      }
      return qor_geocode(&pps, t.type, 1, RESAMPLE_BILINEAR, 0, WGS84_DATUM, NAN, "", in.c_str(),
                         out.c_str(), 0, 0);
    });
    print("qor_geocode", ours);
    meta_parameters *meta = meta_read((out + ".meta").c_str());
    const meta_projection *p = meta->projection;
    const int nl = meta->general->line_count, ns = meta->general->sample_count;
    char te[4][64];
    std::snprintf(te[0], 64, "%.12f", p->startX);
    std::snprintf(te[1], 64, "%.12f", p->startY + nl * p->perY);
    std::snprintf(te[2], 64, "%.12f", p->startX + ns * p->perX);
    std::snprintf(te[3], 64, "%.12f", p->startY);
    meta_free(meta);
    std::vector<std::string> common = {"gdalwarp",
                                       "-q",
                                       "-overwrite",
                                       "-of",
                                       "ENVI",
                                       "-t_srs",
                                       t.srs,
                                       "-te",
                                       te[0],
                                       te[1],
                                       te[2],
                                       te[3],
                                       "-ts",
                                       std::to_string(ns),
                                       std::to_string(nl),
                                       "-r",
                                       "bilinear",
                                       "-wo",
                                       "XSCALE=1",
                                       "-wo",
                                       "YSCALE=1",
                                       in + ".img",
                                       dir + "/gdal.img"};
    print("gdalwarp (one thread)", run_program(common));
    std::vector<std::string> multi = common;
    multi.insert(multi.begin() + 1, {"-multi", "-wo", "NUM_THREADS=ALL_CPUS"});
    print("gdalwarp -multi NUM_THREADS=ALL_CPUS", run_program(multi));
    std::printf("  output %d x %d\n", nl, ns);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
