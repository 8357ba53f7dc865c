// The height step of the ALOS coordinate-transform polynomials. Slant- and
// ground-range records over a synthetic orbit get transform polynomials of
// 25 and 4 terms that numpy fits to their ground points; a point at a height
// seen in a pixel must come back to that pixel through the reverse
// polynomials, and lie where the record's orbit sees a point at that height
// in that pixel (numpy solving the range-Doppler equations from the
// record's state vectors): raised terrain moves towards the radar by h cos i
// in slant range and h / tan i in ground range.

#include "geolocate.h"
#include "qor_meta.h"
#include "sar_geometry.h"

#include "base_util_child.h"
#include "geo_fixtures.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace geo_test;

namespace {

const std::string kScript = std::string(QOR_TEST_DATA_DIR) + "/geolocation/range_doppler.py";

qor_test::ChildResult python(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"/usr/bin/python3", kScript};
  argv.insert(argv.end(), args.begin(), args.end());
  return qor_test::run_child(argv);
}

// A record of ALOS PALSAR over the synthetic orbit: slant range of 20 m
// pixels, or ground range of 25 m pixels.
MetaPtr palsar_record(char type, int lines, int samples) {
  SyntheticOrbit orbit;
  MetaPtr meta = slant_record(orbit, lines, samples);
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "ALOS");
  std::snprintf(meta->general->sensor_name, sizeof meta->general->sensor_name, "SAR");
  meta->sar->image_type = type;
  if (type == 'G')
    meta->general->x_pixel_size = 25.0;
  return meta;
}

std::map<std::string, std::vector<double>> parse_fit(const std::string &text) {
  std::map<std::string, std::vector<double>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    double v;
    while (words >> v)
      out[name].push_back(v);
  }
  return out;
}

// Fits the transform of `terms` terms to the ground points of the record's
// range-Doppler geometry on a grid of pixels and puts it into the record.
void add_fitted_transform(meta_parameters *meta, int terms, const std::string &dir) {
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  const std::string points = dir + "/fit_points.txt";
  {
    std::ofstream out(points);
    out.precision(17);
    for (int i = 0; i <= 12; ++i)
      for (int j = 0; j <= 12; ++j) {
        const double l = (nl - 1) * i / 12.0, s = (ns - 1) * j / 12.0;
        double lat, lon;
        ASSERT_EQ(meta_get_latLon(meta, l, s, 0.0, &lat, &lon), 0);
        out << l << ' ' << s << ' ' << lat << ' ' << lon << '\n';
      }
  }
  const qor_test::ChildResult r = python({"fit", std::to_string(terms), points});
  ASSERT_EQ(r.status, 0) << r.err;
  auto fit = parse_fit(r.out);
  meta->transform = meta_transform_init();
  meta_transform *t = meta->transform;
  std::snprintf(t->type, sizeof t->type, "%s", meta->sar->image_type == 'S' ? "slant" : "ground");
  t->parameter_count = terms;
  t->source_pixel_size = meta->general->x_pixel_size;
  ASSERT_EQ(fit["x"].size(), std::size_t(terms));
  for (int k = 0; k < terms; ++k) {
    t->x[k] = fit["x"][k];
    t->y[k] = fit["y"][k];
    if (terms == 25) {
      t->l[k] = fit["samples"][k]; // the reverse arrays: samples in l, lines in s
      t->s[k] = fit["lines"][k];
    } else {
      t->map2ls_a[k] = fit["samples"][k];
      t->map2ls_b[k] = fit["lines"][k];
    }
  }
  if (terms == 25) {
    t->origin_pixel = fit["origin"][0];
    t->origin_line = fit["origin"][1];
    t->origin_lat = fit["origin"][2];
    t->origin_lon = fit["origin"][3];
  }
}

// How far a pixel may come back or lie from the orbit's answer, in samples.
// At zero height only the polynomials' fit (under 0.1 sample for four
// terms). A height adds what taking the incidence angle at one pixel for
// the whole shift leaves: under 1 % of the shift (h cos i = 860 m of
// slant range at 1500 m, 43 pixels; h / tan i = 2140 m of ground, 86
// pixels). Taking the ground's factor in slant range misses by 45 pixels.
double sample_tolerance(char type, double height) {
  if (height == 0.0)
    return 0.12;
  return type == 'S' ? 0.25 : 0.7;
}

} // namespace

TEST(AlosTransformHeight, RaisedPointsComeBackAndLieWhereTheOrbitSeesThem) {
  qor_test::TempDir dir("qor_alos_height_");
  const struct {
    char type;  // 'S' slant, 'G' ground range
    int terms;  // 25 or 4 (a small scene, where four terms fit)
    char pass;  // 'A' as the orbit flies; 'D' only for the round trip
    int lines, samples;
  } cases[] = {
      {'S', 25, 'A', 1000, 1000}, {'G', 25, 'A', 1000, 1000}, {'S', 4, 'A', 120, 120},
      {'G', 4, 'A', 120, 120},    {'S', 25, 'D', 1000, 1000}, {'G', 4, 'D', 120, 120},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + std::to_string(c.terms) + " terms, pass " +
                 std::string(1, c.pass));
    MetaPtr meta = palsar_record(c.type, c.lines, c.samples);
    const std::string plain = dir.file("plain.meta");
    meta_write(meta.get(), plain.c_str());
    add_fitted_transform(meta.get(), c.terms, dir.path().string());
    meta->general->orbit_direction = c.pass;
    {
      // The reverse transform announces itself once.
      double lat, lon, line, sample;
      testing::internal::CaptureStdout();
      meta_get_latLon(meta.get(), 0.0, 0.0, 0.0, &lat, &lon);
      meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample);
      EXPECT_EQ(testing::internal::GetCapturedStdout(),
                "PALSAR -- Using reverse transform block.\n");
    }

    // Pixels whose shifted sample stays in the scene in slant range, where
    // the polynomials are fitted.
    const double pixels[][2] = {{0.2 * c.lines, 0.15 * c.samples},
                                {0.5 * c.lines + 0.3, 0.5 * c.samples + 0.6},
                                {0.85 * c.lines, 0.45 * c.samples}};
    std::ofstream points(dir.file("points.txt"));
    points.precision(17);
    struct Seen {
      double line, sample, height;
    };
    std::vector<Seen> seen;
    for (const auto &p : pixels)
      for (double h : {0.0, 1500.0, -400.0}) {
        double lat, lon, line, sample;
        ASSERT_EQ(meta_get_latLon(meta.get(), p[0], p[1], h, &lat, &lon), 0);
        ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, h, &line, &sample), 0);
        EXPECT_NEAR(line, p[0], 0.05) << h << " m";
        EXPECT_NEAR(sample, p[1], sample_tolerance(c.type, h)) << h << " m";
        points << lat << ' ' << lon << ' ' << h << '\n';
        seen.push_back({p[0], p[1], h});
      }
    points.close();
    if (c.pass != 'A')
      continue;
    const qor_test::ChildResult r = python({"image", plain, dir.file("points.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    for (const Seen &s : seen) {
      double line = NAN, sample = NAN;
      in >> line >> sample;
      const double metres = (sample - s.sample) * meta->general->x_pixel_size;
      std::printf("%c %2d terms h %6.0f: numpy sees it %+.3f lines %+.3f samples (%+.2f m) "
                  "away\n",
                  c.type, c.terms, s.height, line - s.line, sample - s.sample, metres);
      EXPECT_NEAR(line, s.line, 0.05) << s.height << " m";
      EXPECT_NEAR(sample, s.sample, sample_tolerance(c.type, s.height)) << s.height << " m";
    }
  }
}
