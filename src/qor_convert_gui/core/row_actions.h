#ifndef QOR_WORKBENCH_ROW_ACTIONS_H
#define QOR_WORKBENCH_ROW_ACTIONS_H

// What the context menus of the two file lists offer and which of their
// items a selection allows, the argument vectors of the outside viewers, the
// files that "View Output" tries, and the pool that keeps at most a few
// viewers of one kind running at once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// ---- context menus ----------------------------------------------------------------

constexpr int kRowMenuItems = 7;
constexpr int kIntermediateItems = 7;

// Item labels in menu order.
extern const char *const kInputMenuLabels[kRowMenuItems];
extern const char *const kCompletedMenuLabels[kRowMenuItems];

// An item of the intermediates submenu: its label and the extra words the
// image viewer gets for that product ("" for none).
struct IntermediateItem {
  const char *label;
  const char *viewer_args;
};
extern const IntermediateItem kIntermediateMenu[kIntermediateItems];

// The sensitivity of each item of a menu, in menu order.
using MenuSensitivity = std::vector<bool>;

// The items of either menu for one row: every item except item 4 (sensitive
// when `item4` and the toolkit's newer widgets are there) and item 5
// (sensitive when `item5`).
MenuSensitivity row_menu_items(bool item4, bool item5, bool use_thumbnails);

// The input menu for `selected` rows: several rows allow Remove, Process and
// View Input only. For one row: CEOS metadata when its file exists, View
// Input when the row has no separate metadata file.
MenuSensitivity input_menu_items(int selected, bool ceos_metadata_exists, bool has_metadata_file,
                                 bool use_thumbnails);
// The completed menu: several rows allow Queue for Reprocessing only.
MenuSensitivity completed_menu_items(int selected, bool use_thumbnails);

// A row that a batch is working on ("Processing...") gets no menu.
bool row_is_being_processed(const std::string &status);

// ---- viewers -------------------------------------------------------------------------

// The argument vector of a viewer run: the viewer, the words of `args`
// (quotes keep blanks inside a word), the file as one word.
std::vector<std::string> viewer_argv(const std::string &viewer, const std::string &args,
                                     const std::string &file);

// The suffixes tried, in order, after the output name itself.
extern const char *const kOutputVariantSuffixes[];
extern const std::size_t kOutputVariantCount;
// The names "View Output" tries for an output name, in order: the name, then
// the name with each variant suffix before its extension.
std::vector<std::string> output_view_candidates(const std::string &output);

// ---- the viewer pool ---------------------------------------------------------------

// Runs requests on at most `max_workers` threads of its own; a request waits
// in the queue while that many run. The runner starts one viewer and waits
// for it to end. Destroying the pool waits for running requests and drops
// queued ones.
class ViewerPool {
public:
  using Runner = std::function<void(const std::vector<std::string> &argv)>;
  explicit ViewerPool(Runner runner, int max_workers = 4);
  ~ViewerPool();
  ViewerPool(const ViewerPool &) = delete;
  ViewerPool &operator=(const ViewerPool &) = delete;

  // false when the request could not be taken (no thread could be made).
  bool request(std::vector<std::string> argv);
  int running() const;
  int queued() const;

private:
  void work();

  Runner runner_;
  int max_workers_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<std::string>> queue_;
  std::vector<std::thread> workers_;
  int idle_ = 0;
  int running_ = 0;
  bool closing_ = false;
};

#endif // QOR_WORKBENCH_ROW_ACTIONS_H
