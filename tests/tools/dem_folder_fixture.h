#ifndef QOR_TESTS_TOOLS_DEM_FOLDER_FIXTURE_H
#define QOR_TESTS_TOOLS_DEM_FOLDER_FIXTURE_H

// A 200 x 200 SAR scene "sar" and a DEM folder "demdir" holding one DEM that
// covers it ("good"), for the runs of qor_terrcorr over a DEM folder.

#include "../terrain/match/match_fixtures.h"
#include "tools_fixture.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tools_test {

inline void write_sar_and_dem_folder(const std::function<std::string(const std::string &)> &path) {
  match_test::Scene s;
  s.lines = s.samples = 200;
  auto sar = match_test::sar_record(s);
  qor_test::write_product(path("sar"), sar.get(),
                          std::vector<float>(static_cast<size_t>(s.lines) * s.samples, 3.0f));
  std::filesystem::create_directory(path("demdir"));
  match_test::write_dem(path("demdir/good"), sar.get(), 3000.0);
}

} // namespace tools_test

#endif // QOR_TESTS_TOOLS_DEM_FOLDER_FIXTURE_H
