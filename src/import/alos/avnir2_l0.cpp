// ALOS AVNIR-2 level-0 import: one folder per band ("45" blue, "46" green,
// "47" red, "48" near infrared) of chunk files of transfer records carrying
// 16-line JPEG frames. The bands are synchronised on the frames' time stamps
// and decoded frame by frame in lockstep into one byte image of up to four
// bands, 7100 samples per line.

#include "import_avnir.h"

#include "avnir2_internal.h"
#include "exit_hooks.h"
#include "output_stage.h"
#include "qor_meta.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qor_avnir {

namespace {

// Only the start of a file name is compared with these, so whatever follows the prefix is free. A
// name with any one of the four passes, whichever band folder is being listed.
constexpr std::array<const char *, 4> kChunkPrefixes = {"AL_AV2_45", "AL_AV2_46", "AL_AV2_47",
                                                        "AL_AV2_48"};

// The bands in output order.
struct BandInfo {
  int vcid;          // sub-folder
  // Also ends the name of the band's joined telemetry file, and is joined with commas into the
  // metadata band list.
  const char *name;  // band name in the output
  const char *label; // in status lines
};
constexpr std::array<BandInfo, 4> kBands = {
    {{45, "01", "Blue"}, {46, "02", "Green"}, {47, "03", "Red"}, {48, "04", "Near-Infrared"}}};
// Indices into kBands and into the arrays of import_jaxa_L0_avnir_bands (chunks, counts,
// telemetry, bands, labels, raster prefixes). A change of order must be made in all of them
// together.
constexpr int kBlue = 0, kGreen = 1, kRed = 2, kNir = 3;

// Chunk number: every decimal digit after the last '_' of the path.
long long chunk_number(const std::string &path) {
  const std::size_t underscore = path.rfind('_');
  if (underscore == std::string::npos)
    qorPrintError("Invalid VCID filename.\n");
  // Characters other than digits are skipped, not treated as an end: "x_01B2" gives 0, 1, then 12.
  // No digit at all gives 0.
  long long number = 0;
  for (std::size_t i = underscore + 1; i < path.size(); ++i) {
    const char c = path[i];
    if (c < '0' || c > '9')
      continue;
    // Tested before the multiplication, because signed overflow is undefined. 922337203685477580
    // may still take a final 7, which gives LLONG_MAX, but not an 8.
    if (number > (LLONG_MAX - (c - '0')) / 10)
      qorPrintError("Invalid Signal Data File Number in VCID filename\n");
    number = number * 10 + (c - '0');
  }
  return number;
}

// The scratch folder of the running import, removed when the process ends
// (also through a fatal error). Never destroyed, so that it outlives the
// exit handler.
std::string &scratch_to_remove() {
  static auto *path = new std::string;
  return *path;
}

// Runs both at the normal end of an import and as the exit hook. Clearing the stored path makes a
// second call do nothing.
void remove_scratch_at_exit() {
  if (!scratch_to_remove().empty()) {
    // With an error code, remove_all reports a failed deletion without throwing, which matters
    // while the process is exiting.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_to_remove(), ignored);
    scratch_to_remove().clear();
  }
}

// A new folder of its own in the temporary directory (the system's when the
// process has none set).
std::string make_scratch_folder(const char *out_name) {
  std::string parent = get_qor_tmp_dir();
  if (parent == ".") {
    std::error_code ec;
    parent = std::filesystem::temp_directory_path(ec).string();
    if (ec)
      parent = "/tmp";
  }
  char *base = get_basename(out_name);
  // mkdtemp replaces the six X's in place, so templ must be writable and afterwards holds the real
  // folder name.
  std::string templ = parent + "/qor_import_tmp_dir_" + base + "_XXXXXX";
  FREE(base);
  if (!mkdtemp(templ.data()))
    qorPrintError("Cannot make a temporary folder in %s: %s\n", parent.c_str(),
                  std::strerror(errno));
  // A scratch folder left by an earlier import of this process goes first.
  remove_scratch_at_exit();
  qor_add_exit_hook(remove_scratch_at_exit);
  // Must come after the call of remove_scratch_at_exit above, which deletes and clears whatever
  // path is stored here.
  scratch_to_remove() = templ;
  return templ;
}

// One band's input and output during the import. source is declared before reader because members
// are built in declaration order and reader is constructed from it.
struct Band {
  explicit Band(const std::string &telemetry)
      : source(std::vector<std::string>{telemetry}), reader(source) {}
  RecordSource source;
  BandReader reader;
  std::string raster_name;
  // Open from the band's set-up to the end of the lockstep loop; closed before the rasters are
  // joined.
  FILE *raster = nullptr;
  // Set when the band has a frame at the common start time. An absent band still gets a raster,
  // but it is neither listed, nor joined, nor able to end the loop.
  bool present = false;
};

// Runs each band to its first valid frame and keeps the latest of those times, the earliest moment
// at which all bands with frames have begun. First frames at 100.0, 100.5, 101.2 and 100.1 give
// 101.2. A band without a valid frame has no say, and with none at all the time stays 0.
void find_first_frames(std::array<std::unique_ptr<Band>, 4> &bands, double *start_time) {
  static const char *const kLabels[4] = {"            Blue ...\n", "        Green ...\n",
                                         "\nFinding start of image... \n    Red ...\n",
                                         "                Near-Infrared\n\n"};
  *start_time = 0;
  // Red goes first because its label carries the heading of the status text.
  for (int b : {kRed, kGreen, kBlue, kNir}) {
    qorPrintStatus("%s", kLabels[b]);
    BandReader &r = bands[b]->reader;
    r.restart();
    find_next_avnir_SOI(r, 0, 0, true, true);
    if (r.valid)
      *start_time = std::max(*start_time, r.frame_time);
  }
}

// A band's chunk list as new texts (FREE each, then the list), ending in a
// null entry.
char **chunk_list(const std::vector<ChunkFile> &chunks) {
  // The extra zeroed entry is the null that ends the list; free_chunk_list depends on it.
  auto **list = static_cast<char **>(CALLOC(chunks.size() + 1, sizeof(char *)));
  for (std::size_t i = 0; i < chunks.size(); ++i)
    list[i] = STRDUP(chunks[i].path.c_str());
  return list;
}

void free_chunk_list(char **list) {
  for (char **p = list; p && *p; ++p)
    FREE(*p);
  FREE(list);
}

// Builds the metadata of the joined image; the caller releases it with meta_free. lines,
// band_count and band_list must describe the image as written, so this can run only after the
// bands are joined. Fields this import has no value for get the unset constants.
meta_parameters *avnir_meta(const char *in_name, int lines, int band_count,
                            const std::string &band_list) {
  meta_parameters *meta = raw_init();
  meta_general *g = meta->general;
  std::snprintf(g->basename, sizeof g->basename, "%s", in_name);
  std::snprintf(g->sensor, sizeof g->sensor, "ALOS");
  std::snprintf(g->sensor_name, sizeof g->sensor_name, "AVNIR");
  std::snprintf(g->mode, sizeof g->mode, "1.0");
  std::snprintf(g->processor, sizeof g->processor, "JAXA");
  g->data_type = QOR_BYTE;
  g->image_data_type = AMPLITUDE_IMAGE;
  g->radiometry = r_AMP;
  std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "dd-mmm-yy");
  g->orbit = META_UNSET_INT;
  g->orbit_direction = META_UNSET_CHAR;
  g->frame = -1;
  g->band_count = band_count;
  std::snprintf(g->bands, sizeof g->bands, "%s", band_list.c_str());
  g->line_count = lines;
  // The same constant is the line length concat_img_files cuts the rasters by, so metadata and
  // image agree.
  g->sample_count = kLineSamples;
  g->start_line = g->start_sample = 0;
  g->x_pixel_size = g->y_pixel_size = 10.0;
  g->center_latitude = g->center_longitude = META_UNSET_DOUBLE;
  g->re_major = g->re_minor = META_UNSET_DOUBLE;
  g->bit_error_rate = META_UNSET_DOUBLE;
  g->missing_lines = META_UNSET_INT;
  g->no_data = META_UNSET_DOUBLE;
  meta->optical = meta_optical_init();
  std::snprintf(meta->optical->pointing_direction, sizeof meta->optical->pointing_direction,
                "Off-nadir");
  meta->optical->off_nadir_angle = META_UNSET_DOUBLE;
  meta->location = meta_location_init();
  return meta;
}

} // namespace

