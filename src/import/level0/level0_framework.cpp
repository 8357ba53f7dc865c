// The level-0 decoder state, sequential CEOS level-0 records, and the
// focusing processor's raw-format (".fmt") and parameter (".in") files.

#include "level0.h"

#include "level0_internal.h"

#include "caplib.h"
#include "ceos.h"
#include "log.h"
#include "qor_util.h"
#include "rd_geolocate.h"
#include "tirvo_params.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds the state and file handling that the level-0 decoders share: creating and freeing the
// bin_state, reading CEOS records in sequence, deriving orbit geometry, and writing the metadata,
// ".fmt" and ".in" files. A CEOS decoder calls openCeos, which consumes the file descriptor
// record, then getNextCeosLine record by record; requireCeosLineBytes and ceosLineCounter examine
// the record read last. That record, its length, its number and the file name are file-level
// variables, so only one CEOS file can be read at a time. writeTIRVOformat must open the ".fmt"
// before updateAGC_window can add rows to it.
constexpr double kSpeedOfLight = 299792458.0;
constexpr int kRecordBuffer = 100000; // a record without its 12-byte header

unsigned char g_buffer[kRecordBuffer];
int g_record_data = 0;          // bytes of the last record after its header
long g_record_no = 0;           // 1-based number of the last record read in the file
std::string g_data_name;        // the data file being read
std::string g_chosen_data_name; // the band's data file chosen by the import, if any

// AGC scale and window position of the last row written to the ".fmt".
float sto_amp = -1000.0f;
// The starting values mark that no row exists yet: a first window other than -1000 forces one.
float sto_off = -1000.0f;

using qor_level0::CNumericLocale;

// What an STF product's parameter file adds to the metadata of its raw
// image.
void update_stf_meta(const bin_state *s, meta_parameters *meta, const char *prodName) {
  using namespace qor_level0;
  const std::string par = par_of(prodName);
  meta_general *g = meta->general;
  std::snprintf(g->processor, sizeof g->processor, "QOR/IMPORT2QOR");
  g->image_data_type = RAW_IMAGE;
  // The raw image holds complex bytes (two a sample, as its ".fmt" says).
  g->data_type = COMPLEX_BYTE;
  g->orbit = lz_whole(par, "prep_block.OrbitNr:", META_UNSET_INT);
  if (meta->state_vectors && meta->state_vectors->vector_count > 0) {
    // A positive z velocity at the first vector means the satellite moves north, an ascending
    // pass; exactly zero leaves the direction as it was.
    const double vz = meta->state_vectors->vecs[0].vec.vel.z;
    if (vz > 0)
      g->orbit_direction = 'A';
    else if (vz < 0)
      g->orbit_direction = 'D';
  }
  g->band_count = 1;
  g->start_line = g->start_sample = 0;
  g->bit_error_rate = lz_num(par, "prep_block.bit_error_rate:");
  g->missing_lines = lz_whole(par, "prep_block.missing_lines:", META_UNSET_INT);
  meta_sar *sar = meta->sar;
  sar->original_line_count = s->linesWritten;
  sar->original_sample_count = s->nSamples;
  sar->line_increment = sar->sample_increment = 1.0;
  // Another name, or an absent field, leaves the axes already in the metadata.
  if (lz_text(par, "prep_block.ellipsoid_name:").compare(0, 4, "GEM6") == 0) {
    g->re_major = 6378144.0;
    g->re_minor = 6356754.9;
  }
  if (!meta_is_valid_double(sar->earth_radius))
    sar->earth_radius = s->earthRadius;
  if (!meta_is_valid_double(sar->satellite_height))
    sar->satellite_height = s->earthRadius + s->height;
  if (!meta_is_valid_string(sar->satellite_clock_time))
    std::snprintf(sar->satellite_clock_time, sizeof sar->satellite_clock_time, "0");
}

