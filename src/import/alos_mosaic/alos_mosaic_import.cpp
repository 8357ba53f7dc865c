// ALOS PALSAR mosaic import: one tile of little-endian unsigned 16-bit
// digital numbers ("<name>_IMG") described by an 80-line positional header
// ("<name>_HDR" or "<name>_HDR.txt").

#include "import_products.h"

#include "calibrate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "products_internal.h"
#include "raw_lines_internal.h"

using namespace qor_products;

namespace {

// The header's lines in order; a line past the end of the file reads as
// absent and leaves its field unset.
class HeaderLines {
public:
  explicit HeaderLines(const char *file) : fp_(FOPEN(file, "r")) {}

  // The end of the file is sticky: after the first failed read no further read is tried, so later
  // calls return false and the rest of the header counts as absent. line_ holds a current line
  // only when the result is true.
  bool next() {
    if (at_end_ || !qor_read_line(fp_.get(), line_))
      at_end_ = true;
    return !at_end_;
  }
  // Consumes one line without storing it. The header has no keys, so a line that is not kept must
  // still be counted or the fields after it would take their neighbours' values.
  void skip() { next(); }
  template <std::size_t N> void text(char (&field)[N]) { text(field, N); }
  // Out of line: inlined into the loops over the arrays of texts, GCC 12
  // mistakes the last element for one past the end.
  [[gnu::noinline]] void text(char *field, std::size_t size) {
    // Returning before the field is touched keeps the unset marker that alos_mosaic_init stored
    // there.
    if (!next())
      return;
    // One byte is kept for the terminator, so a 12-character line in a field of 8 stores its first
    // 7 characters. size must be at least 1, because size - 1 is unsigned. An empty line still
    // counts as present and replaces the unset marker with an empty text.
    const std::size_t n = std::min(line_.size(), size - 1);
    line_.copy(field, n);
    field[n] = '\0';
  }
  void integer(int &field) {
    if (next())
      field = text_int(line_.c_str());
  }
  void real(double &field) {
    if (next())
      field = text_double(line_.c_str());
  }

private:
  File fp_;
  std::string line_;
  bool at_end_ = false;
};

template <std::size_t N> void unset_text(char (&field)[N]) {
  put_field(field, META_UNSET_STRING);
}

} // namespace

// Returns a newly allocated header whose listed fields all carry the unset markers; the caller
// owns the block. CALLOC alone would leave zeros, which could pass for real values, so a field
// added to the struct needs an entry here as well as a read in read_alos_mosaic_header.
alos_mosaic_header *alos_mosaic_init(void) {
  auto *h = static_cast<alos_mosaic_header *>(CALLOC(1, sizeof(alos_mosaic_header)));
  unset_text(h->basename);
  unset_text(h->line2);
  unset_text(h->line3);
  unset_text(h->acquisition_date);
  unset_text(h->mode);
  unset_text(h->line6);
  unset_text(h->line8);
  unset_text(h->sensor);
  unset_text(h->sensor_name);
  unset_text(h->line11);
  unset_text(h->orbit_direction);
  unset_text(h->line14);
  unset_text(h->line17);
  unset_text(h->line27);
  for (auto &t : h->lines28_36)
    unset_text(t);
  unset_text(h->projection);
  unset_text(h->hemisphere);
  unset_text(h->datum);
  unset_text(h->ellipsoid);
  for (auto &t : h->lines63_66)
    unset_text(t);
  unset_text(h->line67);
  unset_text(h->processor);
  unset_text(h->line69);
  for (auto &t : h->lines70_71)
    unset_text(t);
  unset_text(h->line74);
  unset_text(h->line76);
  unset_text(h->line78);
  unset_text(h->line79);
  // Numeric fields are reset through lists of pointers; one left out of its list stays at zero
  // rather than unset.
  for (int *i : {&h->line7, &h->line15, &h->line16, &h->utm_zone, &h->sample_count, &h->line_count,
                 &h->line61, &h->line73, &h->line75, &h->line80})
    *i = META_UNSET_INT;
  for (double *d : {&h->pixel_size,      &h->corner1_lat,   &h->corner1_lon,   &h->corner2_lat,
                    &h->corner2_lon,     &h->corner3_lat,   &h->corner3_lon,   &h->corner4_lat,
                    &h->corner4_lon,     &h->utm_lat0,      &h->utm_lon0,      &h->ps_slat,
                    &h->ps_slon,         &h->std_parallel1, &h->std_parallel2, &h->pixel_spacing_x,
                    &h->pixel_spacing_y, &h->line49,        &h->semi_major_km, &h->semi_minor_km,
                    &h->line55,          &h->cal_factor,    &h->line77})
    *d = META_UNSET_DOUBLE;
  return h;
}

