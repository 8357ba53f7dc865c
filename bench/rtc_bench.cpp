// Terrain correction with the radiometric correction of a square slant-range
// scene over rolling hills: DEM matching, geometric correction, ground-range
// DEM and RTC through the driver, in a child process so that its wall time
// and peak resident size are its own. The same scene (terrain, state
// vectors) is what rtc_sarsen_reference.py geocodes and flattens.
//
// The scene's image is a simulated radar image of its own terrain: a
// surface of uniform gamma0 seen from the scene's orbit, each facet's area
// projected onto the plane normal to the look direction and summed into the
// slant-range pixel its range falls in (foreshortening and layover bright,
// slopes facing away dark, shadow empty), with a noise floor and 4-look
// speckle drawn from a fixed seed per line, so that every run writes the
// same bytes. The DEM matching therefore works on it as on real data.
//
// Usage: rtc_bench make SIZE DIR [DEM_M [PEER_DEM_M]]   writes the scene
//        rtc_bench run DIR           corrects it (the timed part)
//        rtc_bench factors DIR [STEP] writes the correction of every STEP-th
//                                    output pixel for rtc_compare.py
//        rtc_bench [SIZE [DIR]]      make and run, printing time and peak RSS
// SIZE is the side of the square slant-range image in pixels (20 m in slant
// range by about 20.3 m along track on the ground). DEM_M is the spacing of
// the scene's UTM DEM (default 30 m), PEER_DEM_M that of the DEM of the same
// terrain given to the reference (default 10 m, what its area sums need).
// RTC_BENCH_VERBOSE in the environment lets the driver report its steps.

#include "terrain_correct.h"

#include "bench_support.h"

#include "../tests/geolocation/geo_fixtures.h"
#include "../tests/terrain/utm_dem_record.h"
#include "geolocate.h"
#include "libqor_proj.h"
#include "qor.h"
#include "raster_lines.h"
#include "sar_geometry.h"
#include "terrain_mask.h"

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
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Heights of the terrain (metres) at UTM easting x and northing y.
float hills(double x, double y) {
  return static_cast<float>(600.0 + 250.0 * std::sin(x / 1300.0) * std::cos(y / 900.0) +
                            120.0 * std::sin((x + 0.6 * y) / 450.0) +
                            40.0 * std::sin(x / 90.0) * std::cos(y / 70.0));
}

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(double k, V3 a) {
  return {k * a.x, k * a.y, k * a.z};
}
double dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(V3 a) {
  return std::sqrt(dot(a, a));
}
V3 unit(V3 a) {
  return (1.0 / norm(a)) * a;
}
V3 v3(vector v) {
  return {v.x, v.y, v.z};
}

constexpr double kGamma0 = 0.1;      // the surface's gamma0 (-10 dB)
constexpr double kNoiseBeta0 = 1e-3; // the noise floor (-30 dB)
constexpr int kLooks = 4;
constexpr double kAmplitudeScale = 100.0;
constexpr unsigned kSeed = 20200409u;

// Ground spacing (metres) of the image's lines at height 0 along its middle
// sample, from the record's own geolocation.
double azimuth_ground_spacing(const meta_parameters *meta) {
  const int nl = meta->general->line_count, mid = meta->general->sample_count / 2;
  double lat0, lon0, lat1, lon1;
  meta_get_latLon(meta, 0, mid, 0.0, &lat0, &lon0);
  meta_get_latLon(meta, nl - 1, mid, 0.0, &lat1, &lon1);
  return geo_test::distance(geo_test::geodetic_to_ecef(lat0, lon0, 0.0),
                            geo_test::geodetic_to_ecef(lat1, lon1, 0.0)) /
         std::max(nl - 1, 1);
}

