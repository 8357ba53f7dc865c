// Names of the files of a CEOS product: the leader (and trailer) and the
// image data file(s), found from any one name of the product (data file,
// leader or bare scene name) by the facilities' naming schemes.

#include "qor_meta.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "meta_alloc_internal.h"

// The naming schemes in the order they are tried (see ceos.h).
constexpr char ceos_metadata_extensions[NUM_CEOS_METADATA_EXTS][CEOS_EXT_SLOT_SIZE] = {
    "",     "LEA_ TRA_", "lea_ tra_", ".sarl .sart", ".L",   ".LDR",
    ".ldr", "LEA.",      "lea.",      "lea_",        "LED-", "LEA_"};

// The position of an entry is the scheme number that the lookups return and classify_ceos_pair
// compares, so reordering a table means changing kPairSchemes and the literal numbers there too.
// Entry 0 is blank because 0 stands for nothing found, and the search loops start at 1.
constexpr char ceos_data_extensions[NUM_CEOS_DATA_EXTS][CEOS_EXT_SLOT_SIZE] = {
    "",     "DAT_", "dat_", ".sard", ".D",   ".RAW", ".raw",
    "DAT.", "dat.", "dat_", "IMG-",  "IMG_", ".dat"};

// A table that lacks an entry leaves its last slot empty.
static_assert(std::string_view(ceos_metadata_extensions[NUM_CEOS_METADATA_EXTS - 1]) == "LEA_" &&
              std::string_view(ceos_data_extensions[NUM_CEOS_DATA_EXTS - 1]) == ".dat");

