// The CEOS level-0 pass of the import: decoder choice by mission, the raw
// image and processor files, and the metadata of a level-0 product.

#include "level0.h"

#include "level0_internal.h"

#include "caplib.h"
#include "ceos.h"
#include "exit_hooks.h"
#include "geolocate.h"
#include "log.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr double kSpeedOfLight = 299792458.0;

// The scratch folders alive, removed by an exit hook when a fatal error
// ends the process in the middle of an import (never destroyed: the hook
// runs at exit).
std::vector<std::string> &live_scratch_dirs() {
  static auto *dirs = new std::vector<std::string>();
  return *dirs;
}

// The error_code overload keeps one folder that cannot be removed from throwing and stopping the
// loop. Clearing the list makes a second run of the hook do nothing.
void remove_live_scratch_dirs() {
  for (const std::string &dir : live_scratch_dirs()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  live_scratch_dirs().clear();
}

// A private folder in the temporary directory, removed with all it holds.
class ScratchDir {
public:
  // mkdtemp replaces the six X characters inside path_ itself, so path_ names the real folder
  // afterwards. With no temporary directory set, the folder is made in the current one. The path
  // joins the live list only once the folder exists, so the exit hook never removes a folder that
  // was not made here.
  explicit ScratchDir(const char *name) {
    const char *tmp = get_qor_tmp_dir();
    const std::string parent = tmp && *tmp ? tmp : ".";
    char *base = get_basename(name);
    path_ = parent + "/qor_level0_" + base + "_XXXXXX";
    FREE(base);
    if (!mkdtemp(path_.data()))
      qorPrintError("Cannot make a temporary folder in %s: %s\n", parent.c_str(),
                    std::strerror(errno));
    live_scratch_dirs().push_back(path_);
    qor_add_exit_hook(remove_live_scratch_dirs);
  }
  // The normal end of life. Taking the path off the live list leaves the exit hook with only those
  // folders whose owner never got this far.
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::erase(live_scratch_dirs(), path_);
  }
  // Two copies would share one folder, and the first destroyed would delete it under the other.
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

std::string band_list_for(int count) {
  static const char *lists[] = {"01", "01,02", "01,02,03", "01,02,03,04"};
  return count >= 1 && count <= 4 ? lists[count - 1] : "???";
}

} // namespace

// The summary record picks the decoder, whose set-up opens the data, fills the state and stores
// the matching pulse function in *reader. The metadata and parameter files are then written from
// that state, so the decoder has to run first: the Doppler terms need its s->prf. The caller owns
// the returned state and frees it with delete_bin_state.
bin_state *convertMetadata_ceos(const char *prodName, const char *outName, int *nLines,
                                readPulseFunc *reader) {
  dataset_sum_rec dssr;
  std::memset(&dssr, 0, sizeof dssr);
  get_dssr(prodName, &dssr);
  bin_state *s = nullptr;
  // Only the first letter of the mission name counts. In the default case s is still null, so the
  // code below relies on qorPrintError ending the run.
  switch (dssr.mission_id[0]) {
  case 'E':
    s = ERS_ceos_decoder_init(prodName, outName, reader);
    break;
  case 'J':
    s = JRS_ceos_decoder_init(prodName, outName, reader);
    break;
  case 'A':
    s = ALOS_ceos_decoder_init(prodName, outName, reader);
    break;
  case 'R':
    s = RSAT_ceos_decoder_init(prodName, outName, reader);
    break;
  default:
    qorPrintError("Unrecognized satellite '%s'!\n", dssr.mission_id);
  }
  createMeta_ceos(s, &dssr, prodName, outName);
  double terms[3];
  ceos_doppler_terms(dssr.crt_dopcen, s->prf, 1, terms);
  writeTIRVOparams(s, outName, terms[0], terms[1], terms[2]);
  writeTIRVOformat(s, outName);
  *nLines = s->linesWritten;
  return s;
}