// Fills the header strictly by position: the order of the calls is the file format, and the
// numbers at the line ends mark the current header line. Adding, dropping or swapping a call
// shifts every later field. A short file is accepted here, with its remaining fields left unset,
// so users of the header must check the values they need.
alos_mosaic_header *read_alos_mosaic_header(const char *header_file) {
  alos_mosaic_header *h = alos_mosaic_init();
  HeaderLines in(header_file);
  in.text(h->basename); // 1
  in.text(h->line2);
  in.text(h->line3);
  in.text(h->acquisition_date);
  in.text(h->mode); // 5
  in.text(h->line6);
  in.integer(h->line7);
  in.text(h->line8);
  in.text(h->sensor);
  in.text(h->sensor_name); // 10
  in.text(h->line11);
  in.real(h->pixel_size);
  in.text(h->orbit_direction);
  in.text(h->line14);
  in.integer(h->line15); // 15
  in.integer(h->line16);
  in.text(h->line17);
  in.skip();
  in.real(h->corner1_lat);
  in.real(h->corner1_lon); // 20
  in.real(h->corner2_lat);
  in.real(h->corner2_lon);
  in.real(h->corner3_lat);
  in.real(h->corner3_lon);
  in.real(h->corner4_lat); // 25
  in.real(h->corner4_lon);
  in.text(h->line27);
  // Nine texts are read here, one line per array element, so the array length is part of the line
  // count.
  for (auto &t : h->lines28_36) // 28 to 36
    in.text(t);
  in.skip();
  in.text(h->projection);
  in.real(h->utm_lat0);
  in.real(h->utm_lon0); // 40
  in.real(h->ps_slat);
  in.real(h->ps_slon);
  in.text(h->hemisphere);
  in.integer(h->utm_zone);
  in.real(h->std_parallel1); // 45
  in.real(h->std_parallel2);
  in.real(h->pixel_spacing_x);
  in.real(h->pixel_spacing_y);
  in.real(h->line49);
  in.skip(); // 50
  in.text(h->datum);
  in.text(h->ellipsoid);
  in.real(h->semi_major_km);
  in.real(h->semi_minor_km);
  in.real(h->line55); // 55
  in.skip();
  in.real(h->cal_factor);
  in.skip();
  in.integer(h->sample_count);
  in.integer(h->line_count); // 60
  in.integer(h->line61);
  in.skip();
  for (auto &t : h->lines63_66) // 63 to 66
    in.text(t);
  in.text(h->line67);
  in.text(h->processor);
  in.text(h->line69);
  for (auto &t : h->lines70_71) // 70, 71
    in.text(t);
  in.skip();
  in.integer(h->line73);
  in.text(h->line74);
  in.integer(h->line75); // 75
  in.text(h->line76);
  in.real(h->line77);
  in.text(h->line78);
  in.text(h->line79);
  in.integer(h->line80); // 80
  return h;
}

// Returns a new 100-byte block that the caller must free. A null file or a failed read gives an
// empty text, never a null pointer.
char *read_str(FILE *fp) {
  constexpr std::size_t kLineBuffer = 100;
  std::string line;
  if (!fp || !qor_read_line(fp, line))
    line.clear();
  auto *text = static_cast<char *>(CALLOC(kLineBuffer, 1));
  // At most 99 characters are copied. std::string::copy writes no terminator; the zero-filled
  // block supplies it.
  line.copy(text, std::min(line.size(), kLineBuffer - 1));
  return text;
}

// At the end of the input text_int gets an empty text, whereas HeaderLines::integer skips the
// conversion and leaves its field alone.
int read_int(FILE *fp) {
  const Text line(read_str(fp));
  return text_int(line.get());
}

double read_double(FILE *fp) {
  const Text line(read_str(fp));
  return text_double(line.get());
}

