// The file-name helpers built on the known extensions.

#include "qor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Runs a helper that returns a new text and takes the result over.
std::string owned(char *text) {
  std::string result = text ? text : "<none>";
  FREE(text);
  return result;
}

std::string ext_of(const char *name) {
  // The result points into `name` and is not released here, unlike the results passed to owned().
  const char *ext = findExt(name);
  return ext ? ext : "<none>";
}

std::string with_ext_if_needed(const char *name, const char *ext, const char *alt) {
  char buffer[256];
  // The helper changes the name in place, so it gets a writable copy with room for the extension
  // to grow into.
  std::snprintf(buffer, sizeof buffer, "%s", name);
  append_ext_if_needed(buffer, ext, alt);
  return buffer;
}

std::string band_name(const char *name, const char *band) {
  char out[512];
  // The result goes to a second buffer and the input stays constant. `band` may be null, in which
  // case the table expects the name unchanged.
  append_band_ext(name, out, band);
  return out;
}

std::string created_name(const char *name, const char *ext) {
  char out[256];
  // Builds the string from the returned pointer, so the table checks the return value too, and the
  // copy is made before `out` goes out of scope.
  return create_name(out, name, ext);
}

std::string split_dir(const char *path) {
  char dir[256], file[256];
  split_dir_and_file(path, dir, file);
  // The bar marks the border between the parts, so an empty directory shows as "|c.img" and an
  // empty file name as "d/|".
  return std::string(dir) + "|" + file;
}

std::string split_at(const char *name, int side, char separator) {
  char first[256], second[256];
  // Side 1 splits at the last separator and -1 at the first; 0 finds nothing. The separator stays
  // with the second part: splitting "LED-ALPSRP.1__A" at the first '-' gives "ALPSRP.1__A" as the
  // first part and "LED-" as the second. Without a split, the whole name is the first part and the
  // second is empty.
  const int found = split_base_and_ext(name, side, separator, first, second);
  return std::to_string(found) + "|" + first + "|" + second;
}

} // namespace

