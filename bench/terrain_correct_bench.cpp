// Geometric terrain correction (deskew_dem) of a square ERS-like scene over
// ridged terrain, with a user mask and the layover/shadow mask written. The
// run is a child process, so that its wall time and peak resident size are
// its own.
//
// Usage: terrain_correct_bench [SIZE (default 10000)] [WORK DIRECTORY (default /tmp)]

#include "terrain_correct.h"

#include "../tests/geolocation/geo_fixtures.h"
#include "qor.h"
#include "raster_lines.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct run_result {
  double seconds;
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
  return {std::chrono::duration<double>(t1 - t0).count(), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void write_product(const std::string &base, meta_parameters *meta,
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

} // namespace

int main(int argc, char **argv) {
  const int size = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string work = std::string(argc > 2 ? argv[2] : "/tmp") + "/terrain_correct_bench_" +
                           std::to_string(getpid());
  std::filesystem::create_directories(work);
  set_qor_tmp_dir(work.c_str());
  quietflag = 2;

  geo_test::SyntheticOrbit orbit;
  geo_test::MetaPtr meta = geo_test::slant_record(orbit, size, size);
  meta->general->band_count = 1;
  meta->general->data_type = REAL32;
  meta->general->x_pixel_size = 7.9;
  meta->general->y_pixel_size = 4.0;
  meta->sar->sample_increment = 1.0;
  meta->sar->line_increment = 1.0;
  meta->sar->earth_radius = 6370000.0;
  meta->sar->satellite_height = 7150000.0;
  // Ridges every 700 samples, steep towards the radar on some lines.
  auto height = [](int l, int s) {
    const double x = std::fmod(s + 0.3 * l, 700.0);
    const double peak = 600.0 + 400.0 * std::sin(l / 900.0);
    return static_cast<float>(50.0 + (x < 100 ? peak * x / 100 : peak * (700 - x) / 600));
  };
  write_product(work + "/slant_dem", meta.get(), height);
  write_product(work + "/ground_dem", meta.get(), height);
  write_product(work + "/sar", meta.get(),
                [](int l, int s) { return static_cast<float>(1 + (l * 7 + s * 3) % 1000); });
  write_product(work + "/user_mask", meta.get(), [size](int l, int s) {
    return (s > size / 3 && s < size / 2 && l > size / 4) ? 0.0f : 1.0f;
  });

  std::printf("terrain_correct_bench: %d x %d REAL32, user mask, layover/shadow mask\n", size,
              size);
  const run_result r = in_child([&] {
    deskew_dem((work + "/slant_dem").c_str(), (work + "/ground_dem").c_str(),
               (work + "/out").c_str(), (work + "/sar").c_str(), 0, (work + "/user_mask").c_str(),
               (work + "/mask").c_str(), 1, 0, 1, 0);
    return 0;
  });
  std::printf("%-28s %8.2f s  %8.1f MiB peak RSS  %s\n", "deskew_dem", r.seconds,
              r.max_rss_kb / 1024.0, r.status == 0 ? "" : "(FAILED)");
  std::filesystem::remove_all(work);
  return r.status;
}