// Lists the chunk files of one band folder, in whatever order readdir gives them;
// get_avnir_chunk_names does the sorting. The number found must equal what numFiles reports: one
// more is refused inside the loop, any fewer after it.
std::vector<ChunkFile> get_jaxa_L0_files(const std::string &folder) {
  const int expected = numFiles(folder.c_str());
  std::vector<ChunkFile> chunks;
  // Closes the folder on leaving the function. If it cannot be opened, the list stays empty and
  // the count check below decides.
  std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.c_str()), closedir);
  if (dir) {
    while (const dirent *entry = readdir(dir.get())) {
      if (!entry->d_name[0])
        continue;
      const std::string path = folder + "/" + entry->d_name;
      struct stat info;
      // stat follows symbolic links, so a link to a regular file is accepted as a chunk.
      if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        continue;
      const bool named = std::any_of(kChunkPrefixes.begin(), kChunkPrefixes.end(), [&](auto p) {
        return std::strncmp(entry->d_name, p, std::strlen(p)) == 0;
      });
      if (!named)
        continue;
      if (static_cast<int>(chunks.size()) >= expected)
        qorPrintError("Too many VCID file chunks found!\n");
      chunks.push_back({path, 0});
    }
  }
  if (static_cast<int>(chunks.size()) < expected)
    qorPrintError("Not enough VCID file chunks found!\n");
  for (ChunkFile &chunk : chunks)
    chunk.number = chunk_number(chunk.path);
  return chunks;
}

} // namespace qor_avnir

