// The place of every echo line of a level-0 product by its line counter,
// and the lines without signal that stand in for missing ones.

#include "level0_internal.h"

#include "caplib.h"
#include "log.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <sys/stat.h>

namespace qor_level0 {

namespace {

constexpr int kFaultsListed = 10;
constexpr std::size_t kRunsListed = 8;

std::string lines_text(int64_t first, int64_t count) {
  if (count == 1)
    return "line " + std::to_string(first);
  return "lines " + std::to_string(first) + " to " + std::to_string(first + count - 1);
}

} // namespace

LinePlacement::LinePlacement(std::string dataName, int64_t declaredLines)
    : name_(std::move(dataName)), declared_(declaredLines) {}

int64_t LinePlacement::moved(int64_t from, int64_t to) const {
  if (wrap_ <= 0)
    return to - from;
  int64_t d = (to - from) % wrap_;
  return d < 0 ? d + wrap_ : d;
}

void LinePlacement::fault(const std::string &text) {
  ++faults_;
  if (faults_ <= kFaultsListed)
    qorPrintWarning("%s", text.c_str());
  if (faults_ == kFaultsListed)
    qorPrintWarning("Further line-counter faults of %s are not listed.\n", name_.c_str());
}

int64_t LinePlacement::place(bin_state *s, int64_t placed) {
  // The lines the data file holds: those read, and what is left of the
  // file at the bytes a line took since the first.
  if (s->inFile) {
    ++decoded_;
    const int64_t at = FTELL64(s->inFile);
    if (decoded_ == 1) {
      struct stat st {};
      size_ = fstat(fileno(s->inFile), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
      first_at_ = at;
    } else if (at > first_at_) {
      const double per_line = double(at - first_at_) / double(decoded_ - 1);
      held_ = decoded_ + static_cast<int64_t>(double(std::max<int64_t>(size_ - at, 0)) / per_line);
    }
  }
  const std::function<int64_t()> next = [s] {
    return s->peekLineCounter ? s->peekLineCounter(s) : int64_t{-1};
  };
  return place(s->lineCounter, s->counterWrap, next, placed);
}

int64_t LinePlacement::place(int64_t c, int64_t wrap, const std::function<int64_t()> &next,
                             int64_t placed) {
  if (c < 0) { // a line without counter: the counting starts anew after it
    prev_ = -1;
    return 0;
  }
  if (prev_ < 0 || wrap != wrap_) {
    prev_ = c;
    wrap_ = wrap;
    return 0;
  }
  const int64_t d = moved(prev_, c);
  if (d == 1) {
    trusted_ = true;
    prev_ = c;
    return 0;
  }
  if (d == 0 && !trusted_)
    return 0; // a counter that stands still counts nothing
  const int64_t n = next ? next() : -1;
  // The next line counts on from this one, or from the line before it
  // (skipping this one's counter).
  const bool continues = n >= 0 && moved(c, n) == 1;
  const bool damaged = n >= 0 && moved(prev_, n) == 2;
  const int64_t line = placed + 1; // counted from 1
  const std::string at = "line " + std::to_string(line) + " of " + name_;
  const int64_t due = wrap_ > 0 ? (prev_ + 1) % wrap_ : prev_ + 1;
  if (damaged) {
    if (trusted_)
      fault("The line counter of " + at + " reads " + std::to_string(c) + " where " +
            std::to_string(due) + " was due, and the next line counts on from " +
            std::to_string(due) + ": the counter is damaged and the line keeps its place.\n");
    prev_ = due;
    return 0;
  }
  if (!trusted_ && !continues) {
    prev_ = c; // a counter not yet seen to count: nothing to tell by it
    return 0;
  }
  trusted_ = true;
  if (d == 0) {
    if (continues) {
      fault("The line counter of " + at + " repeats the one of the line before (" +
            std::to_string(c) + "): the repeated line is left out.\n");
      return -1;
    }
    fault("The line counter of " + at + " repeats the one of the line before (" +
          std::to_string(c) +
          "), and the next line does not count on from it: the line keeps "
          "its place.\n");
    prev_ = due;
    return 0;
  }
  if (d < 0) { // only a counter that never wraps goes back
    fault("The line counter of " + at + " goes back from " + std::to_string(prev_) + " to " +
          std::to_string(c) + ": the line keeps its place.\n");
    prev_ = continues ? c : due;
    return 0;
  }
  const int64_t gap = d - 1;
  // No more lines missing in all than the product declares, nor than its
  // data hold: a counter that jumps further bridges nothing.
  const bool by_data = held_ >= 0 && held_ < declared_;
  const int64_t bound = by_data ? held_ : declared_;
  if (missing_ + gap > bound) {
    fault("The line counter of " + at + " jumps from " + std::to_string(prev_) + " to " +
          std::to_string(c) + ": " + std::to_string(gap) +
          " more lines would be missing, over the " + std::to_string(bound) +
          (by_data ? " lines its data hold" : " lines the product declares") +
          "; no lines are put in the gap.\n");
    prev_ = continues ? c : due;
    return 0;
  }
  runs_.emplace_back(placed, gap);
  missing_ += gap;
  prev_ = c;
  return gap;
}

std::string LinePlacement::where() const {
  std::string text;
  const std::size_t listed = runs_.size() <= kRunsListed ? runs_.size() : kRunsListed - 1;
  for (std::size_t k = 0; k < listed; ++k) {
    if (k > 0)
      text += k + 1 == runs_.size() ? " and " : ", ";
    text += lines_text(runs_[k].first + 1, runs_[k].second);
  }
  if (listed < runs_.size())
    text += " and " + std::to_string(runs_.size() - listed) + " more gaps";
  return text;
}

void LinePlacement::report(int64_t lines) const {
  if (missing_ == 0)
    return;
  qorPrintWarning("The level-0 data of %s miss %lld of their %lld lines (%s, counted from 1), "
                  "by their line counter: each missing line is kept in its place without "
                  "signal, so that the lines after it keep their times.\n",
                  name_.c_str(), static_cast<long long>(missing_), static_cast<long long>(lines),
                  where().c_str());
}

std::size_t peek_bytes(FILE *f, unsigned char *buf, std::size_t n) {
  const int64_t at = FTELL64(f);
  const std::size_t got = std::fread(buf, 1, n, f);
  std::clearerr(f);
  FSEEK64(f, at, SEEK_SET);
  return got;
}

void fill_missing_line(const bin_state *s, unsigned char *line) {
  // Sample k takes round((k + 1) * bias) - round(k * bias): the values
  // either side of the bias whose running sum keeps closest to it (15.5
  // gives 16, 15, 16, 15, ...).
  auto level = [](double bias, int k) {
    const double v = std::floor((k + 1) * bias + 0.5) - std::floor(k * bias + 0.5);
    return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  for (int k = 0; k < s->nSamples; ++k) {
    line[2 * k] = level(s->iBias, k);
    line[2 * k + 1] = level(s->qBias, k);
  }
}

} // namespace qor_level0
