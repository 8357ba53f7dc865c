// The tools' shared help layout and option recognition.

#include "qor_tools.h"

#include "log.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A mutable argument vector over the given words.
struct Args {
  // ptrs holds addresses into the strings of words, so words must not grow, shrink or be
  // reassigned once the constructor has run.
  std::vector<std::string> words;
  std::vector<char *> ptrs;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    for (auto &s : words)
      ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char **argv() { return ptrs.data(); }
};

const tool_help kHelp = {"probe_tool",       "probe_tool [-x] <in> <out>",
                         "   Does nothing.", "   <in> a file",
                         "   <out> a file",  "   -x  nothing",
                         "   other_tool",    nullptr};

// Meant for the child of a death test, whose stderr is what the pattern is matched against.
// Flushing first keeps text already buffered for stdout from landing in stderr, where it would
// break patterns anchored with ^.
void to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

TEST(ToolOptions, StrmatchesComparesWholeWords) {
  struct Case {
    const char *word;
    int expected;
  } cases[] = {{"-log", 1}, {"--log", 1}, {"-lo", 0}, {"-logx", 0}, {"", 0}, {"-q", 1}, {"-Q", 0}};
  // The null ends the list of accepted words. A match on the third one, -q, still gives 1, so the
  // result is a yes or no and not a position.
  for (const Case &c : cases)
    EXPECT_EQ(strmatches(c.word, "-log", "--log", "-q", nullptr), c.expected) << c.word;
  EXPECT_EQ(strmatches(nullptr, "-log", nullptr), 0);
}

// The result is an index into argv, or -1. An argument matches when it is a leading part of the
// option asked for, not the reverse: -form answers to -format at index 1, but not to -fo. The
// search includes index 0, so the program name can match too.
TEST(ToolOptions, CheckForOptionFindsLeadingPartsAnywhere) {
  Args args({"tool", "-form", "geotiff", "in", "out"});
  struct Case {
    const char *option;
    int expected;
  } cases[] = {{"-format", 1}, {"-fo", -1}, {"-form", 1},
               {"-log", -1},   {"tool", 0}, {"geotiff", 2}};
  for (const Case &c : cases)
    EXPECT_EQ(checkForOption(c.option, args.argc(), args.argv()), c.expected) << c.option;
  // A lone "-" or "--" is a name (or the end of the options), never an option.
  Args dash({"tool", "in", "-", "--", "", "out"});
  EXPECT_EQ(checkForOption("-format", dash.argc(), dash.argv()), -1);
  EXPECT_EQ(checkForOption("--quiet", dash.argc(), dash.argv()), -1);
}