// The height-0 ground of the image on a coarse grid of (line, sample)
// positions: earth-fixed position, UTM position and ellipsoid normal,
// bilinear between the nodes (over 16 pixels of tens of metres the ground
// bends by millimetres).
class GroundGrid {
public:
  static constexpr int kStep = 16;
  GroundGrid(const meta_parameters *meta, int zone, double line0, double lines, double sample0,
             double samples)
      : line0_(line0), sample0_(sample0), nl_(static_cast<int>(std::ceil(lines / kStep)) + 2),
        ns_(static_cast<int>(std::ceil(samples / kStep)) + 2),
        nodes_(static_cast<size_t>(nl_) * ns_) {
    for (int i = 0; i < nl_; ++i)
      for (int j = 0; j < ns_; ++j) {
        double lat = 0, lon = 0;
        meta_get_latLon(meta, line0 + i * kStep, sample0 + j * kStep, 0.0, &lat, &lon);
        Node &n = nodes_[static_cast<size_t>(i) * ns_ + j];
        n.pos = v3(geo_test::geodetic_to_ecef(lat, lon, 0.0));
        const double phi = lat * geo_test::kD2R, lam = lon * geo_test::kD2R;
        n.up = {std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
        latLon2UTM_zone(lat, lon, 0.0, zone, &n.x, &n.y);
      }
  }
  // The terrain point at (line, sample): the height-0 ground raised by the
  // terrain's height along the ellipsoid normal.
  V3 terrain(double line, double sample, V3 *up) const {
    const double fl = (line - line0_) / kStep, fs = (sample - sample0_) / kStep;
    const int i = std::clamp(static_cast<int>(fl), 0, nl_ - 2);
    const int j = std::clamp(static_cast<int>(fs), 0, ns_ - 2);
    const double a = fl - i, b = fs - j;
    const Node &n00 = at(i, j), &n01 = at(i, j + 1), &n10 = at(i + 1, j), &n11 = at(i + 1, j + 1);
    const double w00 = (1 - a) * (1 - b), w01 = (1 - a) * b, w10 = a * (1 - b), w11 = a * b;
    auto mix = [&](V3 Node::*f) {
      return w00 * (n00.*f) + w01 * (n01.*f) + w10 * (n10.*f) + w11 * (n11.*f);
    };
    const double x = w00 * n00.x + w01 * n01.x + w10 * n10.x + w11 * n11.x;
    const double y = w00 * n00.y + w01 * n01.y + w10 * n10.y + w11 * n11.y;
    *up = mix(&Node::up);
    return mix(&Node::pos) + static_cast<double>(hills(x, y)) * *up;
  }

private:
  struct Node {
    V3 pos, up;
    double x = 0, y = 0;
  };
  const Node &at(int i, int j) const { return nodes_[static_cast<size_t>(i) * ns_ + j]; }
  double line0_, sample0_;
  int nl_, ns_;
  std::vector<Node> nodes_;
};

// The simulated image of size x size pixels, line after line: its
// amplitudes, and the exact gamma0/beta0 of each pixel (its beta0 area over
// the projected area of the terrain in it; 0 where nothing is seen), which
// a perfect radiometric correction would apply.
struct Simulated {
  std::vector<float> amplitude, gamma_over_beta;
};

Simulated simulate_image(const meta_parameters *meta, const geo_test::SyntheticOrbit &orbit,
                         int zone, double az_spacing) {
  const int size = meta->general->line_count;
  const double R0 = meta->sar->slant_range_first_pixel, dR = meta->general->x_pixel_size;
  // Terrain profiles run along the half-line positions (the edges of the
  // lines' pixels) in quarter-pixel steps of height-0 slant range, from
  // before the near edge (terrain that shadows the image) to past the far
  // edge (raised terrain is seen at a nearer range).
  constexpr double kSub = 0.25, kNear = -64.0, kFar = 96.0;
  const int steps = static_cast<int>((size + kFar - kNear) / kSub);
  const GroundGrid ground(meta, zone, -0.5, size, kNear, size + kFar - kNear);
  const double beta_area = dR * az_spacing;
  Simulated sim;
  sim.amplitude.resize(static_cast<size_t>(size) * size);
  sim.gamma_over_beta.resize(sim.amplitude.size());

  auto profile = [&](double line, std::vector<V3> &pts, std::vector<V3> &ups) {
    for (int k = 0; k <= steps; ++k)
      pts[k] = ground.terrain(line, kNear + k * kSub, &ups[k]);
  };
  auto lines = [&](int first, int last) {
    std::vector<V3> a(steps + 1), b(steps + 1), ua(steps + 1), ub(steps + 1);
    std::vector<double> area(size);
    profile(first - 0.5, a, ua);
    for (int l = first; l < last; ++l) {
      profile(l + 0.5, b, ub);
      const V3 S = v3(orbit.at(meta_get_time(meta, l, size / 2)).pos);
      const V3 nadir = unit(-1.0 * S);
      std::fill(area.begin(), area.end(), 0.0);
      double horizon = -2.0; // minus the cosine of the largest off-nadir angle so far
      for (int k = 0; k < steps; ++k) {
        const V3 e1 = 0.5 * (a[k] + b[k]), e2 = 0.5 * (a[k + 1] + b[k + 1]);
        // Visible when seen at a larger off-nadir angle than all nearer terrain.
        const double look = -dot(unit(e2 - S), nadir);
        const bool shadowed = look > horizon ? (horizon = look, false) : true;
        if (shadowed)
          continue;
        V3 facet = 0.5 * cross(b[k + 1] - a[k], b[k] - a[k + 1]);
        if (dot(facet, ua[k]) < 0)
          facet = -1.0 * facet;
        const double projected = dot(facet, unit(S - 0.5 * (e1 + e2)));
        if (projected <= 0)
          continue;
        // Spread the facet evenly over the slant ranges it spans.
        double u1 = (norm(e1 - S) - R0) / dR, u2 = (norm(e2 - S) - R0) / dR;
        if (u1 > u2)
          std::swap(u1, u2);
        if (u2 < -0.5 || u1 >= size - 0.5)
          continue;
        const int j1 = std::max(0, static_cast<int>(std::floor(u1 + 0.5)));
        const int j2 = std::min(size - 1, static_cast<int>(std::floor(u2 + 0.5)));
        const double span = u2 - u1;
        for (int j = j1; j <= j2; ++j) {
          const double part =
              span > 1e-9 ? (std::min(u2, j + 0.5) - std::max(u1, j - 0.5)) / span : 1.0;
          area[j] += projected * part;
        }
      }
      std::mt19937 rng(kSeed + static_cast<unsigned>(l));
      std::gamma_distribution<double> speckle(kLooks, 1.0 / kLooks);
      float *out = &sim.amplitude[static_cast<size_t>(l) * size];
      float *truth = &sim.gamma_over_beta[static_cast<size_t>(l) * size];
      for (int j = 0; j < size; ++j) {
        const double beta0 = kGamma0 * area[j] / beta_area + kNoiseBeta0;
        out[j] = static_cast<float>(kAmplitudeScale * std::sqrt(beta0 * speckle(rng)));
        truth[j] = area[j] > 0 ? static_cast<float>(beta_area / area[j]) : 0.0f;
      }
      std::swap(a, b);
      std::swap(ua, ub);
    }
  };
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 6u));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back(lines, size * t / threads, size * (t + 1) / threads);
  for (std::thread &t : pool)
    t.join();
  return sim;
}

