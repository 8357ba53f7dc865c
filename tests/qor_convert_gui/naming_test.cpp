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

// The workflow driver refuses an output that would overwrite its input, and
// it works on base names: an internal-format input is its ".img"/".meta"
// pair, whatever the export format. Every way a row gets an output name
// turns such a name aside with "_out"; other inputs only clash with their
// own name.
TEST(Naming, NoWayOfNamingGivesARowItsInputsName) {
  Scheme plain("", "", "%I");
  enum Way { Default, Rename, Extension, Directory };
  const struct {
    Way way;
    const char *input, *ext;
    const char *given; // typed name, current output, or current output moved
    const char *dir;   // target folder of a move
    const char *result;
  } cases[] = {
      // internal format: any extension of the same base name clashes
      {Default, "/d/internal.meta", "tif", "", "", "/d/internal_out.tif"},
      {Default, "/d/internal.meta", "img", "", "", "/d/internal_out.img"},
      {Default, "/d/internal.meta", "png", "", "", "/d/internal_out.png"},
      {Default, "/d/INTERNAL.META", "tif", "", "", "/d/INTERNAL_out.tif"},
      {Default, "/d/internal.img", "jpg", "", "", "/d/internal_out.jpg"},
      {Rename, "/d/internal.meta", "tif", "internal.tif", "", "/d/internal_out.tif"},
      {Rename, "/d/internal.meta", "tif", "internal", "", "/d/internal_out.tif"},
      {Rename, "/d/internal.meta", "img", "Internal.img", "", "/d/Internal_out.img"},
      {Rename, "/d/internal.meta", "tif", "other", "", "/d/other.tif"},
      {Extension, "/d/internal.meta", "tif", "/d/internal.img", "", "/d/internal_out.tif"},
      {Extension, "/d/internal.meta", "tif", "/d/internal_out.img", "", "/d/internal_out.tif"},
      {Directory, "/d/internal.meta", "tif", "/o/internal.tif", "/d", "/d/internal_out.tif"},
      {Directory, "/d/internal.meta", "tif", "/o/internal.tif", "/p/", "/p/internal.tif"},
      // GeoTIFF: only its own name clashes (an internal output of the same
      // base name is a new pair beside it)
      {Default, "/d/scene.tif", "tif", "", "", "/d/scene_out.tif"},
      {Default, "/d/scene.tif", "img", "", "", "/d/scene.img"},
      {Rename, "/d/scene.tif", "tif", "SCENE.tif", "", "/d/SCENE_out.tif"},
      {Rename, "/d/scene.tif", "tif", "scene", "", "/d/scene_out.tif"},
      {Extension, "/d/scene.tif", "tif", "/d/scene.jpg", "", "/d/scene_out.tif"},
      {Extension, "/d/scene.tif", "jpg", "/d/scene_out.tif", "", "/d/scene_out.jpg"},
      {Directory, "/d/scene.tif", "tif", "/o/scene.tif", "/d/", "/d/scene_out.tif"},
      // CEOS: the leader is stored, the output is named after the product
      {Default, "/d/scene.L", "tif", "", "", "/d/scene.tif"},
      {Default, "/d/LED-ALPSRP1", "tif", "", "", "/d/ALPSRP1.tif"},
      {Rename, "/d/scene.L", "tif", "scene", "", "/d/scene.tif"},
      {Directory, "/d/LED-ALPSRP1", "tif", "/o/ALPSRP1.tif", "/d", "/d/ALPSRP1.tif"},
      // AirSAR and the other single-file inputs
      {Default, "/d/x_meta.airsar", "tif", "", "", "/d/x.tif"},
      {Rename, "/d/pass.h5", "tif", "pass.h5", "", "/d/pass.h5.tif"},
  };
  for (const auto &c : cases) {
    OutputNaming n;
    n.extension = c.ext;
    std::string got;
    switch (c.way) {
    case Default:
      got = default_output_file_name(c.input, plain.ns, n);
      break;
    case Rename:
      got = renamed_output_file_name(c.given, c.input, n);
      break;
    case Extension:
      got = output_with_extension(c.given, c.input, n);
      break;
    case Directory:
      got = output_in_directory(c.given, c.dir, c.input);
      break;
    }
    EXPECT_EQ(got, c.result) << "way " << c.way << ", input " << c.input << ", " << c.given;
  }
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
