// Naming, clean-up and quiet correlation helpers shared by the steps of the
// terrain-correction chain.

#include "terrain_correct.h"

#include <string>

#include "caplib.h"
#include "fft_match.h"
#include "log.h"
#include "qor.h"

// Builds directory + basename with suffix; a null argument counts as empty text. The result is a
// fresh copy that the caller must FREE.
char *getOutName(const char *dir_source, const char *name, const char *suffix) {
  char *dir = get_dirname(dir_source ? dir_source : "");
  char *file = get_filename(name ? name : "");
  char *with_suffix = appendToBasename(file, suffix ? suffix : "");
  std::string out = std::string(dir) + with_suffix;
  FREE(dir);
  FREE(file);
  FREE(with_suffix);
  return STRDUP(out.c_str());
}

// Removes the image and its side files by stem, then the name exactly as given. A null or empty
// name removes nothing.
void clean(const char *base) {
  if (!base || !*base)
    return;
  // A name given with its known extension stands for the same base.
  char *stripped = stripExt(base);
  const std::string stem = stripped;
  FREE(stripped);
  for (const char *ext : {".img", ".meta", ".hdr", ".ddr"}) {
    const std::string name = stem + ext;
    remove_file(name.c_str());
  }
  remove_file(base);
}

// Frees the old text and puts a new one in its place, so *name must be heap memory owned by the
// caller.
void ensure_ext(char **name) {
  char *stripped = stripExt(*name);
  char *with = appendExt(stripped, ".img");
  FREE(stripped);
  FREE(*name);
  *name = with;
}

void fft_offset_matchQ(const char *master, const char *slave, float *dx, float *dy,
                       float *certainty) {
  const int saved = quietflag;
  quietflag = 1;
  fft_offset_match(master, slave, nullptr, dx, dy, certainty);
  // Without a peak the roles are swapped and the measured offset negated to keep its direction.
  // Both tries can fail, so callers must still test dx and dy.
  if (!meta_is_valid_double(*dx) || !meta_is_valid_double(*dy)) {
    fft_offset_match(slave, master, nullptr, dx, dy, certainty);
    if (meta_is_valid_double(*dx))
      *dx = -*dx;
    if (meta_is_valid_double(*dy))
      *dy = -*dy;
  }
  quietflag = saved;
}
