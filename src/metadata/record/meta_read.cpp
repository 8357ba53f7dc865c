// meta_read: chooses the source of a product's metadata (native ".meta"
// text, legacy texts, CEOS leader) and builds the record from it.

#include "meta_parse_internal.h"
#include "qor.h"
#include "ceos.h"
#include "recovery.h"
#include "named_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FreeText {
  void operator()(char *p) const { FREE(p); }
};
using owned_text = std::unique_ptr<char, FreeText>;

// Old-style ".meta" texts (version below 0.9998) and lone ".ddr" files.
void read_legacy_metadata(meta_parameters *meta, const char *file_name, bool ddr_only) {
  if (ddr_only)
    meta_read_only_ddr(meta, file_name);
  else
    meta_read_old(meta, file_name);
}

// Loads the per-pixel latitude and longitude bands of a SMAP product.
void read_smap_latlon(meta_parameters *meta, const char *in_fName) {
  const meta_general *g = meta->general;
  if (strcmp_case(g->sensor, "SMAP") != 0)
    return;
  const int lat_band = get_band_num(g->bands, g->band_count, "LAT");
  const int lon_band = get_band_num(g->bands, g->band_count, "LON");
  if (lat_band <= 0 || lon_band <= 0)
    return;

  owned_text img_name(appendExt(in_fName, ".img"));
  if (!fileExists(img_name.get()))
    return;

  // The band sizes come from the metadata: check them against the raster
  // before they size anything.
  const std::int64_t lines = g->line_count;
  const std::int64_t samples = g->sample_count;
  int sample_size = 0;
  if (meta->optical)
    sample_size = 1;
  else if (g->data_type >= QOR_BYTE && g->data_type <= REAL64)
    sample_size = data_type2sample_size(g->data_type);
  const std::int64_t last_band = lat_band > lon_band ? lat_band : lon_band;
  // The bytes needed, once the sizes are known to be in range (a band of the
  // record's list is one of the few hundred its 1024 characters hold).
  if (lines <= 0 || samples <= 0 || sample_size == 0 || lines * samples > INT32_MAX ||
      (last_band + 1) * lines * samples * sample_size > fileSize(img_name.get())) {
    qorReport(g_report_level,
              "Cannot load the latitude and longitude bands of %s: the raster does not hold "
              "%lld lines of %lld samples of bands %d and %d.\n",
              img_name.get(), static_cast<long long>(lines), static_cast<long long>(samples),
              lat_band, lon_band);
    return;
  }

  meta->latlon = meta_latlon_init(g->line_count, g->sample_count);
  FILE *fp = FOPEN(img_name.get(), "rb");
  if (!fp)
    return;
  get_band_float_lines(fp, meta, lat_band, 0, g->line_count, meta->latlon->lat);
  get_band_float_lines(fp, meta, lon_band, 0, g->line_count, meta->latlon->lon);
  FCLOSE(fp);
}

// A metadata file that cannot be read as one: the file and the cause on
// standard error (and the log), exit status 1.
[[noreturn]] void metadata_file_fatal(const char *file_name, const std::string &cause) {
  const std::string text =
      " ** Error: the metadata file " + std::string(file_name) + " cannot be read: " + cause + "\n";
  std::fflush(stdout);
  qor_emit_fatal_text(text);
  qor_exit_or_recover(1);
}

// Longest metadata text taken from a pipe.
constexpr std::size_t kMaxPipeText = 64u << 20;

struct CloseStream {
  void operator()(FILE *fp) const { std::fclose(fp); }
};
using stream_ptr = std::unique_ptr<FILE, CloseStream>;

// A stream over the text of a ".meta" that is a pipe or a device, read from
// it once for the process.
stream_ptr piped_text_stream(const char *file_name) {
  std::string text;
  if (!named_stream_text(file_name, kMaxPipeText, text))
    metadata_file_fatal(file_name,
                        errno == ESPIPE  ? "it is a pipe that another reader has read already."
                        : errno == EFBIG ? "it is a pipe or a device that gives more than " +
                                               std::to_string(kMaxPipeText >> 20) +
                                               " MiB, far more than any metadata file."
                                         : std::strerror(errno) + std::string("."));
  stream_ptr fp(text_stream(text));
  if (!fp)
    qorPrintError("Cannot hold the metadata text of %s in memory: %s\n", file_name,
                  std::strerror(errno));
  return fp;
}

// A native ".meta" text named as a pipe or a device: read once, then
// parsed from memory as a file would be. An old-style text is read in
// several passes over the file, so it must be a regular file.
void read_piped_metadata(meta_parameters *meta, const char *file_name) {
  if (!meta_is_new_style_stream(file_name, piped_text_stream(file_name).get()))
    metadata_file_fatal(file_name, "it is an old-style metadata file, which is read in several "
                                   "passes, and it is a pipe or a device: give a regular file.");
  parse_metadata_stream(meta, file_name, piped_text_stream(file_name).get());
}