// A UTM DEM of the hills with `per` metre posts around the image with a
// 3 km margin, written as "<base>.meta"/"<base>.img".
qor_test::UtmDemGrid write_dem(const meta_parameters *meta, double per, const std::string &base) {
  const qor_test::UtmDemGrid grid = qor_test::utm_dem_grid_around(meta, per, 3000.0);
  geo_test::MetaPtr dem(qor_test::utm_dem_record(grid.zone, grid.north, grid.startX, grid.startY,
                                                 per, grid.lines, grid.samples));
  qor_bench::write_product(base, dem.get(), [&](int l, int s) {
    return hills(grid.startX + (s + 0.5) * per, grid.startY - (l + 0.5) * per);
  });
  return grid;
}

int make_scene(int size, const std::string &dir, double dem_per, double peer_per) {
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
  // The line spacing on the ground that goes with that time (the record
  // the scene starts from has 15 m).
  const double az_spacing = azimuth_ground_spacing(meta.get());
  g->y_pixel_size = az_spacing;
  const qor_test::UtmDemGrid grid = write_dem(meta.get(), dem_per, dir + "/dem");
  const qor_test::UtmDemGrid peer =
      peer_per == dem_per ? grid : write_dem(meta.get(), peer_per, dir + "/dem_peer");
  const Simulated sim = simulate_image(meta.get(), orbit, grid.zone, az_spacing);
  qor_bench::write_product(dir + "/sar", meta.get(), [&](int l, int s) {
    return sim.amplitude[static_cast<size_t>(l) * size + s];
  });
  // The exact correction, raw native floats, for the comparison only.
  std::ofstream(dir + "/truth_gamma_over_beta.f32", std::ios::binary)
      .write(reinterpret_cast<const char *>(sim.gamma_over_beta.data()),
             static_cast<std::streamsize>(sim.gamma_over_beta.size() * sizeof(float)));
  // State vectors and the scene's numbers for the reference.
  std::ofstream v(dir + "/vectors.txt");
  v.precision(17);
  for (double t = -2.0; t <= size * 0.003 + 2.0; t += 0.05) {
    const stateVector st = orbit.at(t);
    v << t << ' ' << st.pos.x << ' ' << st.pos.y << ' ' << st.pos.z << ' ' << st.vel.x << ' '
      << st.vel.y << ' ' << st.vel.z << '\n';
  }
  // The reference's DEM: its file and grid.
  std::ofstream s(dir + "/scene.txt");
  s.precision(17);
  s << "dem " << (peer_per == dem_per ? "dem.img" : "dem_peer.img") << "\nzone " << peer.zone
    << "\nnorth " << peer.north << "\nstartX " << peer.startX << "\nstartY " << peer.startY
    << "\nper " << peer_per << "\nlines " << peer.lines << "\nsamples " << peer.samples << "\nR0 "
    << meta->sar->slant_range_first_pixel << "\ndR " << g->x_pixel_size << "\natpp "
    << meta->sar->azimuth_time_per_pixel << "\naz_spacing " << az_spacing << "\nsar_lines " << size
    << "\nsar_samples " << size << '\n';
  return 0;
}

