// Colour look-up tables: the ".lut" and JASC ".pal" readers and the two
// colouring functions with their one-table caches.

#include "look_up_table.h"

#include "qor.h"

#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Bounds the data lines taken from a file without a JASC header; comment lines do not count
// towards it.
constexpr int kMaxLutLines = 256;
constexpr int kMaxJascEntries = 512;
// Three colour bytes for each of the MAX_LUT_DN entries. A buffer handed to read_lut must have
// this size, because read_table clears all of it before reading.
constexpr std::size_t kTableBytes = 3 * static_cast<std::size_t>(MAX_LUT_DN);
// Lines are read in pieces of at most 1023 characters, as the table files
// have always been read.
constexpr int kLineBuffer = 1024;

struct FileCloser {
  // No null test is needed, as unique_ptr does not call its deleter for a null pointer.
  void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::string in_share_folder(const std::string &name) {
  return std::string(get_qor_share_dir()) + "/look_up_tables/" + name;
}

bool exists(const std::string &path) {
  return fileExists(path.c_str()) != 0;
}

// One line (or a 1023-character piece of a longer one) into `buf`; false at
// the end of the file.
bool read_piece(FILE *f, std::array<char, kLineBuffer> &buf) {
  return std::fgets(buf.data(), kLineBuffer, f) != nullptr;
}

// Reads up to four integers separated by blanks from the start of the line,
// the way "%d %d %d %d" does; returns how many were read.
int parse_ints(const char *line, int (&out)[4]) {
  // A line such as "12,5" yields one number, because the comma stops the second. Slots of out that
  // were not read keep their old contents, so the caller sets them beforehand.
  const char *p = line;
  const char *end = line + std::strlen(line);
  int n = 0;
  while (n < 4) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
      ++p;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
    // hand.
    if (p < end && *p == '+')
      ++p;
    long value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || value < INT_MIN || value > INT_MAX)
      break;
    out[n++] = static_cast<int>(value);
    p = next;
  }
  return n;
}

// Leading decimal digits of a text as atoi reads them (0 when none; clamped).
int leading_int(const char *text) {
  const char *p = text;
  while (std::isspace(static_cast<unsigned char>(*p)))
    ++p;
  char *end = nullptr;
  long v = std::strtol(p, &end, 10);
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return static_cast<int>(v);
}

// Consumes the first two lines of the stream. is_jasc_palette_lut therefore opens a handle of its
// own, and read_table still starts at the top of the file.
bool is_jasc_file(FILE *f) {
  std::array<char, kLineBuffer> first{}, second{};
  if (!read_piece(f, first))
    return false;
  if (!read_piece(f, second))
    return false;
  return std::strncmp(first.data(), "JASC", 4) == 0 && leading_int(second.data()) == 100;
}

// How data lines are read. Jasc is set from the header; otherwise the first data line decides:
// four numbers mean an index with its colour, three mean a colour whose index is its position
// among the data lines.
enum class Form { Undecided, Indexed, Sequential, Jasc };

// Writes one colour and fills the gap since the previous entry by straight-line interpolation. The
// new colour must be stored first, because the loop reads it back as the far end of the ramp.
void store_entry(unsigned char *table, int index, const int rgb[3], int previous) {
  for (int c = 0; c < 3; ++c)
    table[3 * index + c] = static_cast<unsigned char>(rgb[c]);
  // A repeated index has span 0 and simply replaces the earlier colour; neighbouring entries leave
  // no gap to fill.
  const int span = index - previous;
  if (span <= 1)
    return;
  for (int k = previous + 1; k < index; ++k)
    for (int c = 0; c < 3; ++c) {
      const double from = table[3 * previous + c];
      const double to = table[3 * index + c];
      // Adding 0.5 before the floor rounds to nearest. From 0 at entry 10 to 10 at entry 14, the
      // entries between become 3, 5 and 8.
      table[3 * k + c] =
          static_cast<unsigned char>(std::floor(from + (to - from) * (k - previous) / span + 0.5));
    }
}

