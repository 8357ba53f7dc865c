// A caller stops a running driver through "stop.txt" in the folder its
// configuration names as "tmp dir" (the driver's scratch folder lies inside
// it).
#include "driver_fixture.h"

namespace driver_test {
namespace {

TEST_F(DriverTest, StopFileInTheNamedTmpDirEndsTheRun) {
  fs::copy_file(kSampleTiff, path("scene.tif"));
  fs::create_directory(path("named"));
  write("named/stop.txt", "Temporary file.\n");
  const ChildResult r = run_config(
      config("input file = scene.tif\noutput file = result\nimport = 1\nexport = 1\n"
             "tmp dir = " + path("named") + "\n",
             "[Import]\nformat = GEOTIFF\n\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("Interrupted by user."), std::string::npos) << r.out << r.err;
  EXPECT_FALSE(fs::exists(path("named/stop.txt")));
  EXPECT_FALSE(fs::exists(path("result.tif")));
}

} // namespace
} // namespace driver_test