// Order for qsort: by chunk number, so that 9 comes before 10, which a comparison of texts would
// reverse. The keys are compared, not subtracted, since a difference of two long long values need
// not fit an int. Equal numbers fall back on the path, which keeps the order independent of the
// folder listing.
int compare_file_key(const void *a, const void *b) {
  const auto *x = static_cast<const avnir_chunk_file *>(a);
  const auto *y = static_cast<const avnir_chunk_file *>(b);
  if (x->key != y->key)
    return x->key < y->key ? -1 : 1;
  return std::strcmp(x->path, y->path);
}

// Gives each band's chunk paths in ascending chunk number, with their count. The lists are new
// memory that the caller hands back to free_avnir_chunk_names.
void get_avnir_chunk_names(const char *red_dir, const char *green_dir, const char *blue_dir,
                           const char *nir_dir, int *red_count, int *green_count, int *blue_count,
                           int *nir_count, char ***red_chunks, char ***green_chunks,
                           char ***blue_chunks, char ***nir_chunks) {
  using namespace qor_avnir;
  // These three arrays follow the parameters' order, red first, not the blue-first order of
  // kBands.
  const char *const dirs[4] = {red_dir, green_dir, blue_dir, nir_dir};
  int *const counts[4] = {red_count, green_count, blue_count, nir_count};
  char ***const lists[4] = {red_chunks, green_chunks, blue_chunks, nir_chunks};
  for (int b = 0; b < 4; ++b) {
    std::vector<ChunkFile> chunks = get_jaxa_L0_files(dirs[b] ? dirs[b] : "");
    std::vector<avnir_chunk_file> keys;
    // The keys point into the strings of chunks, so chunks must stay unchanged until the sorted
    // copies have been made below.
    for (const ChunkFile &chunk : chunks)
      keys.push_back({chunk.path.c_str(), chunk.number});
    if (!keys.empty())
      std::qsort(keys.data(), keys.size(), sizeof(avnir_chunk_file), compare_file_key);
    std::vector<ChunkFile> sorted;
    for (const avnir_chunk_file &key : keys)
      sorted.push_back({key.path, key.key});
    *counts[b] = static_cast<int>(sorted.size());
    *lists[b] = chunk_list(sorted);
  }
}