TEST(ToolOptions, PositionalCountAfterTheLeadingLoop) {
  Args args({"tool", "-q", "a", "b", "c"});
  testing::internal::CaptureStdout();
  // Starting at index 2 of 5 words leaves a, b and c: enough for 3, one short for 4. Starting at 1
  // leaves four words, yet fails because the first of them still looks like an option.
  EXPECT_EQ(tool_positional_ok(2, args.argc(), args.argv(), 3), 1);
  EXPECT_EQ(tool_positional_ok(2, args.argc(), args.argv(), 4), 0);
  EXPECT_EQ(tool_positional_ok(1, args.argc(), args.argv(), 3), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Insufficient arguments.\nUnknown argument: -q\n");
}

TEST(ToolOptions, CommonWordsOfTheLeadingLoop) {
  qor_test::TempDir dir;
  const std::string log = dir / "a.log";
  Args args({"tool", "-log", log, "--quiet", "x"});
  // These flags are globals of the process, so they are set before use and cleared again at the
  // end for later tests.
  quietflag = 0;
  logflag = 0;
  int i = 1;
  EXPECT_EQ(tool_common_option(&i, args.argc(), args.argv(), "u"), 1);
  // The index ends on the log name, the last word used, and not past it, so a loop's own step then
  // reaches the next word.
  EXPECT_EQ(i, 2);
  EXPECT_EQ(logflag, 1);
  EXPECT_EQ(std::string(logFile), log);
  i = 3;
  EXPECT_EQ(tool_common_option(&i, args.argc(), args.argv(), "u"), 1);
  EXPECT_EQ(quietflag, 1);
  i = 4;
  EXPECT_EQ(tool_common_option(&i, args.argc(), args.argv(), "u"), 0);
  EXPECT_EQ(i, 4);
  std::fclose(fLog);
  fLog = nullptr;
  logflag = 0;
  quietflag = 0;
  logFile[0] = '\0';
}

TEST(ToolOptionsDeathTest, FatalPathsOfTheSharedHelpers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A log name longer than logFile holds is refused, not copied.
  const std::string long_name(400, 'a');
  EXPECT_EXIT((to_stderr(), tool_open_log(long_name.c_str())), testing::ExitedWithCode(1),
              "^Log file name is too long \\(at most 255 characters\\):\na{400}\n$");
  Args missing({"tool", "-log"});
  int i = 1;
  EXPECT_EXIT((to_stderr(), tool_common_option(&i, missing.argc(), missing.argv(), "tool <a>")),
              testing::ExitedWithCode(1),
              "^   \\*\\*\\*\\*\\*You need 1 arguments for the keyword -log\\.\n\n\nUsage:\n   "
              "tool <a>\n\n$");
}

TEST(ToolHelpDeathTest, HelpLayoutVersionAndStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char *expected =
      "^\nTool name:\n   probe_tool\n\nUsage:\n   probe_tool \\[-x\\] <in> <out>\n\n"
      "Description:\n   Does nothing\\.\n\nInput:\n   <in> a file\n\n"
      "Output:\n   <out> a file\n\nOptions:\n   -x  nothing\n\n"
      "See Also:\n   other_tool\n\n"
      "probe_tool, part of Quorvane 3\\.2\\.1\n\nCopyright";
  EXPECT_EXIT((to_stderr(), print_help(kHelp)), testing::ExitedWithCode(0), expected);
  // "-help", "--help" or a leading part of either past its dashes, anywhere
  // after the program name.
  for (const char *word : {"-help", "--help", "-h", "-he", "-hel", "--h", "--he", "--hel"}) {
    Args args({"probe_tool", "in", word});
    EXPECT_EXIT((to_stderr(), check_for_help(args.argc(), args.argv(), kHelp)),
                testing::ExitedWithCode(0), "Tool name:")
        << word;
  }
  // The stderr copy leaves "See Also" out.
  tool_help err = kHelp;
  err.stream = stderr;
  err.see_also = nullptr;
  EXPECT_EXIT(print_help(err), testing::ExitedWithCode(0), "Options:\n   -x  nothing\n\n$");
}

TEST(ToolHelp, NoHelpWordReturnsAndUsagePrintsTheLine) {
  Args plain({"probe_tool", "-x", "in", "out"});
  // A help word would end the whole test process, so merely getting past these calls is the check.
  check_for_help(plain.argc(), plain.argv(), kHelp);
  Args alone({"probe_tool"});
  check_for_help(alone.argc(), alone.argv(), kHelp);
  // A lone "-" or "--" is no help word, nor is what only begins like one;
  // all after "--" are names.
  for (const char *word : {"-", "--", "---h", "-helper", "--helps", "-x", "h", "help"}) {
    Args args({"probe_tool", word, "out"});
    check_for_help(args.argc(), args.argv(), kHelp);
    EXPECT_FALSE(tool_asks_for_help(args.argc(), args.argv())) << word;
  }
  Args after_end({"probe_tool", "--", "-h"});
  EXPECT_FALSE(tool_asks_for_help(after_end.argc(), after_end.argv()));
  testing::internal::CaptureStdout();
  usage(kHelp);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nUsage:\n   probe_tool [-x] <in> <out>\n\n");
}

} // namespace
