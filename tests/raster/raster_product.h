#ifndef QOR_TESTS_RASTER_PRODUCT_H
#define QOR_TESTS_RASTER_PRODUCT_H

// Small internal products (".img" + ".meta") for the raster file tests, and
// a reader that gives every band of a product back as floats.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace qor_test {

struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

// A record of the given size and type; bands named by `bands` (or unset).
inline MetaPtr make_record(int lines, int samples, int band_count = 1, data_type_t type = REAL32,
                           const std::string &bands = "") {
  MetaPtr meta(raw_init());
  meta_general *g = meta->general;
  g->line_count = lines;
  g->sample_count = samples;
  g->band_count = band_count;
  g->data_type = type;
  g->start_line = 0;
  g->start_sample = 0;
  g->x_pixel_size = 10.0;
  g->y_pixel_size = 10.0;
  g->radiometry = r_AMP;
  g->image_data_type = AMPLITUDE_IMAGE;
  if (!bands.empty())
    std::snprintf(g->bands, sizeof g->bands, "%s", bands.c_str());
  return meta;
}

// Writes `values` (band after band, line after line) as base.img in the
// record's data type and the record as base.meta.
inline void write_product(const std::string &base, const meta_parameters *meta,
                          const std::vector<float> &values) {
  const int lines = meta->general->line_count;
  const int samples = meta->general->sample_count;
  const int bands = meta->general->band_count;
  ASSERT_EQ(values.size(), static_cast<std::size_t>(lines) * samples * bands);
  meta_write(meta, (base + ".meta").c_str());
  FILE *f = std::fopen((base + ".img").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (int b = 0; b < bands; ++b)
    for (int l = 0; l < lines; ++l)
      put_band_float_line(f, meta, b, l,
                          values.data() + (static_cast<std::size_t>(b) * lines + l) * samples);
  std::fclose(f);
}

// Every sample of every band of base.img as floats, under base.meta.
inline std::vector<float> read_product(const std::string &base) {
  MetaPtr meta(meta_read((base + ".meta").c_str()));
  const int lines = meta->general->line_count;
  const int samples = meta->general->sample_count;
  const int bands = meta->general->band_count;
  std::vector<float> out(static_cast<std::size_t>(lines) * samples * bands);
  FILE *f = std::fopen((base + ".img").c_str(), "rb");
  EXPECT_NE(f, nullptr);
  if (!f)
    return {};
  for (int l = 0; l < lines * bands; ++l)
    get_float_line(f, meta.get(), l, out.data() + static_cast<std::size_t>(l) * samples);
  std::fclose(f);
  return out;
}

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

} // namespace qor_test

// Runs `statement` in a child that sends standard output to standard error,
// so that EXPECT_EXIT sees the framed error text.
#define QOR_EXPECT_FATAL(statement, regex)                                                         \
  EXPECT_EXIT(                                                                                     \
      {                                                                                            \
        std::fflush(stdout);                                                                       \
        dup2(2, 1);                                                                                \
        statement;                                                                                 \
      },                                                                                           \
      ::testing::ExitedWithCode(1), regex)

#endif // QOR_TESTS_RASTER_PRODUCT_H
