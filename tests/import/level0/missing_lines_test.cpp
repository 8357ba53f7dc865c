// The level-0 decoders' missing-line table and its list helpers.

#include "level0.h"

#include <gtest/gtest.h>

namespace {

// A state whose data file holds `frames` frames of 256 bytes.
bin_state *state_with_frames(long frames) {
  bin_state *s = new_bin_state();
  s->frameSize = 256;
  s->inFileSize = frames * 256;
  s->dwpCode = 42;
  return s;
}

TEST(MissingLines, WindowCodesPerBucket) {
  bin_state *s = state_with_frames(30000); // ceil(30000 / 10) = 3000 buckets
  EXPECT_EQ(expectedDWP_code(s, 0), -100); // no table yet
  missing_table *t = createMissing(s);
  ASSERT_EQ(t, s->missingTable);
  EXPECT_EQ(t->count, 3000);
  EXPECT_EQ(expectedDWP_code(s, 5000), 42); // the state's code until a change

  addDWP_code(s, 1030, 7); // bucket 1 (lines 1024..2047)
  addDWP_code(s, 1500, 9);
  const struct {
    int line, code;
  } cases[] = {
      {1023, 42}, // bucket 0 keeps its default
      {1024, 42}, // before the first change of bucket 1
      {1030, 7},       {1499, 7}, {1500, 9},
      {2047, 9},       {2048, 9}, // later buckets default to the last code set
      {3000000, 9},               // bucket 2929 of 3000
      {3072000, -100},            // bucket 3000 lies outside the table
      {-1, -100},
  };
  for (const auto &c : cases)
    EXPECT_EQ(expectedDWP_code(s, c.line), c.code) << c.line;
  // a change outside the table is ignored
  addDWP_code(s, 5000000, 1);
  EXPECT_EQ(expectedDWP_code(s, 3000000), 9);
  delete_bin_state(s); // frees the table with the state
}

TEST(MissingLines, EntriesAndSums) {
  bin_state *s = state_with_frames(100000);
  createMissing(s);
  addMissing(s, 10, 2, 3);
  addMissing(s, 10, 50, 50); // a second entry of the same line is not the one found
  addMissing(s, 1100, 4, 1);
  addMissing(s, 20000, 1, 1);
  addMissing(s, 99999999, 9, 9); // outside: ignored
  int a = -1, b = -1;
  find1Missing(s, 10, &a, &b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  find1Missing(s, 11, &a, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  // the lines after the first, up to and including the last
  findMissing(s, 10, 1100, &a, &b);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 1);
  findMissing(s, 9, 20000, &a, &b);
  EXPECT_EQ(a, 2 + 4 + 1);
  EXPECT_EQ(b, 3 + 1 + 1);
  freeMissing(s);
  EXPECT_EQ(s->missingTable, nullptr);
  find1Missing(s, 10, &a, &b);
  EXPECT_EQ(a, 0);
  delete_bin_state(s);
}

TEST(MissingLines, ListHelpers) {
  link_node *list = nullptr;
  EXPECT_EQ(link_findBefore(list, 5), nullptr);
  link_addToEnd(&list, 3, 30, 0);
  link_addToEnd(&list, 8, 80, 0);
  link_addToEnd(&list, 8, 81, 0);
  link_addToEnd(&list, 12, 120, 0);
  EXPECT_EQ(link_find(list, 8)->value1, 80);
  EXPECT_EQ(link_find(list, 9), nullptr);
  EXPECT_EQ(link_findBefore(list, 2), nullptr);
  EXPECT_EQ(link_findBefore(list, 3)->value1, 30);
  EXPECT_EQ(link_findBefore(list, 11)->value1, 81); // the last node not above 11
  EXPECT_EQ(link_findBefore(list, 99)->value1, 120);
  list_free(list);
}

TEST(MissingLines, AnEmptyDataFileGivesAnEmptyTable) {
  bin_state *s = state_with_frames(0);
  EXPECT_EQ(createMissing(s)->count, 0);
  addDWP_code(s, 0, 5);
  addMissing(s, 0, 1, 1);
  EXPECT_EQ(expectedDWP_code(s, 0), -100);
  delete_bin_state(s);
}

} // namespace
