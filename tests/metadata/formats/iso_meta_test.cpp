// ISO-style metadata tree: reading a level1Product document, release, and
// schema validation.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "comma_locale.h"
#include "iso_fixture.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own freshly written copy of the unmodified document. Tests that edit the
// text first use plain TEST and write their own file.
class IsoRead : public ::testing::Test {
protected:
  // Runs before the test body, so the numbers are formatted before a test can switch the locale.
  void SetUp() override { path = iso_test::write_temp("scene.h5.xml", iso_test::document()); }
  // Google Test also runs this after a failed ASSERT or a skip, so the file is removed on those
  // paths too.
  void TearDown() override { fs::remove(path); }
  std::string path;
};

// Reads the document once and compares sample fields from each section with the text in
// document(). A change to a value there has to be repeated here.
TEST_F(IsoRead, SectionsFillTheTree) {
  iso_meta *iso = iso_meta_read(path.c_str());
  ASSERT_NE(iso, nullptr);
  const iso_generalHeader *h = iso->generalHeader;
  EXPECT_STREQ(h->itemName, "LEVEL 1 PRODUCT");
  EXPECT_STREQ(h->mission, "SEASAT");
  EXPECT_EQ(h->generationTime.year, 2008);
  EXPECT_EQ(h->generationTime.month, 3);
  EXPECT_EQ(h->generationTime.day, 14);
  EXPECT_EQ(h->generationTime.hour, 5);
  EXPECT_EQ(h->generationTime.min, 6);
  EXPECT_DOUBLE_EQ(h->generationTime.second, 7.123456);
  // Optional text elements are pointers: set when the element is present, null when it is absent,
  // as for referenceDocument below.
  ASSERT_NE(h->revision, nullptr);
  EXPECT_STREQ(h->revision, "OPERATIONAL");
  EXPECT_EQ(h->referenceDocument, nullptr); // missing element

  const iso_productComponents *c = iso->productComponents;
  EXPECT_EQ(c->numAnnotations, 1);
  EXPECT_EQ(c->numLayers, 1); // two imageData elements, still one layer
  EXPECT_EQ(c->annotation[0].type, MAIN_ANNOTATION);
  EXPECT_STREQ(c->annotation[0].file.filename, "scene.h5.xml");
  EXPECT_EQ(c->imageData[0].polLayer, HH_POL);
  EXPECT_STREQ(c->imageData[0].file.filename, "scene.h5");
  EXPECT_EQ(c->imageData[0].file.size, -1);

  const iso_productInfo *p = iso->productInfo;
  EXPECT_EQ(p->missionInfo.orbitDirection, DESC_ORBIT); // "descending"
  EXPECT_EQ(p->missionInfo.absOrbit, 1234);
  EXPECT_EQ(p->acquisitionInfo.imagingMode, STANDARD_BEAM);
  // The fixture's acquisitionInfo has a polarizationMode but no polLayer element, so this value is
  // not a plain copy of a child element.
  EXPECT_EQ(p->acquisitionInfo.polLayer[0], HH_POL);
  // In the document this ID sits two levels deeper, under imagingModeSpecificInfo and
  // standardBeam; the struct holds it directly in acquisitionInfo.
  EXPECT_STREQ(p->acquisitionInfo.azimuthBeamID, "boresightAzimuth");
  EXPECT_EQ(p->productVariantInfo.projection, GROUNDRANGE_PROJ);
  EXPECT_EQ(p->imageDataInfo.imageDataType, DETECTED_DATA_TYPE);
  EXPECT_EQ(p->imageDataInfo.imageDataFormat, HDF5_DATA_FORMAT); // "HDF5-EOS"
  EXPECT_EQ(p->imageDataInfo.imageRaster.numberOfRows, 100);
  EXPECT_EQ(p->imageDataInfo.imageRaster.numberOfColumns, 80);
  EXPECT_DOUBLE_EQ(p->imageDataInfo.imageRaster.rowSpacing, 0.0006);
  // Index 1 is the second corner in the document, and the only one with column 80, so this also
  // checks that document order is kept.
  EXPECT_EQ(p->sceneInfo.sceneCornerCoord[1].refColumn, 80);
  EXPECT_DOUBLE_EQ(p->sceneInfo.sceneCenterCoord.lat, 64.5);
  // An exact comparison, unlike the checks with a tolerance: the seconds must parse to the same
  // double as the literal 3.6.
  EXPECT_EQ(p->sceneInfo.sceneCenterCoord.azimuthTimeUTC.second, 3.6);
  // An empty element keeps the fresh date; a missing one is unset.
  EXPECT_EQ(p->sceneInfo.stop.year, 1900);
  EXPECT_EQ(iso->setup->L0SARGenerationTimeUTC.year, -999999999);
  // NaN compares unequal to everything, itself included, so this needs isnan and not EXPECT_EQ.
  EXPECT_TRUE(std::isnan(iso->setup->L0SARGenerationTimeUTC.second));

  const iso_productSpecific *s = iso->productSpecific;
  // Both start fields hold the same text, "earlyaznearrg", yet different results are expected:
  // this one is recognised and the quicklook one is not. Sharing one lookup between them would
  // break one of the two checks.
  EXPECT_EQ(s->imageDataStartWith, EARLYAZNEARRG_START);
  EXPECT_EQ(s->quicklookDataStartWith, UNDEF_DATA_START); // lower case: exact match only
  EXPECT_EQ(s->imageCoordinateType, RAW_COORD);

  EXPECT_EQ(iso->setup->numProcessingSteps, 2);
  EXPECT_STREQ(iso->setup->processingSteps[1].softwareID, "Quorvane");
  EXPECT_EQ(iso->setup->processingSteps[1].processingLevel, LEVEL_ONE);
  EXPECT_EQ(iso->setup->frameID, 7);

  const iso_processing *pr = iso->processing;
  EXPECT_EQ(pr->detectedFlag, 1);    // "true"
  EXPECT_EQ(pr->multiLookedFlag, 0); // "yes" leaves it
  // The text is "2.7", so the fraction is dropped. Degree 2 goes with the three coefficients in
  // the fixture, indexes 0 to 2.
  EXPECT_EQ(pr->dopplerCentroid[0].polynomialDegree, 2);
  EXPECT_DOUBLE_EQ(pr->dopplerCentroid[0].coefficient[0], 100.0);
  EXPECT_DOUBLE_EQ(pr->dopplerCentroid[0].coefficient[2], 0.001);
  EXPECT_FLOAT_EQ(pr->processingParameter[0].azimuthLooks, 4.0f);

  EXPECT_DOUBLE_EQ(iso->instrument->centerFrequency, 1.275e9);
  EXPECT_EQ(iso->instrument->numSettings, 1);
  EXPECT_EQ(iso->instrument->settings[0].numberOfSettingRecords, 1);

  const iso_platform *pl = iso->platform;
  // ASSERT and not EXPECT, because the lines below index up to stateVec[2] and must not run on a
  // shorter array.
  ASSERT_EQ(pl->numStateVectors, 3);
  EXPECT_DOUBLE_EQ(pl->stateVec[0].posX, 1000.0);
  EXPECT_DOUBLE_EQ(pl->stateVec[2].posX, 3000.0);
  // state_vec(2) writes second 3 + 10 * 2 = 23.
  EXPECT_EQ(pl->stateVec[2].timeUTC.second, 23.0);

  const iso_productQuality *q = iso->productQuality;
  // The fixture spells this flag "TRUE" while detectedFlag is "true", so both spellings have to
  // give 1.
  EXPECT_EQ(q->dopplerOutsideLimitsFlag, 1);
  EXPECT_EQ(q->rawDataQuality[0].numGaps, 1);
  EXPECT_EQ(q->rawDataQuality[0].gap[0].start, 42);
  EXPECT_EQ(q->rawDataQuality[0].gapSignificanceFlag, 0);
  EXPECT_EQ(q->imageDataQuality[0].missingLines, 3);
  EXPECT_EQ(q->gapDefinition, 8);
  iso_meta_free(iso);
}

