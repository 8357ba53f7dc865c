// Configuration files that once made the listing and shapefile converters
// misbehave, run through vector_convert as a user runs them: a DATAPOOL
// stack with day numbers at the ends of the integer range, photography
// catalogues naming files outside their folder, a dBASE table claiming
// 2^31 - 1 records.

#include "vector_fixture.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <filesystem>

using namespace vector_test;

namespace {

// The names here and the values in the test's row have to stay in step: sixteen columns, of which
// the third is the start time.
constexpr const char kDatapoolHeader[] =
    "\"Granule Name\",\"Beam Mode\",\"Start Time\",\"End Time\",\"Near Start Lat\",\"Near Start "
    "Lon\",\"Far Start Lat\",\"Far Start Lon\",\"Near End Lat\",\"Near End Lon\",\"Far End Lat\","
    "\"Far End Lon\",\"Size (MB)\",\"URL\",\"Ascending or Descending?\",\"Processing Level\"\n";

constexpr const char kHapHeader[] =
    "Filename,Center_Lat,Center_Lon,Upper_Left_Lat,Upper_Left_Lon,Upper_Right_Lat,"
    "Upper_Right_Lon,Lower_Left_Lat,Lower_Left_Lon,Lower_Right_Lat,Lower_Right_Lon,Description\n";

class BadInputConversions : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_vbad_"};

  // Writes the configuration and reads it back as vector_convert's record.
  ConfigPtr config(const std::string &input, const std::string &output, const char *in_format,
                   const char *out_format, bool stack = false) {
    // Each call overwrites the same configuration file, which does no harm because the record has
    // been read before the function returns.
    const std::string path = tmp / "run.config";
    write_text(path, "[General]\ninput file = " + input + "\noutput file = " + output +
                         "\ninput format = " + in_format + "\noutput format = " + out_format +
                         (stack ? "\nstack = 1\n" : "\n"));
    return ConfigPtr(read_vector_convert_config(path.c_str()));
  }
};

TEST_F(BadInputConversions, DatapoolStackWithDaysAtTheEndsOfTheIntegerRange) {
  // The day numbers are 2147483647 and -2147483648, the ends of a 32-bit int, where one step
  // further overflows. In the second date the first dash of the pair separates and the other is
  // the sign.
  for (const char *day : {"2008-05-2147483647", "2008-01--2147483648"}) {
    SCOPED_TRACE(day);
    const std::string in = tmp / "listing.csv";
    write_text(in, std::string(kDatapoolHeader) + "D1,WB1," + day +
                       " 10:20:30,2008-05-01 10:21:30,1,2,1,3,2,2,2,3,12.345,http://x/,"
                       "ASCENDING,L1.5\n");
    const std::string out = tmp / "dp_out.kml";
    ConfigPtr cfg = config(in, out, "DATAPOOL", "KML", true);
    ASSERT_NE(cfg, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(vector_convert(cfg.get()), 1);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("listing.csv, line 2: the start time '" + std::string(day) +
                        " 10:20:30' is no valid date and time"),
              std::string::npos)
        << said;
    const std::string kml = read_text(out);
    EXPECT_NE(kml.find("<tr><td>D1</td><td>?\?\?</td></tr>"), std::string::npos) << kml;
    EXPECT_EQ(xmllint_errors(out), "");
  }
}

TEST_F(BadInputConversions, CatalogueNamingFilesOutsideItsFolder) {
  // One is an ordinary file, the other a device that never reaches an end, so reading it whole
  // would not finish.
  for (const char *named : {"/etc/passwd", "/dev/zero"}) {
    SCOPED_TRACE(named);
    const std::string in = tmp / "catalogue.csv";
    write_text(in, std::string(kHapHeader) + "photo1.tif,40.5,10.5,41,10,41,11,40,10,40,11," +
                       named + "\n");
    const std::string out = tmp / "hap_out.kml";
    ConfigPtr cfg = config(in, out, "HAP", "KML");
    ASSERT_NE(cfg, nullptr);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          vector_convert(cfg.get());
        },
        testing::ExitedWithCode(1),
        std::string("catalogue.csv: the description of photograph 'photo1.tif' names '") + named +
            "': only a file beside the catalogue, named by its name alone, is read");
    // The child process works on the same file system, so an output file it had begun before
    // exiting would be seen here.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(BadInputConversions, TableClaimingTwoToTheThirtyOneRecords) {
  const std::string json = tmp / "one.geojson";
  write_text(json, "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                   "\"properties\":{\"ID\":\"a\"},\"geometry\":{\"type\":\"Point\","
                   "\"coordinates\":[10,20]}}]}");
  tool({"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", tmp / "huge.shp", json});
  {
    // The inner block closes the stream, so the changed bytes are on file before the converter
    // opens the table. Opening for both reading and writing keeps the rest of the contents.
    std::fstream dbf(tmp / "huge.dbf", std::ios::in | std::ios::out | std::ios::binary);
    // A dBASE header holds its record count at offset 4 as four bytes, lowest first, so ff ff ff
    // 7f reads as 0x7fffffff, or 2147483647.
    dbf.seekp(4);
    const char count[4] = {'\xff', '\xff', '\xff', '\x7f'};
    dbf.write(count, 4);
  }
  const std::string out = tmp / "huge_out.csv";
  ConfigPtr cfg = config(tmp / "huge.shp", out, "SHAPE", "CSV");
  ASSERT_NE(cfg, nullptr);
  // The time limit is there to catch a converter that walks through the claimed count instead of
  // stopping after the one record present.
  const auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStdout();
  EXPECT_EQ(vector_convert(cfg.get()), 1);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(said.find("huge.dbf' claims 2147483647 records but holds only 1"), std::string::npos)
      << said;
  EXPECT_EQ(read_text(out), "ID\n\"a\"\n");
}

} // namespace
