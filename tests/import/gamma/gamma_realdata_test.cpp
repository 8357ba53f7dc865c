// Real GAMMA parameter files (the shared samples' gamma/): the record places the
// centre pixel where the file's own processor put it. The file's centre lies
// at the terrain height that processor assumed, which the file states as the
// difference between "earth_radius_below_sensor" and the ellipsoid's radius
// below that centre: 0.2 m for the Envisat file, 100 m for the Sentinel-1
// file, whose centre therefore lies some 120 m further from the track than
// the same pixel on the ellipsoid.

#include "import_products.h"
#include "base_util_child.h"
#include "real_data.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

constexpr double kA = 6378137.0, kB = 6356752.3141; // the files' ellipsoid
constexpr double kD2R = M_PI / 180.0;

// Distance (m) from the geocentre of the ellipsoid point at lat, lon.
double ellipsoid_radius(double lat, double lon) {
  const double e2 = 1.0 - kB * kB / (kA * kA);
  const double phi = lat * kD2R, lam = lon * kD2R;
  const double n = kA / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
  const double x = n * std::cos(phi) * std::cos(lam), y = n * std::cos(phi) * std::sin(lam);
  const double z = n * (1.0 - e2) * std::sin(phi);
  return std::sqrt(x * x + y * y + z * z);
}

double metres(double lat1, double lon1, double lat2, double lon2) {
  const double dlat = (lat2 - lat1) * kD2R, dlon = (lon2 - lon1) * kD2R;
  const double h =
      std::sin(dlat / 2) * std::sin(dlat / 2) +
      std::cos(lat1 * kD2R) * std::cos(lat2 * kD2R) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * 6371000.0 * std::asin(std::sqrt(h));
}

TEST(GammaRealFiles, CentrePixelLiesAtTheFilesCentreAtTheFilesTerrainHeight) {
  struct Case {
    const char *file;
    const char *format;
    double terrain;                          // m, as the file states it
    double off_at_zero_min, off_at_zero_max; // m, the same pixel on the ellipsoid
    char direction;                          // heading -165.2 and -12.3 degrees
  } cases[] = {
      {"r20090713_VV.slc.par", "FCOMPLEX", 0.2, 0.0, 20.0, 'D'},
      {"r20180106_VV_8rlks_mli.par", "FLOAT", 100.0, 100.0, 140.0, 'A'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string par = qor_test::real_data(std::string("gamma/") + c.file);
    if (par.empty())
      GTEST_SKIP() << "no real sample gamma/" << c.file << " in " << QOR_REALDATA_DIR;
    testing::internal::CaptureStdout();
    Meta meta(meta_read_gamma_isp(par.c_str(), c.format, nullptr));
    testing::internal::GetCapturedStdout();
    const meta_general *g = meta->general;
    EXPECT_EQ(g->orbit_direction, c.direction);
    const double terrain =
        meta->sar->earth_radius - ellipsoid_radius(g->center_latitude, g->center_longitude);
    EXPECT_NEAR(terrain, c.terrain, 0.01);

    // The centre of the grid: the file's centre time and centre range.
    const double line = (g->line_count - 1) / 2.0, sample = (g->sample_count - 1) / 2.0;
    double lat, lon;
    ASSERT_EQ(meta_get_latLon(meta.get(), line, sample, terrain, &lat, &lon), 0);
    EXPECT_LT(metres(lat, lon, g->center_latitude, g->center_longitude), 20.0);
    ASSERT_EQ(meta_get_latLon(meta.get(), line, sample, 0.0, &lat, &lon), 0);
    const double off = metres(lat, lon, g->center_latitude, g->center_longitude);
    EXPECT_GE(off, c.off_at_zero_min);
    EXPECT_LT(off, c.off_at_zero_max);
  }
}

// The radar's bandwidths of each file land where they belong: the azimuth
// processing bandwidth and the sampling rate as given, and the chirp
// bandwidth (Hz) never as the chirp rate (Hz/s), which the files, giving no
// pulse length, cannot form.
TEST(GammaRealFiles, BandwidthsWhereTheyBelong) {
  struct Case {
    const char *file, *format;
    double adc, chirp_bandwidth, azimuth_bandwidth; // Hz, as the file gives them
  } cases[] = {
      {"r20090713_VV.slc.par", "FCOMPLEX", 1.9207680e+07, 1.6e7, 1321.93255},
      {"r20180106_VV_8rlks_mli.par", "FLOAT", 6.4345241e+07, 5.65e7, 327.0},
      {"test_alos.slc.par", "FCOMPLEX", 3.2e7, 2.8e7, 1691.33192},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string par = qor_test::real_data(std::string("gamma/") + c.file);
    if (par.empty())
      GTEST_SKIP() << "no real sample gamma/" << c.file << " in " << QOR_REALDATA_DIR;
    testing::internal::CaptureStdout();
    Meta meta(meta_read_gamma_isp(par.c_str(), c.format, nullptr));
    testing::internal::GetCapturedStdout();
    const meta_sar *s = meta->sar;
    EXPECT_DOUBLE_EQ(s->range_sampling_rate, c.adc);
    EXPECT_DOUBLE_EQ(s->azimuth_processing_bandwidth, c.azimuth_bandwidth);
    EXPECT_NE(s->chirp_rate, c.chirp_bandwidth);
    EXPECT_TRUE(std::isnan(s->chirp_rate));
    EXPECT_TRUE(std::isnan(s->pulse_duration));
  }
}

// The file's own orbit judges the record: numpy fits each axis of the
// file's state vectors with a polynomial over all of them and solves, for
// each pixel, the point on the ellipsoid at the pixel's slant range whose
// line of sight is perpendicular to the velocity (the files are deskewed:
// zero Doppler), in the earth-fixed frame the vectors are given in. It
// prints the distance from the record's position of the same pixel.
const char *const kZeroDopplerJudge = R"PY(
import sys, numpy as np
from scipy.optimize import fsolve
par, points = sys.argv[1], sys.argv[2]
v = {}
for line in open(par):
    if ':' in line:
        k, rest = line.split(':', 1)
        v[k.strip()] = rest.split()
n = int(v['number_of_state_vectors'][0])
t0 = float(v['time_of_first_state_vector'][0]); dt = float(v['state_vector_interval'][0])
times = t0 + dt * np.arange(n)
pos = np.array([[float(x) for x in v['state_vector_position_%d' % (i + 1)][:3]] for i in range(n)])
vel = np.array([[float(x) for x in v['state_vector_velocity_%d' % (i + 1)][:3]] for i in range(n)])
deg = min(n - 1, 8)
fits = [np.polynomial.Polynomial.fit(times, pos[:, c], deg) for c in range(3)]
start = float(v['start_time'][0]); line_time = float(v['azimuth_line_time'][0])
near = float(v['near_range_slc'][0]); spacing = float(v['range_pixel_spacing'][0])
a = float(v['earth_semi_major_axis'][0]); b = float(v['earth_semi_minor_axis'][0])
e2 = 1 - (b / a) ** 2
def ecef(lat, lon, h):
    n_ = a / np.sqrt(1 - e2 * np.sin(lat) ** 2)
    return np.array([(n_ + h) * np.cos(lat) * np.cos(lon), (n_ + h) * np.cos(lat) * np.sin(lon),
                     (n_ * (1 - e2) + h) * np.sin(lat)])
for row in open(points):
    line, sample, h, lat, lon = map(float, row.split())
    t = start + line * line_time
    s = np.array([f(t) for f in fits]); sv = np.array([f.deriv()(t) for f in fits])
    r = near + sample * spacing
    def eq(x):
        p = ecef(x[0], x[1], h) - s
        return [np.linalg.norm(p) - r, p.dot(sv) / np.linalg.norm(sv)]
    sol = fsolve(eq, [np.radians(lat), np.radians(lon)], xtol=1e-14)
    print('%.3f' % np.linalg.norm(ecef(sol[0], sol[1], h) - ecef(np.radians(lat), np.radians(lon), h)))
)PY";