int correct(const std::string &dir) {
  const std::string out = dir + "/out";
  std::filesystem::create_directories(out);
  return qor_terrcorr_ext((dir + "/sar").c_str(), (dir + "/dem.img").c_str(), nullptr,
                          (out + "/tc").c_str(), -1, 1, 1, 0, 1, 1, 20, 1, 0, 0, 0, 0, 1.0f, 1, 0,
                          nullptr, 0, 0.0, 0.0, 0, 1, 1, 0, 1, 0);
}

// The slant-range line and sample at which the scene's orbit sees the
// earth-fixed point P: the zero-Doppler time by Newton's method.
void seen_at(const geo_test::SyntheticOrbit &orbit, const meta_parameters *sar, V3 P, double *line,
             double *sample) {
  const double atpp = sar->sar->azimuth_time_per_pixel;
  double t = sar->general->line_count * atpp / 2;
  for (int k = 0; k < 8; ++k) {
    const stateVector st = orbit.at(t);
    const V3 d = P - v3(st.pos), v = v3(st.vel);
    const double step = dot(d, v) / dot(v, v);
    t += step;
    if (std::fabs(step) < 1e-7)
      break;
  }
  *line = t / atpp;
  *sample = (norm(P - v3(orbit.at(t).pos)) - sar->sar->slant_range_first_pixel) /
            sar->general->x_pixel_size;
}