// Copies the allocated name into a string and frees it, so callers own no raw memory.
std::string sibling(const char *outName, const char *ext) {
  char *n = appendExt(outName, ext);
  std::string s = n;
  FREE(n);
  return s;
}

} // namespace

bin_state *new_bin_state(void) {
  // Zeroed memory already means no open files, no work buffers and no missing-line table; the
  // lines below set the fields that must start otherwise.
  bin_state *s = static_cast<bin_state *>(CALLOC(1, sizeof(bin_state)));
  std::strcpy(s->satName, "Unknown");
  std::strcpy(s->beamMode, "STD");
  s->nBeams = 1;
  s->prfCode = -1;
  s->dwpCode = -1;
  s->lookDir = 'R';
  s->moreData = 1;
  // -1 means "no counter" to LinePlacement::place, whereas 0 would be taken as a real count.
  s->lineCounter = -1;
  return s;
}

// Takes ownership of everything hanging on the state and accepts null. The state itself goes last
// because freeMissing still reads through it.
void delete_bin_state(bin_state *s) {
  if (!s)
    return;
  // The 11 bytes include the terminating zero of the ten-character text.
  std::memcpy(s->satName, "Deleted...", 11);
  if (s->inFile)
    FCLOSE(s->inFile);
  if (s->fmtFile)
    FCLOSE(s->fmtFile);
  s->inFile = s->fmtFile = nullptr;
  // Each buffer is released with a single FREE, so a decoder must not keep pointers to further
  // allocations inside one.
  for (void *&b : s->workBuffers) {
    FREE(b);
    b = nullptr;
  }
  freeMissing(s);
  FREE(s);
}

// The choice is kept for later openCeos calls until it is replaced; null or an empty name clears
// it.
void ceos_level0_use_data_file(const char *dataName) {
  g_chosen_data_name = dataName ? dataName : "";
}

// Returns the stream just past the file descriptor record, for the caller to keep. A chosen name
// that matches none of the product's files falls back to the first one without a message.
FILE *openCeos(const char *prodName, const char *outName, bin_state *s) {
  char **dataNames = nullptr;
  int nBands = 0;
  require_ceos_data(prodName, &dataNames, &nBands);
  // The data file of the band being imported when the import chose one of
  // the product's files, else the first.
  g_data_name = dataNames[0];
  for (int i = 0; i < nBands && !g_chosen_data_name.empty(); ++i)
    if (g_chosen_data_name == dataNames[i])
      g_data_name = dataNames[i];
  FILE *f = FOPEN(g_data_name.c_str(), "rb");
  // The names can go now because g_data_name holds its own copy, which the error messages go on
  // using.
  free_ceos_names(dataNames, nullptr);
  FSEEK64(f, 0, SEEK_SET);
  if (!getNextCeosLine(f, s, prodName, outName))
    qorPrintError("The CEOS data file %s holds no file descriptor record.\n", g_data_name.c_str());
  return f;
}

// Reads one record into g_buffer and returns the address of its byte 192: 12 header bytes and 180
// prefix bytes are passed over. The pointer is good until the next call, which overwrites the
// buffer. Null means the data ended. A record may be shorter than the prefix, so callers check
// with requireCeosLineBytes before using the pointer.
unsigned char *getNextCeosLine(FILE *f, bin_state *s, const char *prodName, const char *outName) {
  (void)s;
  (void)prodName;
  (void)outName;
  // The decoders' set-ups read ahead and rewind: a record read from the
  // start of the file is its first, whoever rewound it.
  if (FTELL64(f) == 0)
    g_record_no = 0;
  unsigned char header[12];
  if (FREAD_CHECKED(header, 1, 12, f, 1) < 12)
    return nullptr;
  ++g_record_no;
  // The big-endian length at byte 8 counts the header too, so a record of 12 bytes is the shortest
  // possible and leaves no data.
  const long length = static_cast<long>(static_cast<uint32_t>(bigInt32(header + 8)));
  if (length < 12 || length - 12 > kRecordBuffer)
    qorPrintError("Record %ld of the CEOS data file %s claims %ld bytes (from 12 to %d are "
                  "possible).\n",
                  g_record_no, g_data_name.c_str(), length, kRecordBuffer + 12);
  g_record_data = static_cast<int>(length - 12);
  if (FREAD_CHECKED(g_buffer, 1, static_cast<size_t>(g_record_data), f, 1) <
      static_cast<size_t>(g_record_data))
    return nullptr; // a cut record ends the data like a missing one
  return g_buffer + 180;
}