namespace {

constexpr std::size_t kNameSlotSize = 512;
// Slot 0 holds the leader and slot 1 the trailer. Both slot counts are used for making and for
// freeing a list, so the two uses must stay equal.
constexpr int kMetaSlots = 2;
constexpr int kDataSlots = 50;

// Tests by opening the file and closing it again; the contents are not looked at, so a match rests
// on the name alone.
bool readable(const std::string &path) {
  FILE *fp = fopen_regular(path.c_str(), "r");
  if (!fp)
    return false;
  std::fclose(fp);
  return true;
}

struct SplitName {
  std::string dir;  // up to and including the last '/' or '\'
  std::string file; // the rest
};

// Joining dir and file gives back the input: "/d/DAT_7" becomes "/d/" and "DAT_7". A name without
// a separator gets an empty dir and so stays relative, and null is treated as an empty name.
SplitName split_name(const char *name) {
  const std::string s(name ? name : "");
  const std::size_t cut = s.find_last_of("/\\");
  if (cut == std::string::npos)
    return {"", s};
  return {s.substr(0, cut + 1), s.substr(cut + 1)};
}

// A new list of `slots` texts of at least 512 bytes each, all empty.
char **new_name_list(int slots) {
  auto **list = static_cast<char **>(CALLOC(static_cast<std::size_t>(slots), sizeof(char *)));
  for (int i = 0; i < slots; ++i)
    list[i] = static_cast<char *>(CALLOC(kNameSlotSize, 1));
  return list;
}

// Stores a path in a list slot; a path longer than the slot gets a slot of
// its own size rather than being cut (a cut path would name another file).
void store_name(char **list, int slot, const std::string &path) {
  // The comparison includes equality because the terminator needs a byte: 511 characters fit a
  // 512-byte slot, 512 do not.
  if (path.size() >= kNameSlotSize) {
    FREE(list[slot]);
    list[slot] = static_cast<char *>(CALLOC(path.size() + 1, 1));
  }
  std::memcpy(list[slot], path.c_str(), path.size() + 1);
}

// Accepts null, which get_ceos_data_name hands out when it finds nothing. The slot count must be
// the one the list was made with.
void free_name_list(char **list, int slots) {
  if (!list)
    return;
  for (int i = 0; i < slots; ++i)
    FREE(list[i]);
  FREE(list);
}

// The file part without the scheme's own marking, for the second attempt.
std::string reduced_file_part(const std::string &file, const std::string &scheme) {
  // For an extension scheme the last dot and what follows are cut, whatever the extension was, so
  // "scene.D" can lead to "scene.L".
  if (scheme[0] == '.') {
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
  }
  const char sep = scheme.back();
  // The text before the first separator is dropped without being compared with the scheme. That
  // lets a data name find its leader: "DAT_7" under "LEA_" gives "7". For "IMG-HH-S1" the first
  // cut leaves "HH-S1" and the tag step leaves "S1".
  const std::size_t first = file.find(sep);
  if (first == std::string::npos)
    return file;
  std::string rest = file.substr(first + 1);
  // A polarisation or band tag (HH-, 01-) follows the prefix of '-' schemes.
  if (sep == '-' && rest.size() > 2 && rest[2] == '-')
    rest = rest.substr(3);
  return rest;
}

// Reads the last character, so the scheme must not be empty; entry 0 of the tables must not be
// passed in.
bool is_usable_prefix(const std::string &scheme) {
  const char last = scheme.back();
  return last == '.' || last == '-' || last == '_';
}

// A scheme starting with a dot goes behind the file part, any other goes between directory and
// file part.
std::string join_path(const SplitName &n, const std::string &file, const std::string &scheme) {
  return scheme[0] == '.' ? n.dir + file + scheme : n.dir + scheme + file;
}

// The texts of a table joined by ", " with ", and " before the last.
std::string extension_list(const char (*table)[CEOS_EXT_SLOT_SIZE], int first, int last) {
  std::string list;
  for (int i = first; i <= last; ++i) {
    if (i > first)
      list += (i == last) ? ", and " : ", ";
    list += table[i];
  }
  return list;
}

// The data and leader schemes of each file combination.
struct PairSchemes {
  int data;
  int leader;
};
// The row number is itself the ceos_file_pairs_t value, since classify_ceos_pair casts the index.
// Rows must therefore stay in the order of that enumeration.
const PairSchemes kPairSchemes[NUM_CEOS_FILE_PAIRS] = {
    {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {10, 10}, {12, 6}};

// Three combinations are tested before the table because their scheme numbers appear in no row,
// such as "DAT_" data with a lone "LEA_" leader (1 and 11). A 0 from either lookup matches no row
// from 1 on, so a product with one file missing is no pair.
ceos_file_pairs_t classify_ceos_pair(int data, int leader) {
  if (data == 7 && leader == 1)
    return CEOS_DAT_LEA_TRA_TRIPLE;
  if (data == 1 && leader == 11)
    return CEOS_DAT_LEA_PAIR;
  if (data == 2 && leader == 9)
    return CEOS_dat_lea_PAIR;
  for (int i = 1; i < NUM_CEOS_FILE_PAIRS; ++i)
    if (kPairSchemes[i].data == data && kPairSchemes[i].leader == leader)
      return static_cast<ceos_file_pairs_t>(i);
  return NO_CEOS_FILE_PAIR;
}

} // namespace

// Returns the number of the first scheme whose files can be opened, or 0. The list is allocated
// and handed over in both cases, so the caller frees it even after a 0.
int get_ceos_metadata_name(const char *fileName, char ***pMetaName, int *trailer) {
  char **names = new_name_list(kMetaSlots);
  *pMetaName = names;
  *trailer = 0;
  const SplitName n = split_name(fileName);

  for (int scheme = 1; scheme < NUM_CEOS_METADATA_EXTS; ++scheme) {
    const std::string slot = ceos_metadata_extensions[scheme];
    const std::size_t blank = slot.find(' ');
    const std::string lead = slot.substr(0, blank);
    const std::string trail = blank == std::string::npos ? "" : slot.substr(blank + 1);
    const bool pair = !trail.empty();
    if (lead[0] != '.' && !is_usable_prefix(lead))
      continue;

    // The name is tried as given, then reduced. For "/d/DAT_7" and "LEA_" the paths are
    // "/d/LEA_DAT_7" and then "/d/LEA_7".
    const std::string files[] = {n.file, reduced_file_part(n.file, lead)};
    for (const std::string &file : files) {
      const std::string leader = join_path(n, file, lead);
      const std::string trailer_path = pair ? join_path(n, file, trail) : std::string();
      // A two-part scheme needs both files. If the trailer is missing, the search goes on and can
      // still end at the single "LEA_" scheme further down the table.
      if (readable(leader) && (!pair || readable(trailer_path))) {
        store_name(names, 0, leader);
        if (pair)
          store_name(names, 1, trailer_path);
        *trailer = pair ? 1 : 0;
        return scheme;
      }
    }
  }
  return 0;
}

// Returns the scheme number and a list with nBands names filled, or 0 with a null list and no
// bands. baseName may be null; otherwise it receives the file part without directory, limited by
// the 512-byte slot size, so the caller's buffer should be at least that large.
int get_ceos_data_name(const char *fileName, char *baseName, char ***pDataName, int *nBands) {
  char **names = new_name_list(kDataSlots);
  *nBands = 0;
  const SplitName n = split_name(fileName);
  auto set_base = [&](const std::string &base) {
    if (baseName)
      qor_meta_detail::copy_field(baseName, kNameSlotSize, base.c_str());
  };

  for (int scheme = 1; scheme < NUM_CEOS_DATA_EXTS; ++scheme) {
    const std::string ext = ceos_data_extensions[scheme];
    if (ext[0] != '.' && !is_usable_prefix(ext))
      continue;

    if (ext == "IMG-") {
      // Every polarisation and band file of the product, then the plain name.
      auto collect = [&](const std::string &file) {
        // The order of the tags is the order of the names in the list: polarisations, then 01- to
        // 09-, then no tag. That makes at most 14 names, well inside the 50 slots.
        std::vector<std::string> tags = {"HH-", "HV-", "VH-", "VV-"};
        for (char b = '1'; b <= '9'; ++b)
          tags.push_back(std::string{'0', b, '-'});
        tags.push_back("");
        int count = 0;
        for (const std::string &tag : tags) {
          const std::string path = n.dir + ext + tag + file;
          if (readable(path) && count < kDataSlots)
            store_name(names, count++, path);
        }
        return count;
      };
      int count = collect(n.file);
      if (count > 0) {
        set_base(n.file);
      } else {
        // The second pass runs just when the first stored nothing, so it can fill the list from
        // slot 0. Given "IMG-HH-S1", it looks for "S1" under every tag and so also picks up
        // "IMG-HV-S1".
        const std::string reduced = reduced_file_part(n.file, ext);
        set_base(reduced);
        count = collect(reduced);
      }
      if (count > 0) {
        *nBands = count;
        *pDataName = names;
        return scheme;
      }
      continue;
    }

    std::string path = join_path(n, n.file, ext);
    if (readable(path)) {
      store_name(names, 0, path);
      set_base(n.file);
      *nBands = 1;
      *pDataName = names;
      return scheme;
    }
    const std::string reduced = reduced_file_part(n.file, ext);
    // Set before the file is tested, so after a failed search baseName holds the last reduced name
    // tried rather than its former text.
    set_base(reduced);
    path = join_path(n, reduced, ext);
    if (readable(path)) {
      store_name(names, 0, path);
      *nBands = 1;
      *pDataName = names;
      return scheme;
    }
  }

  free_name_list(names, kDataSlots);
  *pDataName = nullptr;
  return 0;
}

namespace {

// Prints a framed "ERROR!" message (to the log as well when logging) and
// ends the process with exit status 1.
[[noreturn]] void exit_with_box(const std::string &box) {
  if (logflag && fLog)
    printLog(box.c_str());
  std::fputs(box.c_str(), stdout);
  std::fflush(stdout);
  std::exit(1);
}

std::string ceos_box(const char *what, const char *fileName, const char *expected,
                     const std::string &list) {
  std::string box = "**************************** ERROR! ****************************\n"
                    "*   This program was looking for the CEOS style ";
  box += what;
  box += "\n*   ";
  box += fileName ? fileName : "";
  box += "\n*   That file either does not exist or cannot be read.\n"
         "*   Expected ";
  box += expected;
  box += "\n*   ";
  box += list;
  box += "\n****************************************************************\n";
  return box;
}

} // namespace

// Returns a nonzero scheme number or does not return at all, so callers may use the first name
// without a test. The caller frees the list.
int require_ceos_metadata(const char *fileName, char ***pMetaName, int *trailer) {
  const int scheme = get_ceos_metadata_name(fileName, pMetaName, trailer);
  if (scheme != 0)
    return scheme;
  exit_with_box(ceos_box("metadata file,", fileName, "metadata file extensions are:",
                         extension_list(ceos_metadata_extensions, 1, NUM_CEOS_METADATA_EXTS - 1)));
}

int require_ceos_data(const char *fileName, char ***pDataName, int *nBands) {
  // The base name is thrown away here, but the buffer must still hold the 512 bytes that
  // get_ceos_data_name takes as its limit.
  std::vector<char> base(kNameSlotSize + std::strlen(fileName ? fileName : ""), '\0');
  const int scheme = get_ceos_data_name(fileName, base.data(), pDataName, nBands);
  if (scheme != 0)
    return scheme;
  exit_with_box(ceos_box("data file,", fileName, "data file extensions are:",
                         extension_list(ceos_data_extensions, 1, NUM_CEOS_DATA_EXTS - 1)));
}

// Runs both lookups whatever the first one finds, so both lists and counts are set even when the
// result is no pair. The caller then still has to free the lists.
ceos_file_pairs_t get_ceos_names(const char *fileName, char *baseName, char ***pDataName,
                                 char ***pMetaName, int *nBands, int *trailer) {
  const int leader = get_ceos_metadata_name(fileName, pMetaName, trailer);
  const int data = get_ceos_data_name(fileName, baseName, pDataName, nBands);
  return classify_ceos_pair(data, leader);
}

ceos_file_pairs_t require_ceos_pair(const char *fileName, char ***pDataName, char ***pMetaName,
                                    int *nBands, int *trailer) {
  std::vector<char> base(kNameSlotSize + std::strlen(fileName ? fileName : ""), '\0');
  const ceos_file_pairs_t pair =
      get_ceos_names(fileName, base.data(), pDataName, pMetaName, nBands, trailer);
  if (pair != NO_CEOS_FILE_PAIR)
    return pair;
  std::string list;
  // Builds one bracketed entry per row, beginning "(DAT_ LEA_ TRA_), (dat_ lea_ tra_)"; row 0 is
  // left out as it means no pair.
  for (int i = 1; i < NUM_CEOS_FILE_PAIRS; ++i) {
    if (i > 1)
      list += (i == NUM_CEOS_FILE_PAIRS - 1) ? ", and " : ", ";
    list += '(';
    list += ceos_data_extensions[kPairSchemes[i].data];
    list += ' ';
    list += ceos_metadata_extensions[kPairSchemes[i].leader];
    list += ')';
  }
  std::string box = "**************************** ERROR! ****************************\n"
                    "*   This program was looking for the CEOS style SAR files,\n"
                    "*   ";
  box += fileName ? fileName : "";
  box += " and its associated file.\n"
         "*   One or both files either do not exist or cannot be read.\n"
         "*   Expected fileset extensions are:\n"
         "*   ";
  box += list;
  box += "\n****************************************************************\n";
  exit_with_box(box);
}

// Returns 1 for the .D and .L names and 0 for the others, or prints a message and ends the
// process. outname may be null; otherwise it needs room for the whole name found, as the copy has
// no bound.
int set_era(const char *inbasename, char *outname, int filetype) {
  struct Candidate {
    const char *ext;
    int era;
  };
  std::vector<Candidate> candidates;
  const char *what = nullptr;
  switch (filetype) {
  case 0:
    // The first readable candidate wins, so a .D file hides a .dat file of the same product.
    candidates = {{".D", 1}, {".dat", 0}};
    what = "the data file-- '.dat' or '.D'";
    break;
  case 1:
    candidates = {{".L", 1}, {".ldr", 0}};
    what = "the leader file-- '.ldr' or '.L'";
    break;
  case 2:
    candidates = {{".L", 1}, {".trl", 0}, {".tlr", 0}};
    what = "the trailer file-- '.trl', '.tlr', or '.L'";
    break;
  case -1:
    candidates = {{".L", 1}, {".D", 1}, {".ldr", 0}, {".trl", 0}, {".tlr", 0}, {".dat", 0}};
    what = "unspecified-- any extension would do.";
    break;
  default:
    // The candidate list stays empty here, so an unknown filetype goes straight to the error exit.
    what = "bad opflag";
    break;
  }
  // Eight spare bytes cover the longest extension, four characters, and the terminator.
  const std::size_t room = std::strlen(inbasename ? inbasename : "") + 8;
  std::vector<char> name(room, '\0');
  for (const Candidate &c : candidates) {
    create_name(name.data(), inbasename, c.ext);
    if (readable(name.data())) {
      if (outname)
        std::strcpy(outname, name.data());
      return c.era;
    }
  }
  std::printf("****************** ERROR! ******************\n"
              "*  This program was looking for a SAR file, base name\n"
              "*  %s,\n"
              "*  which it could not find. The file it was looking for\n"
              "*  was %s.\n",
              inbasename ? inbasename : "", what);
  std::fflush(stdout);
  std::exit(1);
}

// Either list may be null, which lets a caller free one kind alone. The caller's own pointers are
// left as they are and must not be used afterwards.
void free_ceos_names(char **dataName, char **metaName) {
  free_name_list(dataName, kDataSlots);
  free_name_list(metaName, kMetaSlots);
}
