// Finding the leader, trailer and data files of CEOS products, and the
// framed message for a product without leader.

#include <gtest/gtest.h>
#include "test_temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "qor_meta.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary directory, since the lookups under test work on files that
// really exist. Tests create empty-looking products with touch and build the names they pass in,
// and those they expect back, with path. GoogleTest makes a new fixture object per test, so files
// never carry over from one test to the next, though they do pile up within one.
class CeosDir : public testing::Test {
protected:
  void SetUp() override { dir_ = qor_test::make_temp_dir("ceos_names_"); }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void touch(const std::vector<std::string> &names) {
    // The temporary stream closes at the end of the statement, so the byte is on disk before a
    // lookup runs. Parent directories must already exist.
    for (const std::string &n : names)
      std::ofstream(dir_ / n) << "x";
  }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(CeosDir, LeaderSchemes) {
  touch({"LEA_01.001", "TRA_01.001", "DAT_01.001", "scene.L", "scene.D", "LED-ALPSRP0123-H1.1__A",
         "LEA_lone", "x.ldr"});
  struct Case {
    const char *given;
    int scheme;
    int trailer;
    const char *leader;
    const char *trailer_name;
  };
  // A product can be asked for by its data file, its leader or its bare base name. The trailer
  // also matters: 01.001 has LEA_ and TRA_ files and gives scheme 1, while lone has only LEA_lone
  // and gives scheme 11 with no trailer.
  const Case cases[] = {
      {"DAT_01.001", 1, 1, "LEA_01.001", "TRA_01.001"},
      {"LEA_01.001", 1, 1, "LEA_01.001", "TRA_01.001"},
      {"01.001", 1, 1, "LEA_01.001", "TRA_01.001"},
      {"scene.D", 4, 0, "scene.L", nullptr},
      {"scene", 4, 0, "scene.L", nullptr},
      {"IMG-HH-ALPSRP0123-H1.1__A", 10, 0, "LED-ALPSRP0123-H1.1__A", nullptr},
      {"lone", 11, 0, "LEA_lone", nullptr},
      {"x.dat", 6, 0, "x.ldr", nullptr},
      {"missing", 0, 0, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    char **names = nullptr;
    // Starting at -1 proves that the call itself writes the 0 expected for products without
    // trailer.
    int trailer = -1;
    EXPECT_EQ(get_ceos_metadata_name(path(c.given).c_str(), &names, &trailer), c.scheme);
    ASSERT_NE(names, nullptr); // handed out even when nothing is found
    EXPECT_EQ(trailer, c.trailer);
    // When nothing is found the first entry is an empty string, not null, so it can be compared
    // like the others.
    EXPECT_EQ(names[0], c.scheme ? path(c.leader) : std::string());
    if (c.trailer_name && c.scheme) {
      EXPECT_EQ(names[1], path(c.trailer_name));
    }
    // The leader list goes in as the second argument; the first is for data names.
    free_ceos_names(nullptr, names);
  }
}

TEST_F(CeosDir, DataSchemes) {
  touch({"IMG-HH-scene", "IMG-HV-scene", "IMG-VH-scene", "IMG-VV-scene", "DAT_01.001", "a.D",
         "b.dat"});
  struct Case {
    const char *given;
    int scheme;
    std::vector<std::string> files;
    const char *base;
  };
  // Asking for one polarisation returns all four, in the order HH, HV, VH, VV, and the base name
  // loses the polarisation as well as the prefix. A leader name leads to its data file in the same
  // way.
  const Case cases[] = {
      {"IMG-HV-scene",
       10,
       {"IMG-HH-scene", "IMG-HV-scene", "IMG-VH-scene", "IMG-VV-scene"},
       "scene"},
      {"LEA_01.001", 1, {"DAT_01.001"}, "01.001"},
      {"a.L", 4, {"a.D"}, "a"},
      {"b", 12, {"b.dat"}, "b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    char base[512] = "";
    char **names = nullptr;
    int count = -1;
    EXPECT_EQ(get_ceos_data_name(path(c.given).c_str(), base, &names, &count), c.scheme);
    ASSERT_NE(names, nullptr);
    // Must stop the test on a mismatch, because the loop below uses count to index the expected
    // files.
    ASSERT_EQ(count, static_cast<int>(c.files.size()));
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(names[i], path(c.files[static_cast<std::size_t>(i)]));
    EXPECT_STREQ(base, c.base);
    free_ceos_names(names, nullptr);
  }

  char base[512];
  char **names = reinterpret_cast<char **>(&base); // must be replaced by null
  int count = 7;
  // Unlike the leader lookup, a failed data lookup hands out no list at all.
  EXPECT_EQ(get_ceos_data_name(path("nothing").c_str(), base, &names, &count), 0);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(count, 0);
  // Freeing two null lists must be accepted, so callers need not check after a failed lookup.
  free_ceos_names(nullptr, nullptr);
}

TEST_F(CeosDir, LongPathsAreNotCut) {
  // Three levels of 200 characters with separators and "/scene" make 608 characters below the
  // temporary directory, while each single name stays within the usual limit of 255.
  const std::string sub(200, 'd');
  fs::create_directories(dir_ / sub / sub / sub);
  const std::string rel = sub + "/" + sub + "/" + sub + "/scene";
  touch({rel + ".L"});
  char **names = nullptr;
  int trailer = 0;
  EXPECT_EQ(get_ceos_metadata_name(path(rel + ".D").c_str(), &names, &trailer), 4);
  EXPECT_EQ(names[0], path(rel + ".L"));
  free_ceos_names(nullptr, names);
}

TEST_F(CeosDir, PairClassification) {
  struct Case {
    std::vector<std::string> files;
    const char *given;
    ceos_file_pairs_t pair;
  };
  // Files from earlier rows stay in the directory, so each row uses its own base name. A trailer
  // turns a pair into a triple, as 01.001 and 02.001 show. The last two rows have no accepted
  // combination: IMG_ with LEA_ does not count as a pair, and s13 lacks a leader.
  const Case cases[] = {
      {{"DAT_01.001", "LEA_01.001", "TRA_01.001"}, "01.001", CEOS_DAT_LEA_TRA_TRIPLE},
      {{"DAT_02.001", "LEA_02.001"}, "DAT_02.001", CEOS_DAT_LEA_PAIR},
      {{"dat_03", "lea_03", "tra_03"}, "03", CEOS_dat_lea_tra_TRIPLE},
      {{"s4.sard", "s4.sarl", "s4.sart"}, "s4", CEOS_sard_sarl_sart_TRIPLE},
      {{"s5.D", "s5.L"}, "s5.D", CEOS_D_L_PAIR},
      {{"s6.RAW", "s6.LDR"}, "s6", CEOS_RAW_LDR_PAIR},
      {{"s7.raw", "s7.ldr"}, "s7", CEOS_raw_ldr_PAIR},
      {{"DAT.s8", "LEA.s8"}, "s8", CEOS_DAT_LEA_PAIR},
      {{"dat.s9", "lea.s9"}, "s9", CEOS_dat_lea_PAIR},
      {{"IMG-HH-s10", "LED-s10"}, "IMG-HH-s10", CEOS_IMG_LED_PAIR},
      {{"s11.dat", "s11.ldr"}, "s11", CEOS_dat_ldr_PAIR},
      {{"IMG_s12", "LEA_s12"}, "s12", NO_CEOS_FILE_PAIR},
      {{"s13.D"}, "s13", NO_CEOS_FILE_PAIR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    touch(c.files);
    char base[512] = "";
    // Null from the start, so the release below gets a valid argument even for a list the call
    // leaves unset.
    char **data = nullptr, **meta = nullptr;
    int count = 0, trailer = 0;
    EXPECT_EQ(get_ceos_names(path(c.given).c_str(), base, &data, &meta, &count, &trailer), c.pair);
    free_ceos_names(data, meta);
  }
}

TEST_F(CeosDir, EraFromTheTwoExtensionConventions) {
  touch({"old.D", "old.L", "new.dat", "new.ldr", "new.tlr"});
  struct Case {
    const char *base;
    int kind;
    int era;
    const char *found;
  };
  // Kind 0 asks for the data file, 1 for the leader and 2 for the trailer; -1 gives the leader
  // here. The result is 1 for .D/.L and 0 for .dat/.ldr/.tlr. The .D/.L convention has no trailer
  // of its own, so kind 2 on old yields old.L. An extension already given is replaced, as old.D
  // becoming old.L shows.
  const Case cases[] = {{"old", 0, 1, "old.D"},   {"old.D", 1, 1, "old.L"},
                        {"old", 2, 1, "old.L"},   {"new", 0, 0, "new.dat"},
                        {"new", 1, 0, "new.ldr"}, {"new", 2, 0, "new.tlr"},
                        {"new", -1, 0, "new.ldr"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + std::to_string(c.kind));
    // Eight spare bytes cover the longest extension here, four characters, and the terminating
    // null.
    std::vector<char> out(path(c.base).size() + 8);
    EXPECT_EQ(set_era(path(c.base).c_str(), out.data(), c.kind), c.era);
    EXPECT_EQ(std::string(out.data()), path(c.found));
  }
}

using CeosDirDeathTest = CeosDir;

const char kMissingLeaderBox[] =
    "**************************** ERROR! ****************************\n"
    "*   This program was looking for the CEOS style metadata file,\n"
    "*   %s\n"
    "*   That file either does not exist or cannot be read.\n"
    "*   Expected metadata file extensions are:\n"
    "*   LEA_ TRA_, lea_ tra_, .sarl .sart, .L, .LDR, .ldr, LEA., lea., lea_, LED-, and LEA_\n"
    "****************************************************************\n";

std::string missing_leader_box(const std::string &name) {
  std::string box = kMissingLeaderBox;
  // Puts the name in place of the two characters of %s, giving the exact text to compare with.
  box.replace(box.find("%s"), 2, name);
  return box;
}

// Runs `body` in a child process and returns its exit status and standard
// output.
template <typename F> std::pair<int, std::string> run_child(F body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Otherwise text still buffered here would be copied into the child and could turn up in the
  // captured output.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    body();
    // Reached only if body returns; 99 keeps that apart from the expected exit status 1. _Exit
    // also keeps the child from running the test program's exit handlers.
    std::_Exit(99);
  }
  // The parent must close its own write end, or read would never report end of file.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  // Drains the pipe before waiting: a child with more output than the pipe holds would block and
  // never exit.
  while ((n = read(fds[0], buf, sizeof(buf))) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(CeosDirDeathTest, RequireWithoutLeaderPrintsTheBoxAndExitsWithOne) {
  const std::string name = path("nothing_here");
  auto [status, out] = run_child([&] {
    char **names = nullptr;
    int trailer = 0;
    require_ceos_metadata(name.c_str(), &names, &trailer);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, missing_leader_box(name));
}

TEST_F(CeosDirDeathTest, MissingLeaderBoxAlsoGoesToTheLogWhenLoggingIsOn) {
  const std::string name = path("nothing_here");
  const std::string log = path("run.log");
  auto [status, out] = run_child([&] {
    // Set inside the child, so logging stays off in the test process.
    fLog = std::fopen(log.c_str(), "w");
    logflag = 1;
    char **names = nullptr;
    int trailer = 0;
    require_ceos_metadata(name.c_str(), &names, &trailer);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, missing_leader_box(name));
  // run_child has already waited for the child to end, so the log is complete by now.
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, missing_leader_box(name));
}

TEST_F(CeosDirDeathTest, RecordFromAProductWithoutLeaderEndsWithTheBox) {
  const std::string name = path("nothing_here.img");
  // Creating metadata directly must end in the same box, with the name as given, extension
  // included.
  auto [status, out] = run_child([&] { meta_create(name.c_str()); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, missing_leader_box(name));
}

TEST_F(CeosDirDeathTest, LeaderOfNoKnownSensorLeavesTheRecordAsItWas) {
  // A leader without data set summary or scene header names no sensor.
  touch({"scene.L"});
  meta_parameters *meta = raw_init();
  // A marker value: finding 17 again shows that ceos_init did not reset the record. The call is
  // expected to return, so no child process is needed.
  meta->general->line_count = 17;
  ceos_init(path("scene.D").c_str(), meta, REPORT_LEVEL_NONE);
  EXPECT_EQ(meta->sar, nullptr);
  EXPECT_EQ(meta->calibration, nullptr);
  EXPECT_EQ(meta->general->line_count, 17);
  EXPECT_STREQ(meta->general->sensor, META_UNSET_STRING);
  meta_free(meta);
}

TEST_F(CeosDirDeathTest, RequirePairAndDataAndEraEndWithTheirBoxes) {
  // The data file alone is not enough; the pair request must still fail for want of a leader.
  touch({"only.D"});
  const std::string name = path("only");
  auto [pair_status, pair_out] = run_child([&] {
    char **data = nullptr, **meta = nullptr;
    int count = 0, trailer = 0;
    require_ceos_pair(name.c_str(), &data, &meta, &count, &trailer);
  });
  EXPECT_EQ(pair_status, 1);
  // The pair and data boxes are checked by their distinctive parts, the era box below as a whole.
  EXPECT_NE(pair_out.find("*   This program was looking for the CEOS style SAR files,\n*   " +
                          name + " and its associated file.\n"),
            std::string::npos);
  EXPECT_NE(pair_out.find("*   (DAT_ LEA_ TRA_), (dat_ lea_ tra_), (.sard .sarl .sart), (.D .L), "
                          "(.RAW .LDR), (.raw .ldr), (DAT. LEA.), (dat. lea.), (IMG- LED-), and "
                          "(.dat .ldr)\n"),
            std::string::npos)
      << pair_out;

  const std::string none = path("none");
  auto [data_status, data_out] = run_child([&] {
    char **data = nullptr;
    int count = 0;
    require_ceos_data(none.c_str(), &data, &count);
  });
  EXPECT_EQ(data_status, 1);
  EXPECT_NE(data_out.find("CEOS style data file,\n*   " + none + "\n"), std::string::npos);
  EXPECT_NE(
      data_out.find("*   Expected data file extensions are:\n*   DAT_, dat_, .sard, .D, .RAW, "
                    ".raw, DAT., dat., dat_, IMG-, IMG_, and .dat\n"),
      std::string::npos);

  auto [era_status, era_out] = run_child([&] {
    char out[600];
    // Kind 2 asks for the trailer, which is why the expected box ends with the trailer extensions.
    set_era(none.c_str(), out, 2);
  });
  EXPECT_EQ(era_status, 1);
  EXPECT_EQ(era_out, "****************** ERROR! ******************\n"
                     "*  This program was looking for a SAR file, base name\n*  " +
                         none +
                         ",\n*  which it could not find. The file it was looking for\n"
                         "*  was the trailer file-- '.trl', '.tlr', or '.L'.\n");
}

} // namespace
