// Exit hooks added from several threads at once (the workbench's preview
// threads add theirs while others do): each is kept once and runs once.

#include "exit_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kHooks = 512;
constexpr int kThreads = 8;
std::array<std::atomic<int>, kHooks> g_runs{};

template <int N> void hook() {
  ++g_runs[N];
}

template <int... N>
constexpr std::array<qor_exit_hook, sizeof...(N)> make_hooks(std::integer_sequence<int, N...>) {
  return {&hook<N>...};
}

// Every thread adds the same hooks in the same order, all starting together,
// so that they add the same hook at the same moment. Each round in a process
// of its own (the hooks stay added).
TEST(ExitHooksDeathTest, HooksAddedOnManyThreadsRunOnceEach) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 8; ++round)
    EXPECT_EXIT(
        {
          static constexpr auto hooks = make_hooks(std::make_integer_sequence<int, kHooks>());
          std::atomic<int> ready{0};
          std::vector<std::thread> threads;
          for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
              ++ready;
              while (ready < kThreads) {
              }
              for (qor_exit_hook h : hooks)
                qor_add_exit_hook(h);
            });
          for (std::thread &t : threads)
            t.join();
          qor_run_exit_hooks();
          int wrong = 0;
          for (const std::atomic<int> &runs : g_runs)
            wrong += runs != 1;
          std::_Exit(wrong == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "round " << round;
}

} // namespace