// Counts in the document are capped by the elements that are present.
// The workbench reads products with the user's locale in force: fractional
// seconds keep their decimal point there too.
TEST_F(IsoRead, TimesReadTheSameUnderADecimalCommaLocale) {
  // Kept next to the document under a name derived from it, and removed as a whole tree below.
  const fs::path locales = path + ".locales";
  const bool comma = qor_test::use_comma_locale(locales);
  // Only the read happens under the comma locale. strtod follows the locale, so there it would
  // stop at the point and turn "7.123456" into 7.
  iso_meta *iso = comma ? iso_meta_read(path.c_str()) : nullptr;
  // Restored before the first check, since a failed ASSERT or the skip leaves the function at once
  // and later tests would inherit the comma locale.
  qor_test::restore_c_numeric();
  fs::remove_all(locales);
  if (!comma)
    GTEST_SKIP() << "no locale with a decimal comma available";
  ASSERT_NE(iso, nullptr);
  EXPECT_DOUBLE_EQ(iso->generalHeader->generationTime.second, 7.123456);
  EXPECT_EQ(iso->productInfo->sceneInfo.sceneCenterCoord.azimuthTimeUTC.second, 3.6);
  iso_meta_free(iso);
}

// Declares counts that disagree with the elements present: 2000000000 state vectors against 3,
// degree 50 against three coefficients, and 99 gaps against 1. The reader must return what is
// there and not size or walk its arrays by the declared number.
TEST(IsoReadCounts, DeclaredCountsBeyondTheElementsAreCapped) {
  std::string doc = iso_test::document();
  iso_test::replace(doc, "<numStateVectors>3</numStateVectors>",
                    "<numStateVectors>2000000000</numStateVectors>");
  iso_test::replace(doc, "<polynomialDegree>2.7</polynomialDegree>",
                    "<polynomialDegree>50</polynomialDegree>");
  iso_test::replace(doc, "<numGaps>1</numGaps>", "<numGaps>99</numGaps>");
  // A negative count is a separate case: the number is kept as read, but no array is made for it.
  iso_test::replace(doc, "<numberOfSettingRecords>1</numberOfSettingRecords>",
                    "<numberOfSettingRecords>-4</numberOfSettingRecords>");
  std::string path = iso_test::write_temp("counts.xml", doc);
  iso_meta *iso = iso_meta_read(path.c_str());
  EXPECT_EQ(iso->platform->numStateVectors, 3);
  // Three coefficients allow at most degree 2, one less than their number.
  EXPECT_EQ(iso->processing->dopplerCentroid[0].polynomialDegree, 2);
  EXPECT_EQ(iso->productQuality->rawDataQuality[0].numGaps, 1);
  EXPECT_EQ(iso->instrument->settings[0].numberOfSettingRecords, -4);
  EXPECT_EQ(iso->instrument->settings[0].settingRecords, nullptr);
  iso_meta_free(iso);

  // No count at all gives empty arrays.
  iso_test::replace(doc, "<numStateVectors>2000000000</numStateVectors>", "");
  // Same name as before, so the file is overwritten and one remove at the end is enough.
  path = iso_test::write_temp("counts.xml", doc);
  iso = iso_meta_read(path.c_str());
  EXPECT_EQ(iso->platform->stateVec, nullptr);
  // Accepts zero or a negative number, so callers should test for a positive count before they use
  // the array.
  EXPECT_LE(iso->platform->numStateVectors, 0);
  iso_meta_free(iso);
  fs::remove(path);
}

