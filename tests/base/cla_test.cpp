// Command-line option helpers and the common start of a tool.

#include "qor.h"

#include "base_util_child.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using qor_test::run_child;
using qor_test::ScratchDir;

// The probe runs as a separate process because the cases below check its exit status, and an
// option such as -version ends the program that receives it.
const std::string kProbe = std::string(QOR_TEST_PROGRAM_DIR) + "/common_args_probe";

// An argument vector the helpers may reorder; texts live in `storage`.
struct Args {
  // The pointers are taken only after the texts have reached their final place in `storage`, since
  // moving a short string can move its characters. A copied Args would still point at the texts of
  // the object it was copied from.
  explicit Args(std::vector<std::string> a) : storage(std::move(a)) {
    for (auto &s : storage)
      ptrs.push_back(s.data());
    argc = static_cast<int>(ptrs.size());
    argv = ptrs.data();
  }
  // Goes by argc and argv as the helper left them, so entries moved behind the end are not shown
  // here, though `ptrs` still holds them.
  std::vector<std::string> remaining() const { return {argv, argv + argc}; }
  std::vector<std::string> storage;
  std::vector<char *> ptrs;
  int argc;
  char **argv;
};

// Runs `f` and returns what it printed on standard output.
template <typename F> std::string stdout_of(F f) {
  // Only one capture of standard output can be active at a time, so `f` must not start another.
  testing::internal::CaptureStdout();
  f();
  // Text still in the stdio buffer would be missing from the captured result without this flush.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Saves and restores the reporting state the log options change.
class OptionTest : public testing::Test {
protected:
  void SetUp() override {
    saved_quiet_ = quietflag;
    saved_log_ = logflag;
    // Copies the whole 256 bytes of the saved buffer, not just the text, so logFile must be at
    // least that large. TearDown copies the same amount back.
    std::memcpy(saved_file_, logFile, sizeof saved_file_);
    quietflag = 0;
    logflag = 0;
  }
  void TearDown() override {
    quietflag = saved_quiet_;
    logflag = saved_log_;
    std::memcpy(logFile, saved_file_, sizeof saved_file_);
  }

private:
  int saved_quiet_ = 0, saved_log_ = 0;
  char saved_file_[256] = {};
};

// The flags are not cleared between rows. The third row expects logflag 0 right after two rows
// that set it to 1, so parse_log_options must also write the flags when an option is absent. The
// stronger form wins when both quiet forms are given, and an unknown spelling such as -qqq stays
// in the vector.
TEST_F(OptionTest, LogAndQuietOptionsAreTakenOutOfTheVector) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> left;
    int logflag, quietflag;
    const char *log_file;
  };
  const Case cases[] = {
      {{"prog", "-log", "run.log", "-q", "in", "out"}, {"prog", "in", "out"}, 1, 1, "run.log"},
      {{"prog", "--log", "x.log", "in"}, {"prog", "in"}, 1, 0, "x.log"},
      {{"prog", "--quiet", "in"}, {"prog", "in"}, 0, 1, ""},
      {{"prog", "-quiet", "in"}, {"prog", "in"}, 0, 1, ""},
      {{"prog", "--real-quiet", "-quiet", "in"}, {"prog", "in"}, 0, 2, ""},
      {{"prog", "-qq", "in"}, {"prog", "in"}, 0, 2, ""},
      {{"prog", "-real-quiet", "in"}, {"prog", "in"}, 0, 2, ""},
      {{"prog", "in", "-qqq"}, {"prog", "in", "-qqq"}, 0, 0, ""},
  };
  for (const Case &c : cases) {
    Args a(c.args);
    // The name is cleared for each row so that one left by the row before cannot satisfy the
    // comparison below.
    logFile[0] = '\0';
    parse_log_options(&a.argc, &a.argv);
    EXPECT_EQ(a.remaining(), c.left) << c.args[1];
    EXPECT_EQ(logflag, c.logflag) << c.args[1];
    EXPECT_EQ(quietflag, c.quietflag) << c.args[1];
    if (c.logflag) {
      EXPECT_STREQ(logFile, c.log_file);
    }
  }
}

