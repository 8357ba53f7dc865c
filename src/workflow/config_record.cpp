// The workflow configuration record: built-in defaults, release, the fatal
// guard check_return and the joining of default directories.

#include "config_internal.h"

#include "qor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace qor_config {

// Builds, fills and releases the workflow configuration record, a tree of zero-filled C blocks
// whose texts are separately allocated, zero-terminated buffers. new_default_config creates the
// tree through new_block and text_new, text_set and text_set_grow replace single texts later, and
// free_convert_config walks the same tree to release it. No buffer records its size, so callers
// pass a capacity no larger than the one the field was allocated with. Text beyond cap - 1 bytes
// is cut off: a cap of 4 keeps "abc" of "abcdef". apply_default_dirs expects names and directories
// to be filled in already and changes nothing more when repeated.
char *text_new(std::size_t cap, std::string_view value) {
  auto *text = static_cast<char *>(CALLOC(cap, 1));
  const std::size_t n = std::min(value.size(), cap - 1);
  if (n > 0)
    std::memcpy(text, value.data(), n);
  return text;
}

// Overwrites the text in place and cuts it to cap - 1 bytes. A null field gets a buffer first, so
// the caller's pointer may change.
void text_set(char *&field, std::size_t cap, std::string_view value) {
  if (!field)
    field = static_cast<char *>(CALLOC(cap, 1));
  const std::size_t n = std::min(value.size(), cap - 1);
  // The value may be a view into this same field, so the copy has to allow overlap.
  if (n > 0)
    std::memmove(field, value.data(), n);
  // The buffer may still hold a longer old text; without this zero its tail would stay visible.
  field[n] = '\0';
}

// Keeps the whole value where text_set would cut it. A value of exactly cap bytes already needs a
// new buffer, because the terminator takes one more.
void text_set_grow(char *&field, std::size_t cap, std::string_view value) {
  if (value.size() < cap) {
    text_set(field, cap, value);
    return;
  }
  char *grown = static_cast<char *>(CALLOC(value.size() + 1, 1));
  std::memcpy(grown, value.data(), value.size());
  // The old buffer goes only after the copy, since the value may point into it. The new one is
  // larger than cap, so later calls with the same cap still fit.
  FREE(field);
  field = grown;
}

bool starts_with_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  // The casts keep bytes above 127 from reaching toupper as negative values, which is undefined.
  // An empty prefix matches every text.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool equals_case(std::string_view a, std::string_view b) {
  // With equal lengths, a matching prefix is the whole text.
  return a.size() == b.size() && starts_with_case(a, b);
}

std::string join_dir(std::string_view dir, std::string_view file) {
  std::string joined(dir);
  // Adds a slash only where none is present: "/in" and "/in/" both give "/in/a.img". An empty
  // directory leaves the file name as it is, not turned into an absolute path.
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\')
    joined += '/';
  joined += file;
  return joined;
}

std::string settings_file_path() {
  return join_dir(get_qor_share_dir(), "quorvane_settings.cfg");
}

namespace {

// No constructor runs, so T must be a plain struct for which all-zero bytes are a valid start.
template <typename T> T *new_block() {
  return static_cast<T *>(CALLOC(1, sizeof(T)));
}

// One side of the joining: the name gets the default directory in front when
// it has no directory of its own; the directory itself gets a terminating
// separator. A directory beginning with "???" is unset.
void join_side(char *&name, std::size_t name_cap, char *&dir, std::size_t dir_cap) {
  // Both pointers must be non-null here, as a string_view is built from each.
  const std::string_view d(dir);
  if (d.empty() || d.substr(0, 3) == "???")
    return;
  const std::string_view n(name);
  // Either kind of slash counts as a directory, so "sub/a.img" stays as it is. With the directory
  // "/in", "a.img" becomes "/in/a.img"; an empty name stays empty.
  const std::size_t cut = n.find_last_of("/\\");
  const std::string_view file = cut == std::string_view::npos ? n : n.substr(cut + 1);
  if (cut == std::string_view::npos && !file.empty())
    text_set_grow(name, name_cap, join_dir(d, file));
  // This comes last because d still views the old directory buffer, which text_set_grow may
  // release. The joined string is a copy made before that.
  if (d.back() != '/' && d.back() != '\\')
    text_set_grow(dir, dir_cap, std::string(d) + '/');
}

} // namespace

