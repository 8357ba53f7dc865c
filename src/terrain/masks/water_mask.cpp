// Water mask: a byte mask made from a DEM by a height cutoff.

#include "terrain_mask.h"

#include <vector>

#include "qor.h"
#include "qor_meta.h"
#include "raster_lines.h"

// Rewrites the DEM line by line as bytes: a height at or below the cutoff becomes the masked
// value, any other the unmasked one. With cutoff 1.0, heights 0.5 and 1.0 are masked and 1.2 is
// not; a NaN height fails the comparison and stays unmasked.
int dem_to_mask(const char *demFile, const char *maskFile, float cutoff) {
  meta_parameters *inMeta = meta_read(demFile);
  // A second, separate copy, because the reads still need the DEM's own data type while the output
  // is described as one band of bytes.
  meta_parameters *outMeta = meta_read(demFile);
  outMeta->general->data_type = QOR_BYTE;
  outMeta->general->band_count = 1;
  const int nl = inMeta->general->line_count;
  const int ns = inMeta->general->sample_count;

  FILE *in = fopenImage(demFile, "rb");
  FILE *out = fopenImage(maskFile, "wb");
  std::vector<float> line(static_cast<size_t>(ns > 0 ? ns : 0));
  for (int y = 0; y < nl; ++y) {
    get_float_line(in, inMeta, y, line.data());
    for (float &v : line)
      v = (v <= cutoff) ? QOR_MASK_MASKED : QOR_MASK_UNMASKED;
    put_float_line(out, outMeta, y, line.data());
    qorLineMeter(y, nl);
  }
  FCLOSE(in);
  FCLOSE(out);
  meta_write(outMeta, maskFile);
  qorPrintStatus("Created Mask file '%s' from DEM '%s'.\n", maskFile, demFile);
  meta_free(inMeta);
  meta_free(outMeta);
  return 0;
}