// Reads the header, turns it into metadata, checks the tile size, converts the samples to
// big-endian floats and writes the metadata last. Amplitude output is the plain digital number;
// the two sigma outputs go through get_cal_dn.
void import_alos_mosaic(const char *in_name, radiometry_t radiometry, const char *out_name) {
  if (radiometry != r_AMP && radiometry != r_SIGMA && radiometry != r_SIGMA_DB) {
    qorPrintWarning("Radiometry other than AMPLITUDE and SIGMA is not supported for ALOS "
                    "mosaics.\nDefaulting back to AMPLITUDE.\n");
    radiometry = r_AMP;
  }

  const std::string data_file = std::string(in_name) + "_IMG";
  std::string header_file = std::string(in_name) + "_HDR";
  // For a tile "X", "X_HDR" is preferred and "X_HDR.txt" is the fallback. The fallback is not
  // tested here; opening it is left to HeaderLines.
  if (!fileExists(header_file.c_str()))
    header_file += ".txt";
  std::string img_name = out_name;
  if (!endsWith(out_name, ".img"))
    img_name += ".img";

  std::unique_ptr<alos_mosaic_header, BlockFree> header(
      read_alos_mosaic_header(header_file.c_str()));
  Meta meta(alos_mosaic2meta(header.get()));
  meta->general->radiometry = radiometry;
  // A DN of 0 (no power, outside the tile's data) is the no-data value of
  // the decibel product.
  if (radiometry == r_SIGMA_DB)
    meta->general->no_data = QOR_DB_NO_DATA;

  // The tile is checked against the header before the output is created.
  const int lines = meta->general->line_count, samples = meta->general->sample_count;
  // The sizes must be positive from here on, since they set the expected byte count, the buffer
  // length and the unsigned width.
  if (lines <= 0 || samples <= 0)
    qorPrintError("Mosaic header %s gives no image size (%d lines of %d samples).\n",
                  header_file.c_str(), lines, samples);
  // Two bytes per sample, multiplied in 64 bits: 40000 lines of 40000 samples need 3200000000
  // bytes, more than a 32-bit int holds. A tile longer than this passes the check below; only a
  // shorter one is refused.
  const int64_t need = static_cast<int64_t>(lines) * samples * 2;
  File in(FOPEN(data_file.c_str(), "rb"));
  const int64_t have = fileSize(data_file.c_str());
  if (have < need)
    qorPrintError("Mosaic tile %s holds %lld bytes, fewer than the %lld bytes of %d lines of %d "
                  "samples.\n",
                  data_file.c_str(), static_cast<long long>(have), static_cast<long long>(need),
                  lines, samples);

  File out(FOPEN(img_name.c_str(), "wb"));
  const std::size_t width = static_cast<std::size_t>(samples);
  const int bands[] = {0};
  // Scratch space for one calibrated line, overwritten for each line and stored before the next
  // one starts.
  std::vector<float> values(width);
  // The callback gets a block of count raw lines and fills the matching output block, growing each
  // sample from 2 bytes to 4.
  convert_raw_lines(
      in.get(), width * 2, out.get(), meta.get(), bands,
      [&](const unsigned char *raw, int count, unsigned char *stored) {
        if (radiometry == r_AMP) {
          // Amplitude needs no per-sample calibration, so the whole block is converted in one
          // call.
          le_u16_to_be_floats(raw, width * static_cast<std::size_t>(count), stored);
          return;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
          const unsigned char *line = raw + i * width * 2;
          for (std::size_t j = 0; j < width; ++j) {
            const float dn = static_cast<float>(lilInt16(line + 2 * j));
            // Sigma nought by the header's calibration factor: DN^2
            // 10^(CF/10), in decibels for SIGMA_DB (a DN of 0 is no data
            // there).
            values[j] = get_cal_dn(meta.get(), 0.0f, static_cast<int>(j), dn, meta->general->bands,
                                   radiometry == r_SIGMA_DB ? 1 : 0);
          }
          store_be_floats(values.data(), width, stored + i * width * 4);
        }
      },
      radiometry != r_AMP); // the calibration may end the process

  // Both files are closed first, so the metadata is written only once the image is finished.
  in.reset();
  out.reset();
  meta_write(meta.get(), img_name.c_str());
}
