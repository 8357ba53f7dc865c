/*
 * Drives the point-target simulator script from C++ and turns its result into a product that the
 * focusing processor can read. The simulator has to run first, because read_scene parses the
 * scene.txt it leaves in the directory and write_product then builds both the metadata and the
 * processor parameters from that one Scene, so the two agree on geometry and radar values. Code
 * that may end the process goes through in_child, which hands back an exit status instead of
 * taking the test program down.
 */
#ifndef QOR_TESTS_SAR_FOCUS_FIXTURE_H
#define QOR_TESTS_SAR_FOCUS_FIXTURE_H

// A raw product simulated by numpy (point targets seen from an analytic
// orbit): the raw bytes and ".fmt" from the simulator, the ".meta" and ".in"
// written here from the simulator's scene description.

#include "qor_meta.h"
#include "tirvo_params.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace focus_test {

inline std::string script() { return std::string(QOR_TEST_DATA_DIR) + "/focus/point_targets.py"; }

// Returns the raw status of system(), not a decoded exit code, so compare it only with 0. The
// arguments reach the shell unquoted.
inline int python(const std::string &args) {
  return std::system(("/usr/bin/python3 " + script() + " " + args + " > /dev/null").c_str());
}

// Unlike python(), this captures stdout and stderr together and decodes the exit code, giving -1
// when the shell did not exit normally.
inline int python_verbose(const std::string &args, std::string *output) {
  const std::string cmd = "/usr/bin/python3 " + script() + " " + args + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  char buf[4096];
  output->clear();
  while (std::fgets(buf, sizeof buf, p))
    *output += buf;
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Scalars are keyed by their name in scene.txt; each row of vectors is a time, then position x, y,
// z, then velocity x, y, z.
struct Scene {
  std::map<std::string, double> v;
  std::vector<std::array<double, 7>> vectors;
};

// A missing scene.txt gives an empty Scene without an error here; write_product then throws at its
// first v.at().
inline Scene read_scene(const std::string &dir) {
  Scene s;
  std::ifstream in(dir + "/scene.txt");
  std::string key;
  while (in >> key) {
    if (key == "vectors") {
      int n = 0;
      in >> n;
      s.vectors.resize(n);
      for (auto &row : s.vectors)
        for (double &x : row)
          in >> x;
      continue;
    }
    in >> s.v[key];
  }
  return s;
}

// Writes raw.meta and raw.in beside the simulator's raw.img and raw.fmt.
inline void write_product(const std::string &dir, const Scene &s, int deskew, int hamming,
                          float range_weight, bool estimate, int valid = -1, int patches = 1) {
  meta_parameters *m = raw_init();
  meta_general *g = m->general;
  std::snprintf(g->sensor, sizeof g->sensor, "%s", "SIMULATED");
  g->data_type = QOR_BYTE;
  g->image_data_type = RAW_IMAGE;
  g->line_count = static_cast<int>(s.v.at("lines"));
  g->sample_count = static_cast<int>(s.v.at("samples"));
  g->start_line = g->start_sample = 0;
  // Half the speed of light over the sampling rate gives the slant range spacing: 18.96 MHz gives
  // about 7.91 m.
  g->x_pixel_size = 149896229.0 / s.v.at("fs");
  g->y_pixel_size = 4.0;
  g->band_count = 1;
  if (!m->sar)
    m->sar = meta_sar_init();
  meta_sar *sar = m->sar;
  sar->image_type = 'S';
  sar->look_direction = 'R';
  sar->deskewed = 0;
  sar->range_time_per_pixel = 1.0 / s.v.at("fs");
  sar->azimuth_time_per_pixel = 1.0 / s.v.at("prf");
  sar->slant_range_first_pixel = s.v.at("range_first");
  sar->time_shift = 0;
  sar->slant_shift = 0;
  sar->wavelength = s.v.at("wavelength");
  sar->prf = s.v.at("prf");
  sar->earth_radius = s.v.at("earth_radius");
  // Measured from the earth's centre, whereas p.height below is the height above the surface.
  sar->satellite_height = s.v.at("earth_radius") + s.v.at("height");
  for (int k = 0; k < 3; ++k)
    sar->range_doppler_coefficients[k] = sar->azimuth_doppler_coefficients[k] = 0;
  // The scene gives the centroid as a fraction of the PRF and the metadata takes Hz: 0.23 at 1000
  // Hz becomes 230. The parameter dop_const below keeps the fraction.
  sar->range_doppler_coefficients[0] = sar->azimuth_doppler_coefficients[0] =
      s.v.at("fd") * s.v.at("prf");
  const int n = static_cast<int>(s.vectors.size());
  m->state_vectors = meta_state_vectors_init(n);
  m->state_vectors->year = 2010;
  m->state_vectors->julDay = 100;
  m->state_vectors->second = 3600.0;
  for (int k = 0; k < n; ++k) {
    const auto &r = s.vectors[k];
    m->state_vectors->vecs[k].time = r[0];
    m->state_vectors->vecs[k].vec.pos = vector{r[1], r[2], r[3]};
    m->state_vectors->vecs[k].vec.vel = vector{r[4], r[5], r[6]};
  }
  meta_write(m, (dir + "/raw.meta").c_str());
  meta_free(m);

  tirvo_params p{};
  std::snprintf(p.ant_file, sizeof p.ant_file, "NO");
  p.debug_flag = 1;
  p.npatches = patches;
  p.lines_per_patch = valid > 0 ? valid : static_cast<int>(s.v.at("valid"));
  p.deskew_flag = deskew;
  p.num_samples = static_cast<int>(s.v.at("num_samples"));
  p.ham_flag = hamming;
  p.nlooks = 5;
  p.dop_const = static_cast<float>(s.v.at("fd"));
  // With estimate set, -99 in both higher terms stands in for real coefficients, while dop_const
  // still carries the scene's centroid.
  p.dop_lin = estimate ? -99.0f : 0.0f;
  p.dop_quad = estimate ? -99.0f : 0.0f;
  p.earth_radius = static_cast<float>(s.v.at("earth_radius"));
  p.velocity = static_cast<float>(s.v.at("velocity"));
  p.height = static_cast<float>(s.v.at("height"));
  p.range_first = static_cast<float>(s.v.at("range_first"));
  p.prf = static_cast<float>(s.v.at("prf"));
  p.az_res = static_cast<float>(s.v.at("az_res"));
  p.range_fs = static_cast<float>(s.v.at("fs"));
  p.chirp_slope = static_cast<float>(s.v.at("chirp_slope"));
  p.pulse_length = static_cast<float>(s.v.at("pulse"));
  p.wavelength = static_cast<float>(s.v.at("wavelength"));
  p.range_weight = range_weight;
  print_params((dir + "/raw").c_str(), &p, "test");
}

// Runs `body` in a child process (the processor keeps module state and ends
// the process on failure); its exit status, or -1 for a signal.
template <class F> int in_child(F body) {
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    std::fflush(stdout);
    // _exit skips exit handlers and static destructors inherited from the test program, and does
    // not flush stdio, hence the flush just before.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace focus_test

#endif // QOR_TESTS_SAR_FOCUS_FIXTURE_H
