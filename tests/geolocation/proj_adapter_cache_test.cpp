// Reuse of opened projection definitions: a held handle stays valid however
// many other definitions are opened meanwhile.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "libqor_proj.h"

#include "../../src/geolocation/proj_adapter_internal.h"

namespace {

constexpr const char *kGeographic = "+proj=latlong +datum=WGS84";

// Forward UTM of one point through the adapter.
void utm_forward(qor_pj *geo, qor_pj *utm, double lat_deg, double lon_deg, double *x, double *y) {
  *x = lon_deg * M_PI / 180.0;
  *y = lat_deg * M_PI / 180.0;
  // The transform overwrites x and y in place, taking longitude in x and latitude in y, both in
  // radians. A failed ASSERT leaves only this helper, not the calling test.
  ASSERT_EQ(qor_pj_transform(geo, utm, 1, 1, x, y, nullptr), 0);
}

TEST(ProjAdapterCache, SameDefinitionIsSharedAndHeldHandlesSurviveEviction) {
  qor_pj *geo = qor_pj_init_plus(kGeographic);
  qor_pj *utm = qor_pj_init_plus("+proj=utm +zone=33 +datum=WGS84");
  ASSERT_NE(geo, nullptr);
  ASSERT_NE(utm, nullptr);
  double x0, y0;
  utm_forward(geo, utm, 45.0, 15.0, &x0, &y0);
  // Longitude 15 is the central meridian of zone 33 (33 * 6 - 183), so the easting equals the
  // false easting of 500000 m.
  EXPECT_NEAR(x0, 500000.0, 1e-6);

  qor_pj *again = qor_pj_init_plus("+proj=utm +zone=33 +datum=WGS84");
  // Equal pointers prove the sharing. Giving this handle back must leave utm usable, since each
  // successful open is matched by its own free.
  EXPECT_EQ(again, utm);
  qor_pj_free(again);

  // Far more definitions than are kept, each given back at once.
  for (int zone = 1; zone <= 60; ++zone) {
    std::string def = "+proj=utm +zone=" + std::to_string(zone) + " +datum=WGS84";
    qor_pj *other = qor_pj_init_plus(def.c_str());
    ASSERT_NE(other, nullptr) << def;
    qor_pj_free(other);
  }

  double x1, y1;
  utm_forward(geo, utm, 45.0, 15.0, &x1, &y1);
  // Compared exactly, not within a tolerance: the held handle must still be the same definition
  // after the loop, which also opened and freed zone 33 itself.
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0);
  qor_pj_free(utm);
  qor_pj_free(geo);
}

TEST(ProjAdapterCache, FailedDefinitionIsNotKept) {
  EXPECT_EQ(qor_pj_init_plus("+proj=nosuchprojection"), nullptr);
  EXPECT_NE(qor_pj_errno(), 0);
  // The second attempt must fail like the first, with the error set again.
  EXPECT_EQ(qor_pj_init_plus("+proj=nosuchprojection"), nullptr);
  EXPECT_NE(qor_pj_errno(), 0);
}

TEST(ProjAdapterCache, ThreadsProjectAtOnceWithTheirOwnContexts) {
  // Each thread projects through all sixty zones; the results must be those
  // of one thread alone.
  auto run = [](int seed, std::vector<double> &out) {
    for (int zone = 1; zone <= 60; ++zone) {
      project_parameters_t pps{};
      pps.utm.zone = zone;
      pps.utm.false_easting = 500000;
      pps.utm.false_northing = 0;
      pps.utm.lat0 = 0;
      // Central meridians run from -177 for zone 1 to 177 for zone 60. The point lies 0.01 rad,
      // about 0.57 degrees, east of each, well inside the zone.
      pps.utm.lon0 = (zone - 1) * 6.0 - 177.0;
      pps.utm.scale_factor = 0.9996;
      double lat = (10 + seed) * M_PI / 180, lon = pps.utm.lon0 * M_PI / 180 + 0.01;
      double x = 0, y = 0;
      ASSERT_NE(project_utm(&pps, lat, lon, 0, &x, &y, nullptr, WGS84_DATUM), 0);
      out.push_back(x);
      out.push_back(y);
    }
  };
  constexpr int kThreads = 6;
  std::vector<std::vector<double>> alone(kThreads), together(kThreads);
  // The reference results are computed one after another on this thread before any other thread
  // starts.
  for (int t = 0; t < kThreads; ++t)
    run(t, alone[t]);
  std::vector<std::thread> threads;
  // t is captured by value because the loop changes it while threads run. Each thread appends only
  // to its own inner vector and the outer one is never resized, so no lock is needed.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { run(t, together[t]); });
  for (auto &th : threads)
    th.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(alone[t], together[t]) << t;
}

} // namespace
