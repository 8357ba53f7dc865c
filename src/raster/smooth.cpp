// Box filtering of product files, leaving out zero values.

#include "smooth.h"

#include "band_names.h"
#include "product_files_internal.h"

#include <algorithm>
#include <vector>

using qor_raster::MetaPtr;
using qor_raster::read_meta;
using qor_raster::StreamPtr;
using qor_raster::with_ext;

// Replaces every sample with the mean of the non-zero values in its kernel box, band by band and
// line by line. For an output line, a LineWindow supplies the input lines, their values are summed
// per column, and a running sum slides over those columns. The arguments and names are checked
// before the output is opened, since opening it empties the file. The record is written last, with
// the input's sizes and data type.
int smooth(const char *infile, const char *outfile, int kernel_size, int edge_strategy) {
  if (kernel_size <= 2)
    qorPrintError("Kernel size must be odd and >= 3.\n");
  // 4 becomes 3 and 6 becomes 5, so the size stays at least 3 and half reaches equally far to both
  // sides.
  if (kernel_size % 2 == 0) {
    qorPrintWarning("An odd kernel size is required.\nUsing %d instead of the requested %d.\n",
                    kernel_size - 1, kernel_size);
    --kernel_size;
  }
  qorPrintStatus("  Kernel size is %d pixels.\n", kernel_size);
  if (edge_strategy != EDGE_TRUNCATE)
    qorPrintError("Smooth: Unsupported edge strategy: %s (%d)\n", "???", edge_strategy);
  qorPrintStatus("  Edge strategy: %s\n", "Truncate");
  qor_raster::refuse_same_product(infile, outfile, "smooth");

  MetaPtr meta_in = read_meta(infile);
  MetaPtr meta_out = read_meta(infile);
  const meta_general *g = meta_in->general;
  const int nl = g->line_count, ns = g->sample_count;
  const int half = (kernel_size - 1) / 2;
  StreamPtr in(fopenImage(infile, "rb"));
  qor_raster::check_image_fits(in.get(), meta_in.get(), infile);
  char **names = extract_band_names(g->bands, g->band_count);
  StreamPtr out(fopenImage(outfile, "wb"));
  qor_raster::LineWindow window(in.get(), meta_in.get(), kernel_size);
  // Per column: sum and count of the non-zero values of the window lines.
  std::vector<double> column_sum(static_cast<std::size_t>(ns));
  std::vector<int> column_count(static_cast<std::size_t>(ns));
  std::vector<float> result(static_cast<std::size_t>(std::max(ns, 1)));

  for (int b = 0; b < std::max(g->band_count, 1); ++b) {
    if (g->band_count > 1)
      qorPrintStatus("Smoothing band: %s\n", names ? names[b] : "???");
    for (int j = 0; j < nl; ++j) {
      const int first = std::max(0, j - half);
      window.load(b, first, std::min(kernel_size, nl - first));
      std::fill(column_sum.begin(), column_sum.end(), 0.0);
      std::fill(column_count.begin(), column_count.end(), 0);
      for (int l = 0; l < window.count(); ++l) {
        const float *p = window.line(l);
        for (int x = 0; x < ns; ++x)
          if (p[x] != 0.0f) {
            column_sum[x] += p[x];
            ++column_count[x];
          }
      }
      // Running sum over the kernel's columns: one column leaves and one
      // enters per sample; the sums live in this call only.
      double sum = 0.0;
      long count = 0;
      // Columns 0 to half make up the box of sample 0, so the loop below changes nothing at x = 0.
      for (int x = 0; x <= std::min(half, ns - 1); ++x) {
        sum += column_sum[x];
        count += column_count[x];
      }
      for (int x = 0; x < ns; ++x) {
        // With half = 2, moving to x = 3 drops column 0 and adds column 5; columns outside the
        // line are neither dropped nor added.
        if (x > 0) {
          if (x - half - 1 >= 0) {
            sum -= column_sum[x - half - 1];
            count -= column_count[x - half - 1];
          }
          if (x + half < ns) {
            sum += column_sum[x + half];
            count += column_count[x + half];
          }
        }
        // A box of zeros alone gives 0, which also avoids a division by zero.
        result[x] = count > 0 ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
      }
      put_band_float_line(out.get(), meta_out.get(), b, j, result.data());
      qorLineMeter(j, nl);
    }
  }
  if (names) {
    for (int b = 0; b < g->band_count; ++b)
      FREE(names[b]);
    FREE(names);
  }
  meta_write(meta_out.get(), with_ext(outfile, ".meta").c_str());
  return 0;
}