void apply_default_dirs(s_general *g) {
  join_side(g->in_name, kNameCap, g->default_in_dir, kDirCap);
  join_side(g->out_name, kNameCap, g->default_out_dir, kDirCap);
}

// Flags and counts not assigned below stay 0 from the zero-filled blocks, so every processing step
// starts switched off. A text field added here also needs its release in free_convert_config.
convert_config *new_default_config() {
  auto *cfg = new_block<convert_config>();
  cfg->comment = text_new(kTextCap, "qor_quorvane configuration file");

  auto *g = cfg->general = new_block<s_general>();
  g->in_name = text_new(kNameCap);
  g->ancillary_file = text_new(kNameCap);
  g->out_name = text_new(kNameCap);
  g->default_in_dir = text_new(kDirCap);
  g->default_out_dir = text_new(kDirCap);
  g->quiet = 1;
  g->dump_envi = 1;
  g->defaults = text_new(kTextCap);
  g->batchFile = text_new(kTextCap);
  g->prefix = text_new(kTextCap);
  g->suffix = text_new(kTextCap);
  g->tmp_dir = text_new(kTextCap);
  g->status_file = text_new(kPathCap);

  auto *p = cfg->project = new_block<s_project>();
  p->short_name = text_new(50);
  p->long_name = text_new(kTextCap);
  p->naming_scheme = text_new(kTextCap);

  // No list yet: name is null and file_count is 0, a state that both the writer and
  // free_file_names accept.
  cfg->files = new_block<s_files>();

  auto *im = cfg->import = new_block<s_import>();
  im->format = text_new(kWordCap, "CEOS");
  im->radiometry = text_new(kWordCap, "AMPLITUDE_IMAGE");
  im->lut = text_new(kTextCap);
  im->lat_begin = -99.0;
  im->lat_end = -99.0;
  im->width = -99;
  im->height = -99;
  im->image_data_type = text_new(50);
  im->prc = text_new(kPathCap);
  im->azimuth_look_count = -1;
  im->range_look_count = -1;
  im->ers2_gain_fix = 1;
  im->polsarpro_colormap = text_new(256);
  im->metadata_file = text_new(kPathCap);
  im->interferogram = text_new(kPathCap);
  im->coherence = text_new(kPathCap);
  im->slave_metadata = text_new(kPathCap);
  im->baseline = text_new(kPathCap);
  im->uavsar = text_new(100);

  cfg->external = new_block<s_external>();
  cfg->external->cmd = text_new(kPathCap);
  cfg->airsar = new_block<s_airsar>();
  cfg->uavsar = new_block<s_uavsar>();
  cfg->sar_processing = new_block<s_sar_processing>();
  cfg->sar_processing->radiometry = text_new(kWordCap, "AMPLITUDE_IMAGE");
  cfg->c2p = new_block<s_c2p>();

  auto *rs = cfg->raster_stats = new_block<s_raster_stats>();
  rs->values = text_new(kWordCap, "LOOK");
  rs->bins = -99;
  rs->interval = -99.9;

  cfg->reflector_scan = new_block<s_reflector_scan>();
  cfg->reflector_scan->cr_location = text_new(kTextCap);

  auto *pol = cfg->polarimetry = new_block<s_polarimetry>();
  pol->faraday_fix = FARADAY_FIX_OFF;
  pol->faraday_fix_threshold = -1.0;

  auto *tc = cfg->terrain_correct = new_block<s_terrain_correct>();
  tc->pixel = -99.0;
  tc->dem = text_new(kTextCap);
  tc->mask = text_new(kTextCap);
  tc->water_height_cutoff = 1.0f;
  tc->interp = 1;

  cfg->calibrate = new_block<s_calibrate>();
  cfg->calibrate->radiometry = text_new(kWordCap, "AMPLITUDE_IMAGE");

  auto *geo = cfg->geocoding = new_block<s_geocoding>();
  geo->projection = text_new(kPathCap, join_dir(get_qor_share_dir(), "projections/utm/utm.proj"));
  geo->pixel = -99.0;
  geo->height = 0.0;
  geo->datum = text_new(kWordCap, "WGS84");
  // Null means that no spheroid was given; write_sections then leaves the line out.
  geo->spheroid = nullptr;
  geo->resampling = text_new(kWordCap, "BILINEAR");
  geo->background = NAN; // none chosen: the output keeps the input's no-data only

  auto *ex = cfg->export_ = new_block<s_export>();
  ex->format = text_new(kWordCap, "GEOTIFF");
  ex->byte = text_new(kWordCap, "SIGMA");
  ex->lut = text_new(kTextCap);
  ex->rgb = text_new(kTextCap);
  ex->band = text_new(kWordCap);

  cfg->mosaic = new_block<s_mosaic>();
  cfg->mosaic->overlap = text_new(kWordCap, "OVERLAY");
  cfg->kml_overlay = nullptr;
  cfg->testdata = new_block<s_testdata>();
  return cfg;
}

} // namespace qor_config