// Every position of the record (corners, edges and inside, on the ellipsoid
// and 500 m above it) lies where the file's own orbit puts it: within 2 m
// for the ALOS PALSAR file, whose vectors lie a minute apart, within 1 m for
// the others, whose vectors lie 10 s apart.
TEST(GammaRealFiles, PositionsFollowTheFilesOwnOrbit) {
  struct Case {
    const char *file;
    const char *format;
    double metres;
  } cases[] = {
      {"test_alos.slc.par", "FCOMPLEX", 2.0},
      {"r20090713_VV.slc.par", "FCOMPLEX", 1.0},
      {"r20180106_VV_8rlks_mli.par", "FLOAT", 1.0},
  };
  const qor_test::TempDir dir("gamma_orbit");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string par = qor_test::real_data(std::string("gamma/") + c.file);
    if (par.empty())
      GTEST_SKIP() << "no real sample gamma/" << c.file << " in " << QOR_REALDATA_DIR;
    testing::internal::CaptureStdout();
    Meta meta(meta_read_gamma_isp(par.c_str(), c.format, nullptr));
    testing::internal::GetCapturedStdout();
    const meta_general *g = meta->general;
    const std::string points = (dir.path() / "points.txt").string();
    std::ofstream out(points);
    out.precision(12);
    int count = 0;
    for (double fl : {0.0, 0.25, 0.5, 0.75, 1.0})
      for (double fs : {0.0, 0.5, 1.0})
        for (double h : {0.0, 500.0}) {
          const double line = fl * (g->line_count - 1), sample = fs * (g->sample_count - 1);
          double lat = 0, lon = 0;
          ASSERT_EQ(meta_get_latLon(meta.get(), line, sample, h, &lat, &lon), 0);
          out << line << ' ' << sample << ' ' << h << ' ' << lat << ' ' << lon << '\n';
          ++count;
        }
    out.close();
    const qor_test::ChildResult r =
        qor_test::run_child({"/usr/bin/python3", "-c", kZeroDopplerJudge, par, points});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    double d = 0;
    int judged = 0;
    while (in >> d) {
      EXPECT_LT(d, c.metres) << "point " << judged;
      ++judged;
    }
    EXPECT_EQ(judged, count) << r.out;
  }
}

} // namespace
