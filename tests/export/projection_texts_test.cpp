// The projection texts of a record (PROJ definition and ESRI text) that
// the export library offers to the other subsystems.

#include "formats_fixture.h"

using namespace formats_test;

namespace {

TEST(ProjectionTexts, ProjectionsTheProjectionLibraryTransforms) {
  MetaPtr m = utm_record(3, 4);
  ProjectionTexts t = projection_texts(m.get());
  EXPECT_EQ(t.proj4, "+proj=utm +zone=33 +datum=WGS84");
  EXPECT_NE(t.esri_wkt.find("PROJECTION[\"Transverse_Mercator\"]"), std::string::npos);
  EXPECT_NE(t.esri_wkt.find("PARAMETER[\"Central_Meridian\",15"), std::string::npos) << t.esri_wkt;

  meta_projection *p = m->projection;
  p->type = MERCATOR;
  p->param.mer = {0.0, 10.0, 20.0, 1.0, 0.0, 0.0};
  t = projection_texts(m.get());
  EXPECT_EQ(t.proj4.rfind("+proj=merc +lat_ts=20 +lon_0=10 ", 0), 0u) << t.proj4;
  EXPECT_NE(t.esri_wkt.find("Mercator"), std::string::npos);
  // Datums the library does not transform on give no texts, and no end.
  p->datum = NAD27_DATUM;
  EXPECT_TRUE(projection_texts(m.get()).proj4.empty());
  p->type = LAT_LONG_PSEUDO_PROJECTION;
  p->datum = HUGHES_DATUM;
  EXPECT_TRUE(projection_texts(m.get()).esri_wkt.empty());
  p->type = SCANSAR_PROJECTION;
  EXPECT_TRUE(projection_texts(m.get()).proj4.empty());
  meta_projection *kept = m->projection;
  m->projection = nullptr;
  EXPECT_TRUE(projection_texts(m.get()).esri_wkt.empty());
  m->projection = kept;
}

} // namespace
