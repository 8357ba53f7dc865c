// Trimming product files: windows that cut, pad and shift, and the removal
// of zero fill at the edges.

#include "trim.h"

#include "product_files_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

using qor_raster::MetaPtr;
using qor_raster::read_meta;
using qor_raster::StreamPtr;
using qor_raster::with_ext;

namespace {

// trunc(start + offset), keeping an unset start unset.
int moved_start(int start, double offset) {
  if (!meta_is_valid_int(start))
    return start;
  // The sum is cut toward zero, not rounded down: start 10 with offset 2.7 gives 12, start 0 with
  // offset -2.5 gives -2.
  const double moved = std::trunc(static_cast<double>(start) + offset);
  // The negated test also catches a NaN sum, for which both comparisons are false. The cast below
  // is defined only for values that fit an int.
  if (!(moved > INT_MIN && moved < INT_MAX))
    qorPrintError("trim: the new start %.0f does not fit the record.\n", moved);
  return static_cast<int>(moved);
}

// Gives the record the window's size and moves its start by the window's origin, converted from
// samples of this image to units of the start fields. With line_scaling 2, line_increment 1,
// start_line 50 and y0 = 100, the new start_line is 50 + 200 = 250. A negative origin moves the
// start back.
void update_record(meta_parameters *meta, int64_t x0, int64_t y0, int64_t w, int64_t h) {
  meta_general *g = meta->general;
  g->line_count = static_cast<int>(h);
  g->sample_count = static_cast<int>(w);
  double line_step = g->line_scaling;
  double sample_step = g->sample_scaling;
  if (meta_sar *sar = meta->sar) {
    // An unset increment must not enter the product below. The 1.0 is stored in the record itself,
    // so it also reaches the output's metadata.
    if (!meta_is_valid_double(sar->line_increment))
      sar->line_increment = 1.0;
    if (!meta_is_valid_double(sar->sample_increment))
      sar->sample_increment = 1.0;
    line_step *= sar->line_increment;
    sample_step *= sar->sample_increment;
  }
  g->start_line = moved_start(g->start_line, static_cast<double>(y0) * line_step);
  g->start_sample = moved_start(g->start_sample, static_cast<double>(x0) * sample_step);
}

// Non-zero extent of the first band: columns and lines, each -1 when the
// band holds no non-zero sample (NaN counts as non-zero).
struct Extent {
  // INT_MAX lets std::min accept the first column found; scan_first_band turns it into -1 when
  // nothing was found.
  int first_col = INT_MAX, last_col = -1;
  int first_line = -1, last_line = -1;
};

// Merges the extents of the single lines: data in columns 3..7 of one line and 5..9 of another
// gives 3..9. Reading through get_float_line makes the zero test the same for each data type.
Extent scan_first_band(const char *infile) {
  MetaPtr meta = read_meta(infile);
  StreamPtr in(fopenImage(infile, "rb"));
  qor_raster::check_image_fits(in.get(), meta.get(), infile);
  const int ns = meta->general->sample_count;
  const int nl = meta->general->line_count;
  std::vector<float> line(static_cast<std::size_t>(std::max(ns, 1)));
  Extent e;
  for (int y = 0; y < nl; ++y) {
    get_float_line(in.get(), meta.get(), y, line.data());
    int first = -1, last = -1;
    for (int x = 0; x < ns; ++x)
      if (line[x] != 0.0f) { // NaN compares unequal: it counts as data
        if (first < 0)
          first = x;
        last = x;
      }
    // A line of zeros changes nothing, so empty lines between two data lines stay inside
    // first_line .. last_line.
    if (first < 0)
      continue;
    e.first_col = std::min(e.first_col, first);
    e.last_col = std::max(e.last_col, last);
    if (e.first_line < 0)
      e.first_line = y;
    e.last_line = y;
  }
  if (e.last_col < 0)
    e.first_col = -1;
  return e;
}

} // namespace

