// Names of the raw data and parameter files of STF products.

#include "get_stf_names.h"

#include "qor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kSlots = 83; // slot 0 empty, 1..82 suffixes
constexpr int kNumStfDataExts = kSlots;
constexpr int kNumStfMetadataExts = kSlots;
static_assert(kNumStfDataExts == kNumStfMetadataExts,
              "the data and parameter suffix tables of STF products differ in length");

struct Tables {
  std::string data[kSlots];
  std::string meta[kSlots];
  Tables() {
    data[1] = data[2] = "";
    meta[1] = ".PAR";
    meta[2] = ".par";
    for (int k = 1; k <= 20; ++k) {
      char num[8];
      std::snprintf(num, sizeof num, "%03d", k - 1);
      const std::string dot = std::string(".") + num;
      data[2 * k + 1] = data[2 * k + 2] = dot;
      meta[2 * k + 1] = dot + ".PAR";
      meta[2 * k + 2] = dot + ".par";
      data[2 * k + 41] = data[2 * k + 42] = dot;
      meta[2 * k + 41] = std::string("_") + num + ".PAR";
      meta[2 * k + 42] = std::string("_") + num + ".par";
    }
  }
};

const Tables &tables() {
  static const Tables t;
  return t;
}

bool readable(const std::string &path) {
  FILE *fp = fopen_regular(path.c_str(), "r");
  if (!fp)
    return false;
  std::fclose(fp);
  return true;
}

char *new_text(const std::string &s) {
  auto *out = static_cast<char *>(MALLOC(s.size() + 1));
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

int find_data(const std::string &name, std::string &path) {
  for (int i = 1; i < kSlots; ++i) {
    const std::string candidate = name + tables().data[i];
    if (readable(candidate)) {
      path = candidate;
      return i;
    }
  }
  return 0;
}

int find_meta(const std::string &data_path, std::string &path) {
  for (int i = 1; i < kSlots; ++i) {
    const std::string candidate = data_path + tables().meta[i];
    if (readable(candidate)) {
      path = candidate;
      return i;
    }
  }
  return 0;
}

int combination(int a, int b) {
  const int k = (a - 1) / 2;
  if (b == 1)
    return 2 * k + 1;
  if (b == 2)
    return 2 * k + 2;
  if (b == 2 * k + 1 || b == 2 * k + 2)
    return b;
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

[[noreturn]] void fail_through_error(const std::string &box) {
  if (logflag && fLog)
    printLog(box.c_str());
  qorPrintError("%s", box.c_str());
}

} // namespace

int get_stf_data_name(const char *name, char **dataName) {
  std::string path;
  const int slot = find_data(name ? name : "", path);
  *dataName = slot ? new_text(path) : nullptr;
  return slot;
}

int require_stf_data(const char *name, char **dataName) {
  const int slot = get_stf_data_name(name, dataName);
  if (slot)
    return slot;
  const std::string box = stf_box("data file,", name, "data file extensions are:",
                                  joined([](int i) { return "'" + tables().data[i] + "'"; }));
  if (logflag && fLog)
    printLog(box.c_str());
  std::fputs(box.c_str(), stdout);
  std::fflush(stdout);
  std::exit(1);
}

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
  fail_through_error(stf_box("metadata file,", name, "metadata file extensions are:",
                             joined([](int i) { return tables().meta[i]; })));
}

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
  const std::string list =
      joined([](int i) { return "('" + tables().data[i] + "' '" + tables().meta[i] + "')"; });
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

const char *get_stf_data_extension(int index) {
  return (index >= 1 && index < kSlots) ? tables().data[index].c_str() : nullptr;
}

const char *get_stf_metadata_extension(int index) {
  return (index >= 1 && index < kSlots) ? tables().meta[index].c_str() : nullptr;
}

char *get_stf_basename(const char *name, int *index) {
  const std::string s = name ? name : "";
  for (int i = 1; i < kSlots; ++i) {
    const std::string &ext = tables().data[i];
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
