// Default output names and renames of the workbench's rows.
#include "workbench_core.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace {

struct Scheme {
  NamingScheme *ns;
  Scheme(const char *p, const char *s, const char *pattern) : ns(naming_scheme_new(p, s, pattern)) {}
  ~Scheme() { naming_scheme_delete(ns); }
};

std::string apply(const NamingScheme *ns, const char *base) {
  char *t = naming_scheme_apply(ns, base);
  std::string s = t;
  g_free(t);
  return s;
}

TEST(Naming, SchemePatterns) {
  const struct {
    const char *prefix, *suffix, *pattern, *base, *result;
  } cases[] = {{"", "", "%I", "scene", "scene"},
               {"p_", "_s", "%I_x", "scene", "p_scene_x_s"},
               {"", "", "%Q%I", "scene", "%Qscene"},
               {"", "", "a%", "scene", "a%"},
               {"", "", "", "scene", "scene"}, // an empty pattern is "%I"
               {"", "", "%I%I", "ab", "abab"}};
  for (const auto &c : cases) {
    Scheme s(c.prefix, c.suffix, c.pattern);
    EXPECT_EQ(apply(s.ns, c.base), c.result) << c.pattern;
  }
  EXPECT_EQ(apply(nullptr, "scene"), "scene");
  // A base name longer than the work area is cut; the suffix stays.
  Scheme s("", "_end", "%I");
  const std::string long_base(3000, 'b');
  const std::string r = apply(s.ns, long_base.c_str());
  EXPECT_LE(r.size(), 1024u);
  EXPECT_EQ(r.substr(r.size() - 4), "_end");
  Scheme a("p", "s", "%I"), b("p", "s", "%I"), c("p", "t", "%I");
  EXPECT_TRUE(naming_schemes_equal(a.ns, b.ns));
  EXPECT_FALSE(naming_schemes_equal(a.ns, c.ns));
}

TEST(Naming, DefaultOutputNames) {
  Scheme plain("", "", "%I"), fancy("p_", "_s", "%I_x");
  const struct {
    const char *input;
    const NamingScheme *ns;
    const char *ext, *uavsar, *dir;
    int polsarpro;
    const char *result;
  } cases[] = {
      {"/d/scene.L", plain.ns, "tif", "", "", -1, "/d/scene.tif"},
      {"/d/scene.L", fancy.ns, "tif", "", "", -1, "/d/p_scene_x_s.tif"},
      {"scene.L", plain.ns, "tif", "", "", -1, "./scene.tif"},
      // Never the input itself: a GeoTIFF exported as GeoTIFF, an internal
      // product kept internal.
      {"/d/scene.tif", plain.ns, "tif", "", "", -1, "/d/scene_out.tif"},
      {"/d/SCENE.TIF", plain.ns, "tif", "", "", -1, "/d/SCENE_out.tif"},
      {"/d/scene.meta", plain.ns, "img", "", "", -1, "/d/scene_out.img"},
      {"/d/LED-ALPSRP1", plain.ns, "tif", "", "", -1, "/d/ALPSRP1.tif"},
      {"/d/x_meta.airsar", plain.ns, "tif", "", "", -1, "/d/x.tif"},
      {"/d/a.ann", plain.ns, "tif", "GRD", "", -1, "/d/a_grd.tif"},
      {"/data/T3/T11.bin", plain.ns, "tif", "", "", 3, "/data_Quorvane"},
      {"/data/T3/T11.bin", plain.ns, "tif", "", "", 1, "/data_Quorvane"},
      {"/d/scene.L", plain.ns, "tif", "", "/out/", -1, "/out/scene.tif"},
      {"/d/scene.L", plain.ns, "", "", "", -1, "/d/scene"},
  };
  for (const auto &c : cases) {
    OutputNaming n;
    n.extension = c.ext;
    n.uavsar_type = c.uavsar;
    n.output_directory = c.dir;
    n.polsarpro_type = c.polsarpro;
    EXPECT_EQ(default_output_file_name(c.input, c.ns, n), c.result) << c.input;
  }
}

TEST(Naming, RenamesAndExtensions) {
  const struct {
    const char *typed, *input, *ext, *dir;
    int polsarpro;
    const char *result;
  } cases[] = {
      {"my file?.tif", "/d/scene.L", "tif", "", -1, "/d/my_file_.tif"},
      {"x", "/d/scene.L", "tif", "", -1, "/d/x.tif"},
      {"scene.img", "/d/scene.L", "tif", "", -1, "/d/scene.img.tif"},
      {"/elsewhere/a<b>|c.tif", "/d/scene.L", "tif", "", -1, "/d/a_b__c.tif"},
      {"x", "scene.L", "tif", "", -1, "x.tif"},
      {"x", "./scene.L", "tif", "", -1, "x.tif"},
      {"x", "/d/scene.L", "tif", "/out/", -1, "/out/x.tif"},
      {"m", "/data/T3/T11.bin", "tif", "", 3, "/data/T3/m"},
      // A rename onto the input itself is turned aside.
      {"scene.tif", "/d/scene.tif", "tif", "", -1, "/d/scene_out.tif"},
      {"scene", "/d/scene.meta", "img", "", -1, "/d/scene_out.img"},
  };
  for (const auto &c : cases) {
    OutputNaming n;
    n.extension = c.ext;
    n.output_directory = c.dir;
    n.polsarpro_type = c.polsarpro;
    EXPECT_EQ(renamed_output_file_name(c.typed, c.input, n), c.result) << c.typed;
  }
  OutputNaming tif;
  tif.extension = "tif";
  EXPECT_EQ(output_with_extension("/d/scene.jpg", "/d/scene.L", tif), "/d/scene.tif");
  EXPECT_EQ(output_with_extension("/d/scene.jpg", "/d/scene.tif", tif), "/d/scene_out.tif");
  EXPECT_EQ(output_with_extension("/d.x/scene", "/d/a.L", tif), "/d.x/scene.tif");
  OutputNaming matrix = tif;
  matrix.polsarpro_type = 3;
  EXPECT_EQ(output_with_extension("/d_Quorvane", "/d/T3/T11.bin", matrix), "/d_Quorvane");
}

TEST(Naming, PathParts) {
  EXPECT_EQ(path_file_part("/a/b/c.tif"), "c.tif");
  EXPECT_EQ(path_file_part("c.tif"), "c.tif");
  EXPECT_EQ(path_folder_part("/a/b/c.tif"), "/a/b/");
  EXPECT_EQ(path_folder_part("c.tif"), "");
  EXPECT_EQ(has_prepension("/x/LED-ALPSRP1"), 4);
  EXPECT_EQ(has_prepension("/LED-x/ALPSRP1"), 0);
}

} // namespace
