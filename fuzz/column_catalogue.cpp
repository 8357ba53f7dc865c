// Column catalogues: the first line names the section, the rest is the
// catalogue file. Every entry read must be a terminated name with a known
// type; the comma helpers take every line of the input.
//
// The file is read fresh (written just now, so never kept) and, for every
// replayed input and one in eight while fuzzing, once more as a settled file
// that the catalogue keeps: the section read again (and another one) must
// come from what was kept with the columns of the fresh read, and once the
// file is rewritten in place at the same size with its modification time put
// back, or removed and made anew at the same size and time, the next read
// must give the new file's columns, not the kept ones.

#include "fuzz_support.h"

#include "qor_vector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The columns of one section as a text, checked on the way.
std::string columns_of(const std::string &format, const std::string &path) {
  column_def *columns = nullptr;
  int count = 0;
  const int found = read_header_config_ext(format.c_str(), &columns, &count, path.c_str());
  if ((found == 0 && (columns || count)) || count < 0 || (count > 0) != (columns != nullptr))
    std::abort();
  std::string text = found ? "found:" : "none:";
  for (int i = 0; i < count; ++i) {
    if (!std::memchr(columns[i].name, '\0', sizeof columns[i].name) || columns[i].type < 1 ||
        columns[i].type > 3)
      std::abort();
    if (isVisible(columns, count, columns[i].name) != (columns[i].visible ? 1 : 0) &&
        columns[i].visible)
      std::abort();
    text += std::string(columns[i].visible ? " " : " #") + columns[i].name + "=" +
            std::to_string(columns[i].type);
  }
  FREE(columns);
  return text;
}

// Modification time an hour back, and the coarse clock (that the file
// system stamps changes from) past the file's change time: a settled file.
void settle(const std::string &path, timespec *modified) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    std::abort();
  const timespec back{st.st_mtim.tv_sec - 3600, st.st_mtim.tv_nsec};
  const timespec times[2] = {back, back};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  *modified = back;
  for (;;) {
    timespec tick{};
    clock_gettime(CLOCK_REALTIME_COARSE, &tick);
    if (stat(path.c_str(), &st) != 0)
      std::abort();
    if (st.st_ctim.tv_sec < tick.tv_sec ||
        (st.st_ctim.tv_sec == tick.tv_sec && st.st_ctim.tv_nsec < tick.tv_nsec))
      return;
    usleep(200);
  }
}

bool take_cache_path(const uint8_t *data, size_t size) {
  if (qor_fuzz::replaying())
    return true;
  unsigned hash = 2166136261u;
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ data[i]) * 16777619u;
  return hash % 8 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string format;
  std::string_view rest;
  if (!qor_fuzz::split_first_line(data, size, format, rest))
    return 0;
  const std::string path = qor_fuzz::write_file("header.lst", rest);
  qor_fuzz::guarded([&] {
    const std::string fresh = columns_of(format, path);
    std::string line;
    for (char c : rest) {
      if (c != '\n') {
        line += c;
        continue;
      }
      std::string copy = line;
      const int n = get_number_columns(copy.data());
      char *field = get_column(copy.data(), n);
      if (std::strlen(field) > 255)
        std::abort();
      FREE(field);
      line.clear();
    }
    if (!take_cache_path(data, size))
      return;

    const std::string kept = qor_fuzz::write_file("kept.lst", rest);
    timespec modified{};
    settle(kept, &modified);
    if (columns_of(format, kept) != fresh || columns_of(format, kept) != fresh)
      std::abort();
    const std::string other = format == "META" ? "AUIG" : "META";
    const std::string other_fresh = columns_of(other, path);
    if (columns_of(other, kept) != other_fresh || columns_of(other, kept) != other_fresh)
      std::abort();

    // The same size, other bytes: every letter's case turned.
    std::string changed(rest);
    for (char &c : changed)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        c ^= 0x20;
    const std::string changed_fresh =
        columns_of(format, qor_fuzz::write_file("header.lst", changed));
    FILE *in_place = std::fopen(kept.c_str(), "r+b");
    if (!in_place)
      std::abort();
    std::fwrite(changed.data(), 1, changed.size(), in_place);
    std::fclose(in_place);
    const timespec times[2] = {modified, modified};
    utimensat(AT_FDCWD, kept.c_str(), times, 0);
    if (columns_of(format, kept) != changed_fresh)
      std::abort();

    // Settled again, then removed and made anew with the first text at the
    // same size and modification time (the inode number may be reused).
    settle(kept, &modified);
    if (columns_of(format, kept) != changed_fresh)
      std::abort();
    qor_fuzz::remove_file("kept.lst");
    qor_fuzz::write_file("kept.lst", rest);
    const timespec again[2] = {modified, modified};
    utimensat(AT_FDCWD, kept.c_str(), again, 0);
    if (columns_of(format, kept) != fresh)
      std::abort();
  });
  return 0;
}