// Zero passes silently and any other result is reported as an error. The message is printed
// through "%s", so a percent sign in it is not taken as a format.
void check_return(int result, const char *message) {
  if (result != 0)
    qorPrintError("%s", message ? message : "");
}

namespace {

void free_file_names(s_files *files) {
  if (files->name) {
    // file_count must match the entries really allocated in name, because it is the only bound of
    // this loop.
    for (int i = 0; i < files->file_count; ++i)
      FREE(files->name[i]);
    FREE(files->name);
  }
  // Clearing the pointer keeps a second call from releasing the list again.
  files->name = nullptr;
}

} // namespace

// Accepts null and a partly built record, since each block with inner texts is tested before it is
// entered. The caller's own pointer is left dangling.
void free_convert_config(convert_config *cfg) {
  if (!cfg)
    return;
  FREE(cfg->comment);
  // The texts go before their block, because the pointers to them are stored inside it.
  if (auto *g = cfg->general) {
    for (char *t :
         {g->in_name, g->ancillary_file, g->out_name, g->default_in_dir, g->default_out_dir,
          g->defaults, g->batchFile, g->prefix, g->suffix, g->tmp_dir, g->status_file})
      FREE(t);
    FREE(g);
  }
  if (auto *p = cfg->project) {
    FREE(p->short_name);
    FREE(p->long_name);
    FREE(p->naming_scheme);
    FREE(p);
  }
  if (cfg->files) {
    free_file_names(cfg->files);
    FREE(cfg->files);
  }
  if (auto *im = cfg->import) {
    for (char *t : {im->format, im->radiometry, im->lut, im->image_data_type, im->prc,
                    im->polsarpro_colormap, im->metadata_file, im->interferogram, im->coherence,
                    im->slave_metadata, im->baseline, im->uavsar})
      FREE(t);
    FREE(im);
  }
  if (cfg->external) {
    FREE(cfg->external->cmd);
    FREE(cfg->external);
  }
  // This block holds no text allocated by new_default_config, so one release is enough; the same
  // goes for uavsar, c2p, polarimetry and testdata.
  FREE(cfg->airsar);
  FREE(cfg->uavsar);
  if (cfg->sar_processing) {
    FREE(cfg->sar_processing->radiometry);
    FREE(cfg->sar_processing);
  }
  FREE(cfg->c2p);
  if (cfg->raster_stats) {
    FREE(cfg->raster_stats->values);
    FREE(cfg->raster_stats);
  }
  if (cfg->reflector_scan) {
    FREE(cfg->reflector_scan->cr_location);
    FREE(cfg->reflector_scan);
  }
  FREE(cfg->polarimetry);
  if (auto *tc = cfg->terrain_correct) {
    FREE(tc->dem);
    FREE(tc->mask);
    FREE(tc);
  }
  if (cfg->calibrate) {
    FREE(cfg->calibrate->radiometry);
    FREE(cfg->calibrate);
  }
  if (auto *geo = cfg->geocoding) {
    // spheroid is null in a default record, so FREE is also handed a null pointer here.
    for (char *t : {geo->projection, geo->datum, geo->spheroid, geo->resampling})
      FREE(t);
    FREE(geo);
  }
  if (auto *ex = cfg->export_) {
    for (char *t : {ex->format, ex->byte, ex->lut, ex->rgb, ex->band})
      FREE(t);
    FREE(ex);
  }
  if (cfg->mosaic) {
    FREE(cfg->mosaic->overlap);
    FREE(cfg->mosaic);
  }
  FREE(cfg->kml_overlay);
  FREE(cfg->testdata);
  FREE(cfg);
}