// Set-up happens twice: meta_read_raw runs a decoder against a scratch folder to complete the
// metadata, then a second decoder is set up on the real output name and reads the lines. What was
// really written (rows, gaps, samples per line) is put back into meta before it is saved.
void import_ceos_raw(const char *inDataName, const char *inMetaName, const char *outBaseName,
                     const char *outMetaName, const char *bandExt, int band, int nBands,
                     radiometry_t radiometry, int line, int sample, int width, int height,
                     int import_single_band) {
  (void)radiometry, (void)line, (void)sample, (void)width, (void)height;
  meta_parameters *meta = meta_read_raw(inMetaName);
  // Kept apart from meta because meta's own line_count is later replaced by the number of rows
  // written.
  const int nLines = meta->general->line_count;
  qorPrintStatus("   Input data type: level zero raw data\n"
                 "   Output data type: complex byte raw data\n");
  if (nBands > 1)
    qorPrintStatus("   Input band: %s\n", bandExt);
  const std::string outName = std::string(outBaseName) + ".img";

  readPulseFunc readNextPulse = nullptr;
  int trash = 0;
  // The decoder reads the data file of this band, not the product's first.
  ceos_level0_use_data_file(inDataName);
  bin_state *s = convertMetadata_ceos(inMetaName, outMetaName, &trash, &readNextPulse);
  ceos_level0_use_data_file(nullptr);
  require_function("import_ceos", __LINE__, s->nBeams == 1, "s->nBeams==1",
                   "Unable to import level 0 ScanSAR data.\n");
  std::vector<unsigned char> buf(2 * static_cast<size_t>(s->nSamples));
  std::vector<unsigned char> blank(buf.size());
  qor_level0::fill_missing_line(s, blank.data());
  qor_level0::LinePlacement placement(inDataName, nLines);
  FILE *out = FOPEN(outName.c_str(), "wb");
  // ERS and JERS-1 set-up leave the file at offset 0. This call uses up the record there, which in
  // a CEOS file is the descriptor, so that the loop starts on the record after it.
  getNextCeosLine(s->inFile, s, inMetaName, outMetaName);
  // From here the field counts rows of the output file, blank ones included.
  s->linesWritten = 0;
  // One record a line; a line whose counter skips ahead follows as many
  // lines without signal, so that every later line keeps its time.
  for (int i = 0; i < nLines; ++i) {
    if (!readNextPulse(s, buf.data(), inMetaName, outMetaName))
      break;
    // A negative result drops the line; otherwise it is the number of blank rows due first. With
    // 10 rows written and a result of 2, the blanks become rows 10 and 11 and this pulse row 12.
    const int64_t missing = placement.place(s, s->linesWritten);
    if (missing < 0)
      continue;
    for (int64_t k = 0; k < missing; ++k, s->linesWritten++)
      FWRITE(blank.data(), 1, blank.size(), out);
    FWRITE(buf.data(), 1, buf.size(), out);
    // The loop counts records, not rows, so blank rows can carry linesWritten past nLines; the
    // meter is then left alone.
    if (s->linesWritten < nLines)
      qorLineMeter(s->linesWritten, nLines);
    s->linesWritten++;
  }
  FCLOSE(out);
  if (s->linesWritten == 0 && nLines > 0)
    qorPrintError("The level-0 data of %s end before the first signal line.\n", inDataName);
  placement.report(s->linesWritten);
  // Compares rows, not records, so blank rows count towards the total. The flag also changes the
  // Doppler call near the end.
  const bool early = s->linesWritten < nLines;
  if (early)
    qorPrintWarning("The level-0 data ended early: %d of %d lines.\n", s->linesWritten, nLines);
  meta->general->line_count = s->linesWritten;
  // Set only when the line counter could be followed; otherwise the field keeps its earlier value.
  if (placement.followed())
    meta->general->missing_lines = static_cast<int>(placement.missing());
  if (meta->sar)
    meta->sar->original_sample_count = s->nSamples; // the leader's count holds the echo header

  std::snprintf(meta->general->basename, sizeof meta->general->basename, "%s", inDataName);
  if (import_single_band)
    meta->general->band_count = 1;
  dataset_sum_rec dssr;
  std::memset(&dssr, 0, sizeof dssr);
  get_dssr(inMetaName, &dssr);
  std::string bands;
  {
    // The id is a padded field, so trailing blanks and nulls go first. Its last two characters
    // then name the band: "X-HH  " gives "HH". An empty id, or a band other than 1, falls back to
    // the numbered list.
    std::string id = dssr.sensor_id;
    while (!id.empty() && (id.back() == ' ' || id.back() == '\0'))
      id.pop_back();
    if (!id.empty() && band == 1)
      bands = id.size() >= 2 ? id.substr(id.size() - 2) : id;
    else
      bands = band_list_for(nBands);
  }
  std::snprintf(meta->general->bands, sizeof meta->general->bands, "%s", bands.c_str());
  if (meta->sar) {
    qor_facility_rec facdr;
    std::memset(&facdr, 0, sizeof facdr);
    // Angles are taken only when exactly one is returned; for a satellite other than ERS1 with no
    // such record, yaw, pitch and roll stay as meta_read_raw left them.
    const int found = get_qor_facdr(inMetaName, &facdr);
    if (std::strcmp(s->satName, "ERS1") == 0) {
      qorPrintWarning("Reading of the Facility Related Data Record for CEOS format Level 0 "
                      "product\nis not currently supported.\nPlatform yaw, pitch, and roll "
                      "defaulting to 0.0...\n");
      meta->sar->yaw = meta->sar->pitch = meta->sar->roll = 0;
    } else if (found == 1) {
      meta->sar->yaw = facdr.yaw;
      meta->sar->pitch = facdr.pitch;
      meta->sar->roll = facdr.roll;
    }
    std::snprintf(meta->sar->polarization, sizeof meta->sar->polarization, "%s", bands.c_str());
    meta->sar->prf = s->prf;
    // Half the two-way delay times the speed of light: 0.0055 s gives about 824.4 km. This
    // replaces the range set in meta_read_raw.
    meta->sar->slant_range_first_pixel = kSpeedOfLight * s->rangeGate * 0.5;
    meta->sar->multilook = 0;
  }
  // line_count already holds the rows written, so the centre computed here is that of the output,
  // not of the declared length.
  if (std::strcmp(s->satName, "ERS1") != 0 &&
      !meta_is_valid_double(meta->general->center_latitude) &&
      !meta_is_valid_double(meta->general->center_longitude)) {
    double lat, lon;
    meta_get_latLon(meta, meta->general->line_count / 2, meta->general->sample_count / 2, 0, &lat,
                    &lon);
    meta->general->center_latitude = lat;
    meta->general->center_longitude = lon;
  }
  double terms[3];
  ceos_doppler_terms(dssr.crt_dopcen, s->prf, early ? 0 : 1, terms);
  // Set-up already wrote the parameters under this name, before any line was read; this call
  // repeats it with the state as it stands after the last line.
  writeTIRVOparams(s, outMetaName, terms[0], terms[1], terms[2]);
  // the ".fmt" written at set-up carries the rows: it stays as it is
  delete_bin_state(s);
  meta_write(meta, outMetaName);
  if (std::strstr(meta->general->processor, "PREC") && meta->sar) {
    qorPrintStatus("PP Earth Radius: %.3f\n", meta->sar->earth_radius_pp);
    qorPrintStatus("  (for comparison) Scene Center Earth Radius: %.3f\n", meta->sar->earth_radius);
  }
  meta_free(meta);
}

