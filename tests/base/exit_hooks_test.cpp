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

constexpr int kHooks = 256;
std::array<std::atomic<int>, kHooks> g_runs{};

template <int N> void hook() {
  ++g_runs[N];
}

template <int... N>
constexpr std::array<qor_exit_hook, sizeof...(N)> make_hooks(std::integer_sequence<int, N...>) {
  return {&hook<N>...};
}

TEST(ExitHooksDeathTest, HooksAddedOnManyThreadsRunOnceEach) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static constexpr auto hooks = make_hooks(std::make_integer_sequence<int, kHooks>());
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
          threads.emplace_back([t] {
            // Every thread adds every hook, each in its own order.
            for (int i = 0; i < kHooks; ++i)
              qor_add_exit_hook(hooks[(i * 7 + t * 31) % kHooks]);
          });
        for (std::thread &t : threads)
          t.join();
        qor_run_exit_hooks();
        int wrong = 0;
        for (const std::atomic<int> &runs : g_runs)
          wrong += runs != 1;
        std::_Exit(wrong == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