TEST_F(OptionTest, RemovedArgumentsMoveBehindTheRemainingOnes) {
  Args a({"prog", "-q", "in", "-q", "out"});
  // The result says whether the flag was found, not how often: two occurrences still give 1. argc
  // drops from 5 to 3.
  EXPECT_EQ(extract_flag_options(&a.argc, &a.argv, "-q", nullptr), 1);
  EXPECT_EQ(a.remaining(), (std::vector<std::string>{"prog", "in", "out"}));
  EXPECT_STREQ(a.ptrs[3], "-q");
  EXPECT_STREQ(a.ptrs[4], "-q");

  Args b({"prog", "a", "b", "c", "d"});
  // Both positions are inclusive, so 1 and 2 take out "a" and "b", and "c" and "d" move up behind
  // the program name.
  remove_args(1, 2, &b.argc, &b.argv);
  EXPECT_EQ(b.remaining(), (std::vector<std::string>{"prog", "c", "d"}));
  EXPECT_STREQ(b.ptrs[3], "a");
  EXPECT_STREQ(b.ptrs[4], "b");
}

TEST_F(OptionTest, FlagOptionsAndTheirDoubleDashForms) {
  Args a({"prog", "--quiet", "--q", "x"});
  // The null ends the list of option names. "--quiet" is taken through the name "-quiet", while
  // "--q" stays, leaving three arguments.
  EXPECT_EQ(extract_flag_options(&a.argc, &a.argv, "-quiet", "-q", nullptr), 1);
  // "-q" is too short for a double-dash form.
  EXPECT_EQ(a.remaining(), (std::vector<std::string>{"prog", "--q", "x"}));
  EXPECT_EQ(extract_flag_options(&a.argc, &a.argv, "-z", nullptr), 0);
  // Detection also matches a plain word such as "x" and removes nothing, which the unchanged argc
  // confirms below.
  EXPECT_EQ(detect_flag_options(a.argc, a.argv, "-z", "x", nullptr), 1);
  EXPECT_EQ(detect_flag_options(a.argc, a.argv, "-x", nullptr), 0);
  EXPECT_EQ(a.argc, 3);
}

TEST_F(OptionTest, LogGivenLastDrawsAWarningAndStays) {
  Args a({"prog", "in", "-log"});
  std::string out = stdout_of([&] { parse_log_options(&a.argc, &a.argv); });
  EXPECT_NE(out.find("No argument specified for option: -log\n"), std::string::npos) << out;
  EXPECT_EQ(logflag, 0);
  EXPECT_EQ(a.remaining(), (std::vector<std::string>{"prog", "in", "-log"}));
}

TEST_F(OptionTest, RepeatedOptionsAreReportedWithTheFollowingArgument) {
  Args a({"prog", "-log", "a", "--log", "b"});
  // The later pair is the one used and removed, so argc falls from 5 to 3 and "-log a" stays. The
  // warning names the argument of the occurrence that was not used.
  std::string out = stdout_of([&] { parse_log_options(&a.argc, &a.argv); });
  EXPECT_STREQ(logFile, "b");
  EXPECT_NE(out.find("Option occurs twice: a\n"), std::string::npos) << out;
  EXPECT_EQ(a.remaining(), (std::vector<std::string>{"prog", "-log", "a"}));
  // The parse above found a log name and so turned logging on; it is turned off again before the
  // next helper prints its warnings.
  logflag = 0;

  // A bad integer still counts as found, so the repetition is reported too.
  Args b({"prog", "-n", "x", "-n", "5"});
  int n = 0;
  out = stdout_of([&] { EXPECT_EQ(extract_int_options(&b.argc, &b.argv, &n, "-n", nullptr), 1); });
  EXPECT_NE(out.find("Bad argument specified for option -n: x\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Option occurs twice: 5\n"), std::string::npos) << out;
  EXPECT_EQ(b.argc, 5);
}

