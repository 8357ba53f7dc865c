// Whole-process runs of the entropy/anisotropy/alpha decomposition, timed
// from outside (hyperfine, /usr/bin/time -v) beside a numpy reference (batched eigh of the same 5 x 5
// window averages, one thread):
//
//   polarimetry_bench make <dir>   writes quad (4000 x 4000, 8 REAL32 bands)
//   polarimetry_bench haa <dir>    entropy, anisotropy, alpha of quad
//
//   hyperfine -r 3
//       "env OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 /usr/bin/python3
//        bench/polarimetry_reference.py <dir>"
//       "build-bench/bench/polarimetry_bench haa <dir>"

#include "polarimetry.h"
#include "qor_meta.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 4000;

void make(const std::string &dir) {
  meta_parameters *meta = raw_init();
  meta_general *g = meta->general;
  g->line_count = g->sample_count = kSize;
  g->band_count = 8;
  g->data_type = REAL32;
  g->start_line = g->start_sample = 0;
  g->x_pixel_size = 7.9;
  g->y_pixel_size = 4.0;
  g->radiometry = r_AMP;
  g->image_data_type = POLARIMETRIC_S2_MATRIX;
  std::snprintf(g->bands, sizeof g->bands, "%s",
                "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-VV");
  meta->sar = meta_sar_init();
  meta->sar->multilook = 1;
  meta_write(meta, (dir + "/quad.meta").c_str());
  FILE *f = FOPEN((dir + "/quad.img").c_str(), "wb");
  std::vector<float> line(kSize);
  // A deterministic speckle-like pattern: amplitudes and phases that vary
  // from pixel to pixel, the cross-polarised channels weaker.
  for (int b = 0; b < 8; ++b)
    for (int l = 0; l < kSize; ++l) {
      for (int s = 0; s < kSize; ++s) {
        const unsigned h = (static_cast<unsigned>(l) * 2654435761u) ^
                           (static_cast<unsigned>(s) * 40503u) ^ (static_cast<unsigned>(b) * 97u);
        const float u = static_cast<float>((h >> 8) % 10007) / 10007.0f;
        line[s] = b % 2 ? 6.2831853f * u - 3.1415927f
                        : (b == 2 || b == 4 ? 0.3f : 1.0f) * (0.05f + 2.0f * u);
      }
      put_band_float_line(f, meta, b, l, line.data());
    }
  FCLOSE(f);
  meta_free(meta);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: polarimetry_bench make|haa <dir>\n");
    return 2;
  }
  const std::string mode = argv[1], dir = argv[2];
  quietflag = 1;
  if (mode == "make")
    make(dir);
  else if (mode == "haa")
    cpx2entropy_anisotropy_alpha((dir + "/quad").c_str(), (dir + "/haa").c_str(), 0);
  else
    return 2;
  return 0;
}
