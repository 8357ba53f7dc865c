// Whole-process runs of the SAR steps, timed from outside (hyperfine,
// /usr/bin/time -v) beside dd copying the same bytes:
//
//   sar_steps_bench make <dir>       writes the products (once)
//   sar_steps_bench calibrate <dir>  amp (10000 x 10000 REAL32) to sigma dB
//   sar_steps_bench c2p <dir>        slc (10000 x 10000 COMPLEX_REAL32) to amplitude/phase
//   sar_steps_bench faraday <dir>    quad (4000 x 4000, 8 REAL32 bands), smoothed angles
//
//   hyperfine 'dd if=<dir>/amp.img of=<dir>/dd.img bs=40000'
//       'build-bench/bench/sar_steps_bench calibrate <dir>'

#include "c2p.h"
#include "faraday.h"
#include "qor_calibrate.h"
#include "qor_meta.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets a unique_ptr release its record through meta_free, so each record in make() lives until the
// end of its own block.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// Fills one record with fixed geometry and calibration; the products differ only in size, band
// count, sample type and band names. The caller owns the result. make() writes the record out and
// then hands the same one to the line writers, so the metadata and the image bytes agree on type
// and shape.
Meta sar_record(int lines, int samples, int bands, data_type_t type, const char *names) {
  Meta meta(raw_init());
  meta_general *g = meta->general;
  g->line_count = lines;
  g->sample_count = samples;
  g->band_count = bands;
  g->data_type = type;
  g->start_line = g->start_sample = 0;
  g->x_pixel_size = 7.9;
  g->y_pixel_size = 4.0;
  g->radiometry = r_AMP;
  g->image_data_type = AMPLITUDE_IMAGE;
  // Zero marks missing data. The amplitudes that make() writes for amp and quad start at 1, so
  // none of them equals this value.
  g->no_data = 0.0f;
  std::snprintf(g->bands, sizeof g->bands, "%s", names);
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'S';
  meta->sar->slant_range_first_pixel = 850000.0;
  meta->sar->slant_shift = 0.0;
  meta->sar->earth_radius = 6371000.0;
  meta->sar->satellite_height = 7150000.0;
  meta->calibration = meta_calibration_init();
  meta->calibration->type = qor_cal;
  // The allocation is zero-filled, so a1 below is the only coefficient with a value.
  meta->calibration->qor = static_cast<qor_cal_params *>(CALLOC(1, sizeof(qor_cal_params)));
  meta->calibration->qor->a1 = 2.2e-05;
  return meta;
}

void make(const std::string &dir) {
  {
    // One REAL32 line is 10000 x 4 = 40000 bytes, the block size of the dd run to compare with;
    // the image comes to 400 MB.
    const int n = 10000;
    Meta amp = sar_record(n, n, 1, REAL32, "AMP-HH");
    meta_write(amp.get(), (dir + "/amp.meta").c_str());
    FILE *f = FOPEN((dir + "/amp.img").c_str(), "wb");
    std::vector<float> line(n);
    for (int l = 0; l < n; ++l) {
      for (int s = 0; s < n; ++s)
        line[s] = static_cast<float>(1 + (l * 7 + s * 13) % 2000);
      put_float_line(f, amp.get(), l, line.data());
    }
    FCLOSE(f);

    Meta slc = sar_record(n, n, 1, COMPLEX_REAL32, "COMPLEX-HH");
    meta_write(slc.get(), (dir + "/slc.meta").c_str());
    f = FOPEN((dir + "/slc.img").c_str(), "wb");
    std::vector<complexFloat> c(n);
    for (int l = 0; l < n; ++l) {
      // Subtracting 48 and 44 centres the parts on zero, giving -48 to 48 and -44 to 44, so phases
      // fall in all four quadrants.
      for (int s = 0; s < n; ++s)
        c[s] = complexFloat{static_cast<float>((l + s) % 97) - 48.0f,
                            static_cast<float>((l * 3 + s) % 89) - 44.0f};
      put_complexFloat_line(f, slc.get(), l, c.data());
    }
    FCLOSE(f);
  }
  {
    const int n = 4000;
    Meta quad = sar_record(n, n, 8, REAL32,
                           "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-VV");
    meta_write(quad.get(), (dir + "/quad.meta").c_str());
    FILE *f = FOPEN((dir + "/quad.img").c_str(), "wb");
    std::vector<float> line(n);
    // Even bands hold amplitude and odd bands phase, in the order of the names given to
    // sar_record; changing one means changing the other.
    for (int b = 0; b < 8; ++b)
      for (int l = 0; l < n; ++l) {
        for (int s = 0; s < n; ++s)
          line[s] = b % 2 ? std::remainder(0.001f * (l + 3 * s + 100 * b), 6.2831853f)
                          : 1.0f + 0.25f * ((l + s + b) % 17);
        put_band_float_line(f, quad.get(), b, l, line.data());
      }
    FCLOSE(f);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s make|calibrate|c2p|faraday <dir>\n", argv[0]);
    return 2;
  }
  quietflag = 1;
  // An unknown step name ends with status 2, like a wrong argument count, but without the usage
  // text.
  const std::string what = argv[1], dir = argv[2];
  if (what == "make")
    make(dir);
  else if (what == "calibrate")
    qor_calibrate((dir + "/amp").c_str(), (dir + "/cal").c_str(), r_SIGMA_DB, 0);
  else if (what == "c2p")
    c2p((dir + "/slc").c_str(), (dir + "/polar").c_str(), 0, 1);
  else if (what == "faraday")
    faraday_correct((dir + "/quad").c_str(), (dir + "/fixed").c_str(), -1, 0, 0, r_AMP, 599);
  else
    return 2;
  return 0;
}
