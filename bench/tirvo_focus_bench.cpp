// Focusing an ERS-sized frame: 26,500 raw lines of 5,616 samples (15.8 s of
// data at the ERS PRF) of random 5-bit I/Q, on one core, timed from outside:
//
//   build-bench/bench/tirvo_focus_bench prepare     writes the frame
//   /usr/bin/time -v taskset -c 0 build-bench/bench/tirvo_focus_bench
//
// The real-time factor is 15.8 s over the median wall time. Files go to
// $QOR_BENCH_DIR (default: the system's temporary directory).

#include "qor_meta.h"
#include "tirvo.h"
#include "tirvo_params.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The frame lasts 26500 / 1679.902 = 15.8 s. The image, metadata and focusing parameters all
// derive from these constants, so a change here calls for a new "prepare" run: main() reuses an
// image that already exists.
constexpr int kLines = 26500;
constexpr int kSamples = 5616;
constexpr double kPrf = 1679.902;
constexpr double kFs = 18.96e6;
constexpr double kWe = 7.2921151467e-5;
constexpr double kGm = 3.986004418e14;

// Creates the folder if it is absent; an existing one is kept, which lets later runs find the
// frame.
fs::path bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  fs::path p = fs::path(dir ? dir : fs::temp_directory_path().string()) / "qor_tirvo_bench";
  fs::create_directories(p);
  return p;
}

// A circular polar orbit, Earth-fixed.
stateVector orbit(double t) {
  // The mean motion follows from the radius: a = 7163137 m gives n of about 0.00104 rad/s, a speed
  // near 7460 m/s and a period of about 6033 s.
  const double a = 6378137.0 + 785000.0, n = std::sqrt(kGm / (a * a * a)), inc = 98.5 * M_PI / 180;
  const double u = 0.3 + n * t;
  const double ri[3] = {a * std::cos(u), a * std::sin(u) * std::cos(inc), a * std::sin(u) * std::sin(inc)};
  const double vi[3] = {-a * n * std::sin(u), a * n * std::cos(u) * std::cos(inc),
                        a * n * std::cos(u) * std::sin(inc)};
  // Rotates the inertial position and velocity about the polar axis by the angle the Earth turns
  // in t seconds.
  const double c = std::cos(kWe * t), s = std::sin(kWe * t);
  stateVector st;
  st.pos = vector{c * ri[0] + s * ri[1], -s * ri[0] + c * ri[1], ri[2]};
  const vector v{c * vi[0] + s * vi[1], -s * vi[0] + c * vi[1], vi[2]};
  // Rotating the axes is not enough for the velocity: the Earth's own rotation, omega x r, must
  // also be subtracted. It uses the rotated position, so st.pos has to be set first.
  st.vel = vector{v.x + kWe * st.pos.y, v.y - kWe * st.pos.x, v.z};
  return st;
}

void prepare(const std::string &base) {
  {
    std::ofstream out(base + ".img", std::ios::binary);
    // The fixed seed makes each prepared frame the same, so timings from separate runs compare
    // like with like.
    std::mt19937 rng(1);
    std::vector<char> line(2 * kSamples);
    for (int l = 0; l < kLines; ++l) {
      for (char &b : line)
        b = static_cast<char>(rng() & 31u);
      out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
  }
  {
    std::ofstream fmt(base + ".fmt");
    fmt << 2 * kSamples << " 0       ! Bytes per line, bytes per header.\n"
        << "15.500000 15.500000      ! i,q bias\nn          ! Flip i/q?\n"
        << "! Starting line #, Window Shift (pixels), AGC Scaling\n0 100.000 1\n";
  }
  meta_parameters *m = raw_init();
  m->general->data_type = QOR_BYTE;
  m->general->image_data_type = RAW_IMAGE;
  m->general->line_count = kLines;
  m->general->sample_count = kSamples;
  m->general->start_line = m->general->start_sample = 0;
  m->general->band_count = 1;
  // Half the speed of light over the sampling rate, since the echo travels both ways: about 7.906
  // m of slant range.
  m->general->x_pixel_size = 149896229.0 / kFs;
  m->general->y_pixel_size = 4.0;
  if (!m->sar)
    m->sar = meta_sar_init();
  m->sar->image_type = 'S';
  m->sar->look_direction = 'R';
  m->sar->range_time_per_pixel = 1.0 / kFs;
  m->sar->azimuth_time_per_pixel = 1.0 / kPrf;
  m->sar->slant_range_first_pixel = 830000.0;
  m->sar->time_shift = m->sar->slant_shift = 0;
  m->sar->wavelength = 0.0565646;
  m->sar->prf = kPrf;
  m->sar->earth_radius = 6371000.0;
  // Measured from the Earth's centre, whereas p.height below is the 792000 m above the surface
  // alone.
  m->sar->satellite_height = 6371000.0 + 792000.0;
  const int nv = 40;
  m->state_vectors = meta_state_vectors_init(nv);
  m->state_vectors->year = 2010;
  m->state_vectors->julDay = 100;
  m->state_vectors->second = 3600;
  // One vector per second from -10 to 29 s, which brackets the frame's 0 to 15.8 s with room on
  // both sides.
  for (int k = 0; k < nv; ++k) {
    m->state_vectors->vecs[k].time = -10.0 + k;
    m->state_vectors->vecs[k].vec = orbit(-10.0 + k);
  }
  meta_write(m, base.c_str());
  meta_free(m);

  // Range, wavelength, PRF, sampling rate and Earth radius repeat the values in the metadata
  // above; keep both sets in step.
  tirvo_params p{};
  std::snprintf(p.ant_file, sizeof p.ant_file, "NO");
  p.debug_flag = 1;
  p.npatches = 100;
  p.lines_per_patch = -99;
  // Leaves out one pulse length of samples: 37.12e-6 x 18.96e6 = 703.8, cut to 703, so 4913 remain
  // of 5616.
  p.num_samples = kSamples - static_cast<int>(37.12e-6 * kFs);
  p.nlooks = 5;
  p.dop_const = 0.1f;
  p.dop_lin = -99;
  p.dop_quad = -99;
  p.earth_radius = 6371000.0f;
  // Takes the Earth-fixed speed at the middle line, 13250 / 1679.902 = 7.89 s, from the same orbit
  // as the state vectors.
  const stateVector mid = orbit(kLines / 2 / kPrf);
  p.velocity = static_cast<float>(std::sqrt(mid.vel.x * mid.vel.x + mid.vel.y * mid.vel.y + mid.vel.z * mid.vel.z));
  p.height = 792000.0f;
  p.range_first = 830000.0f;
  p.prf = static_cast<float>(kPrf);
  p.az_res = 5.0f;
  p.range_fs = static_cast<float>(kFs);
  p.chirp_slope = 4.18989e11f;
  p.pulse_length = 37.12e-6f;
  p.wavelength = 0.0565646f;
  p.range_weight = 0.8f;
  print_params(base.c_str(), &p, "bench");
}

} // namespace

int main(int argc, char **argv) {
  const std::string base = (bench_dir() / "ers_frame").string();
  if (argc > 1 && std::strcmp(argv[1], "prepare") == 0) {
    prepare(base);
    return 0;
  }
  // Only the image is looked for. Preparing beforehand keeps the writing of the frame out of the
  // timed run.
  if (!fs::exists(base + ".img"))
    prepare(base);
  quietflag = 1;
  input_tirvo_params *in = get_input_tirvo_params_struct(base.c_str(), (base + "_out").c_str());
  tirvo(in);
  FREE(in);
  return 0;
}
