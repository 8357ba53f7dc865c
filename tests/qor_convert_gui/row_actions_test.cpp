// The context menus' sensitivity, the viewers' argument vectors, the output
// variants that "View Output" tries, and the viewer pool's limit.
#include "row_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace {

// Turns a pattern into one flag for each menu item, in menu order; a character other than '1'
// means insensitive.
std::vector<bool> bits(const char *pattern) {
  std::vector<bool> v;
  for (const char *p = pattern; *p; ++p)
    v.push_back(*p == '1');
  return v;
}

TEST(RowMenus, Sensitivity) {
  // With no row selected the menu acts on the row under the pointer, so a count of 0 gives the
  // pattern of a single row. For one row the fifth item needs both CEOS metadata and the newer
  // toolkit, and the sixth goes off when the metadata file is separate. With several rows the
  // pattern no longer depends on these flags in the cases here.
  const struct {
    const char *what;
    MenuSensitivity got;
    const char *want;
  } cases[] = {
      {"input, one row, plain", input_menu_items(1, false, false, true), "1111011"},
      {"input, CEOS metadata there", input_menu_items(1, true, false, true), "1111111"},
      {"input, CEOS metadata, old toolkit", input_menu_items(1, true, false, false), "1111011"},
      {"input, separate metadata file", input_menu_items(1, true, true, true), "1111101"},
      {"input, none selected (the row under the pointer)", input_menu_items(0, false, true, true),
       "1111001"},
      {"input, three rows", input_menu_items(3, true, false, true), "1100010"},
      {"input, two rows, metadata file", input_menu_items(2, false, true, false), "1100010"},
      {"completed, one row", completed_menu_items(1, true), "1111111"},
      {"completed, one row, old toolkit", completed_menu_items(1, false), "1111011"},
      {"completed, several rows", completed_menu_items(4, true), "0100000"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.got, bits(c.want)) << c.what;
}

TEST(RowMenus, RowsBeingProcessedGetNoMenu) {
  EXPECT_TRUE(row_is_being_processed("Processing..."));
  EXPECT_TRUE(row_is_being_processed("Importing..."));
  // Finished, failed, waiting and empty states all keep their menu; a failed row must not count as
  // being processed.
  for (const char *s : {"-", "Done", "Error: Interrupted by user.", ""})
    EXPECT_FALSE(row_is_being_processed(s)) << s;
}

TEST(Viewers, ArgumentVectors) {
  using V = std::vector<std::string>;
  // Only the argument text is split into words. The file name is appended whole as the last word,
  // so blanks, quotes, semicolons and backslashes in it reach the viewer unchanged.
  const struct {
    const char *args;
    const char *file;
    V want;
  } cases[] = {
      {"", "/data/a b.img", {"/bin/qor_view", "/data/a b.img"}},
      {"-colormap cloude16", "x.img", {"/bin/qor_view", "-colormap", "cloude16", "x.img"}},
      {"-colormap polarimetry", "C:\\d\\h.img",
       {"/bin/qor_view", "-colormap", "polarimetry", "C:\\d\\h.img"}},
      // A table whose name holds a blank stays one word when quoted.
      {"-colormap \"my table\"", "x;rm -rf.img",
       {"/bin/qor_view", "-colormap", "my table", "x;rm -rf.img"}},
      {"  ", "\"q\".img", {"/bin/qor_view", "\"q\".img"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(viewer_argv("/bin/qor_view", c.args, c.file), c.want) << c.args;
  // The indices tie the test to the order of the menu table: an entry inserted earlier moves them.
  EXPECT_EQ(kIntermediateMenu[4].viewer_args, std::string("-colormap polarimetry"));
  EXPECT_EQ(kIntermediateMenu[5].viewer_args, std::string("-colormap cloude16"));
}

TEST(Viewers, OutputCandidates) {
  const std::vector<std::string> c = output_view_candidates("/out/scene.tif");
  // The candidates are the output name itself plus one for each variant. The size is asserted
  // first because the lines below index into the list.
  ASSERT_EQ(c.size(), kOutputVariantCount + 1);
  EXPECT_EQ(c[0], "/out/scene.tif");
  EXPECT_EQ(c[1], "/out/scene_POLSARPRO.tif");
  EXPECT_EQ(c[2], "/out/scene_HH.tif");
  EXPECT_EQ(c.back(), "/out/scene_p_POWER.tif");
  // A set drops duplicates, so equal sizes prove that no name would be tried twice.
  EXPECT_EQ(std::set<std::string>(c.begin(), c.end()).size(), c.size());
  // A name without a known extension gets the suffix at its end.
  EXPECT_EQ(output_view_candidates("/out/scene")[2], "/out/scene_HH");
}

// A runner that holds every request until the test lets it go.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> started;
  // Requests are numbered from 1 in the order they start. Those up to this number may finish, and
  // a negative value lets every one go.
  int released = 0;
  int finished = 0;

  // Runs on the pool's worker threads. The number of a request is the size of started just after
  // its own entry, taken under the lock. Waiting gives the lock up, so other requests can enter
  // while this one is held.
  void run(const std::vector<std::string> &argv) {
    std::unique_lock<std::mutex> lock(m);
    started.push_back(argv.back());
    cv.notify_all();
    const int me = static_cast<int>(started.size());
    cv.wait(lock, [&] { return released >= me || released < 0; });
    ++finished;
    cv.notify_all();
  }
  // The condition is evaluated with the lock held, so it may read the fields directly but must not
  // lock m again. The time limit turns a stalled pool into a failed test instead of a hang.
  template <class P> bool wait(P p) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), p);
  }
  void release(int upto) {
    std::lock_guard<std::mutex> lock(m);
    released = upto;
    cv.notify_all();
  }
};

TEST(ViewerPool, FourRunAtOnceTheFifthWaits) {
  // The gate is declared before the pool, so it is destroyed after it: the pool's runner refers to
  // the gate.
  Gate gate;
  ViewerPool pool([&](const std::vector<std::string> &argv) { gate.run(argv); });
  for (int i = 1; i <= 5; ++i)
    pool.request({"viewer", "file" + std::to_string(i)});
  ASSERT_TRUE(gate.wait([&] { return gate.started.size() == 4; }));
  // Nothing more starts while four run.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pool.running(), 4);
  EXPECT_EQ(pool.queued(), 1);
  {
    // Workers may change started at the same time, so a read outside wait() takes the lock itself.
    std::lock_guard<std::mutex> lock(gate.m);
    EXPECT_EQ(gate.started.size(), 4u);
  }
  // Lets the first starter finish. The waiting request takes its place as number 5 and is held in
  // turn, since 5 is greater than 1.
  gate.release(1);
  ASSERT_TRUE(gate.wait([&] { return gate.started.size() == 5; }));
  EXPECT_EQ(gate.started.back(), "file5");
  gate.release(5);
  ASSERT_TRUE(gate.wait([&] { return gate.finished == 5; }));
  // A later request reuses an idle worker.
  pool.request({"viewer", "file6"});
  // This request gets number 6, beyond the 5 released so far, so it is held until the next
  // release.
  ASSERT_TRUE(gate.wait([&] { return gate.started.size() == 6; }));
  gate.release(6);
  ASSERT_TRUE(gate.wait([&] { return gate.finished == 6; }));
}

} // namespace