namespace {

// How the counter of the CEOS records is read: by their CEOS line numbers
// or by the decoder's own counter (set with the record read last).
ceosOwnCounter g_own_counter = nullptr;
bool g_by_line_number = false;

// The counter of a record from its bytes after the 12-byte header
// (`bytes` of them), read the way the record before was.
int64_t record_counter(const unsigned char *rec, int bytes, int64_t *wrap) {
  *wrap = 0;
  // Line number 0 counts as no number and gives -1. Line numbers report a wrap of 0, that is,
  // none.
  if (g_by_line_number) {
    const uint32_t n = bytes >= 4 ? static_cast<uint32_t>(bigInt32(rec)) : 0;
    return n > 0 ? int64_t{n} : -1;
  }
  // An own counter sits in the line data behind the 180 prefix bytes, so a record that ends before
  // them has none.
  if (!g_own_counter || bytes <= 180)
    return -1;
  return g_own_counter(rec + 180, bytes - 180, wrap);
}

// The counter of the record after the one read last, the stream left where
// it was.
int64_t peek_ceos_counter(bin_state *s) {
  unsigned char rec[12 + 180 + 160]; // the own counters lie in the first 139 bytes
  const std::size_t got = s && s->inFile ? qor_level0::peek_bytes(s->inFile, rec, sizeof rec) : 0;
  // Both ways of counting need at least the 12-byte header and the four bytes of the CEOS line
  // number after it.
  if (got < 16)
    return -1;
  const int64_t length = static_cast<int64_t>(static_cast<uint32_t>(bigInt32(rec + 8)));
  // The shorter of the stated length and the bytes obtained counts, less the header: a 16252-byte
  // record of which 352 bytes were peeked gives 340. A stated length of 12 or less gives no
  // counter.
  const int bytes = static_cast<int>(std::min<int64_t>(length, int64_t(got)) - 12);
  int64_t wrap = 0;
  return bytes > 0 ? record_counter(rec + 12, bytes, &wrap) : -1;
}

} // namespace

// Must follow getNextCeosLine, as it works on the record still in g_buffer. A nonzero CEOS line
// number takes precedence over `own`; with neither, the counter becomes -1. The choice is made
// anew for each record and also governs the look-ahead, so that LinePlacement compares counters of
// the same kind.
void ceosLineCounter(bin_state *s, ceosOwnCounter own) {
  g_own_counter = own;
  g_by_line_number = g_record_data >= 4 && static_cast<uint32_t>(bigInt32(g_buffer)) > 0;
  s->lineCounter = record_counter(g_buffer, g_record_data, &s->counterWrap);
  s->peekLineCounter = peek_ceos_counter;
}

// `bytes` counts from the pointer getNextCeosLine returned, while the message gives whole record
// sizes: a need of 50 bytes is reported as 242.
void requireCeosLineBytes(int bytes) {
  if (180 + bytes > g_record_data)
    qorPrintError("Record %ld of the CEOS data file %s holds %d bytes; the decoder needs %d.\n",
                  g_record_no, g_data_name.c_str(), g_record_data + 12, 192 + bytes);
}

