// Raw data and parameter files of STF products.

#include <gtest/gtest.h>
#include "test_temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "get_stf_names.h"
#include "qor.h"

namespace fs = std::filesystem;

namespace {

// Looks up the data and parameter files of a product from a full or shortened name, against small
// directories built for each case. The lookups return a slot number from the suffix tables and
// hand back allocated names, which the caller releases with free_stf_names. A name with no match
// gives 0 from the optional lookup and ends the process in the require variants.
class StfDir : public testing::Test {
protected:
  void SetUp() override { dir_ = qor_test::make_temp_dir("stf_names_"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Empties the directory first, because a file left by the previous case could match an earlier
  // slot.
  void fresh(const std::vector<std::string> &names) {
    for (const auto &e : fs::directory_iterator(dir_))
      fs::remove(e.path());
    for (const std::string &n : names)
      std::ofstream(dir_ / n) << "x";
  }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(StfDir, Combinations) {
  struct Case {
    std::vector<std::string> files;
    const char *given;
    int data_slot;
    int pair;
    const char *data;
    const char *meta;
  };
  // Suffix n sits at slot 3 + 2n for data, so .003 gives 9 and .019 gives 41. The _0nn.PAR pairs
  // start at 43, so _019.PAR gives 43 + 38 = 81. Pair 0 can still come with a parameter file, as
  // scene.000.001.PAR shows.
  const Case cases[] = {
      {{"scene.000", "scene.000.PAR"}, "scene.000", 1, 1, "scene.000", "scene.000.PAR"},
      {{"scene.000", "scene.000.PAR"}, "scene", 3, 3, "scene.000", "scene.000.PAR"},
      {{"scene.000", "scene.000.par"}, "scene", 3, 4, "scene.000", "scene.000.par"},
      {{"scene.000", "scene.000_000.par"}, "scene", 3, 44, "scene.000", "scene.000_000.par"},
      {{"scene.003", "scene.003.PAR", "scene.003.par"},
       "scene",
       9,
       9,
       "scene.003",
       "scene.003.PAR"},
      {{"scene.000", "scene.000.001.PAR"}, "scene", 3, 0, "scene.000", "scene.000.001.PAR"},
      {{"scene.019", "scene.019_019.PAR"}, "scene", 41, 81, "scene.019", "scene.019_019.PAR"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.files.back());
    fresh(c.files);
    char *data = nullptr, *meta = nullptr;
    EXPECT_EQ(get_stf_data_name(path(c.given).c_str(), &data), c.data_slot);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data), path(c.data));
    // The same variable receives a new allocation from get_stf_names, so the first name is
    // released here.
    free_stf_names(data, nullptr);
    EXPECT_EQ(get_stf_names(path(c.given).c_str(), &data, &meta), c.pair);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(std::string(meta), path(c.meta));
    free_stf_names(data, meta);
  }
  fresh({});
  char *data = nullptr, *meta = nullptr;
  EXPECT_EQ(get_stf_names(path("scene").c_str(), &data, &meta), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(meta, nullptr);
}

TEST(StfTables, SuffixesAndBaseName) {
  EXPECT_STREQ(get_stf_data_extension(1), "");
  EXPECT_STREQ(get_stf_metadata_extension(2), ".par");
  EXPECT_STREQ(get_stf_data_extension(42), ".019");
  EXPECT_STREQ(get_stf_metadata_extension(43), "_000.PAR");
  EXPECT_STREQ(get_stf_metadata_extension(82), "_019.par");
  EXPECT_EQ(get_stf_data_extension(0), nullptr);
  EXPECT_EQ(get_stf_metadata_extension(83), nullptr);
  int index = -1;
  // The parameter suffix comes off but .003 stays in the base; a name without a known suffix comes
  // back whole with index 0.
  char *base = get_stf_basename("dir/scene.003.PAR", &index);
  EXPECT_STREQ(base, "dir/scene.003");
  EXPECT_EQ(index, 10);
  FREE(base);
  base = get_stf_basename("scene", &index);
  EXPECT_STREQ(base, "scene");
  EXPECT_EQ(index, 0);
  FREE(base);
}

TEST_F(StfDir, RequireVariantsEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = path("missing");
  // The list starts with two empty suffixes because slots 1 and 2 differ in the parameter suffix,
  // .PAR or .par, and not in the data name.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        char *d = nullptr;
        require_stf_data(name.c_str(), &d);
      },
      testing::ExitedWithCode(1), "STF style data file,\n\\*   .*missing\n(.|\n)*'', '', '.000'");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        char *d = nullptr;
        char *m = nullptr;
        require_stf_pair(name.c_str(), &d, &m);
      },
      testing::ExitedWithCode(1), "\\('' '.PAR'\\), \\('' '.par'\\), \\('.000' '.000.PAR'\\)");
}

} // namespace
