// HDF5 export from the ISO metadata document: the "/data" group with its
// dimension scales and the "/metadata" tree per imaging mode and scene
// specification, judged by h5dump.

#include "../metadata/formats/iso_fixture.h"
#include "formats_fixture.h"

#include <filesystem>

namespace fs = std::filesystem;
using namespace formats_test;
using qor_test::run_child;

namespace {

class IsoTree : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_iso_h5_"};
  std::string in(const std::string &n) const { return tmp / n; }

  // The product (100 x 80, band HH) beside the document; returns the h5dump
  // text of the export's tree with attributes.
  std::string export_with(const std::string &document, const std::string &name) {
    auto m = slant_record_at(64.5, -147.5, 100, 80);
    name_bands(m.get(), 1, "HH");
    write(in(name), m.get());
    qor_test::write_text(in(name + ".xml"), document);
    char out[1024];
    std::snprintf(out, sizeof out, "%s", in(name).c_str());
    int n = 0;
    char **list = nullptr;
    export_hdf(in(name + ".xml").c_str(), in(name + ".img").c_str(), out, nullptr, &n, &list);
    export_test::take_list(n, list);
    const auto r = run_child({"/usr/bin/h5dump", "-A", in(name + ".h5")});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

std::string with(std::string doc, const std::string &from, const std::string &to) {
  iso_test::replace(doc, from, to);
  return doc;
}

// The text from the line naming the object to the end of the object's
// first lines.
std::string object(const std::string &dump, const std::string &head, std::size_t length = 400) {
  const auto at = dump.find(head);
  return at == std::string::npos ? std::string() : dump.substr(at, length);
}

TEST_F(IsoTree, DataGroupAndTreeOfTheDocument) {
  const std::string h = export_with(iso_test::document(), "std");
  EXPECT_FALSE(fs::exists(in("std.h5.xml")));
  for (const char *part : {
           "GROUP \"data\"",
           "DATASET \"HH\"",
           "ATTRIBUTE \"DIMENSION_LIST\"",
           "\"This is a netCDF dimension but not a netCDF variable.       100\"",
           "\"This is a netCDF dimension but not a netCDF variable.        80\"",
           "\"radar brightness\"",
           "GROUP \"generalHeader\"",
           "\"PRELIMINARY\"",
           "\"scene.h5.xml\"",
           "GROUP \"standardBeam\"",
           "\"SEASAT SAR STANDARD BEAM image\"",
           "\"SAR backcatter image\"",
           "\"STANDARD PRODUCT\"",
           "GROUP \"processingSteps\"",
           "DATASET \"coefficient\"",
       })
    EXPECT_TRUE(has(h, part)) << part;
  EXPECT_FALSE(has(h, "DATASET \"frameID\"")) << "no scene specification";
  EXPECT_FALSE(has(h, "GROUP \"projection\""));
  EXPECT_FALSE(has(h, "DATASET \"mapProjection\""));

  // Values as the document holds them.
  const std::string md = "/metadata/";
  for (auto [path, text] : std::vector<std::pair<std::string, std::string>>{
           {"generalHeader/generationTime", "\"2008-03-14T05:06:07.123456\""},
           {"productInfo/sceneInfo/stop/timeUTC", "\"1900-01-01T00:00:00.000000\""},
           {"processing/processingFlags/detectedFlag", "\"true\""},
           {"processing/processingFlags/multiLookedFlag", "\"false\""},
           {"productQuality/rawDataQuality/gap/fill", "\"ZERO\""},
           {"productInfo/sceneInfo/sceneCenterCoord/refRow", "(0): 50"},
           {"platform/orbit/stateVec/velZ", "(0): 7000, 6999, 6998"},
       }) {
    const auto r = run_child({"/usr/bin/h5dump", "-d", md + path, in("std.h5")});
    EXPECT_TRUE(has(r.out, text)) << path << "\n" << r.out << r.err;
  }
  const std::string pulse = object(h, "DATASET \"pulseDuration\"", 900);
  EXPECT_TRUE(has(pulse, "\"s\"")) << pulse;
  const auto spacing =
      run_child({"/usr/bin/h5dump", "-a",
                 md + "productInfo/imageDataInfo/imageRaster/rowSpacing/units", in("std.h5")});
  EXPECT_TRUE(has(spacing.out, "(0): \"s\"")) << spacing.out;
  const std::string layer = object(h, "GROUP \"imageData\"");
  EXPECT_TRUE(has(layer, "ATTRIBUTE \"layerIndex\"")) << layer;

  // The scene time in seconds since 1900.
  const auto t = run_child({"/usr/bin/h5dump", "-d", "/data/time", "-m", "%.1f", in("std.h5")});
  EXPECT_TRUE(has(t.out, "2477665263.6")) << t.out;
}

TEST_F(IsoTree, ImagingModesAndSceneSpecifications) {
  const std::string beam = "<imagingModeSpecificInfo><standardBeam><azimuthBeamID>"
                           "boresightAzimuth</azimuthBeamID></standardBeam>"
                           "</imagingModeSpecificInfo>";
  struct Case {
    const char *name;
    std::string mode;
    std::string spec;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"scansar",
       "SCANSAR",
       "FRAME",
       {"GROUP \"scanSAR\"", "GROUP \"beamList\"", "DATASET \"numberOfBursts\"",
        "DATASET \"frameID\""},
       {"GROUP \"standardBeam\""}},
      {"spot",
       "SPOTLIGHT",
       "TIME",
       {"GROUP \"spotLight\"", "DATASET \"azimuthSteeringAngleFirst\"", "GROUP \"sceneExtent\""},
       {"DATASET \"frameID\""}},
      {"undef",
       "UNDEFINED",
       "CENTERCOORDS",
       {"GROUP \"imagingModeSpecificInfo\"", "DATASET \"lat\""},
       {"GROUP \"spotLight\"", "GROUP \"scanSAR\"", "GROUP \"sceneExtent\""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string doc = with(iso_test::document(), "<imagingMode>STANDARD BEAM</imagingMode>",
                           "<imagingMode>" + c.mode + "</imagingMode>");
    doc = with(doc, beam, "");
    doc = with(doc, "<orderType>L1 STD</orderType>",
               "<orderType>L1 STD</orderType><sceneSpecification>" + c.spec +
                   "</sceneSpecification>");
    const std::string h = export_with(doc, c.name);
    for (const auto &p : c.present)
      EXPECT_TRUE(has(h, p)) << p;
    for (const auto &p : c.absent)
      EXPECT_FALSE(has(h, p)) << p;
  }
}

TEST_F(IsoTree, UnsetSceneTimeIsTheFillValueAndMismatchedSizesAreRefused) {
  const std::string doc =
      with(iso_test::document(), "<azimuthTimeUTC>1978-07-07T16:21:03.6Z</azimuthTimeUTC>", "");
  testing::internal::CaptureStdout();
  export_with(doc, "notime");
  EXPECT_TRUE(has(testing::internal::GetCapturedStdout(), "no azimuth time"));
  const auto t = run_child({"/usr/bin/h5dump", "-d", "/data/time", in("notime.h5")});
  EXPECT_TRUE(has(t.out, "(0): -999")) << t.out;

  const std::string small = with(iso_test::document(), "<numberOfRows>100</numberOfRows>",
                                 "<numberOfRows>99</numberOfRows>");
  QOR_EXPECT_FATAL(export_with(small, "small"), "The ISO metadata describe 99 rows");
  EXPECT_FALSE(fs::exists(in("small.h5")));
}

} // namespace