int ceosLen(const char *prodName) {
  IOF_VFDR iof;
  // Zeroed first, so that the count is 0 if the call below leaves it unset.
  std::memset(&iof, 0, sizeof iof);
  get_ifiledr(prodName, &iof);
  return iof.numofrec;
}

// Chooses the Doppler terms to pass on, in the units of the PRF. A constant beyond 15000 is
// rejected in both modes; exactly 15000 is kept in set-up mode and zeroed otherwise.
void ceos_doppler_terms(const double crt[3], double prf, int setup, double out[3]) {
  if (setup) {
    if (std::fabs(crt[0]) > 15000) {
      out[0] = 0, out[1] = -99, out[2] = -99;
    } else if (std::fabs(crt[1]) > 1) {
      // The factor cancels when writeTIRVOparams divides by the PRF, leaving -99 in the file. The
      // branch above needs none, since a zero constant takes that function's own fallback.
      out[0] = crt[0], out[1] = -99 * prf, out[2] = -99 * prf;
    } else {
      out[0] = crt[0], out[1] = crt[1], out[2] = crt[2];
    }
  } else if (std::fabs(crt[0]) < 15000) {
    out[0] = crt[0], out[1] = crt[1], out[2] = crt[2];
  } else {
    out[0] = out[1] = out[2] = 0;
  }
}

void createMeta_ceos(bin_state *s, const dataset_sum_rec *dssr, const char *prodName,
                     const char *outName) {
  meta_parameters *meta = raw_init();
  ceos_init(prodName, meta, REPORT_LEVEL_NONE);
  if (meta->sar)
    s->lookDir = meta->sar->look_direction;
  meta_state_vectors *sv = meta->state_vectors;
  if (sv && std::strncmp(dssr->sys_id, "SKY", 3) == 0) {
    // Half the time the records take: 20000 records at 2000 Hz give 5 seconds.
    const double shift = 0.5 * ceosLen(prodName) / s->prf;
    qorPrintStatus("   VEXCEL Level-0 CEOS: Shifted by %f seconds...\n", shift);
    sv->second -= shift;
    if (sv->second < 0) {
      sv->julDay -= 1;
      sv->second += 86400;
    }
    // The reference time moved back by the shift, so the relative times grow by as much and each
    // vector keeps its absolute time.
    for (int i = 0; i < sv->vector_count; ++i)
      sv->vecs[i].time += shift;
    qorPrintStatus("   Updating state vectors...  ");
    std::fflush(nullptr);
    // The interval is half the duration of the lines written, so linesWritten must be final by
    // now.
    propagate_state(meta, 3, s->linesWritten / s->prf * 0.5);
    qorPrintStatus("Done.\n");
  }
  // Comes after the propagation, to use the updated first vector, and before updateMeta, which
  // needs the radius, height and velocity set here.
  if (meta->state_vectors && meta->state_vectors->vector_count > 0)
    addStateVector(s, &meta->state_vectors->vecs[0].vec);
  updateMeta(s, meta, nullptr, 0);
  // The leader's sample count is that of the records' line data, the echo
  // header with the samples; the raw image holds the decoder's samples.
  meta->sar->original_sample_count = s->nSamples;
  meta_write(meta, outName);
  meta_free(meta);
}