// Tens of thousands of state vectors all read with their own values: each
// parent's elements are indexed once (a walk from the root for each vector
// made the reader quadratic).
TEST(IsoReadCounts, ManyStateVectorsReadInOnePass) {
  constexpr int kVectors = 20000;
  std::string vectors;
  for (int i = 0; i < kVectors; ++i)
    vectors += iso_test::state_vec(i);
  std::string doc = iso_test::document();
  // The match includes the closing orbitHeader tag, so the new vectors go in ahead of the
  // fixture's own three. The document then holds 20003 vectors but declares 20000, and the reader
  // should return just the first 20000, the inserted ones.
  iso_test::replace(doc, "<numStateVectors>3</numStateVectors></orbitHeader>",
                    "<numStateVectors>" + std::to_string(kVectors) +
                        "</numStateVectors></orbitHeader>" + vectors);
  const std::string path = iso_test::write_temp("many.xml", doc);
  iso_meta *iso = iso_meta_read(path.c_str());
  ASSERT_EQ(iso->platform->numStateVectors, kVectors);
  // Samples both ends and the middle; index 19999 must give posX 20000000.
  for (int i : {0, 1, kVectors / 2, kVectors - 1})
    EXPECT_DOUBLE_EQ(iso->platform->stateVec[i].posX, 1000.0 * (i + 1)) << i;
  iso_meta_free(iso);
  fs::remove(path);
}

TEST(IsoTree, FreshTreeAndRelease) {
  // Releasing a null tree must be harmless.
  iso_meta_free(nullptr);
  iso_meta *iso = iso_meta_init();
  // These are the values a field keeps when nothing is read into it, such as the year 1900 that
  // the empty stop time shows in SectionsFillTheTree.
  EXPECT_STREQ(iso->generalHeader->itemName, "???");
  EXPECT_EQ(iso->generalHeader->generationTime.year, 1900);
  EXPECT_EQ(iso->productInfo->missionInfo.orbitDirection, UNDEF_ORBIT_DIR);
  EXPECT_EQ(iso->productInfo->imageDataInfo.imageRaster.startRow, 0);
  EXPECT_DOUBLE_EQ(iso->productInfo->imageDataInfo.imageRaster.rowScaling, 1.0);
  EXPECT_EQ(iso->setup->frameID, -1);
  EXPECT_EQ(iso->platform->numStateVectors, 0);
  EXPECT_DOUBLE_EQ(iso->productSpecific->slantRangeShift, 0.0);
  // Sets the mode without allocating the beam IDs that go with it; the release below has to cope
  // with that.
  iso->productInfo->acquisitionInfo.imagingMode = SCANSAR_IMAGE; // no beam IDs
  iso_meta_free(iso);
}

