// The one-band images beside a decomposition.

#include "polarimetry_images.h"

#include "sar_files.h"

#include <cmath>

namespace qor_pol {

void write_single_band(const std::string &base, int lines, int samples, data_type_t type,
                       const char *band, const std::vector<float> &values, float no_data) {
  qor_sar::Meta meta(raw_init());
  meta_general *g = meta->general;
  g->data_type = type;
  g->image_data_type = IMAGE;
  g->band_count = 1;
  // A band name longer than the field is cut, not written past its end.
  std::snprintf(g->bands, sizeof g->bands, "%s", band);
  g->line_count = lines;
  g->sample_count = samples;
  g->start_line = g->start_sample = 0;
  g->line_scaling = g->sample_scaling = 1.0;
  g->x_pixel_size = g->y_pixel_size = 1.0;
  if (!std::isnan(no_data))
    g->no_data = no_data;
  qor_sar::OutputProduct product(base.c_str());
  // values must hold at least lines * samples floats, as no size is checked; the offset is
  // computed in size_t so that large images do not overflow int.
  for (int l = 0; l < lines; ++l)
    put_float_line(product.raster(), meta.get(), l,
                   values.data() + static_cast<std::size_t>(l) * samples);
  // Comes after the last line, since committing is what puts the finished image in place.
  product.commit(meta.get());
}

} // namespace qor_pol
