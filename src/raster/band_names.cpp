// Band-name lists: splitting, lookup by name and channel choice.

#include "band_names.h"

#include "qor_meta.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

char *new_text(std::string_view s) {
  // A view need not end in a zero, so it goes through a std::string before being duplicated. The
  // copy is released with FREE.
  return STRDUP(std::string(s).c_str());
}

bool is_space(char c) {
  // The cast matters for bytes above 127: where char is signed they would be negative, which
  // isspace does not accept.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The names of a list, split like STRTOK_R with "," (no empty names).
std::vector<std::string> split_list(const char *list) {
  std::vector<std::string> names;
  if (!list)
    return names;
  std::string_view rest(list);
  // Each round skips a run of commas and takes the text up to the next one, so "HH,,HV," gives
  // "HH" and "HV". Blanks around a name are kept.
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(',');
    if (start == std::string_view::npos)
      break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find(',');
    names.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end);
  }
  return names;
}

// channel_trim as a value; empty for "none".
std::string trimmed(const char *name) {
  char *t = channel_trim(name);
  if (!t)
    return {};
  std::string out(t);
  FREE(t);
  return out;
}

bool is_polarization(const char *name) {
  return strcmp_case(name, "HH") == 0 || strcmp_case(name, "HV") == 0 ||
         strcmp_case(name, "VH") == 0 || strcmp_case(name, "VV") == 0;
}

// Index of the first of count names whose trimmed form equals the trimmed
// name exactly, or -1.
int find_trimmed(const std::vector<std::string> &names, int count, const char *name) {
  // Both sides are trimmed, so "01" finds "1" and " HV" finds "HV", but the case of letters still
  // counts. A name that trims to nothing matches no band.
  const std::string wanted = trimmed(name);
  if (wanted.empty())
    return -1;
  // count may differ from the number of names actually in the list, so both bound the search.
  for (int i = 0; i < count && i < static_cast<int>(names.size()); ++i)
    if (trimmed(names[i].c_str()) == wanted)
      return i;
  return -1;
}

meta_parameters *read_record(const char *base_name) {
  // Accepts the name with or without ".meta". The caller owns the record and releases it with
  // meta_free.
  std::string name = base_name ? base_name : "";
  if (!endsWith(name.c_str(), ".meta"))
    name += ".meta";
  return meta_read(name.c_str());
}

} // namespace

char **extract_band_names(const char *band_list, int count) {
  if (count < 1 || (count == 1 && (!band_list || !*band_list)))
    return nullptr;
  const std::vector<std::string> names = split_list(band_list);
  char **out = static_cast<char **>(MALLOC(sizeof(char *) * static_cast<std::size_t>(count)));
  for (int i = 0; i < count; ++i)
    out[i] = new_text(i < static_cast<int>(names.size()) ? std::string_view(names[i])
                                                         : std::string_view("???"));
  return out;
}

// Splits at the first two separators only, so "a,b,c,d" gives "a", "b" and "c,d". With fewer than
// two the result is 0 and the three outputs are left untouched.
int split3(const char *text, char **first, char **second, char **third, char separator) {
  if (!text || !*text)
    return 0;
  const std::string_view s(text);
  const std::size_t a = s.find(separator);
  if (a == std::string_view::npos)
    return 0;
  const std::size_t b = s.find(separator, a + 1);
  if (b == std::string_view::npos)
    return 0;
  *first = new_text(s.substr(0, a));
  *second = new_text(s.substr(a + 1, b - a - 1));
  *third = new_text(s.substr(b + 1));
  return 1;
}

char **find_bands(const char *base_name, int rgb_flag, const char *red, const char *green,
                  const char *blue, int *count) {
  *count = 0;
  meta_parameters *meta = read_record(base_name);
  char **slots = static_cast<char **>(MALLOC(sizeof(char *) * BAND_NAME_SLOTS));
  // Each slot starts as an allocated "", so the caller can free all BAND_NAME_SLOTS of them
  // however many were filled.
  for (int i = 0; i < BAND_NAME_SLOTS; ++i)
    slots[i] = new_text("");
  const char *list = meta->general->bands;
  if (std::strcmp(list, META_UNSET_STRING) != 0) {
    const char *channels[3] = {red ? red : "", green ? green : "", blue ? blue : ""};
    const char *labels[3] = {"RED", "GREEN", "BLUE"};
    for (int c = 0; c < 3; ++c) {
      const char *channel = channels[c];
      const char *text = nullptr;
      // The length test goes with the six-letter comparison: "ignore" and "IGNORED" both count, a
      // shorter text does not.
      if (rgb_flag && strncmp_case(channel, "IGNORED", 6) == 0 && std::strlen(channel) >= 6)
        text = "Ignored";
      else if (*channel && std::strstr(list, channel))
        text = channel;
      else if (rgb_flag)
        qorPrintError("Channel specified for %s (\"%s\") not found in image file.\n"
                      "Available channels are %s\n",
                      labels[c], channel, list);
      if (text) {
        // Found names are packed from the front, so without rgb_flag a missing green leaves blue
        // in slot 1, not 2. The placeholder is freed before it is replaced.
        FREE(slots[*count]);
        slots[(*count)++] = new_text(text);
      }
    }
  }
  meta_free(meta);
  return slots;
}

