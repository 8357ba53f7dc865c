#ifndef QOR_TESTS_CEOS_IMPORT_FIXTURE_H
#define QOR_TESTS_CEOS_IMPORT_FIXTURE_H

// Synthetic CEOS products for the import tests: a leader of descriptor and
// data set summary, a data file of image records with prefix and borders
// (random samples or the caller's, borders filled with 0xEE), and a
// hand-made record as the leader would give it.

#include "qor_meta.h"

#include "../../metadata/ceos/ceos_leader_fixture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace ceos_import_test {

struct DataLayout {
  int lines = 4;
  int samples = 8; // image samples between the borders
  int left = 0;
  int right = 0;
  int bytes = 2; // per sample
  int prefix = 192;
  int bytgroup = -1; // written into the descriptor; -1: `bytes`
  bool complex = false;
  bool zero_first = false; // the first image sample of every line is 0
  int tx = 0, rx = 0;      // polarisation codes of the records (0 H, 1 V)

  int reclen() const { return prefix + (left + samples + right) * bytes; }
  // offset of line 0's first image sample
  long first() const { return 720 + prefix + static_cast<long>(left) * bytes; }
};

inline void write_leader(const std::string &path) {
  CeosFileWriter w;
  ceos_fixture::add_descriptor(w);
  ceos_fixture::add_dssr(w, "ES", "ERS2", "PRI");
  w.write(path);
}

// `fill`, when given, writes the image samples of line y (the bytes between
// the borders) over the random ones.
inline void write_data(const std::string &path, const DataLayout &d, unsigned seed = 1,
                       const std::function<void(int y, unsigned char *image)> &fill = {}) {
  CeosFileWriter w;
  CeosRecordBuilder &iof = w.add(720, 192);
  iof.A(12, 2, "A").A(16, 12, "CEOS-SAR-CCT");
  iof.I(180, 6, d.lines).I(186, 6, d.reclen());
  iof.I(216, 4, d.complex ? 4 * d.bytes : 8 * d.bytes).I(220, 4, d.complex ? 2 : 1);
  if (d.complex)
    iof.A(400, 28, "COMPLEX INTEGER*4");
  iof.I(224, 4, d.bytgroup < 0 ? d.bytes : d.bytgroup).I(244, 4, d.left).I(256, 4, d.right);
  iof.I(276, 4, d.prefix).I(288, 4, 0);
  std::mt19937 rng(seed);
  for (int y = 0; y < d.lines; ++y) {
    CeosRecordBuilder &r = w.add(d.reclen(), 10);
    const unsigned ms = 35998000u + 2u * static_cast<unsigned>(y); // time of day
    for (int k = 0; k < 4; ++k)
      r.data()[44 + k] = static_cast<unsigned char>(ms >> (24 - 8 * k));
    r.data()[12 + 41] = static_cast<unsigned char>(d.tx);
    r.data()[12 + 43] = static_cast<unsigned char>(d.rx);
    unsigned char *b = r.data() + d.prefix;
    const int n = (d.left + d.samples + d.right) * d.bytes;
    for (int i = 0; i < n; ++i) {
      const int pixel = i / d.bytes;
      b[i] =
          pixel < d.left || pixel >= d.left + d.samples ? 0xEE : static_cast<unsigned char>(rng());
    }
    if (d.zero_first)
      std::memset(b + d.left * d.bytes, 0, static_cast<std::size_t>(d.bytes));
    if (fill)
      fill(y, b + d.left * d.bytes);
  }
  w.write(path);
}

// A record as the leader of an ERS-2 precision image would give it.
inline meta_parameters *make_meta(const DataLayout &d, data_type_t type, bool sar = true) {
  meta_parameters *meta = raw_init();
  meta_general *g = meta->general;
  g->data_type = type;
  g->line_count = d.lines;
  g->sample_count = d.samples;
  g->x_pixel_size = 12.5;
  g->y_pixel_size = 12.5;
  g->orbit_direction = 'A';
  g->no_data = 0;
  g->start_line = 0;
  g->start_sample = 0;
  g->bands[0] = '\0';
  std::snprintf(g->sensor, sizeof g->sensor, "ERS2");
  std::snprintf(g->sensor_name, sizeof g->sensor_name, "SAR");
  std::snprintf(g->processor, sizeof g->processor, "ESA");
  std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "15-Jan-1998, 10:00:00");
  if (sar) {
    meta->sar = meta_sar_init();
    meta_sar *s = meta->sar;
    s->image_type = 'S';
    s->look_direction = 'R';
    s->azimuth_look_count = 1;
    s->range_look_count = 1;
    s->earth_radius = 6370000.0;
    s->satellite_height = 7160000.0;
    s->slant_range_first_pixel = 850000.0;
    s->range_time_per_pixel = 2 * 12.5 / 299792458.0;
    s->azimuth_time_per_pixel = 0.002;
    s->original_sample_count = d.samples;
    s->sample_increment = 1.0;
    s->slant_shift = 0.0;
    s->time_shift = 0.0;
    s->line_increment = 1.0;
    std::snprintf(s->polarization, sizeof s->polarization, "VV");
  }
  return meta;
}

inline std::vector<unsigned char> slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<float> be_floats(const std::string &path) {
  std::vector<unsigned char> b = slurp(path);
  std::vector<float> v(b.size() / 4);
  for (std::size_t i = 0; i < v.size(); ++i) {
    uint32_t u = (uint32_t(b[4 * i]) << 24) | (uint32_t(b[4 * i + 1]) << 16) |
                 (uint32_t(b[4 * i + 2]) << 8) | uint32_t(b[4 * i + 3]);
    std::memcpy(&v[i], &u, 4);
  }
  return v;
}

} // namespace ceos_import_test

#endif // QOR_TESTS_CEOS_IMPORT_FIXTURE_H