TEST(IsoValidate, SchemaValidation) {
  std::string xsd =
      iso_test::write_temp("s.xsd", "<?xml version=\"1.0\"?>\n"
                                    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                                    "  <xs:element name=\"a\"><xs:complexType><xs:sequence>\n"
                                    "    <xs:element name=\"b\" type=\"xs:int\"/>\n"
                                    "  </xs:sequence></xs:complexType></xs:element>\n"
                                    "</xs:schema>\n");
  std::string good = iso_test::write_temp("good.xml", "<a><b>5</b></a>");
  std::string bad = iso_test::write_temp("bad.xml", "<a><b>five</b></a>");
  // A valid document makes validateXML return, so this case runs in the test process with stdout
  // captured. The failing cases exit and need a child process.
  testing::internal::CaptureStdout();
  validateXML(good.c_str(), xsd.c_str());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("validates with schema"),
            std::string::npos);

  // In this style the child process starts the test again from the top, so the setup above each
  // death check runs there as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [](const std::string &x, const std::string &s) {
    fflush(stdout);
    // Death tests match their pattern against the child's stderr, but these messages go to stdout,
    // so stdout is pointed at stderr. The flush before it sends text already buffered to the old
    // stdout.
    dup2(2, 1);
    validateXML(x.c_str(), s.c_str());
  };
  EXPECT_EXIT(run(bad, xsd), testing::ExitedWithCode(1), "does not validate");
  // Passes the document as its own schema: it is well-formed XML but not a schema, which gives a
  // different message from a document that fails validation.
  EXPECT_EXIT(run(good, good), testing::ExitedWithCode(1), "is not valid");
  EXPECT_EXIT(run("/nonexistent.xml", xsd), testing::ExitedWithCode(1),
              "Metadata file \\(/nonexistent.xml\\) does not exist!");
  for (const auto &p : {xsd, good, bad})
    fs::remove(p);
}

// A schema that includes another one from a host is refused without any
// connection being made.
TEST(IsoValidate, SchemaIncludesNeverReachTheNetwork) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zero-initialised, so the port is 0 and bind picks a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  // Must hold the buffer size before the call, because getsockname reads it and then overwrites
  // it. The call fills in the port that bind chose, which the URL needs.
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/remote.xsd";

  // The type of element "a" is defined only in the included schema, so this one can't be compiled
  // without it.
  std::string xsd =
      iso_test::write_temp("net.xsd", "<?xml version=\"1.0\"?>\n"
                                      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                                      "  <xs:include schemaLocation=\"" +
                                          url +
                                          "\"/>\n"
                                          "  <xs:element name=\"a\" type=\"remoteType\"/>\n"
                                          "</xs:schema>\n");
  std::string doc = iso_test::write_temp("net.xml", "<a>5</a>");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        validateXML(doc.c_str(), xsd.c_str());
      },
      testing::ExitedWithCode(1), "could not be validated");
  // Nothing ever knocked on the port.
  fcntl(listener, F_SETFL, O_NONBLOCK);
  // On a non-blocking socket accept returns -1 at once when no connection is queued; in blocking
  // mode this line would hang.
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  close(listener);
  fs::remove(xsd);
  fs::remove(doc);
}

TEST(IsoReadDeathTest, MissingOrBrokenFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The inner element is never closed, so the text is not well-formed XML and fails in the parser.
  std::string broken = iso_test::write_temp("broken.xml", "<level1Product><a></level1Product>");
  auto run = [](const std::string &x) {
    fflush(stdout);
    dup2(2, 1);
    iso_meta_read(x.c_str());
  };
  EXPECT_EXIT(run("/nonexistent/iso.xml"), testing::ExitedWithCode(1),
              "Metadata file \\(/nonexistent/iso.xml\\) does not exist!");
  // The pattern leaves the directory open because the temporary path varies.
  EXPECT_EXIT(run(broken), testing::ExitedWithCode(1), "Could not parse file \\(.*broken.xml\\)");
  fs::remove(broken);
}

} // namespace
