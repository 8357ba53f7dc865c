// Names of the raw data and parameter files of STF products.

#include "get_stf_names.h"

#include "qor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Slot 0 is empty; index i of both tables names one data/parameter
// combination. Each data suffix stands twice in a row (for the upper- and the
// lower-case parameter suffix), and slots 43 to 82 repeat the data suffixes
// of slots 3 to 42 with the number after '_' in the parameter suffix.
constexpr char stf_data_extensions[NUM_STF_DATA_EXTS][STF_EXT_SLOT_SIZE] = {
    "",     "",     "",     ".000", ".000", ".001", ".001", ".002", ".002", ".003", ".003", ".004",
    ".004", ".005", ".005", ".006", ".006", ".007", ".007", ".008", ".008", ".009", ".009", ".010",
    ".010", ".011", ".011", ".012", ".012", ".013", ".013", ".014", ".014", ".015", ".015", ".016",
    ".016", ".017", ".017", ".018", ".018", ".019", ".019", ".000", ".000", ".001", ".001", ".002",
    ".002", ".003", ".003", ".004", ".004", ".005", ".005", ".006", ".006", ".007", ".007", ".008",
    ".008", ".009", ".009", ".010", ".010", ".011", ".011", ".012", ".012", ".013", ".013", ".014",
    ".014", ".015", ".015", ".016", ".016", ".017", ".017", ".018", ".018", ".019", ".019"};

// Slots pair up as upper case on odd indices and lower case on even ones, and combination() relies
// on that spacing: the pair for number n is at 2n+3 with a dot and 2n+43 with an underscore, so
// number 1 is at 5/6 and 45/46. An entry inserted in the middle would break that arithmetic.
constexpr char stf_metadata_extensions[NUM_STF_METADATA_EXTS][STF_EXT_SLOT_SIZE] = {
    "",         ".PAR",     ".par",     ".000.PAR", ".000.par", ".001.PAR", ".001.par", ".002.PAR",
    ".002.par", ".003.PAR", ".003.par", ".004.PAR", ".004.par", ".005.PAR", ".005.par", ".006.PAR",
    ".006.par", ".007.PAR", ".007.par", ".008.PAR", ".008.par", ".009.PAR", ".009.par", ".010.PAR",
    ".010.par", ".011.PAR", ".011.par", ".012.PAR", ".012.par", ".013.PAR", ".013.par", ".014.PAR",
    ".014.par", ".015.PAR", ".015.par", ".016.PAR", ".016.par", ".017.PAR", ".017.par", ".018.PAR",
    ".018.par", ".019.PAR", ".019.par", "_000.PAR", "_000.par", "_001.PAR", "_001.par", "_002.PAR",
    "_002.par", "_003.PAR", "_003.par", "_004.PAR", "_004.par", "_005.PAR", "_005.par", "_006.PAR",
    "_006.par", "_007.PAR", "_007.par", "_008.PAR", "_008.par", "_009.PAR", "_009.par", "_010.PAR",
    "_010.par", "_011.PAR", "_011.par", "_012.PAR", "_012.par", "_013.PAR", "_013.par", "_014.PAR",
    "_014.par", "_015.PAR", "_015.par", "_016.PAR", "_016.par", "_017.PAR", "_017.par", "_018.PAR",
    "_018.par", "_019.PAR", "_019.par"};

