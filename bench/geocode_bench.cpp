// The geocoder against gdalwarp on the same output grid: a square REAL32 UTM
// product (zone 33, 30 m pixels) to latitude/longitude and to the next zone,
// bilinear. Each run is a child process, so that its wall time and peak
// resident size are its own.
//
// Usage: geocode_bench [SIZE (default 10000)] [WORK DIRECTORY (default /tmp)]
// Threads of the geocoder: QOR_GEOCODE_THREADS (default: all cores).

#include "qor_geocode.h"

#include "qor.h"
#include "raster_lines.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct run_result {
  double seconds;
  double cpu_seconds; // user + system, all threads
  long max_rss_kb;
  int status;
};

run_result in_child(const std::function<int()> &body) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    _exit(body());
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto t1 = std::chrono::steady_clock::now();
  auto secs = [](const timeval &tv) { return tv.tv_sec + tv.tv_usec * 1e-6; };
  return {std::chrono::duration<double>(t1 - t0).count(),
          secs(usage.ru_utime) + secs(usage.ru_stime), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

run_result run_program(std::vector<std::string> argv) {
  return in_child([&] {
    std::vector<char *> args;
    for (auto &a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    return 127;
  });
}

void make_product(const std::string &base, int n) {
  meta_parameters *meta = raw_init();
  meta_general *g = meta->general;
  g->line_count = g->sample_count = n;
  g->band_count = 1;
  g->data_type = REAL32;
  g->image_data_type = AMPLITUDE_IMAGE;
  g->radiometry = r_AMP;
  g->start_line = g->start_sample = 0;
  g->line_scaling = g->sample_scaling = 1;
  g->x_pixel_size = g->y_pixel_size = 30;
  std::snprintf(g->bands, sizeof g->bands, "AMP");
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'P';
  meta->projection = meta_projection_init();
  meta_projection *p = meta->projection;
  p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  p->startX = 350000;
  p->startY = 5100000;
  p->perX = 30;
  p->perY = -30;
  std::snprintf(p->units, sizeof p->units, "meters");
  p->hem = 'N';
  p->datum = WGS84_DATUM;
  p->spheroid = WGS84_SPHEROID;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314245;
  p->height = 0;
  p->param.utm.zone = 33;
  p->param.utm.false_easting = 500000;
  p->param.utm.false_northing = 0;
  p->param.utm.lat0 = 0;
  p->param.utm.lon0 = 15;
  p->param.utm.scale_factor = 0.9996;
  meta_write(meta, (base + ".meta").c_str());
  FILE *f = std::fopen((base + ".img").c_str(), "wb");
  std::vector<float> line(static_cast<size_t>(n));
  for (int l = 0; l < n; ++l) {
    for (int s = 0; s < n; ++s)
      line[s] = static_cast<float>(std::sin(s * 0.01) * 100 + std::cos(l * 0.013) * 50 + s % 7);
    put_float_line(f, meta, l, line.data());
  }
  std::fclose(f);
  meta_free(meta);
  std::ofstream hdr(base + ".hdr");
  hdr << "ENVI\nsamples = " << n << "\nlines = " << n
      << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\n"
      << "interleave = bsq\nbyte order = 1\nmap info = {UTM, 1, 1, 350000, 5100000, 30, 30, "
         "33, North, WGS-84}\n";
}

void print(const char *what, const run_result &r) {
  std::printf("  %-38s %7.2f s wall %7.2f s CPU %8.1f MB%s\n", what, r.seconds, r.cpu_seconds,
              r.max_rss_kb / 1024.0, r.status ? "  (FAILED)" : "");
}

} // namespace

int main(int argc, char **argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string dir = argc > 2 ? argv[2] : "/tmp";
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