void free_avnir_chunk_names(char **red_chunks, char **green_chunks, char **blue_chunks,
                            char **nir_chunks) {
  for (char **list : {red_chunks, green_chunks, blue_chunks, nir_chunks})
    qor_avnir::free_chunk_list(list);
}

// Appends the chunks in list order, so that a frame running over the end of one chunk continues in
// the next. With no chunks it still creates an empty file, which the band's reader can open and
// finds at its end at once.
void concat_avnir_band_chunks(int chunk_count, char **chunk_paths, const char *telemetry_file,
                              const char *band_name) {
  using namespace qor_avnir;
  qorPrintStatus("\n\nCombining sub-files for band %s...\n\n", band_name);
  long long total = 0;
  for (int i = 0; i < chunk_count; ++i)
    total += fileSize(chunk_paths[i]) / kRecordSize;
  // At least 1, so the meter has no total of zero, and at most INT_MAX, because the meter takes an
  // int. The same limit keeps the cast of copied below in range.
  const int meter_total = static_cast<int>(std::clamp<long long>(total, 1, INT_MAX));
  FILE *out = FOPEN(telemetry_file, "wb");
  std::array<std::uint8_t, kRecordSize> record{};
  long long copied = 0;
  for (int i = 0; i < chunk_count; ++i) {
    FILE *in = FOPEN(chunk_paths[i], "rb");
    // Whole records only: a short record at the end of a chunk is dropped.
    while (FREAD_CHECKED(record.data(), 1, record.size(), in, 1) == record.size()) {
      FWRITE(record.data(), 1, record.size(), out);
      if (copied < meter_total)
        qorLineMeter(static_cast<int>(copied), meter_total);
      ++copied;
    }
    FCLOSE(in);
  }
  FCLOSE(out);
}

