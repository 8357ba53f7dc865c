#ifndef QOR_LEVEL0_INTERNAL_H
#define QOR_LEVEL0_INTERNAL_H

// Helpers shared by the level-0 decoders' sources.

#include "level0.h"

#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qor_level0 {

// Numbers in the processor files and the decoders' diagnostics are written
// with a full stop whatever the caller's locale.
struct CNumericLocale {
  std::string saved;
  CNumericLocale() {
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "C");
  }
  ~CNumericLocale() { std::setlocale(LC_NUMERIC, saved.c_str()); }
  CNumericLocale(const CNumericLocale &) = delete;
  CNumericLocale &operator=(const CNumericLocale &) = delete;
};

// The STF parameter file of a data file's name (ends the process when there
// is none), and its fields: a text with its trailing blanks removed ("" when
// absent), a real (NaN when absent), and a whole number, `otherwise` when the
// field holds no number an int can hold.
std::string par_of(const char *dataName);
std::string lz_text(const std::string &par, const std::string &field);
double lz_num(const std::string &par, const std::string &field);
int lz_whole(const std::string &par, const std::string &field, int otherwise);

// Where the echo lines of a level-0 product belong, by their line counter:
// a line whose counter skips ahead follows as many missing lines, which the
// driver writes without signal so that every later line keeps its time.
// A counter that does not count on is judged by the line after it: a
// damaged counter (the next line counts on from the line before) leaves the
// line in its place, a repeated line (the next counts on from it) is left
// out. Gaps are believed up to as many missing lines in all as the product
// declares lines and its data file holds (by the bytes of the lines read so
// far); a jump beyond is warned about and bridges no lines.
class LinePlacement {
public:
  LinePlacement(std::string dataName, int64_t declaredLines);

  // The line just decoded, with the state's counter (and its look-ahead),
  // `placed` lines (decoded and missing) before it: the count of missing
  // lines to write before it, or -1 when it repeats the line before and is
  // left out.
  int64_t place(bin_state *s, int64_t placed);
  // The same for a counter value (-1 none) wrapping at `wrap` (0 never);
  // `next` gives the counter of the line after it (-1 unknown).
  int64_t place(int64_t counter, int64_t wrap, const std::function<int64_t()> &next,
                int64_t placed);

  int64_t missing() const { return missing_; }
  // The product's lines carried a counter that counted.
  bool followed() const { return trusted_; }
  // The missing lines, counted from 1: "line 1001", "lines 7 to 9 and line 20".
  std::string where() const;
  // Warns, when lines were missing, how many of `lines` and where.
  void report(int64_t lines) const;

private:
  void fault(const std::string &text);
  int64_t moved(int64_t from, int64_t to) const;

  std::string name_;
  int64_t declared_;
  int64_t held_ = -1;    // lines the data file holds, as far as can be told; -1 unknown
  int64_t size_ = 0;     // of the data file, bytes
  int64_t first_at_ = 0; // the file position after the first line
  int64_t decoded_ = 0;
  int64_t prev_ = -1; // counter of the last line placed, -1 none
  int64_t wrap_ = 0;
  bool trusted_ = false;
  int64_t missing_ = 0;
  std::vector<std::pair<int64_t, int64_t>> runs_; // first missing line (from 0), count
  int faults_ = 0;
};

// Reads up to `n` bytes at the stream's position into `buf` and leaves the
// position as it was: the bytes read.
std::size_t peek_bytes(FILE *f, unsigned char *buf, std::size_t n);

// A line of nSamples samples without signal: I and Q bytes on either side
// of the state's biases, so that each line's mean is the bias the focusing
// processor takes off and what remains sits at the highest range frequency,
// outside every chirp's band.
void fill_missing_line(const bin_state *s, unsigned char *line);

} // namespace qor_level0

#endif // QOR_LEVEL0_INTERNAL_H