void addStateVector(bin_state *s, const stateVector *vec) {
  const double x = vec->pos.x, y = vec->pos.y, z = vec->pos.z;
  // This is the tangent of the geocentric latitude, from which the next line gets the squared
  // cosine. The radius is that of the ellipsoid at this latitude: about 6378137 m on the equator
  // and 6356752 m at a pole.
  const double t = std::tan(std::atan(z / std::sqrt(x * x + y * y)));
  const double cos2 = 1.0 / (t * t + 1.0);
  const double r = 6356752.314245179 / std::sqrt(1.0 - 0.00669437999014133 * cos2);
  s->earthRadius = r;
  s->height = std::sqrt(x * x + y * y + z * z) - r;
  s->velocity =
      std::sqrt(vec->vel.x * vec->vel.x + vec->vel.y * vec->vel.y + vec->vel.z * vec->vel.z);
  qorPrintStatus("   Updating for more accurate earth radius (%.2f), \n   height (%.2f), and "
                 "velocity (%.2f).\n",
                 s->earthRadius, s->height, s->velocity);
  // The estimate needs the carrier frequency, PRF, range gate and look side, so these must be set
  // before the vector is added. It is stored as a fraction of the PRF.
  if (s->skipDopplerEstimate == 0) {
    geolocate_context *g = init_geolocate(vec);
    g->local_radius = r;
    g->side = s->lookDir;
    g->lambda = kSpeedOfLight / s->carrierFreq;
    s->dopplerEstimate = yaw2doppler(g, s->rangeGate * kSpeedOfLight * 0.5, 1.1) / s->prf;
    qorPrintStatus("   Estimated doppler: %f PRF\n", s->dopplerEstimate);
    free_geolocate(g);
  }
}

void updateMeta(bin_state *s, meta_parameters *meta, const char *prodName, int stfFlag) {
  meta_general *g = meta->general;
  std::snprintf(g->sensor, sizeof g->sensor, "%s", s->satName);
  std::snprintf(g->mode, sizeof g->mode, "%s", s->beamMode);
  g->line_count = s->linesWritten;
  g->sample_count = s->nSamples;
  // The constant is half the speed of light, for the two-way path: sampling at 32.317 MHz gives a
  // slant-range spacing of about 4.64 m.
  g->x_pixel_size = (1.0 / s->fs) * 149896229.0;
  // The orbital speed is scaled down to the ground: 7500 m/s at 795 km over a radius of 6370 km
  // becomes about 6668 m/s, or 5.13 m a line at 1300 Hz.
  g->y_pixel_size = (1.0 / s->prf) * s->velocity * s->earthRadius / (s->earthRadius + s->height);
  if (!meta->sar)
    meta->sar = meta_sar_init();
  meta_sar *sar = meta->sar;
  sar->image_type = 'S';
  sar->look_direction = s->lookDir;
  sar->azimuth_look_count = s->nLooks;
  sar->range_look_count = 1;
  sar->deskewed = 0;
  sar->range_time_per_pixel = 1.0 / s->fs;
  sar->azimuth_time_per_pixel = 1.0 / s->prf;
  sar->slant_shift = 0;
  sar->time_shift = 0;
  sar->slant_range_first_pixel = s->rangeGate * kSpeedOfLight * 0.5;
  sar->wavelength = kSpeedOfLight / s->carrierFreq;
  sar->prf = s->prf;
  if (!meta_is_valid_double(sar->earth_radius))
    sar->earth_radius = s->earthRadius;
  // This height is measured from the Earth's centre, hence the added radius.
  if (!meta_is_valid_double(sar->satellite_height))
    sar->satellite_height = s->earthRadius + s->height;
  {
    CNumericLocale c;
    std::snprintf(sar->satellite_binary_time, sizeof sar->satellite_binary_time, "%f",
                  s->binaryTime);
  }
  if (stfFlag)
    update_stf_meta(s, meta, prodName);
}

void updateAGC_window(bin_state *s, float agc, float window) {
  // The level difference in decibels, cut to a whole number: amplitudes 2 and 1 differ by 6.
  int d = static_cast<int>(10.0 * std::log(double(sto_amp) * sto_amp) / 2.302585092994046 -
                           10.0 * std::log(double(agc) * agc) / 2.302585092994046);
  if (d < 0)
    d = -d;
  // Without an open ".fmt" the remembered pair stays as it was.
  if (!s->fmtFile)
    return;
  if ((agc != sto_amp && d < 3) || window != sto_off) {
    CNumericLocale c;
    std::fprintf(s->fmtFile, "%-8d %12.3f %10.5g\n", s->linesWritten, double(window), double(agc));
    sto_amp = agc;
    sto_off = window;
    FFLUSH(s->fmtFile);
  }
}

