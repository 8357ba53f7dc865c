// The external-command runner: word splitting, substitution of outside
// values, exit statuses, start failures and background children.

#include "qor.h"

#include "base_util_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qor_test::ScratchDir;
namespace fs = std::filesystem;

// Starts a helper program through the different runner calls and checks which arguments it
// received. The helper's first argument names the file it writes, the second is the exit status it
// should return, and the rest are the words under test. A test picks the file in a scratch
// directory, runs the command, and then reads the file back with read_dump. qorSystem and
// qorSystem_NoWait build the command from a format, qorSystem_imp takes finished text, and
// qor_run_argv takes the words already separated.
const std::string kDump = std::string(QOR_TEST_PROGRAM_DIR) + "/argv_dump";

// What argv_dump wrote: its process id, then the arguments it was given.
struct Dump {
  long pid = 0;
  std::vector<std::string> args;
};

// Each piece ends in a null character, the one character an argument cannot contain, so blanks,
// quotes and empty arguments survive. For example, 12, a and an empty piece give pid 12 and the
// arguments "a" and "". Empty content leaves pid at 0.
Dump read_dump(const std::string &path) {
  std::string all = qor_test::slurp(path);
  Dump d;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      parts.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  if (!parts.empty()) {
    d.pid = std::stol(parts[0]);
    d.args.assign(parts.begin() + 1, parts.end());
  }
  return d;
}