// Reads the data lines of an open table. `name` is the name the caller
// passed, for messages.
int read_table(FILE *f, const char *name, bool jasc, unsigned char *table) {
  // Entries past the last one in the file stay black, and so does entry 0 when the first index is
  // higher; the first ramp then starts from black.
  std::memset(table, 0, kTableBytes);
  std::array<char, kLineBuffer> line{};
  int limit = kMaxLutLines;
  Form form = Form::Undecided;
  if (jasc) {
    if (!read_piece(f, line))
      qorPrintError("JASC type look-up table file - no header?\n");
    if (std::strncmp(line.data(), "JASC", 4) != 0)
      qorPrintError("Bad JASC look-up table header (%s)\n", line.data());
    if (!read_piece(f, line))
      qorPrintError("JASC type look-up table file - no version?\n");
    const int version = leading_int(line.data());
    if (version != 100)
      qorPrintError("Bad JASC look-up table version (%d)\n", version);
    if (!read_piece(f, line))
      qorPrintError("JASC type look-up table file - no number of elements string?\n");
    // The third header line gives the number of colours, which replaces the default limit on data
    // lines.
    limit = leading_int(line.data());
    if (limit < 1 || limit > kMaxJascEntries)
      qorPrintError("Bad number of elements (%d) in JASC look-up table file.\n", limit);
    form = Form::Jasc;
  }

  int line_number = 0; // lines read, comments included
  int entries = 0;     // data lines taken
  int previous = 0;
  int highest = 0;
  while (entries < limit) {
    if (!read_piece(f, line))
      break;
    ++line_number;
    bool ended_in_comment = false;
    while (line[0] == '#') {
      if (!read_piece(f, line)) {
        ended_in_comment = true;
        break;
      }
      ++line_number;
    }
    // Trailing comments are a normal end once a data line or JASC header has been seen. Without
    // one, the code goes on with n = 0, so a file of nothing but comments is reported as invalid.
    if (ended_in_comment && form != Form::Undecided)
      break;

    int v[4] = {0, 0, 0, 0};
    const int n = ended_in_comment ? 0 : parse_ints(line.data(), v);
    int index = 0;
    int rgb[3];
    if (form == Form::Undecided) {
      if (n == 4)
        form = Form::Indexed;
      else if (n == 3)
        form = Form::Sequential;
      else
        qorPrintError("Line %d of lutFile appears invalid:\n%s\n", line_number, line.data());
    }
    if (form == Form::Indexed) {
      // A line with another count of numbers ends an indexed table quietly, and what was read so
      // far is kept.
      if (n != 4)
        break;
      index = v[0];
      rgb[0] = v[1];
      rgb[1] = v[2];
      rgb[2] = v[3];
    } else {
      if (n < 3)
        break;
      // Counts data lines, not file lines, so comments between colours do not shift the indices.
      index = entries;
      rgb[0] = v[0];
      rgb[1] = v[1];
      rgb[2] = v[2];
    }
    if (index > highest)
      highest = index;
    // store_entry has no bounds checks of its own, so the index and colours must be tested before
    // it is called.
    if (index < 0 || index >= MAX_LUT_DN || rgb[0] < 0 || rgb[0] > 255 || rgb[1] < 0 ||
        rgb[1] > 255 || rgb[2] < 0 || rgb[2] > 255)
      qorPrintError("read_lut> Illegal values on line %d in %s: %d %d,%d,%d\n", line_number, name,
                    index, rgb[0], rgb[1], rgb[2]);
    // Indices may repeat but not go down, because gaps are filled forward from the previous entry.
    if (index < previous)
      qorPrintError("read_lut> In look up table file: %s\nOn line %d, index values are not in "
                    "order: %d -> %d\n",
                    name, line_number, previous, index);
    store_entry(table, index, rgb, previous);
    previous = index;
    ++entries;
  }
  return highest;
}