void writeTIRVOformat(bin_state *s, const char *outName) {
  const std::string name = sibling(outName, ".fmt");
  if (s->fmtFile)
    FCLOSE(s->fmtFile);
  s->fmtFile = FOPEN(name.c_str(), "w");
  CNumericLocale c;
  std::fprintf(s->fmtFile,
               "%d 0       ! Bytes per line, bytes per header.\n%f %f      ! i,q bias\nn          "
               "! Flip i/q?\n! Starting line #, Window Shift (pixels), AGC Scaling\n",
               2 * s->nSamples, s->iBias, s->qBias);
  FFLUSH(s->fmtFile);
  // a new file starts without rows: its first line gets one
  sto_amp = -1000.0f;
  sto_off = -1000.0f;
}

void writeTIRVOparams(bin_state *s, const char *outName, double c0, double c1, double c2) {
  tirvo_params p;
  std::memset(&p, 0, sizeof p);
  // A constant of exactly 0 counts as "none given", which is also how ceos_doppler_terms passes on
  // a rejected one.
  if (c0 == 0) {
    qorPrintWarning("No Doppler Parameters Passed to .in file creation\n");
    p.dop_const = static_cast<float>(s->skipDopplerEstimate == 0 ? s->dopplerEstimate : 0.0);
    p.dop_lin = -99;
    p.dop_quad = -99;
  } else {
    p.dop_const = static_cast<float>(c0 / s->prf);
    p.dop_lin = static_cast<float>(c1 / s->prf);
    p.dop_quad = static_cast<float>(c2 / s->prf);
  }
  const float vs = static_cast<float>(s->velocity * s->earthRadius / (s->earthRadius + s->height));
  const float lambda = static_cast<float>(kSpeedOfLight / s->carrierFreq);
  // Times a slant range, this gives the number of lines a target there stays in the synthetic
  // aperture.
  const float k = static_cast<float>(lambda / (2 * s->azimuthResolution * vs / s->prf));
  const float r0 = static_cast<float>(s->rangeGate * kSpeedOfLight * 0.5);
  const float rfar = static_cast<float>(r0 + kSpeedOfLight / (2 * s->fs) * (0 + s->nValidSamples));
  const double n_ref = std::trunc(double(k) * double(rfar));
  int lines = 0;
  // Without looks the division below would fail, and a value that is not finite or too large
  // cannot be cast to int; the line count then stays 0.
  if (s->nLooks > 0 && std::isfinite(n_ref) && std::fabs(n_ref) < 1e9) {
    const int n = static_cast<int>(n_ref);
    // The integer division rounds down to a multiple of the looks: a reference of 551 lines with 3
    // looks leaves 3 * 1181 = 3543 of the 4096.
    lines = s->nLooks * ((4096 - n) / s->nLooks);
  }
  p.debug_flag = 1;
  p.first_line = 0;
  p.npatches = 1000;
  p.iq_skip = 0;
  p.lines_per_patch = lines;
  p.deskew_flag = 0;
  p.first_sample = 0;
  p.num_samples = s->nValidSamples;
  p.earth_radius = static_cast<float>(s->earthRadius);
  p.velocity = static_cast<float>(s->velocity);
  p.height = static_cast<float>(s->height);
  p.range_first = r0;
  p.prf = static_cast<float>(s->prf);
  p.az_res = static_cast<float>(s->azimuthResolution);
  p.nlooks = s->nLooks;
  p.range_fs = static_cast<float>(s->fs);
  p.chirp_slope = static_cast<float>(s->chirpSlope);
  p.pulse_length = static_cast<float>(s->pulseLength);
  p.chirp_ext = 0;
  p.wavelength = lambda;
  p.range_weight = 0.8f;
  print_params(outName, &p, "qor_import");
}
