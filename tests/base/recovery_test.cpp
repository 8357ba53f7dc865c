// Recovery points: fatal ends inside one return to it with the status and
// the message; outside one they still end the process.
#include "recovery.h"

#include "qor.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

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