// The leader file gives most fields. For sensors other than PALSAR one pulse is also decoded, to
// get the PRF, sampling rate, velocity and range gate from the signal data. The caller frees the
// result with meta_free.
meta_parameters *meta_read_raw(const char *inName) {
  meta_parameters *meta = raw_init();
  ceos_description *ceos = get_ceos_description_ext(inName, REPORT_LEVEL_NONE, 1);
  ceos_init_sar_ext(ceos, inName, meta, 0);
  meta->general->image_data_type = RAW_IMAGE;
  meta->general->radiometry = r_AMP;
  if (std::strstr(meta->general->processor, "PREC")) {
    double re = 0, second = 0;
    pp_get_corrected_vals(inName, &re, &second);
    if (meta->sar)
      meta->sar->earth_radius_pp = re;
  }
  // NaN passes through the arithmetic below, so a value that no branch sets yields a NaN pixel
  // size and not a plausible wrong one.
  double v = NAN, prf = NAN, fs = NAN;
  if (ceos->sensor == PALSAR) {
    if (meta->sar) {
      prf = meta->sar->prf;
      fs = meta->sar->range_sampling_rate;
    }
  } else {
    // Decoder set-up writes side files beside its output name; here they are unwanted and vanish
    // with the folder at the end of this block.
    ScratchDir dir(inName);
    const std::string scratch = dir.path() + "/bogus.meta";
    readPulseFunc readNextPulse = nullptr;
    int trash = 0;
    bin_state *s = convertMetadata_ceos(inName, scratch.c_str(), &trash, &readNextPulse);
    std::vector<unsigned char> buf(2 * static_cast<size_t>(s->nSamples));
    getNextCeosLine(s->inFile, s, inName, scratch.c_str());
    s->linesWritten = 0;
    // Decoded for its effect on the state and as proof that signal exists; the samples in buf are
    // dropped.
    if (!readNextPulse(s, buf.data(), inName, scratch.c_str()))
      qorPrintError("The level-0 data of %s end before the first signal line.\n", inName);
    // No rows are written here, so the state is given the full line count before updateMeta uses
    // it.
    s->linesWritten = meta->general->line_count;
    dataset_sum_rec dssr;
    std::memset(&dssr, 0, sizeof dssr);
    get_dssr(inName, &dssr);
    if (std::strcmp(s->satName, "JERS1") == 0) {
      s->prf = dssr.prf;
      s->rangeGate = dssr.rng_gate / 1e6;
    } else if (std::strcmp(s->satName, "ERS1") == 0) {
      // The same sum as in ERS_auxUpdate for ERS1, made again from the current PRF and window
      // delay.
      s->rangeGate = 9 / s->prf + s->dwp - 7.8e-6;
    }
    if (meta->sar && std::strcmp(s->satName, "JERS1") == 0 &&
        meta_is_valid_double(meta->sar->earth_radius) &&
        meta_is_valid_double(meta->sar->satellite_height)) {
      // satellite_height is measured from the Earth's centre, so the radius is subtracted to get
      // the altitude. The velocity is that of a circular orbit: a radius of 6370 km and an
      // altitude of 568 km give about 7579 m/s.
      const double re = meta->sar->earth_radius;
      const double h = meta->sar->satellite_height - re;
      s->earthRadius = re;
      s->height = h;
      s->velocity = std::sqrt(9.821 * re * re / (re + h));
    }
    updateMeta(s, meta, nullptr, 0);
    if (meta->sar) {
      meta->sar->slant_range_first_pixel = 299792456.2 * s->rangeGate * 0.5;
      meta->sar->range_sampling_rate = s->fs;
      meta->sar->original_sample_count = s->nSamples;
    }
    // Copied out because the state is freed before the pixel sizes are computed.
    v = s->velocity;
    prf = s->prf;
    fs = s->fs;
    delete_bin_state(s);
  }
  FREE(ceos);
  if (meta->sar) {
    const double re = meta->sar->earth_radius;
    const double h = meta->sar->satellite_height - re;
    // Half the speed of light over the sampling rate: 18.962468 MHz gives about 7.90 m.
    meta->general->x_pixel_size = 149896228.1 / fs;
    // Distance flown between pulses, scaled from orbit down to the ground: 7579 m/s at 1555.2 Hz
    // is 4.87 m in orbit and, with the radius and altitude above, about 4.47 m on the ground.
    meta->general->y_pixel_size = (v / prf) * re / (re + h);
  }
  // A centre of exactly 0, 0 is taken as not filled in.
  if (meta->general->center_latitude == 0.0 && meta->general->center_longitude == 0.0) {
    double lat, lon;
    meta_get_latLon(meta, meta->general->line_count / 2, meta->general->sample_count / 2, 0, &lat,
                    &lon);
    meta->general->center_latitude = lat;
    meta->general->center_longitude = lon;
  }
  meta_get_corner_coords(meta);
  return meta;
}
