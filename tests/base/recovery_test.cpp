// Recovery points: fatal ends inside one return to it with the status and
// the message; outside one they still end the process.
#include "recovery.h"

#include "qor.h"
#include "report_child.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// A jump back to a recovery point abandons what the calls inside held (by
// design: recovery.h); the leak checker is told so for these tests.
struct AbandonedAllocationsAllowed {
#if defined(__SANITIZE_ADDRESS__)
  AbandonedAllocationsAllowed() { __lsan_disable(); }
  ~AbandonedAllocationsAllowed() { __lsan_enable(); }
#endif
};

TEST(Recovery, FatalEndsReturnToThePointWithStatusAndMessage) {
  struct Case {
    const char *name;
    void (*body)();
    int status;
    const char *message; // a part of the reported text
  };
  const Case cases[] = {
      {"framed error", [] { qorPrintError("Bad header in %s\n", "scene.meta"); }, 1,
       "Bad header in scene.meta"},
      {"file wrapper", [] { FOPEN("/nonexistent/dir/file.img", "rb"); }, 203,
       "Cannot Open File"},
      {"plain return", [] {}, 0, ""},
  };
  caplib_behavior_on_error = BEHAVIOR_ON_ERROR_ABORT;
  AbandonedAllocationsAllowed abandoned;
  for (const Case &c : cases) {
    std::string message;
    const int status = qor_run_recoverable(c.body, &message);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(qor_in_recovery_point(), 0) << c.name;
  }
}

TEST(Recovery, PointsNestAndBelongToTheirThread) {
  AbandonedAllocationsAllowed abandoned;
  int inner = -2, outer = -2;
  outer = qor_run_recoverable([&] {
    inner = qor_run_recoverable([] { qor_exit_or_recover(7); });
    EXPECT_EQ(qor_in_recovery_point(), 1);
    qor_exit_or_recover(0); // a status of 0 still reads as an early end
  });
  EXPECT_EQ(inner, 7);
  EXPECT_EQ(outer, -1);

  int in_other_thread = -2;
  qor_run_recoverable([&] {
    std::thread([&] { in_other_thread = qor_in_recovery_point(); }).join();
  });
  EXPECT_EQ(in_other_thread, 0);
}

TEST(RecoveryDeathTest, OutsideAPointTheProcessEnds) {
  EXPECT_EXIT(qor_exit_or_recover(5), ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        qorPrintError("no point here\n");
      },
      ::testing::ExitedWithCode(1), "no point here");
}

} // namespace

namespace {

// Fatal ends on worker threads are handed to the calling thread: one report,
// the exit status of the first, no thread ending the process under the
// others.
TEST(FatalRelay, WorkersEndTheProcessOnceThroughTheCaller) {
  qor_test::TempDir dir;
  const std::string short_file = dir.file("short.img");
  {
    std::FILE *f = std::fopen(short_file.c_str(), "wb");
    std::fputs("1000 bytes? no", f);
    std::fclose(f);
  }
  struct Case {
    const char *name;
    std::function<void(int)> work; // on worker k
    int status;
    const char *once; // in stdout + stderr exactly once
  };
  const Case cases[] = {
      {"short read",
       [&](int) {
         FILE *f = FOPEN(short_file.c_str(), "rb");
         char buffer[1000];
         FREAD(buffer, 1, sizeof buffer, f);
       },
       204, "Read past end of file!"},
      {"framed error on some workers",
       [](int k) {
         if (k % 3 == 0)
           qorPrintError("Block %d cannot be read.\n", k);
       },
       1, "** Error: ********"},
      {"no error", [](int) {}, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const qor_test::ChildResult r = qor_test::run_in_child([&] {
      qor_fatal_relay relay;
      std::vector<std::thread> workers;
      for (int k = 0; k < 16; ++k)
        workers.emplace_back([&, k] { relay.run([&] { c.work(k); }); });
      for (std::thread &t : workers)
        t.join();
      relay.finish();
      std::fputs("finished\n", stdout);
    });
    EXPECT_EQ(r.exit_code, c.status) << r.out << r.err;
    const std::string all = r.out + r.err;
    if (c.once) {
      const size_t first = all.find(c.once);
      EXPECT_NE(first, std::string::npos) << all;
      EXPECT_EQ(all.find(c.once, first + 1), std::string::npos) << all;
      EXPECT_EQ(all.find("finished"), std::string::npos);
    } else {
      EXPECT_EQ(all, "finished\n");
    }
  }
}

} // namespace