// Joins each band's chunks, finds a common start time, decodes the bands in lockstep into one
// raster each and joins the rasters into img_name. Returns the common line count, also stored for
// all four colours. *band_list is new text for the caller to free.
int import_jaxa_L0_avnir_bands(int *red_lines, int *green_lines, int *blue_lines, int *nir_lines,
                               char **red_chunks, char **green_chunks, char **blue_chunks,
                               char **nir_chunks, int red_count, int green_count, int blue_count,
                               int nir_count, char **band_list, int *band_count, int unused_flag,
                               const char *img_name) {
  using namespace qor_avnir;
  (void)unused_flag;
  qorPrintStatus("\nImporting all available color bands...\n\n");
  const std::string scratch = make_scratch_folder(img_name);

  // One telemetry file a band, its chunks joined in order.
  char **const chunks[4] = {blue_chunks, green_chunks, red_chunks, nir_chunks};
  // The parameters come red first; here they are put into the order of kBands.
  const int counts[4] = {blue_count, green_count, red_count, nir_count};
  std::array<std::string, 4> telemetry;
  for (int b = 0; b < 4; ++b)
    telemetry[b] = scratch + "/all_chunks_band_" + kBands[b].name;
  qorPrintStatus("Building telemetry files...\n\n");
  static const char *const kBuildLabels[4] = {"\nBlue... ", "\nGreen... ", "Red... ",
                                              "\nNear-Infrared..."};
  for (int b : {kRed, kGreen, kBlue, kNir}) {
    qorPrintStatus("%s", kBuildLabels[b]);
    concat_avnir_band_chunks(counts[b], chunks[b], telemetry[b].c_str(), kBands[b].name);
  }

  std::array<std::unique_ptr<Band>, 4> bands;
  char *base = get_basename(img_name);
  static const char *const kRasterPrefix[4] = {"blue_", "green_", "red_", "nir_"};
  // Absent bands get a raster as well, since the lockstep loop writes to all four.
  for (int b = 0; b < 4; ++b) {
    bands[b] = std::make_unique<Band>(telemetry[b]);
    bands[b]->raster_name = scratch + "/" + kRasterPrefix[b] + base + ".img";
    bands[b]->raster = FOPEN(bands[b]->raster_name.c_str(), "wb");
  }
  FREE(base);

  qorPrintStatus("\nPerforming time-synchronized ingest of embedded AVNIR-2 jpeg-format\n"
                 "frames and converting into QOR Internal format...\n\n");
  double start_time = 0;
  find_first_frames(bands, &start_time);

  qorPrintStatus("Synchronizing bands to scene extraction start time...\n");
  *band_count = 0;
  std::string names;
  for (int b = 0; b < 4; ++b) {
    BandReader &r = bands[b]->reader;
    // The first search moved the reader on, so it starts over. restart leaves last_accepted alone,
    // so the time found in the first search is what the headers are checked against here.
    r.restart();
    // The limit of 2 gives up on a band once two frames at or after the start of the window have
    // both come too late.
    const bool ended = find_next_avnir_SOI(r, start_time, 2, true, false);
    bands[b]->present = r.valid && !ended;
    if (bands[b]->present) {
      ++*band_count;
      if (!names.empty())
        names += ",";
      // Blue and red alone give "01,03". The rasters are joined in this same order.
      names += kBands[b].name;
    }
  }
  if (*band_count == 0)
    qorPrintError("No AVNIR-2 band with frames at the common start time was found in the "
                  "delivery.\n");
  *band_list = STRDUP(names.c_str());

  // Lockstep: one frame of every band per pass, until a present band's
  // telemetry ends (an absent band does not stop the others).
  DecodeState decode;
  std::vector<std::uint8_t> jpeg;
  for (bool first_pass = true;; first_pass = false) {
    for (int b = 0; b < 4; ++b) {
      BandReader &r = bands[b]->reader;
      // Tested left to right: the rest of a frame is read only behind a valid header in an
      // unbroken stream. Otherwise the null frame is written as zero lines, which holds the band's
      // place in time.
      const bool whole = r.valid && r.continuity && read_write_avnir_jpeg_frame(r, jpeg);
      import_avnir_frame_jpeg_to_img(decode, whole ? &jpeg : nullptr, bands[b]->raster);
    }
    qorPrintStatus(first_pass ? "Converting band data jpeg frames (16x7100) into QOR Internal "
                                "Format...\n"
                              : ".");
    // Tested after the frames are written, so the pass in which a band turns out to have ended is
    // still written for all four bands.
    bool any_ended = false;
    for (int b = 0; b < 4; ++b)
      any_ended = any_ended || (bands[b]->present && bands[b]->reader.ended);
    if (any_ended)
      break;
    // With target 0 the search stops at the next header whose time fits the last accepted one.
    // Continuity counts from here on, unlike in the searches above.
    for (int b = 0; b < 4; ++b)
      find_next_avnir_SOI(bands[b]->reader, 0, 0, false, false);
  }
  // concat_img_files measures the rasters by file size, so their buffered lines must be on disk
  // first.
  for (auto &band : bands) {
    FCLOSE(band->raster);
    band->raster = nullptr;
  }

  qorPrintStatus("\nCombining band data into single QOR format file...\n\n");
  std::vector<const char *> present;
  for (const auto &band : bands)
    if (band->present)
      present.push_back(band->raster_name.c_str());
  const int common =
      concat_img_files(present.data(), static_cast<int>(present.size()), kLineSamples, img_name);
  // Destroys the readers and closes their telemetry files before the folder that holds them is
  // removed.
  bands = {};
  remove_scratch_at_exit();
  *red_lines = *green_lines = *blue_lines = *nir_lines = common;
  return common;
}