char **find_single_band(const char *base_name, const char *band, int *count) {
  meta_parameters *meta = read_record(base_name);
  const int band_count = meta->general->band_count;
  const char *list = meta->general->bands;
  char **out = nullptr;
  if (band && strcmp_case(band, "ALL") == 0) {
    out = extract_band_names(list, band_count);
    *count = band_count;
  } else {
    // At least one slot, so that a record without bands still has room for
    // the answer.
    const int slots = band_count > 1 ? band_count : 1;
    out = static_cast<char **>(CALLOC(static_cast<std::size_t>(slots), sizeof(char *)));
    // The band is looked for as a piece of the whole list text, not as a complete entry, so "HH"
    // is found in "AMP-HH,AMP-HV".
    const bool found = band && *band && std::strcmp(list, META_UNSET_STRING) != 0 &&
                       std::strstr(list, band) != nullptr;
    out[0] = new_text(found ? band : "");
    *count = found ? 1 : 0;
  }
  // list points into the record, so the record may be freed only after the names have been copied.
  meta_free(meta);
  return out;
}

// Drops surrounding blanks and leading zeros, so that " 03 " becomes "3". Null, empty or blank
// text gives null; otherwise the result is a new copy.
char *channel_trim(const char *name) {
  if (!name || !*name)
    return nullptr;
  const char *p = name;
  while (*p && is_space(*p))
    ++p;
  if (!*p)
    return nullptr;
  if (*p == '0') {
    const char *q = p;
    while (*q == '0')
      ++q;
    // A name made up of zeros alone would vanish, so it is returned as it came: "0" stays "0".
    if (!*q)
      return new_text(name);
    p = q;
  }
  std::string_view s(p);
  while (!s.empty() && is_space(s.back()))
    s.remove_suffix(1);
  return new_text(s);
}

int get_band_number(const char *band_list, int count, const char *name) {
  if (count <= 0 || !band_list || !name)
    return -1;
  if (count == 1) {
    // With one band the list is itself the name and is compared whole, in any case. A bare
    // polarization also fits an amplitude band: "HH" matches "SIGMA-AMP-HH" through its ending
    // "AMP-HH".
    if (strcmp_case(name, band_list) == 0)
      return 0;
    if (is_polarization(name)) {
      const std::string suffix = std::string("AMP-") + name;
      return endsWith(band_list, suffix.c_str()) ? 0 : -1;
    }
    return -1;
  }
  const std::vector<std::string> names = split_list(band_list);
  // An exact entry takes precedence; only a bare polarization goes on to the prefixed forms.
  int index = find_trimmed(names, count, name);
  if (index >= 0 || !is_polarization(name))
    return index;
  static const char *const kPrefixes[] = {
      "AMP-",      "SIGMA-",       "SIGMA-AMP-", "SIGMA_DB-AMP-", "BETA-",
      "BETA-AMP-", "BETA_DB-AMP-", "GAMMA-",     "GAMMA-AMP-",    "GAMMA_DB-AMP-"};
  // The order of the prefixes decides when several would fit: in "SIGMA-VV,AMP-VV" the name "VV"
  // gives 1, because "AMP-" is tried first.
  for (const char *prefix : kPrefixes) {
    const std::string candidate = std::string(prefix) + name;
    index = find_trimmed(names, count, candidate.c_str());
    if (index >= 0)
      return index;
  }
  return -1;
}

char *get_band_name(const char *band_list, int count, int index) {
  if (index < 0 || index >= count)
    return nullptr;
  char **names = extract_band_names(band_list, count);
  if (!names)
    return nullptr;
  // The chosen name is copied first because the loop then frees the whole array; the caller owns
  // the copy.
  char *out = new_text(names[index]);
  for (int i = 0; i < count; ++i)
    FREE(names[i]);
  FREE(names);
  return out;
}