TEST_F(OptionTest, ValueOptions) {
  Args a({"prog", "--scale", "2.5", "-n", "7", "rest"});
  double scale = 0;
  int n = 0;
  // The single-dash name also finds "--scale". The option leaves together with its value, so the
  // next call sees prog, -n, 7 and rest.
  EXPECT_EQ(extract_double_options(&a.argc, &a.argv, &scale, "-scale", nullptr), 1);
  EXPECT_EQ(extract_int_options(&a.argc, &a.argv, &n, "-n", nullptr), 1);
  EXPECT_DOUBLE_EQ(scale, 2.5);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(a.remaining(), (std::vector<std::string>{"prog", "rest"}));

  // A bad double leaves the flag clear and the option in place.
  Args b({"prog", "-scale", "two"});
  // Unlike the integer helper, which returned 1 for a bad value in the test above, the double
  // helper returns 0.
  std::string out = stdout_of(
      [&] { EXPECT_EQ(extract_double_options(&b.argc, &b.argv, &scale, "-scale", nullptr), 0); });
  EXPECT_NE(out.find("Bad argument specified for option -scale: two\n"), std::string::npos);
  EXPECT_EQ(b.argc, 3);

  Args c({"prog", "-o", "file.txt"});
  // Starts with text in it to show that a search without a match empties the buffer, so a default
  // stored there beforehand would be lost.
  char buffer[64] = "junk";
  EXPECT_EQ(detect_string_options(c.argc, c.argv, buffer, "-x", nullptr), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(detect_string_options(c.argc, c.argv, buffer, "-o", nullptr), 1);
  EXPECT_STREQ(buffer, "file.txt");
  EXPECT_EQ(c.argc, 3);
  // Extraction removes the option and its value, taking argc from 3 to 1, where detection left it
  // at 3.
  EXPECT_EQ(extract_string_options(&c.argc, &c.argv, buffer, "-o", nullptr), 1);
  EXPECT_EQ(c.argc, 1);
}

TEST(NumberParsing, WholeTextMustBeANumber) {
  struct Case {
    const char *text;
    int ok_double, ok_int;
  };
  // "1e3" and "0x10" count as doubles but not as integers. "99999999999" is beyond the largest
  // 32-bit integer, 2147483647, and is refused rather than wrapped. Trailing text, as in "3x",
  // fails both.
  const Case cases[] = {{"1.5", 1, 0}, {"-12", 1, 1},  {"1e3", 1, 0},         {"", 0, 0},
                        {"3x", 0, 0},  {"0x10", 1, 0}, {"99999999999", 1, 0}, {"+4", 1, 1}};
  for (const Case &c : cases) {
    double d;
    int i;
    EXPECT_EQ(parse_double(c.text, &d), c.ok_double) << c.text;
    EXPECT_EQ(parse_int(c.text, &i), c.ok_int) << c.text;
  }
  double d = 0;
  parse_double("2.25", &d);
  EXPECT_DOUBLE_EQ(d, 2.25);
  // Tests whether the second text is a prefix of the first, so an empty second text matches.
  EXPECT_EQ(strmatch("-logfile", "-log"), 1);
  EXPECT_EQ(strmatch("-lo", "-log"), 0);
  EXPECT_EQ(strmatch("x", ""), 1);
}

TEST(CommonArgs, VersionPrintsTheVersionLineAndExitsZero) {
  for (const char *opt : {"-version", "--version"}) {
    // The log cannot be opened, yet the status is 0: the version must be handled before the log,
    // or the tool would end with 203 as in the next test.
    auto r = run_child({kProbe, "-log", "/nonexistent/dir/x.log", opt, "-q"});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the output begins with the line.
    EXPECT_EQ(r.out.rfind("common_args_probe, part of Quorvane 3.2.1\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Copyright"), std::string::npos);
  }
  auto lic = run_child({kProbe, "--license"});
  EXPECT_EQ(lic.status, 0);
  EXPECT_NE(lic.out.find("Copyright"), std::string::npos);
  EXPECT_STREQ(version_string("tool"), "tool, part of Quorvane 3.2.1");
}

TEST(CommonArgs, UnopenableLogEndsTheToolWith203) {
  // The directory is missing, so opening for appending cannot create the file either.
  auto r = run_child({kProbe, "-log", "/nonexistent/dir/x.log", "in"});
  EXPECT_EQ(r.status, 203);
  EXPECT_NE(r.err.find("/nonexistent/dir/x.log"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Cannot Open File"), std::string::npos) << r.err;
}

TEST(CommonArgs, LogIsOpenedForAppendingAndOptionsAreConsumed) {
  ScratchDir dir("common_args");
  std::string log = dir.str("run.log");
  std::ofstream(log) << "earlier\n";
  auto r = run_child({kProbe, "-log", log, "-q", "in", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Six arguments go in; -log, its value and -q are taken out, which leaves the program name, "in"
  // and "out".
  EXPECT_NE(r.out.find("argc=3\narg=in\narg=out\nlogflag=1\nquietflag=1\nlogFile=" + log +
                       "\nlog_open=1\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(qor_test::slurp(log), "earlier\nprobe line\n");
  EXPECT_NE(r.out.find("argv0_dir=" + std::string(QOR_TEST_PROGRAM_DIR) + "/\n"), std::string::npos)
      << r.out;

  auto q = run_child({kProbe, "-qq", "--quiet", "x"});
  EXPECT_NE(q.out.find("argc=2\narg=x\nlogflag=0\nquietflag=2\n"), std::string::npos) << q.out;
}

TEST(CommonArgs, OverlongLogNameIsRefusedNotCut) {
  // The name has 5 + 300 + 4 = 309 characters. Status 1 instead of 203 shows that it is refused
  // for its length, not because opening failed.
  std::string name = "/tmp/" + std::string(300, 'l') + ".log";
  auto r = run_child({kProbe, "-log", name});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Log file name is too long"), std::string::npos) << r.out;
}

} // namespace
