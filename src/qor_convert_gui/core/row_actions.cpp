// Context-menu sensitivity, viewer argument vectors, the output variants and
// the viewer pool.
#include "row_actions.h"

#include "caplib.h"
#include "cla.h"

#include <system_error>

// Supplies the labels and sensitivities of two seven-item context menus, the command words and
// candidate file names for viewing a product, and a pool of threads that runs viewers. The
// sensitivity vectors are indexed like the label tables, so the item numbers used in the functions
// are positions in those tables and have to change with them. A command from viewer_argv has the
// form that ViewerPool::request takes, and the pool's threads hand requests to the runner in the
// order they came. One mutex guards the queue, the counters and the closing flag, and it is
// released while a runner works.
const char *const kInputMenuLabels[kRowMenuItems] = {
    "Remove",    "Process",    "Rename Output",
    "View Log",  "Display CEOS Metadata", "View Input",
    "View With Google Earth(tm)"};

const char *const kCompletedMenuLabels[kRowMenuItems] = {
    "Remove",       "Queue for Reprocessing", "View Log",
    "View Intermediates", "Display QOR Metadata", "View Output",
    "View With Google Earth(tm)"};

const IntermediateItem kIntermediateMenu[kIntermediateItems] = {
    {"View Layover/Shadow Mask", ""},
    {"View Clipped DEM", ""},
    {"View Simulated SAR Image", ""},
    {"View Faraday Rotations", ""},
    {"View Cloude-Pottier Histogram", "-colormap polarimetry"},
    {"View Entropy/Alpha Class Map", "-colormap cloude16"},
    {"View Incidence Angles", ""}};

MenuSensitivity row_menu_items(bool item4, bool item5, bool use_thumbnails) {
  MenuSensitivity s(kRowMenuItems, true);
  s[4] = item4 && use_thumbnails;
  s[5] = item5;
  return s;
}

MenuSensitivity input_menu_items(int selected, bool ceos_metadata_exists, bool has_metadata_file,
                                 bool use_thumbnails) {
  if (selected >= 2) {
    MenuSensitivity s(kRowMenuItems, false);
    s[0] = s[1] = s[5] = true;
    return s;
  }
  return row_menu_items(ceos_metadata_exists, !has_metadata_file, use_thumbnails);
}

MenuSensitivity completed_menu_items(int selected, bool use_thumbnails) {
  if (selected >= 2) {
    MenuSensitivity s(kRowMenuItems, false);
    s[1] = true;
    return s;
  }
  // With both flags true, a single completed row can lose only item 4, and only when
  // use_thumbnails is false.
  return row_menu_items(true, true, use_thumbnails);
}

bool row_is_being_processed(const std::string &status) {
  return status.find("...") != std::string::npos;
}

std::vector<std::string> viewer_argv(const std::string &viewer, const std::string &args,
                                     const std::string &file) {
  std::vector<std::string> argv = {viewer};
  for (std::string &w : qor_split_words(args))
    argv.push_back(std::move(w));
  argv.push_back(file);
  return argv;
}

const char *const kOutputVariantSuffixes[] = {
    "_POLSARPRO",     "_HH",           "_VV",           "_HV",
    "_VH",            "_01",           "_02",           "_03",
    "_04",            "_AMP-HH",       "_AMP-VV",       "_AMP-VH",
    "_AMP-HV",        "_SIGMA-HH",     "_BETA-HH",      "_GAMMA-HH",
    "_Entropy",       "_Anisotropy",   "_Alpha",        "_SIGMA-AMP-HH",
    "_BETA-AMP-HH",   "_GAMMA-AMP-HH", "_SIGMA_DB-AMP-HH", "_BETA_DB-AMP-HH",
    "_GAMMA_DB-AMP-HH", "_c_vv",       "_l_vv",         "_c_POWER",
    "_l_POWER",       "_p_POWER"};
const std::size_t kOutputVariantCount =
    sizeof kOutputVariantSuffixes / sizeof kOutputVariantSuffixes[0];

std::vector<std::string> output_view_candidates(const std::string &output) {
  std::vector<std::string> names = {output};
  for (std::size_t i = 0; i < kOutputVariantCount; ++i) {
    char *n = appendToBasename(output.c_str(), kOutputVariantSuffixes[i]);
    // A null result becomes an empty name instead of being left out, so entry i + 1 of the list
    // belongs to suffix i.
    names.emplace_back(n ? n : "");
    FREE(n);
  }
  return names;
}

// A limit below 1 is raised to 1, since with no thread allowed a request would wait for ever. No
// thread starts here; request makes them on demand.
ViewerPool::ViewerPool(Runner runner, int max_workers)
    : runner_(std::move(runner)), max_workers_(max_workers < 1 ? 1 : max_workers) {}

ViewerPool::~ViewerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  // The lock has to be released before joining, because a waiting worker must take the mutex again
  // to see closing_ and leave.
  for (std::thread &t : workers_)
    t.join();
}

bool ViewerPool::request(std::vector<std::string> argv) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(argv));
  if (idle_ == 0 && static_cast<int>(workers_.size()) < max_workers_) {
    try {
      // The new thread blocks on the mutex until this call returns and then finds the request
      // already queued, so it needs no notification.
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
      // No thread to be had: a worker that is there takes the request later;
      // with none, the request is refused.
      if (workers_.empty()) {
        // The lock has been held since the push, so the last entry is still this request.
        queue_.pop_back();
        return false;
      }
    }
  } else {
    wake_.notify_one();
  }
  return true;
}

int ViewerPool::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

int ViewerPool::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queue_.size());
}

void ViewerPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    // The condition is tested before sleeping, so a request queued while this worker was busy is
    // found without a new notification.
    wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    --idle_;
    if (closing_)
      return;
    std::vector<std::string> argv = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    runner_(argv);
    lock.lock();
    --running_;
  }
}