template <typename F> std::string stdout_of(F f) {
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(Runner, OutsideValuesStayOneArgumentEach) {
  ScratchDir dir("runner");
  std::string out = dir.str("args");
  std::string marker = dir.str("x");
  // If a shell were to interpret this value, the semicolon, the dollar form or the backquotes
  // would create the marker file, so its absence is checked at the end.
  std::string evil =
      "my file \"quoted\" ; touch " + marker + " $(touch " + marker + ") `touch " + marker + "`";
  std::string spaced = "two words";
  // The substituted values stay whole whether their placeholder is quoted or bare, so "two words"
  // is one argument without quotes in the format. The quotes inside a value do not end the quotes
  // around its placeholder, and a bare pair of quotes gives an empty argument.
  ASSERT_EQ(qorSystem("\"%s\" \"%s\" 0 \"%s\" %s plain%d \"\" --opt=%s", kDump.c_str(), out.c_str(),
                      evil.c_str(), spaced.c_str(), 42, "a b"),
            0);
  Dump d = read_dump(out);
  EXPECT_EQ(d.args, (std::vector<std::string>{evil, spaced, "plain42", "", "--opt=a b"}));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(Runner, CommandLineWordsFollowTheQuotingRules) {
  ScratchDir dir("runner_words");
  std::string out = dir.str("args");
  // After the C++ escapes, the command holds c\"d, where the backslash makes the quote literal,
  // and \\"e f", where two backslashes become one and the quote then opens a group. The single
  // backslash in g\h stays. The percent sign is harmless because this call takes no format.
  std::string cmd = kDump + " " + out + " 0 \"a b\"  c\\\"d \\\\\"e f\" g\\h 100%";
  ASSERT_EQ(qorSystem_imp(1, cmd.c_str()), 0);
  EXPECT_EQ(read_dump(out).args,
            (std::vector<std::string>{"a b", "c\"d", "\\e f", "g\\h", "100%"}));

  ASSERT_EQ(
      qorSystem("%s %s 0 %5.2f %%s %-3d| %c%x", kDump.c_str(), out.c_str(), 3.14159, 7, 'z', 255),
      0);
  EXPECT_EQ(read_dump(out).args, (std::vector<std::string>{" 3.14", "%s", "7  |", "zff"}));

  // A command line ending in a line end: the last argument is the name alone.
  ASSERT_EQ(qorSystem("%s %s 0 %s\r\n", kDump.c_str(), out.c_str(), "run.cfg"), 0);
  EXPECT_EQ(read_dump(out).args, std::vector<std::string>{"run.cfg"});
}

TEST(Runner, ExitStatusesComeBack) {
  ScratchDir dir("runner_status");
  std::string out = dir.str("args");
  // 255 is the largest status a child can hand back, so real statuses never collide with the -1
  // for a failed start.
  for (int status : {0, 1, 3, 42, 255})
    EXPECT_EQ(qorSystem("%s %s %d", kDump.c_str(), out.c_str(), status), status) << status;
}

TEST(Runner, MissingProgramGivesMinusOneAndTheStartMessages) {
  int rc = 0;
  std::string out =
      stdout_of([&] { rc = qorSystem("/nonexistent/qor_no_such_program %s", "in put"); });
  EXPECT_EQ(rc, -1);
  EXPECT_NE(out.find("CreateProcess() failed with error 2: No such file or directory\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Failed command: /nonexistent/qor_no_such_program in put\n"),
            std::string::npos)
      << out;

  // A background start reports a missing program through its own return value too, here for a bare
  // name without a directory. A command of blanks alone has no program to run and fails in the
  // same way.
  out = stdout_of([&] { rc = qorSystem_NoWait("qor_no_such_program_in_path"); });
  EXPECT_EQ(rc, -1);
  out = stdout_of([&] { rc = qorSystem_imp(1, "   "); });
  EXPECT_EQ(rc, -1);
}

TEST(Runner, OverlongCommandIsRefusedNotCut) {
  ScratchDir dir("runner_long");
  std::string out = dir.str("args");
  // The fill alone takes up the full 4094 characters, so the program and file names in front push
  // the command over the limit.
  std::string fill(4094, 'a');
  int rc = 0;
  std::string text =
      stdout_of([&] { rc = qorSystem("%s %s 0 %s", kDump.c_str(), out.c_str(), fill.c_str()); });
  EXPECT_EQ(rc, -1);
  EXPECT_NE(text.find("Command line too long"), std::string::npos);
  // The missing file shows that the helper was not started at all, not even with a shortened
  // argument.
  EXPECT_FALSE(fs::exists(out));

  // Exactly 4094 characters still runs.
  std::string head = kDump + " " + out + " 0 ";
  // Fills the command to exactly 4094 characters, counting the head with its blanks, to test the
  // limit from the permitted side.
  std::string arg(4094 - head.size(), 'b');
  EXPECT_EQ(qorSystem("%s %s 0 %s", kDump.c_str(), out.c_str(), arg.c_str()), 0);
  EXPECT_EQ(read_dump(out).args, std::vector<std::string>{arg});
}

TEST(Runner, BackgroundChildrenAreReaped) {
  ScratchDir dir("runner_nowait");
  std::string out = dir.str("args");
  ASSERT_EQ(qorSystem_NoWait("\"%s\" \"%s\" 0 \"%s\"", kDump.c_str(), out.c_str(), "bg"), 0);
  // Wait for the child to finish its work, then for it to disappear
  // entirely: a zombie would keep its /proc entry.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  Dump d = read_dump(out);
  // With a pid of 0 the path would be /proc/0, which does not exist, and the check for a vanished
  // child would pass without having watched one.
  ASSERT_GT(d.pid, 0);
  EXPECT_EQ(d.args, std::vector<std::string>{"bg"});
  fs::path proc = "/proc/" + std::to_string(d.pid);
  while (fs::exists(proc) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_FALSE(fs::exists(proc)) << "child " << d.pid << " was left unreaped";
}

} // namespace

namespace {

// The argument-vector runner: every word reaches the program whole, however
// long the vector; statuses and start failures come back as from qorSystem.
TEST(ArgvRunner, WordsArriveWholeAndStatusesComeBack) {
  ScratchDir dir("argv_runner");
  const std::string out = dir.str("args");
  const std::string marker = dir.str("x");
  // The words go in without quoting or escaping and must come back identical, including the empty
  // one and the one ending in a backslash. The 5000 letters exceed what qorSystem accepts for a
  // whole command.
  const std::vector<std::string> odd = {"a b",  "\"quoted\"", "x ; touch " + marker,
                                        "$(touch " + marker + ")", "",  "back\\slash\\",
                                        std::string(5000, 'l')};
  std::vector<std::string> argv = {kDump, out, "0"};
  argv.insert(argv.end(), odd.begin(), odd.end());
  ASSERT_EQ(qor_run_argv(argv), 0);
  EXPECT_EQ(read_dump(out).args, odd);
  EXPECT_FALSE(fs::exists(marker));

  for (int status : {1, 3, 255})
    EXPECT_EQ(qor_run_argv({kDump, out, std::to_string(status)}), status) << status;

  int rc = 0;
  std::string text = stdout_of([&] { rc = qor_run_argv({"/nonexistent/qor_no_such_program"}); });
  EXPECT_EQ(rc, -1);
  EXPECT_NE(text.find("Could not start /nonexistent/qor_no_such_program: No such file"),
            std::string::npos)
      << text;
  stdout_of([&] { rc = qor_run_argv({}); });
  EXPECT_EQ(rc, -1);
}

TEST(ArgvRunner, SplitWordsFollowsTheCommandLineRules) {
  // Blanks and line ends at either side only separate, so they add no words, while an empty pair
  // of quotes counts as a word of its own.
  EXPECT_EQ(qor_split_words(" run \"a b\" c\\\"d \"\" e\r\n"),
            (std::vector<std::string>{"run", "a b", "c\"d", "", "e"}));
  EXPECT_TRUE(qor_split_words(" \t\r\n").empty());
}

} // namespace
