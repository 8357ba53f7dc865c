// The common -real-quiet of the tools: a run prints nothing but errors, in
// each of its forms, whether the tool takes its common options through the
// shared start or through its own option loop.

#include "tools_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tools_test;

class QuietLevels : public ToolTest {};

TEST_F(QuietLevels, RealQuietPrintsNothingButErrors) {
  const std::string tiff = std::string(QOR_TEST_DATA_DIR) + "/workflow/utm_small.tif";
  fs::copy_file(tiff, path("scene.tif"));
  fs::copy_file(tiff, path("dem.tif"));
  ASSERT_EQ(run("qor_import", {"-format", "geotiff", "scene.tif", "scene"}).status, 0);
  const std::vector<std::string> all_forms = {"-real-quiet", "--real-quiet", "-qq"};
  struct Case {
    std::string tool;
    std::vector<std::string> args; // the quiet option goes in front
    std::string output;            // written by a run that works, or empty
    std::string error;             // the start of the console of a run that fails
    std::vector<std::string> forms;
  };
  const std::vector<Case> cases = {
      {"qor_import",
       {"-format", "geotiff", "scene.tif", "again"},
       "again.meta",
       "",
       {"-real-quiet"}},
      {"geoloc_shift", {"1", "1", "scene", "shifted"}, "shifted.meta", "", all_forms},
      {"band_adjust", {"scene", "scene", "both"}, "both.img", "", all_forms},
      {"qor_geocode", {"-p", "utm", "scene", "geo"}, "geo.img", "", all_forms},
      {"qor_export", {"-format", "geotiff", "scene", "exported"}, "exported.tif", "", all_forms},
      {"qor_terrcorr",
       {"scene", "dem.tif", "tc"},
       "",
       "\n** Error: ********\nThe DEM dem.tif",
       all_forms},
      {"qor_terrcorr",
       {"dem.tif", "scene", "tc"},
       "",
       "\n** Error: ********\nThe SAR product dem.tif cannot be read",
       all_forms},
  };
  for (const Case &c : cases) {
    for (const std::string &quiet : c.forms) {
      SCOPED_TRACE(c.tool + " " + quiet + " " + c.args.back());
      if (!c.output.empty())
        fs::remove(path(c.output));
      std::vector<std::string> args = {quiet};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const ChildResult r = run(c.tool, args);
      if (!c.output.empty()) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_TRUE(fs::exists(path(c.output)));
      } else {
        EXPECT_NE(r.status, 0) << r.out << r.err;
        // Nothing but the error frame.
        EXPECT_TRUE(r.out.starts_with(c.error)) << r.out;
        EXPECT_TRUE(r.out.ends_with("** End of error **\n\n")) << r.out;
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
      }
    }
  }
  // Without the option the same runs talk.
  fs::remove(path("shifted.meta"));
  const ChildResult loud = run("geoloc_shift", {"1", "1", "scene", "shifted"});
  ASSERT_EQ(loud.status, 0);
  EXPECT_NE(loud.out, "");
}

} // namespace