TEST(FileNames, HelpersTable) {
  struct Case {
    std::string call;
    // Holds the call unevaluated until the loop below reaches its row, so the helper runs next to
    // its own comparison.
    std::function<std::string()> run;
    std::string expected;
  };
  // Many rows turn on whether an extension is known. ".b" is not, so "a.b" keeps it and becomes
  // "a.b.img", while "a.img" loses its ending and becomes "a.meta". For appendExt an empty
  // extension strips the old one, but a null one leaves the name alone. append_band_ext puts the
  // band before ".tif", yet "x.meta" keeps its ending in front of the band and gets it again
  // behind: "x.meta_HH.meta".
  const Case cases[] = {
      // findExt: the last '.' decides, case does not matter, a separator stops the scan.
      {"findExt x.Meta", [] { return ext_of("x.Meta"); }, ".Meta"},
      {"findExt x.tiff", [] { return ext_of("x.tiff"); }, ".tiff"},
      {"findExt x.D", [] { return ext_of("x.D"); }, ".D"},
      {"findExt x.l", [] { return ext_of("x.l"); }, ".l"},
      {"findExt a.b.img", [] { return ext_of("a.b.img"); }, ".img"},
      {"findExt x.txt", [] { return ext_of("x.txt"); }, "<none>"},
      {"findExt x.", [] { return ext_of("x."); }, "<none>"},
      {"findExt x", [] { return ext_of("x"); }, "<none>"},
      {"findExt a.b", [] { return ext_of("a.b"); }, "<none>"},
      {"findExt a/b.c/d", [] { return ext_of("a/b.c/d"); }, "<none>"},
      {"findExt dir.img\\d", [] { return ext_of("dir.img\\d"); }, "<none>"},
      {"findExt .img", [] { return ext_of(".img"); }, "<none>"},
      {"findExt img.tif.gz", [] { return ext_of("img.tif.gz"); }, "<none>"},
      // stripExt and appendExt.
      {"stripExt d.x/a.IMG", [] { return owned(stripExt("d.x/a.IMG")); }, "d.x/a"},
      {"appendExt a.img .meta", [] { return owned(appendExt("a.img", ".meta")); }, "a.meta"},
      {"appendExt a.b img", [] { return owned(appendExt("a.b", "img")); }, "a.b.img"},
      {"appendExt a. .img", [] { return owned(appendExt("a.", ".img")); }, "a.img"},
      {"appendExt a.img ''", [] { return owned(appendExt("a.img", "")); }, "a"},
      {"appendExt a.img none", [] { return owned(appendExt("a.img", nullptr)); }, "a.img"},
      {"appendExt '' .img", [] { return owned(appendExt("", ".img")); }, ".img"},
      // appendToBasename.
      {"appendToBasename dir/a.img", [] { return owned(appendToBasename("dir/a.img", "_clip")); },
       "dir/a_clip.img"},
      {"appendToBasename a", [] { return owned(appendToBasename("a", "_clip")); }, "a_clip"},
      {"appendToBasename a.", [] { return owned(appendToBasename("a.", "_clip")); }, "a_clip"},
      {"appendToBasename a.b", [] { return owned(appendToBasename("a.b", "_clip")); }, "a.b_clip"},
      // create_name keeps the extension text as given.
      {"create_name a.img _x.tif", [] { return created_name("a.img", "_x.tif"); }, "a_x.tif"},
      // append_ext_if_needed.
      {"if_needed out.TIFF", [] { return with_ext_if_needed("out.TIFF", ".tif", ".tiff"); },
       "out.TIFF"},
      {"if_needed out", [] { return with_ext_if_needed("out", ".tif", ".tiff"); }, "out.tif"},
      {"if_needed out.", [] { return with_ext_if_needed("out.", ".tif", nullptr); }, "out.tif"},
      {"if_needed a.img", [] { return with_ext_if_needed("a.img", ".tif", nullptr); }, "a.img.tif"},
      {"if_needed b tif", [] { return with_ext_if_needed("b", "tif", nullptr); }, "b.tif"},
      // append_band_ext.
      {"band x.tif", [] { return band_name("x.tif", "HH"); }, "x_HH.tif"},
      {"band x.H5", [] { return band_name("x.H5", "VV"); }, "x_VV.H5"},
      {"band x", [] { return band_name("x", "HH"); }, "x_HH"},
      {"band x.meta", [] { return band_name("x.meta", "HH"); }, "x.meta_HH.meta"},
      {"band x.tif none", [] { return band_name("x.tif", nullptr); }, "x.tif"},
      // Directory and file parts, with either separator.
      {"split_dir a/b/c.img", [] { return split_dir("a/b/c.img"); }, "a/b/|c.img"},
      {"split_dir a\\c.img", [] { return split_dir("a\\c.img"); }, "a\\|c.img"},
      {"split_dir c.img", [] { return split_dir("c.img"); }, "|c.img"},
      {"split_dir d/", [] { return split_dir("d/"); }, "d/|"},
      {"get_basename", [] { return owned(get_basename("/d.x/scene.tif")); }, "scene"},
      {"get_dirname", [] { return owned(get_dirname("/d/scene.tif")); }, "/d/"},
      {"get_filename", [] { return owned(get_filename("c:\\d\\scene.tif")); }, "scene.tif"},
      {"getPath", [] { return owned(getPath("/d/e/scene.tif")); }, "/d/e"},
      {"getPath none", [] { return owned(getPath("scene.tif")); }, ""},
      {"getPath root", [] { return owned(getPath("/scene.tif")); }, "/"},
      // split_base_and_ext at the last or the first separator.
      {"split last", [] { return split_at("LED-ALPSRP.1__A", 1, '.'); }, "1|LED-ALPSRP|.1__A"},
      {"split first", [] { return split_at("LED-ALPSRP.1__A", -1, '-'); }, "1|ALPSRP.1__A|LED-"},
      {"split absent", [] { return split_at("scene", 1, '.'); }, "0|scene|"},
      {"split side 0", [] { return split_at("a.b", 0, '.'); }, "0|a.b|"},
  };
  // A row that does not match is reported with its call text, and the remaining rows still run.
  for (const Case &c : cases)
    EXPECT_EQ(c.run(), c.expected) << c.call;

  // A writable array selects the non-constant form. The '.' of "scene.meta" is at index 5, so
  // comparing addresses shows that no copy was returned, which comparing the texts could not.
  char name[] = "scene.meta";
  EXPECT_EQ(findExt(name), name + 5); // the non-constant form points into the caller's text
}