// Writes a window of w x h samples for each band; whatever lies outside the input becomes zero. A
// negative x0 or y0 pads at the left or top, a positive one cuts. The metadata is written first,
// then the bands one after another.
int trim(const char *infile, const char *outfile, int64_t x0, int64_t y0, int64_t w, int64_t h) {
  MetaPtr meta_in = read_meta(infile);
  // A second copy is changed for the output, because the copy loop still needs the input's own
  // sizes.
  MetaPtr meta_out = read_meta(infile);
  const int64_t ns = meta_in->general->sample_count;
  const int64_t nl = meta_in->general->line_count;
  // A negative size means up to the input's edge: ns = 100 with x0 = 20 gives 80, with x0 = -10 it
  // gives 110, padding included. A start at or past the edge ends in the error below.
  if (w < 0)
    w = ns - x0;
  if (h < 0)
    h = nl - y0;
  if (w <= 0 || h <= 0 || w > INT_MAX || h > INT_MAX)
    qorPrintError("trim: the window of %lld x %lld samples x lines starting at sample %lld, "
                  "line %lld is empty or too large (input: %lld x %lld).\n",
                  static_cast<long long>(w), static_cast<long long>(h), static_cast<long long>(x0),
                  static_cast<long long>(y0), static_cast<long long>(ns),
                  static_cast<long long>(nl));
  // Must come before any output is written: opening the output with "wb" empties it while the
  // input is still to be read.
  qor_raster::refuse_same_product(infile, outfile, "trim");
  {
    StreamPtr probe(fopenImage(infile, "rb"));
    qor_raster::check_image_fits(probe.get(), meta_in.get(), infile);
  }

  update_record(meta_out.get(), x0, y0, w, h);
  meta_write(meta_out.get(), with_ext(outfile, ".meta").c_str());

  // Samples are copied as raw bytes of this size, without conversion.
  const int64_t size = data_type2sample_size(meta_in->general->data_type);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(w * size), 0);
  const int64_t left_pad = std::max<int64_t>(0, -x0);
  const int64_t first_read = std::max<int64_t>(0, x0);
  // With ns = 100, x0 = -10 and w = 120 this is min(120, 100, 110) = 100, leaving 10 zero samples
  // on each side. It is zero or negative when the window misses the input's columns, and the lines
  // then stay zero.
  const int64_t read_count = std::min({w, ns - first_read, w - left_pad});
  const int64_t copy_end = std::min(h, nl - y0); // output lines that hold input lines

  for (int band = 0; band < meta_in->general->band_count; ++band) {
    StreamPtr in(fopenImage(infile, "rb"));
    StreamPtr out(fopenImage(outfile, band == 0 ? "wb" : "ab"));
    std::fill(buffer.begin(), buffer.end(), 0);
    int64_t written = 0;
    // Lines above the input; the loop does not run for y0 >= 0.
    for (; written < std::min(-y0, h); ++written) {
      FWRITE(buffer.data(), 1, buffer.size(), out.get());
      if (written == 0)
        qorPrintStatus("   Filling zeros at beginning of output image\n");
    }
    for (; written < copy_end; ++written) {
      if (read_count > 0) {
        const int64_t line = band * nl + y0 + written;
        FSEEK64(in.get(), (line * ns + first_read) * size, SEEK_SET);
        FREAD(buffer.data() + left_pad * size, static_cast<std::size_t>(size),
              static_cast<std::size_t>(read_count), in.get());
      }
      // Each read overwrites the same span of the buffer, so the padding beside it is still zero.
      FWRITE(buffer.data(), 1, buffer.size(), out.get());
    }
    // The buffer still holds the last copied line and must be cleared before it serves as bottom
    // padding.
    std::fill(buffer.begin(), buffer.end(), 0);
    for (; written < h; ++written)
      FWRITE(buffer.data(), 1, buffer.size(), out.get());
  }
  return 0;
}

// Cuts columns only and keeps every line. The columns found in the first band apply to all bands,
// and the window is handed back through start_sample and width.
int trim_zeros(const char *infile, const char *outfile, int *start_sample, int *width) {
  const Extent e = scan_first_band(infile);
  if (e.last_col < 0)
    qorPrintError("trim_zeros: the first band of %s holds no non-zero sample.\n", infile);
  MetaPtr meta = read_meta(infile);
  *start_sample = e.first_col;
  *width = e.last_col - e.first_col + 1;
  return trim(infile, outfile, *start_sample, 0, *width, meta->general->line_count);
}

void trim_zeros_ext(const char *infile, const char *outfile, int update_meta, int do_top_bottom,
                    int do_left_right) {
  qorPrintStatus("trim zeros: %s -> %s\n", infile, outfile);
  qorPrintStatus("Scanning for zero fill...\n");
  MetaPtr meta = read_meta(infile);
  const int ns = meta->general->sample_count;
  const int nl = meta->general->line_count;
  const Extent e = scan_first_band(infile);
  // An image of zeros is an error only if a side is to be trimmed; with both flags off it is
  // copied whole.
  if ((do_top_bottom || do_left_right) && e.last_col < 0)
    qorPrintError("trim_zeros: the first band of %s holds no non-zero sample.\n", infile);

  int y0 = 0, height = nl, x0 = 0, width = ns;
  if (do_top_bottom) {
    y0 = e.first_line;
    height = e.last_line - e.first_line + 1;
    qorPrintStatus("Removing %d pixels of top fill.\n", e.first_line);
    qorPrintStatus("Removing %d pixels of bottom fill.\n", nl - 1 - e.last_line);
  }
  if (do_left_right) {
    x0 = e.first_col;
    width = e.last_col - e.first_col + 1;
    qorPrintStatus("Removing %d pixels of left fill.\n", x0);
    qorPrintStatus("Removing %d pixels of right fill.\n", ns - 1 - e.last_col);
  }
  if (!do_top_bottom && !do_left_right)
    qorPrintStatus("No fill to be removed.\n");
  else if (x0 == 0 && y0 == 0 && width == ns && height == nl)
    qorPrintStatus("No zero fill found.\n");
  qorPrintStatus("Output start L/S: %d,%d\nOutput width/height: %5d,%5d\n"
                 "        (Input was): %5d,%5d\nTrimming...\n",
                 y0, x0, width, height, ns, nl);
  trim(infile, outfile, x0, y0, width, height);

  // trim has already written a record with a moved start. This one, made from the input's record,
  // replaces it and keeps the input's start, so it must be written after trim returns.
  if (!update_meta) {
    meta->general->line_count = height;
    meta->general->sample_count = width;
    meta_write(meta.get(), with_ext(outfile, ".meta").c_str());
    qorPrintStatus("Did not update metadata (aside from new line/sample counts).\n");
  }
}
