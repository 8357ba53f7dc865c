// Where the echo lines go by their line counter: gaps, wrapping counters,
// damaged and repeated counters, counters that count nothing, and the bound
// by the declared line count.

#include "../../../src/import/level0/level0_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Feeds lists of line counters to LinePlacement and checks where each input line lands in the
// image, how many lines are reported missing and how the gaps are described. The helper run()
// plays the part of an importer: it asks place() about one line after another, keeps the count of
// image lines so far and collects the results in this struct. A separate test checks the samples
// that stand in for a missing line.
struct Placed {
  std::vector<int64_t> at; // the image line of each input line, -1 when left out
  int64_t missing;
  bool followed;
  std::string where;
};

// The lines of `counters` (-1: none) one after the other, each told the
// counter of the line after it.
Placed run(const std::vector<int64_t> &counters, int64_t wrap, int64_t declared) {
  qor_level0::LinePlacement p("scene", declared);
  Placed r;
  int64_t placed = 0;
  for (std::size_t k = 0; k < counters.size(); ++k) {
    // Lets place() look one line ahead, with -1 after the last. The counter that follows tells a
    // real gap from a damaged counter: in 3, 77, 5 the line with 77 takes the place of 4.
    const auto next = [&] { return k + 1 < counters.size() ? counters[k + 1] : int64_t{-1}; };
    // The result is the number of missing lines to put before this one; a negative result leaves
    // the line out.
    const int64_t gap = p.place(counters[k], wrap, next, placed);
    if (gap < 0) {
      r.at.push_back(-1);
      continue;
    }
    placed += gap;
    r.at.push_back(placed++);
  }
  r.missing = p.missing();
  r.followed = p.followed();
  r.where = p.where();
  return r;
}

TEST(LinePlacement, LinesGoWhereTheirCounterPutsThem) {
  constexpr int64_t k24 = int64_t{1} << 24;
  const struct {
    const char *what;
    std::vector<int64_t> counters;
    // Wrap is the count at which the counter returns to 0, and 0 stands for none. Declared bounds
    // the gaps: a jump from 3 to 100 would need 96 missing lines where 5 are declared, so it opens
    // no gap.
    int64_t wrap, declared;
    std::vector<int64_t> at;
    int64_t missing;
    const char *where;
  } cases[] = {
      {"counting", {1, 2, 3, 4}, 0, 4, {0, 1, 2, 3}, 0, ""},
      {"a gap", {1, 2, 3, 5, 6}, 0, 6, {0, 1, 2, 4, 5}, 1, "line 4"},
      {"a gap after the first line", {1, 3, 4}, 0, 4, {0, 2, 3}, 1, "line 2"},
      {"gaps one line apart", {1, 2, 4, 6, 7}, 0, 7, {0, 1, 3, 5, 6}, 2, "line 3 and line 5"},
      {"a long gap", {10, 11, 15, 16}, 0, 7, {0, 1, 5, 6}, 3, "lines 3 to 5"},
      {"a gap before the last line", {1, 2, 3, 5}, 0, 5, {0, 1, 2, 4}, 1, "line 4"},
      {"a gap across the wrap", {k24 - 2, k24 - 1, 1, 2}, k24, 5, {0, 1, 3, 4}, 1, "line 3"},
      {"the wrap itself", {k24 - 1, 0, 1}, k24, 3, {0, 1, 2}, 0, ""},
      {"a damaged counter", {1, 2, 3, 77, 5, 6}, 0, 6, {0, 1, 2, 3, 4, 5}, 0, ""},
      {"a repeated line", {1, 2, 3, 3, 4}, 0, 5, {0, 1, 2, -1, 3}, 0, ""},
      {"numbering that starts again", {1, 2, 3, 1, 2}, 0, 5, {0, 1, 2, 3, 4}, 0, ""},
      {"a jump by more lines than declared", {1, 2, 3, 100, 101}, 0, 5, {0, 1, 2, 3, 4}, 0, ""},
      {"gaps beyond the declared count in all",
       {1, 2, 4, 9, 10},
       0,
       4,
       {0, 1, 3, 4, 5},
       1,
       "line 3"},
      {"a counter that stands still", {0, 0, 0, 0}, 0, 4, {0, 1, 2, 3}, 0, ""},
      {"no counter", {-1, -1, -1}, 0, 3, {0, 1, 2}, 0, ""},
  };
  for (const auto &c : cases) {
    const Placed r = run(c.counters, c.wrap, c.declared);
    EXPECT_EQ(r.at, c.at) << c.what;
    EXPECT_EQ(r.missing, c.missing) << c.what;
    EXPECT_EQ(r.where, c.where) << c.what;
  }
}

TEST(LinePlacement, FollowedOnlyWhenTheCounterCounts) {
  // The first value does not matter, only that the counter goes up by one from line to line.
  EXPECT_TRUE(run({5, 6, 7}, 0, 3).followed);
  EXPECT_FALSE(run({0, 0, 0}, 0, 3).followed);
  EXPECT_FALSE(run({-1, -1}, 0, 2).followed);
  EXPECT_FALSE(run({3, 90, 4000}, 0, 3).followed); // values that never count on
}

TEST(LinePlacement, ManyGapsAreListedShort) {
  std::vector<int64_t> counters = {1, 2};
  for (int64_t c = 4; c <= 24; c += 2)
    counters.push_back(c); // from line 3 on every other line missing
  const Placed r = run(counters, 0, 24);
  EXPECT_EQ(r.missing, 11);
  // Seven gaps are spelled out and the rest are counted: 11 - 7 = 4.
  EXPECT_EQ(r.where, "line 3, line 5, line 7, line 9, line 11, line 13, line 15 and 4 more gaps");
}

TEST(LinePlacement, MissingLinesAverageTheBias) {
  for (const double bias : {15.5, 7.5, 127.845, 16.0}) {
    bin_state s{};
    s.nSamples = 1000;
    s.iBias = bias;
    s.qBias = bias;
    std::vector<unsigned char> line(2000);
    qor_level0::fill_missing_line(&s, line.data());
    double sum = 0;
    for (int k = 0; k < 1000; ++k) {
      EXPECT_LE(std::abs(line[2 * k] - bias), 1.0) << bias;
      EXPECT_EQ(line[2 * k], line[2 * k + 1]);
      sum += line[2 * k];
    }
    // The samples are whole numbers, so their sum has to be the one nearest to 1000 times the
    // bias. For 127.845 that is 127845, for instance 845 samples of 128 and 155 of 127; one fixed
    // value would miss it.
    EXPECT_NEAR(sum / 1000, bias, 0.5 / 1000) << bias;
  }
}

} // namespace
