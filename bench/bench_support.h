#ifndef QOR_BENCH_SUPPORT_H
#define QOR_BENCH_SUPPORT_H

// What the whole-process benchmarks share: a run in a child process with its
// own wall time, CPU time and peak resident size, a peer program run the
// same way, and the synthetic scenes they work on (an ERS-like slant-range
// record and a square REAL32 UTM 33 product with an ENVI header).

#include "bench_run.h"

#include "../tests/geolocation/geo_fixtures.h"
#include "qor.h"
#include "qor_meta.h"
#include "raster_lines.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qor_bench {

struct run_result {
  double seconds;
  double cpu_seconds; // user + system, all threads
  long max_rss_kb;
  int status;
};

// Runs `body` in a child process with its output discarded; the child's exit
// code is what `body` returns.
inline run_result in_child(const std::function<int()> &body) {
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

// A peer program (found on PATH) run as in_child.
inline run_result run_program(std::vector<std::string> argv) {
  return in_child([&] {
    std::vector<char *> args;
    for (auto &a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    return 127;
  });
}

// One line: what ran, its wall time and peak resident size.
inline void report(const char *what, const run_result &r) {
  std::printf("%-28s %8.2f s  %8.1f MiB peak RSS  %s\n", what, r.seconds, r.max_rss_kb / 1024.0,
              r.status == 0 ? "" : "(FAILED)");
}

// An internal product "<base>.meta"/"<base>.img" of one REAL32 band with the
// samples value(line, sample).
inline void write_product(const std::string &base, meta_parameters *meta,
                          const std::function<float(int, int)> &value) {
  meta_write(meta, (base + ".meta").c_str());
  FILE *fp = FOPEN((base + ".img").c_str(), "wb");
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  std::vector<float> line(static_cast<size_t>(ns));
  for (int l = 0; l < nl; ++l) {
    for (int s = 0; s < ns; ++s)
      line[s] = value(l, s);
    put_float_line(fp, meta, l, line.data());
  }
  FCLOSE(fp);
}

// An ERS-like slant-range record of size x size REAL32 pixels (7.9 m across,
// 4 m along track) seen from the synthetic orbit; the caller sets the
// satellite height.
inline geo_test::MetaPtr slant_scene(const geo_test::SyntheticOrbit &orbit, int size) {
  geo_test::MetaPtr meta = geo_test::slant_record(orbit, size, size);
  meta->general->band_count = 1;
  meta->general->data_type = REAL32;
  meta->general->x_pixel_size = 7.9;
  meta->general->y_pixel_size = 4.0;
  meta->sar->earth_radius = 6370000.0;
  return meta;
}

// The record of an n x n REAL32 amplitude product in UTM zone 33 north with
// 30 m pixels, upper left corner (350000, 5100000); meta_free releases it.
inline meta_parameters *utm_field_meta(int n) {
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
  p->param.utm.zone = 33;
  p->param.utm.false_easting = 500000;
  p->param.utm.lon0 = 15;
  p->param.utm.scale_factor = 0.9996;
  return meta;
}

// Writes the product of utm_field_meta (its record `meta`) as "<base>.meta",
// "<base>.img" (smooth waves with a small sample ramp) and the ENVI header
// "<base>.hdr" that lets GDAL read the same bytes.
inline void write_utm_field(const std::string &base, const meta_parameters *meta) {
  const int n = meta->general->line_count;
  write_product(base, const_cast<meta_parameters *>(meta), [](int l, int s) {
    return static_cast<float>(std::sin(s * 0.01) * 100 + std::cos(l * 0.013) * 50 + s % 7);
  });
  std::ofstream(base + ".hdr")
      << "ENVI\nsamples = " << n << "\nlines = " << n
      << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\n"
      << "interleave = bsq\nbyte order = 1\nmap info = {UTM, 1, 1, 350000, 5100000, 30, 30, "
         "33, North, WGS-84}\n";
}

} // namespace qor_bench

#endif // QOR_BENCH_SUPPORT_H