namespace {

// The lookup loops and the accessors index both tables with the one bound kSlots, so the tables
// must have equal length.
static_assert(NUM_STF_METADATA_EXTS == NUM_STF_DATA_EXTS,
              "Programming error: get_stf_names.h has a different number of extensions\n"
              "for metadata and data files for STF data.");
// A table that lacks an entry leaves its last slot empty.
static_assert(std::string_view(stf_data_extensions[NUM_STF_DATA_EXTS - 1]) == ".019" &&
              std::string_view(stf_metadata_extensions[NUM_STF_METADATA_EXTS - 1]) == "_019.par");
// Counts the unused slot 0 as well, so valid indices run from 1 to kSlots - 1, which is 82.
constexpr int kSlots = NUM_STF_DATA_EXTS;

// Tests readability by opening the file and closing it at once; callers get only a yes or no and
// must open the path again themselves.
bool readable(const std::string &path) {
  FILE *fp = fopen_regular(path.c_str(), "r");
  if (!fp)
    return false;
  std::fclose(fp);
  return true;
}

// The size + 1 takes the terminator along. The copy comes from MALLOC and belongs to the caller.
char *new_text(const std::string &s) {
  auto *out = static_cast<char *>(MALLOC(s.size() + 1));
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

// Slots 1 and 2 have an empty suffix, so the name as given is tried first, then name.000 and so
// on. The first hit wins, and as each suffix is first met on an odd slot of 1 to 41, the result is
// one of those or 0. On 0 the path is left alone.
int find_data(const std::string &name, std::string &path) {
  for (int i = 1; i < kSlots; ++i) {
    const std::string candidate = name + stf_data_extensions[i];
    if (readable(candidate)) {
      path = candidate;
      return i;
    }
  }
  return 0;
}

// The suffix goes onto the full data path, not the bare name: for scene.001 the first candidate is
// scene.001.PAR, which is slot 1.
int find_meta(const std::string &data_path, std::string &path) {
  for (int i = 1; i < kSlots; ++i) {
    const std::string candidate = data_path + stf_metadata_extensions[i];
    if (readable(candidate)) {
      path = candidate;
      return i;
    }
  }
  return 0;
}

// Merges the separately found slots into one table index. With data slot 5 (".001") k is 2:
// metadata slots 1 and 2, a plain ".PAR" or ".par" after the data path, become 5 and 6, slots 5
// and 6 stay, and so do 45 and 46. A parameter file with another number gives 0.
int combination(int a, int b) {
  const int k = (a - 1) / 2;
  if (b == 1)
    return 2 * k + 1;
  if (b == 2)
    return 2 * k + 2;
  if (b == 2 * k + 1 || b == 2 * k + 2)
    return b;
  // For k = 0 the sums would be 41 and 42, the ".019" entries, which do not belong to an empty
  // data suffix; hence the k >= 1 test.
  if (k >= 1 && (b == 2 * k + 41 || b == 2 * k + 42))
    return b;
  return 0;
}

// Entries joined by ", " with ", and " before the last.
template <class F> std::string joined(F entry) {
  std::string list;
  for (int i = 1; i < kSlots; ++i) {
    if (i > 1)
      list += (i == kSlots - 1) ? ", and " : ", ";
    list += entry(i);
  }
  return list;
}

std::string stf_box(const char *what, const char *name, const char *expected,
                    const std::string &list) {
  std::string box = "**************************** ERROR! ****************************\n"
                    "*   This program was looking for the STF style ";
  box += what;
  box += "\n*   ";
  box += name ? name : "";
  box += "\n*   That file either does not exist or cannot be read.\n*   Expected ";
  box += expected;
  box += "\n*   " + list + "\n****************************************************************\n";
  return box;
}

// The box goes to the log before qorPrintError, which must not return, since this function is
// declared noreturn. The text is passed through "%s" because it contains the user's file name,
// where a '%' would otherwise be read as a format.
[[noreturn]] void fail_through_error(const std::string &box) {
  if (logflag && fLog)
    printLog(box.c_str());
  qorPrintError("%s", box.c_str());
}

} // namespace

// Returns the slot found, or 0 with *dataName null. A null name is searched as an empty one. The
// string handed out is the caller's to release.
int get_stf_data_name(const char *name, char **dataName) {
  std::string path;
  const int slot = find_data(name ? name : "", path);
  *dataName = slot ? new_text(path) : nullptr;
  return slot;
}

// On failure it prints the box to stdout and exits with status 1, whereas the metadata and pair
// variants end through fail_through_error.
int require_stf_data(const char *name, char **dataName) {
  const int slot = get_stf_data_name(name, dataName);
  if (slot)
    return slot;
  const std::string box =
      stf_box("data file,", name, "data file extensions are:", joined([](int i) {
                return "'" + std::string(stf_data_extensions[i]) + "'";
              }));
  if (logflag && fLog)
    printLog(box.c_str());
  std::fputs(box.c_str(), stdout);
  std::fflush(stdout);
  std::exit(1);
}

// The data file has to be found first because its path is the stem of the metadata name; without
// it the result is 0 even if a parameter file exists. The returned slot is that of the metadata
// suffix alone, not a combined pair.
int get_stf_metadata_name(const char *name, char **metaName) {
  std::string data, meta;
  int slot = 0;
  if (find_data(name ? name : "", data))
    slot = find_meta(data, meta);
  *metaName = slot ? new_text(meta) : nullptr;
  return slot;
}

int require_stf_metadata(const char *name, char **metaName) {
  const int slot = get_stf_metadata_name(name, metaName);
  if (slot)
    return slot;
  fail_through_error(
      stf_box("metadata file,", name, "metadata file extensions are:", joined([](int i) {
                return std::string(stf_metadata_extensions[i]);
              })));
}

// The two strings are set independently of the result: with a data file but no parameter file it
// returns 0 and still hands out *dataName, which the caller has to release.
int get_stf_names(const char *name, char **dataName, char **metaName) {
  std::string data, meta;
  const int a = find_data(name ? name : "", data);
  const int b = a ? find_meta(data, meta) : 0;
  *dataName = a ? new_text(data) : nullptr;
  *metaName = b ? new_text(meta) : nullptr;
  return (a && b) ? combination(a, b) : 0;
}

int require_stf_pair(const char *name, char **dataName, char **metaName) {
  const int pair = get_stf_names(name, dataName, metaName);
  if (pair)
    return pair;
  const std::string list = joined([](int i) {
    return "('" + std::string(stf_data_extensions[i]) + "' '" + stf_metadata_extensions[i] + "')";
  });
  std::string box = "**************************** ERROR! ****************************\n"
                    "*   This program was looking for the STF style SAR files,\n*   ";
  box += name ? name : "";
  box += " and its associated file.\n"
         "*   One or both files either do not exist or cannot be read.\n"
         "*   Expected fileset extensions are:\n*   " +
         list + "\n****************************************************************\n";
  fail_through_error(box);
}

void free_stf_names(char *dataName, char *metaName) {
  FREE(dataName);
  FREE(metaName);
}

// Returns a pointer into the static table, not to be freed. Slots 1 and 2 give an empty string;
// null means that the index is out of range.
const char *get_stf_data_extension(int index) {
  return (index >= 1 && index < kSlots) ? stf_data_extensions[index] : nullptr;
}

const char *get_stf_metadata_extension(int index) {
  return (index >= 1 && index < kSlots) ? stf_metadata_extensions[index] : nullptr;
}

char *get_stf_basename(const char *name, int *index) {
  const std::string s = name ? name : "";
  for (int i = 1; i < kSlots; ++i) {
    const std::string ext = stf_data_extensions[i];
    // An empty suffix is found at position 0 of any string and would cut the name to nothing.
    if (ext.empty())
      continue;
    const std::size_t at = s.find(ext);
    if (at != std::string::npos) {
      if (index)
        *index = i + 1;
      return new_text(s.substr(0, at) + ext);
    }
  }
  if (index)
    *index = 0;
  return new_text(s);
}