struct FreeMeta {
  void operator()(meta_parameters *m) const { meta_free(m); }
};

} // namespace

meta_parameters *meta_read(const char *in_fName) {
  owned_text meta_name(appendExt(in_fName, ".meta"));
  owned_text ddr_name(appendExt(in_fName, ".ddr"));
  // Released on every way out until it is handed back, a fatal end under a
  // relay (which unwinds) too.
  std::unique_ptr<meta_parameters, FreeMeta> held(raw_init());
  meta_parameters *meta = held.get();
  // The CEOS names looked for, freed on every way out.
  struct CeosNames {
    char **names = nullptr;
    ~CeosNames() {
      if (names)
        free_ceos_names(nullptr, names);
    }
  } ceos;
  char **&ceos_names = ceos.names;

  // A ".meta" that is a pipe or a device is read once from start to end;
  // the binary ".ddr" is read in place. A pipe named as it is (<(cat
  // scene.meta), /dev/stdin) is the metadata text itself.
  if (in_fName && is_named_stream(in_fName) && !fileExists(meta_name.get())) {
    read_piped_metadata(meta, in_fName);
    return held.release();
  }
  const bool piped_meta = is_special_file(meta_name.get());
  if (is_special_file(ddr_name.get()) && !piped_meta && !fileExists(meta_name.get()))
    metadata_file_fatal(ddr_name.get(),
                        "it is not a regular file (it is a pipe, a device or a socket).");
  const bool have_meta = fileExists(meta_name.get()) != 0;
  if (piped_meta) {
    read_piped_metadata(meta, meta_name.get());
  } else if (!have_meta && fileExists(ddr_name.get())) {
    read_legacy_metadata(meta, ddr_name.get(), true);
  } else if (have_meta) {
    if (meta_is_new_style(meta_name.get()))
      parse_metadata(meta, meta_name.get());
    else
      read_legacy_metadata(meta, meta_name.get(), false);
  } else {
    int trailer = 0;
    if (get_ceos_metadata_name(in_fName, &ceos_names, &trailer) == 0) {
      if (is_dir(meta_name.get()))
        metadata_file_fatal(meta_name.get(), "it is a directory.");
      if (access(meta_name.get(), F_OK) == 0)
        metadata_file_fatal(meta_name.get(), std::strerror(EACCES) + std::string("."));
      qorPrintError("Cannot read %s: the file does not exist, nor a CEOS leader file beside "
                    "it.\nThis program reads a product in Quorvane's own format (.img and "
                    ".meta): import the product first (qor_import).\n",
                    meta_name.get());
    }
    ceos_init(in_fName, meta, REPORT_LEVEL_STATUS);
  }

  read_smap_latlon(meta, in_fName);

  return held.release();
}

int meta_is_new_style(const char *file_name) {
  if (file_name && is_special_file(file_name))
    return meta_is_new_style_stream(file_name, piped_text_stream(file_name).get());
  FILE *fp = FOPEN(file_name, "r");
  if (!fp)
    return 0;
  const std::unique_ptr<FILE, int (*)(FILE *)> closer(fp, FCLOSE);
  return meta_is_new_style_stream(file_name, fp);
}

int meta_is_new_style_stream(const char *file_name, FILE *fp) {
  std::string word;
  bool found = false;
  std::vector<char> line(1024);
  while (!found && std::fgets(line.data(), static_cast<int>(line.size()), fp)) {
    // " meta_version: %s": optional white space, the key, optional white
    // space, one word.
    const char *p = line.data();
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
      ++p;
    static const char key[] = "meta_version:";
    if (std::strncmp(p, key, sizeof key - 1) != 0)
      continue;
    p += sizeof key - 1;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
      ++p;
    const char *end = p;
    while (*end && !std::isspace(static_cast<unsigned char>(*end)))
      ++end;
    if (end == p)
      continue;
    word.assign(p, end);
    found = true;
  }
  const bool empty = std::ftell(fp) == 0;
  if (!found)
    metadata_file_fatal(file_name, empty ? "the file is empty."
                                         : "it has no \"meta_version\" field: it is not a "
                                           "metadata file, or it is cut short.");

  char *rest = nullptr;
  const double version = qor_strtod(word.c_str(), &rest);
  if (rest == word.c_str() || *rest != '\0')
    metadata_file_fatal(file_name, "its \"meta_version\" field is not a number: " + word);
  return version >= 0.9998 ? 1 : 0;
}

int get_band_num(const char *band_str, int band_count, const char *band_name) {
  if (!band_str || !band_name)
    return -1;
  const std::string list = band_str;
  size_t start = 0;
  for (int position = 0; position < band_count || position == 0; ++position) {
    if (start > list.size())
      break;
    size_t comma = list.find(',', start);
    if (comma == std::string::npos)
      comma = list.size();
    const std::string piece = list.substr(start, comma - start);
    if (strcmp_case(piece.c_str(), band_name) == 0)
      return position;
    start = comma + 1;
  }
  return -1;
}
