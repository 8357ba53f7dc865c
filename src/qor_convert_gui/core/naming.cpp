// Output naming: the naming scheme, the default output name of an input,
// and the name a rename gives.
#include "workbench_core.h"

#include "qor.h"

#include <glib.h>

#include <cassert>
#include <cstring>

namespace {

constexpr std::size_t kWorkArea = 1020;

std::string lower(std::string s) {
  for (char &c : s)
    c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

bool same_name(const std::string &a, const std::string &b) {
  return g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string known_ext(const std::string &name) {
  const char *ext = findExt(name.c_str());
  return ext ? ext : "";
}

std::string without_ext(const std::string &name) {
  const char *ext = findExt(name.c_str());
  return ext ? name.substr(0, ext - name.c_str()) : name;
}

// An output that a run would write over one of the input's own files. The
// workflow driver works on base names: whatever the export format, it writes
// the output's ".img" and ".meta" pair, and it reads an internal-format input
// from its own pair. So an output may not be the input itself, and for an
// internal-format input (stored under either name of its pair) it may not
// share the input's base name with any extension.
bool collides_with_input(const std::string &output, const std::string &input) {
  if (same_name(output, input))
    return true;
  const std::string in_ext = lower(known_ext(input));
  const bool internal_in = in_ext == ".meta" || in_ext == ".img";
  return internal_in && same_name(without_ext(output), without_ext(input));
}

// "_out" before the extension (or at the end when there is none).
std::string with_out_marker(const std::string &full, const std::string &stem) {
  if (full.size() > stem.size() && full.compare(0, stem.size(), stem) == 0)
    return stem + "_out" + full.substr(stem.size());
  return full + "_out";
}

bool makes_folder(int polsarpro_type) {
  return polsarpro_type == SELECT_POLARIMETRIC_DECOMPOSITION ||
         polsarpro_type == SELECT_POLARIMETRIC_MATRIX;
}

} // namespace

NamingScheme *naming_scheme_new(const char *prefix, const char *suffix, const char *scheme) {
  auto *ns = static_cast<NamingScheme *>(g_malloc0(sizeof(NamingScheme)));
  ns->prefix = g_strdup(prefix ? prefix : "");
  ns->suffix = g_strdup(suffix ? suffix : "");
  ns->scheme = g_strdup(scheme && *scheme ? scheme : "%I");
  return ns;
}

NamingScheme *naming_scheme_default(void) { return naming_scheme_new("", "", "%I"); }

NamingScheme *naming_scheme_copy(const NamingScheme *ns) {
  return naming_scheme_new(ns->prefix, ns->suffix, ns->scheme);
}

void naming_scheme_delete(NamingScheme *ns) {
  if (!ns)
    return;
  g_free(ns->prefix);
  g_free(ns->suffix);
  g_free(ns->scheme);
  g_free(ns);
}

char *naming_scheme_apply(const NamingScheme *ns, const char *basename) {
  if (!ns)
    return g_strdup(basename);
  assert(ns->prefix && ns->suffix && ns->scheme);
  const std::string suffix = ns->suffix;
  // A prefix or base name that alone fills the work area is cut so that the
  // suffix still fits.
  const std::size_t room = suffix.size() < kWorkArea ? kWorkArea - suffix.size() : 0;
  std::string text = std::string(ns->prefix).substr(0, room);
  for (const char *p = ns->scheme; *p && text.size() + suffix.size() <= kWorkArea; ++p) {
    if (p[0] == '%' && p[1] == 'I') {
      text += basename;
      ++p;
    } else {
      text += *p;
    }
  }
  if (text.size() > room)
    text.resize(room);
  text += suffix.substr(0, kWorkArea);
  return g_strdup(text.c_str());
}

char *naming_scheme_apply_with_ext(const NamingScheme *ns, const char *basename, const char *ext) {
  char *applied = naming_scheme_apply(ns, basename);
  std::string s = applied;
  g_free(applied);
  const std::size_t dot = s.rfind('.');
  if (dot != std::string::npos)
    s.resize(dot);
  s += ext ? ext : "";
  return g_strdup(s.c_str());
}

int naming_schemes_equal(const NamingScheme *a, const NamingScheme *b) {
  return std::strcmp(a->prefix, b->prefix) == 0 && std::strcmp(a->suffix, b->suffix) == 0 &&
         std::strcmp(a->scheme, b->scheme) == 0;
}

std::string path_file_part(const std::string &name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string path_folder_part(const std::string &name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

int has_prepension(const char *file) {
  return file && std::strncmp(path_file_part(file).c_str(), "LED-", 4) == 0 ? 4 : 0;
}

std::string default_output_file_name(const std::string &input, const NamingScheme *ns,
                                     const OutputNaming &row) {
  std::string base;
  if (has_prepension(input.c_str())) {
    base = path_file_part(input).substr(4);
  } else {
    std::string rest = input;
    if (lower(known_ext(input)) == ".airsar") {
      const std::size_t meta = input.find("_meta");
      if (meta != std::string::npos)
        rest = input.substr(0, meta);
    } else {
      rest = without_ext(input);
    }
    base = path_file_part(rest);
    if (!row.uavsar_type.empty())
      base += "_" + lower(row.uavsar_type);
  }
  char *applied_text = naming_scheme_apply(ns, base.c_str());
  const std::string applied = applied_text;
  g_free(applied_text);

  std::string folder = row.output_directory;
  if (folder.empty()) {
    folder = path_folder_part(input);
    if (folder.empty())
      folder = "./";
  }
  std::string stem, full;
  if (makes_folder(row.polsarpro_type)) {
    // A folder of band files beside the input's matrix or decomposition
    // folder: the folder text loses "/T3/" (separator, two letters,
    // separator).
    stem = (folder.size() > 4 ? folder.substr(0, folder.size() - 4) : folder + applied) +
           "_Quorvane";
    full = stem;
  } else {
    stem = folder + applied;
    full = row.extension.empty() ? stem : stem + "." + row.extension;
  }
  if (collides_with_input(full, input))
    full = with_out_marker(full, stem);
  return full;
}

std::string renamed_output_file_name(const std::string &typed, const std::string &input,
                                     const OutputNaming &row) {
  std::string folder = row.output_directory;
  if (folder.empty()) {
    folder = path_folder_part(input);
    if (folder == "./")
      folder.clear();
  }
  std::string name = path_file_part(typed);
  for (char &c : name)
    if (std::strchr("?<>|", c) || g_ascii_isspace(c))
      c = '_';
  const std::string ext = known_ext(name);
  const std::string dotted = row.extension.empty() ? "" : "." + row.extension;
  std::string full, stem;
  if (!ext.empty() && ext.substr(1) == row.extension) {
    full = folder + name;
    stem = folder + without_ext(name);
  } else if (makes_folder(row.polsarpro_type)) {
    full = stem = folder + name;
  } else {
    stem = folder + name;
    full = stem + dotted;
  }
  if (collides_with_input(full, input))
    full = with_out_marker(full, stem);
  return full;
}

std::string output_with_extension(const std::string &current, const std::string &input,
                                  const OutputNaming &row) {
  std::string stem = current;
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos && stem.find('/', dot) == std::string::npos)
    stem.resize(dot);
  std::string full = stem;
  if (!makes_folder(row.polsarpro_type) && !row.extension.empty())
    full += "." + row.extension;
  if (collides_with_input(full, input))
    full = with_out_marker(full, stem);
  return full;
}

std::string output_in_directory(const std::string &current, const std::string &directory,
                                const std::string &input) {
  std::string folder = directory;
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  const std::string full = folder + path_file_part(current);
  if (!collides_with_input(full, input))
    return full;
  const std::string ext = known_ext(full);
  return with_out_marker(full, full.substr(0, full.size() - ext.size()));
}