// Writes DIR/ours_factors.f64: for every STEP-th pixel of the corrected
// output (lines and samples) whose layover/shadow mask is normal, six
// doubles: the UTM easting and northing of the pixel at height 0, the
// radiometric correction factor cos(psi)/sin(theta_ell) and the ellipsoid
// and local incidence angles (degrees) from the driver's side products, and
// the exact gamma0/beta0 of the slant-range pixel in which the simulation
// saw the terrain point there (0 when unknown).
int write_factors(const std::string &dir, int step) {
  const std::string out = dir + "/out";
  meta_parameters *meta = meta_read((out + "/tc.meta").c_str());
  meta_parameters *side = meta_read((out + "/terrcorr_side_products.meta").c_str());
  meta_parameters *mask = meta_read((out + "/tc_mask.meta").c_str());
  geo_test::MetaPtr own(meta), own_side(side), own_mask(mask);
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  FILE *sp = FOPEN((out + "/terrcorr_side_products.img").c_str(), "rb");
  FILE *mp = FOPEN((out + "/tc_mask.img").c_str(), "rb");
  FILE *fp = FOPEN((dir + "/ours_factors.f64").c_str(), "wb");
  meta_parameters *sar = meta_read((dir + "/sar.meta").c_str());
  geo_test::MetaPtr own_sar(sar);
  const int size = sar->general->line_count;
  std::vector<float> truth(static_cast<size_t>(size) * size);
  std::ifstream(dir + "/truth_gamma_over_beta.f32", std::ios::binary)
      .read(reinterpret_cast<char *>(truth.data()),
            static_cast<std::streamsize>(truth.size() * sizeof(float)));
  const geo_test::SyntheticOrbit orbit;
  double lat = 0, lon = 0;
  meta_get_latLon(meta, nl / 2, ns / 2, 0.0, &lat, &lon);
  const int zone = utm_zone(lon);
  std::vector<float> ell(ns), loc(ns), factor(ns), m(ns);
  long count = 0;
  for (int l = 1; l < nl - 1; l += step) {
    get_band_float_line(sp, side, 0, l, ell.data());
    get_band_float_line(sp, side, 1, l, loc.data());
    get_band_float_line(sp, side, 2, l, factor.data());
    get_float_line(mp, mask, l, m.data());
    for (int j = 1; j < ns - 1; j += step) {
      if (m[j] != QOR_LAYOVER_MASK_NORMAL || !(loc[j] > 0.0f) || !std::isfinite(factor[j]))
        continue;
      double row[6] = {0, 0, factor[j], ell[j], loc[j], 0};
      meta_get_latLon(meta, l, j, 0.0, &lat, &lon);
      latLon2UTM_zone(lat, lon, 0.0, zone, &row[0], &row[1]);
      double sl = 0, ss = 0;
      seen_at(orbit, sar, v3(geo_test::geodetic_to_ecef(lat, lon, hills(row[0], row[1]))), &sl,
              &ss);
      const long li = std::lround(sl), si = std::lround(ss);
      if (li >= 0 && li < size && si >= 0 && si < size)
        row[5] = truth[static_cast<size_t>(li) * size + si];
      FWRITE(row, sizeof row, 1, fp);
      ++count;
    }
  }
  FCLOSE(sp);
  FCLOSE(mp);
  FCLOSE(fp);
  std::printf("rtc_bench: %ld output pixels (every %d-th of %d x %d) in %s/ours_factors.f64\n",
              count, step, nl, ns, dir.c_str());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  quietflag = std::getenv("RTC_BENCH_VERBOSE") ? 0 : 2;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc > 3)
    return make_scene(std::atoi(argv[2]), argv[3], argc > 4 ? std::atof(argv[4]) : 30.0,
                      argc > 5 ? std::atof(argv[5]) : 10.0);
  if (mode == "run" && argc > 2)
    return correct(argv[2]);
  if (mode == "factors" && argc > 2)
    return write_factors(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 4);

  const int size = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string work =
      std::string(argc > 2 ? argv[2] : "/tmp") + "/rtc_bench_" + std::to_string(getpid());
  // The reference's DEM is not needed here: the scene's own serves it.
  make_scene(size, work, 30.0, 30.0);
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
