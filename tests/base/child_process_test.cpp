// Watched children (start, poll, stop), the quoting of one word, and the
// stop folder.
#include "child_process.h"

#include "caplib.h"
#include "cla.h"
#include "log.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

int wait_for_end(qor_child *c) {
  for (int i = 0; i < 400; ++i)
    if (qor_poll_argv(c, 50) == 1)
      return c->status;
  return -99;
}

TEST(ChildProcess, StartPollAndExitStatus) {
  const struct {
    std::vector<std::string> argv;
    int status;
  } cases[] = {{{"true"}, 0}, {{"false"}, 1}, {{"sh", "-c", "exit 7"}, 7}};
  for (const auto &c : cases) {
    qor_child child;
    ASSERT_EQ(qor_start_argv(c.argv, &child), 0) << c.argv[0];
    EXPECT_GT(child.pid, 0);
    EXPECT_EQ(wait_for_end(&child), c.status) << c.argv.back();
    EXPECT_TRUE(child.ended);
    // An ended child stays ended; stopping it again only reports it.
    EXPECT_EQ(qor_poll_argv(&child, 0), 1);
    EXPECT_EQ(qor_stop_argv(&child), c.status);
  }
}

TEST(ChildProcess, PollReturnsWhileRunningAndStopEndsIt) {
  qor_child child;
  ASSERT_EQ(qor_start_argv({"sleep", "30"}, &child), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(qor_poll_argv(&child, 50), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));
  EXPECT_EQ(qor_stop_argv(&child, 2000), 128 + SIGTERM);
  EXPECT_TRUE(child.ended);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

  // A child that ignores the request is killed after the grace time.
  ASSERT_EQ(qor_start_argv({"sh", "-c", "trap '' TERM; sleep 30"}, &child), 0);
  qor_poll_argv(&child, 200); // let the shell set its trap
  EXPECT_EQ(qor_stop_argv(&child, 200), 128 + SIGKILL);
}

TEST(ChildProcess, MissingProgramIsRefused) {
  qor_child child;
  EXPECT_EQ(qor_start_argv({"/nonexistent/qor_no_such_program"}, &child), -1);
  EXPECT_EQ(child.pid, 0);
  EXPECT_EQ(qor_poll_argv(&child, 0), -1);
  EXPECT_EQ(qor_start_argv({}, &child), -1);
}

TEST(ChildProcess, QuotedWordStaysOneWord) {
  for (const std::string text :
       {"", "plain", "two words", "say \"hi\"", "back\\slash", "ends\\", "ends\\\\", "\"",
        "a \\\" b", "tab\there", "semi;colon $HOME"}) {
    const std::vector<std::string> words = qor_split_words("x " + qor_quote_word(text) + " y");
    ASSERT_EQ(words.size(), 3u) << text;
    EXPECT_EQ(words[1], text);
  }
}

TEST(StopFolder, StopFileInTheNamedFolderEndsTheRun) {
  qor_test::TempDir dir("qor_stopdir_");
  const std::string run = dir / "run-1";
  ASSERT_EQ(create_dir(run.c_str()), 0);
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        set_qor_tmp_dir(run.c_str());
        set_qor_stop_dir(dir.path().c_str());
        std::ofstream(dir / "stop.txt") << "stop\n";
        check_stop();
        std::exit(0);
      },
      testing::ExitedWithCode(1), "Interrupted by user.");
  // Without a stop file nothing happens, and an empty stop folder is none.
  set_qor_tmp_dir(run.c_str());
  set_qor_stop_dir("");
  check_stop();
  set_qor_stop_dir(dir.path().c_str());
  check_stop();
  set_qor_stop_dir(nullptr);
  set_qor_tmp_dir(".");
  SUCCEED();
}

} // namespace