void import_jaxa_L0(const char *inBaseName, const char *outBaseName) {
  using namespace qor_avnir;
  QOR_REQUIRE(inBaseName && strlen(inBaseName) > 0, "Invalid inBaseName\n");
  QOR_REQUIRE(outBaseName && strlen(outBaseName) > 0, "Invalid outBaseName\n");

  auto folder = [&](int vcid) { return std::string(inBaseName) + "/" + std::to_string(vcid); };
  int counts[4] = {0, 0, 0, 0};
  char **lists[4] = {nullptr, nullptr, nullptr, nullptr};
  // The order of the parameters of the two calls below, separate from kBlue to kNir.
  enum { kR, kG, kB, kN };
  get_avnir_chunk_names(folder(47).c_str(), folder(46).c_str(), folder(45).c_str(),
                        folder(48).c_str(), &counts[kR], &counts[kG], &counts[kB], &counts[kN],
                        &lists[kR], &lists[kG], &lists[kB], &lists[kN]);

  char *img = appendExt(outBaseName, ".img");
  const std::string img_name = img;
  FREE(img);
  int lines[4] = {0, 0, 0, 0};
  char *band_list = nullptr;
  int band_count = 0;
  const int common = import_jaxa_L0_avnir_bands(
      &lines[kR], &lines[kG], &lines[kB], &lines[kN], lists[kR], lists[kG], lists[kB], lists[kN],
      counts[kR], counts[kG], counts[kB], counts[kN], &band_list, &band_count, 0, img_name.c_str());

  qorPrintStatus("Creating metadata...\n");
  meta_parameters *meta = avnir_meta(inBaseName, common, band_count, band_list);
  meta_write(meta, img_name.c_str());
  meta_free(meta);
  free_avnir_chunk_names(lists[kR], lists[kG], lists[kB], lists[kN]);
  FREE(band_list);
  qorPrintStatus("\n");
}

// Writes the files one after another, each cut to the line count of the shortest, so the output is
// band sequential. Two rasters of 3200 and 3184 lines of 7100 bytes give 3184 lines each,
// 45,212,800 bytes in all. At least one file is needed for a meaningful count.
int concat_img_files(const char *const *files, int file_count, int line_bytes,
                     const char *out_file) {
  QOR_REQUIRE(line_bytes > 0, "The line length of the rasters to join must be positive.\n");
  int common = INT_MAX;
  for (int i = 0; i < file_count; ++i) {
    qorPrintStatus("Determining line count in:\n  %s\n", files[i]);
    const long long lines = fileSize(files[i]) / line_bytes;
    qorPrintStatus(".");
    // The minimum is taken in long long, so the result fits an int before it is narrowed.
    common = static_cast<int>(std::min<long long>(common, lines));
  }
  OutputStage stage(out_file);
  if (!stage.ok())
    qorPrintError("%s\n", stage.error().c_str());
  FILE *out = FOPEN(stage.staged().c_str(), "wb");
  std::vector<unsigned char> line(static_cast<std::size_t>(line_bytes));
  for (int f = 0; f < file_count; ++f) {
    qorPrintStatus("\nProcessing file %s...\n", files[f]);
    FILE *in = FOPEN(files[f], "rb");
    for (int i = 0; i < common; ++i) {
      if (FREAD_CHECKED(line.data(), 1, line.size(), in, 1) != line.size())
        qorPrintError("Programming error: File too short:\n  %s\n", files[f]);
      FWRITE(line.data(), 1, line.size(), out);
      qorLineMeter(i, common);
    }
    FCLOSE(in);
    qorPrintStatus("\n\n");
  }
  // Flushing first brings out write errors still held in the buffer. errno is saved at once
  // because fclose may change it.
  const bool written = std::fflush(out) == 0 && !std::ferror(out);
  const int cause = errno;
  // fclose stands first in the condition so that it runs even when the write has already failed.
  if (std::fclose(out) != 0 || !written)
    qorPrintError("Cannot write %s: %s\n", out_file,
                  output_write_cause(written ? errno : cause).c_str());
  // Reached only after the staged file was written and closed without error.
  if (!stage.commit())
    qorPrintError("%s\n", stage.error().c_str());
  return common;
}
