// Geometric terrain correction (deskew_dem) of a square ERS-like scene over
// ridged terrain, with a user mask and the layover/shadow mask written. The
// run is a child process, so that its wall time and peak resident size are
// its own.
//
// Usage: terrain_correct_bench [SIZE (default 10000)] [WORK DIRECTORY (default /tmp)]

#include "terrain_correct.h"

#include "bench_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace qor_bench;

int main(int argc, char **argv) {
  const int size = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string work = std::string(argc > 2 ? argv[2] : "/tmp") + "/terrain_correct_bench_" +
                           std::to_string(getpid());
  std::filesystem::create_directories(work);
  set_qor_tmp_dir(work.c_str());
  quietflag = 2;

  geo_test::SyntheticOrbit orbit;
  geo_test::MetaPtr meta = slant_scene(orbit, size);
  meta->sar->sample_increment = 1.0;
  meta->sar->line_increment = 1.0;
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
  report("deskew_dem", r);
  std::filesystem::remove_all(work);
  return r.status;
}
