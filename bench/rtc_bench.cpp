// Terrain correction with the radiometric correction of a square slant-range
// scene over rolling hills: DEM matching, geometric correction, ground-range
// DEM and RTC through the driver, in a child process so that its wall time
// and peak resident size are its own. The same scene (DEM, state vectors)
// is what rtc_sarsen_reference.py geocodes and flattens.
//
// Usage: rtc_bench make SIZE DIR   writes the scene into DIR
//        rtc_bench run DIR         corrects it (the timed part)
//        rtc_bench [SIZE [DIR]]    both, printing time and peak RSS
// RTC_BENCH_VERBOSE in the environment lets the driver report its steps.

#include "terrain_correct.h"

#include "bench_support.h"

#include "../tests/geolocation/geo_fixtures.h"
#include "../tests/terrain/utm_dem_record.h"
#include "geolocate.h"
#include "libqor_proj.h"
#include "qor.h"
#include "raster_lines.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

float hills(double x, double y) {
  return static_cast<float>(600.0 + 250.0 * std::sin(x / 1300.0) * std::cos(y / 900.0) +
                            120.0 * std::sin((x + 0.6 * y) / 450.0) +
                            40.0 * std::sin(x / 90.0) * std::cos(y / 70.0));
}

int make_scene(int size, const std::string &dir) {
  std::filesystem::create_directories(dir);
  geo_test::SyntheticOrbit orbit;
  geo_test::MetaPtr meta = geo_test::slant_record(orbit, size, size);
  meta_general *g = meta->general;
  g->band_count = 1;
  g->data_type = REAL32;
  g->radiometry = r_AMP;
  g->image_data_type = AMPLITUDE_IMAGE;
  meta->sar->line_increment = meta->sar->sample_increment = 1.0;
  meta->sar->azimuth_time_per_pixel = 0.003; // about 20 m on the ground
  // The DEM: UTM, 30 m, around the footprint with a 3 km margin.
  const double per = 30.0;
  const qor_test::UtmDemGrid grid = qor_test::utm_dem_grid_around(meta.get(), per, 3000.0);
  const int zone = grid.zone, dnl = grid.lines, dns = grid.samples;
  const double x0 = grid.startX, y1 = grid.startY;
  geo_test::MetaPtr dem(qor_test::utm_dem_record(zone, grid.north, x0, y1, per, dnl, dns));
  qor_bench::write_product(dir + "/dem", dem.get(), [&](int l, int s) {
    return hills(x0 + (s + 0.5) * per, y1 - (l + 0.5) * per);
  });
  qor_bench::write_product(dir + "/sar", meta.get(), [](int l, int s) {
    return static_cast<float>(50 + (l * 7 + s * 13) % 41);
  });
  // State vectors and the scene's numbers for the reference.
  std::ofstream v(dir + "/vectors.txt");
  v.precision(17);
  for (double t = -2.0; t <= size * 0.003 + 2.0; t += 0.05) {
    const stateVector st = orbit.at(t);
    v << t << ' ' << st.pos.x << ' ' << st.pos.y << ' ' << st.pos.z << ' ' << st.vel.x << ' '
      << st.vel.y << ' ' << st.vel.z << '\n';
  }
  std::ofstream s(dir + "/scene.txt");
  s.precision(17);
  s << "zone " << zone << "\nnorth " << grid.north << "\nstartX " << x0 << "\nstartY " << y1
    << "\nper " << per << "\nlines " << dnl << "\nsamples " << dns << "\nR0 "
    << meta->sar->slant_range_first_pixel << "\ndR " << g->x_pixel_size << "\natpp "
    << meta->sar->azimuth_time_per_pixel << "\nsar_lines " << size << "\nsar_samples " << size
    << '\n';
  return 0;
}

int correct(const std::string &dir) {
  const std::string out = dir + "/out";
  std::filesystem::create_directories(out);
  return qor_terrcorr_ext((dir + "/sar").c_str(), (dir + "/dem.img").c_str(), nullptr,
                          (out + "/tc").c_str(), -1, 1, 1, 0, 1, 1, 20, 1, 0, 0, 0, 0, 1.0f, 1, 0,
                          nullptr, 0, 0.0, 0.0, 0, 1, 1, 0, 1, 0);
}

} // namespace

int main(int argc, char **argv) {
  quietflag = std::getenv("RTC_BENCH_VERBOSE") ? 0 : 2;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc > 3)
    return make_scene(std::atoi(argv[2]), argv[3]);
  if (mode == "run" && argc > 2)
    return correct(argv[2]);

  const int size = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string work =
      std::string(argc > 2 ? argv[2] : "/tmp") + "/rtc_bench_" + std::to_string(getpid());
  make_scene(size, work);
  std::printf("rtc_bench: %d x %d REAL32 slant range, matching, terrain and radiometric "
              "correction\n",
              size, size);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    _exit(correct(work));
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-28s %8.2f s  %8.1f MiB peak RSS  %s\n", "qor_terrcorr_ext (RTC)", seconds,
              usage.ru_maxrss / 1024.0,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "(FAILED)");
  std::filesystem::remove_all(work);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