// The cache of one colouring function: the last table and its name.
struct LutCache {
  // Taken by the colouring functions, not by get, because it must also cover their use of the
  // returned pointer.
  std::mutex lock;
  std::string name;
  std::vector<unsigned char> table;

  // Loads the table when the name changes, so edits to a file are not seen while its name stays
  // cached. The pointer is good until a call with another name refills the vector.
  const unsigned char *get(const char *wanted) {
    // The test for an empty table forces a load on the first call, whatever name is asked for.
    if (table.empty() || name != wanted) {
      table.assign(kTableBytes, 0);
      read_lut(wanted, table.data());
      name = wanted;
    }
    return table.data();
  }
};

} // namespace

// Tries the name as given and then in the share folder, without adding extensions. read_lut
// depends on this order.
int is_jasc_palette_lut(const char *name) {
  if (!name)
    return 0;
  File f(fopen_regular(name, "r"));
  if (!f)
    f.reset(fopen_regular(in_share_folder(name).c_str(), "r"));
  if (!f)
    return 0;
  return is_jasc_file(f.get()) ? 1 : 0;
}

// Looks for the exact name first, locally and then in the share folder, and after that for the
// name with an extension in the same two places. In one folder .lut wins over .pal, but a local
// .pal wins over a shared .lut. Returns the highest index read.
int read_lut(const char *name, unsigned char *table) {
  if (!name)
    qorPrintError("Couldn't open look up table file: %s\n", "(none)");
  const std::string given = name;
  // For an exact name the probe repeats the same two-step search and so reaches the same file.
  // Once an extension has been added, it must be given the extended path.
  std::string jasc_probe = given; // the name is_jasc_palette_lut examines
  File f(fopen_regular(given.c_str(), "r"));
  if (!f)
    f.reset(fopen_regular(in_share_folder(given).c_str(), "r"));
  if (!f) {
    const std::string local = exists(given + ".lut") ? given + ".lut" : given + ".pal";
    f.reset(fopen_regular(local.c_str(), "r"));
    jasc_probe = local;
    if (!f) {
      const std::string shared = exists(in_share_folder(given + ".lut"))
                                     ? in_share_folder(given + ".lut")
                                     : in_share_folder(given + ".pal");
      f.reset(fopen_regular(shared.c_str(), "r"));
      jasc_probe = shared;
    }
  }
  if (!f)
    qorPrintError("Couldn't open look up table file: %s\n", name);
  const bool jasc = is_jasc_palette_lut(jasc_probe.c_str()) != 0;
  return read_table(f.get(), name, jasc, table);
}

void apply_look_up_table_byte(const char *name, const unsigned char *in, int count,
                              unsigned char *out) {
  static LutCache cache;
  // Held through the copying as well, since another thread asking for a different table would
  // overwrite this one in the middle of the loop.
  std::lock_guard<std::mutex> guard(cache.lock);
  const unsigned char *table = cache.get(name ? name : "");
  // Value 7 copies table bytes 21 to 23. The output needs room for 3 * count bytes.
  for (int i = 0; i < count; ++i)
    std::memcpy(out + 3 * i, table + 3 * in[i], 3);
}

void apply_look_up_table_int(const char *name, const int32_t *in, int count, unsigned char *out) {
  // Separate from the byte version's cache, so using one table here and another there does not
  // make them reload each other's.
  static LutCache cache;
  std::lock_guard<std::mutex> guard(cache.lock);
  const unsigned char *table = cache.get(name ? name : "");
  for (int i = 0; i < count; ++i) {
    int32_t v = in[i];
    // Values beyond the table take the colour of its last entry and negative ones that of entry 0,
    // which keeps the lookup within the table.
    if (v > MAX_LUT_DN - 1)
      v = MAX_LUT_DN - 1;
    if (v < 0)
      v = 0;
    std::memcpy(out + 3 * i, table + 3 * v, 3);
  }
}
