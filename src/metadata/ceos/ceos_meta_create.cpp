// A metadata record from a CEOS product (and the focusing processor's
// parameter file beside it), and a small line reader of 8- and 16-bit CEOS
// image files.

#include "ceos_image_file.h"

#include "tirvo_params.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The name lookup serves as a check: it ends the process when no leader is found, before ceos_init
// runs, and its list is freed unused. The parameter file comes last because tirvo_init overwrites
// values that ceos_init may have set.
meta_parameters *meta_create(const char *fileName) {
  meta_parameters *meta = raw_init();
  char **metaName = nullptr;
  int trailer = 0;
  require_ceos_metadata(fileName, &metaName, &trailer);
  ceos_init(fileName, meta, REPORT_LEVEL_STATUS);
  free_ceos_names(nullptr, metaName);
  if (extExists(fileName, ".in"))
    tirvo_init(fileName, meta);
  return meta;
}

// Returns 0 when there is no .in file and 1 otherwise, even when the record has no SAR block and
// nothing was stored.
int tirvo_init(const char *fileName, meta_parameters *meta) {
  if (!extExists(fileName, ".in"))
    return 0;
  tirvo_params p{};
  read_params(fileName, &p);
  meta_sar *sar = meta->sar;
  if (!sar)
    return 1;
  const double range_fs = p.range_fs, prf = p.prf, er = p.earth_radius, ht = p.height;
  sar->azimuth_look_count = p.nlooks;
  sar->deskewed = p.deskew_flag;
  sar->range_time_per_pixel = 1.0 / range_fs;
  sar->azimuth_time_per_pixel = 1.0 / prf;
  sar->slant_shift = 0.0;
  sar->time_shift = 0.0;
  sar->slant_range_first_pixel = p.range_first;
  sar->wavelength = p.wavelength;
  sar->prf = prf;
  sar->earth_radius = er;
  // Measured from the earth's centre, so it is the sum of radius and height, not the height above
  // ground.
  sar->satellite_height = er + ht;
  sar->range_doppler_coefficients[0] = p.dop_const;
  sar->range_doppler_coefficients[1] = p.dop_lin;
  sar->range_doppler_coefficients[2] = p.dop_quad;
  sar->azimuth_doppler_coefficients[0] = p.dop_const;
  sar->azimuth_doppler_coefficients[1] = 0.0;
  sar->azimuth_doppler_coefficients[2] = 0.0;
  // Half the distance light travels in one range sample: at 15 MHz this gives about 9.99 m.
  meta->general->x_pixel_size = 299792458.0 / 2.0 * (1.0 / range_fs);
  // Platform travel per pulse, scaled down from orbit radius to ground radius. With 7500 m/s, 1500
  // Hz, a 6370 km radius and 800 km height, 5 m becomes about 4.44 m.
  meta->general->y_pixel_size = er * (static_cast<double>(p.velocity) / prf) / (er + ht);
  return 1;
}

ceos_image_file *fopenCeos(const char *fileName) {
  // set_era copies the name with its extension into this fixed array without a bound, so the
  // length is checked first.
  if (std::strlen(fileName) + 6 > sizeof(ceos_image_file::name))
    qorPrintError("CEOS product name too long: %s\n", fileName);
  auto *f = static_cast<ceos_image_file *>(CALLOC(1, sizeof(ceos_image_file)));
  IOF_VFDR iof{};
  get_ifiledr(fileName, &iof);
  f->line_bytes = iof.reclen;
  const int dotD = set_era(fileName, f->name, 0);
  // set_era must have filled f->name before the first record can be measured. It returns 1 for .D
  // and 0 for .dat, which selects the extra offset.
  f->header_bytes = firstRecordLen(f->name) + (dotD ? 192 : 12);
  f->meta = meta_create(fileName);
  meta2ddr(f->meta, &f->ddr);
  f->file = FOPEN(f->name, "rb");
  return f;
}

void readCeosLine(int *dest, int line, ceos_image_file *f) {
  const int samples = f->ddr.ns;
  const int code = f->ddr.dtype;
  if (code != 1 && code != 2)
    qorPrintError("Attempted to read unsupported CEOS data type %d\nfrom image file %s!\n", code,
                  f->name);
  const int size = dtype2dsize(code, nullptr);
  // The line's samples lie inside its record, and the record inside the
  // file, before a buffer of the leader's sample count is made.
  const std::int64_t bytes = static_cast<std::int64_t>(samples) * size;
  // Lines count from 0. The 64-bit product keeps offsets beyond 2 GB from overflowing.
  const std::int64_t at =
      static_cast<std::int64_t>(f->header_bytes) + static_cast<std::int64_t>(line) * f->line_bytes;
  if (line < 0 || samples <= 0 || f->line_bytes <= 0 || bytes > f->line_bytes ||
      at + bytes > fileSize(f->name))
    qorPrintError("The CEOS image file %s holds no line %d of %d samples of %d bytes (its "
                  "records are %d bytes long).\n",
                  f->name, line, samples, size, f->line_bytes);
  std::vector<unsigned char> buf(static_cast<std::size_t>(bytes));
  FSEEK64(f->file, at, SEEK_SET);
  FREAD(buf.data(), 1, buf.size(), f->file);
  // Two-byte samples are unsigned with the high byte first: bytes 1 and 44 give 300.
  for (int i = 0; i < samples; ++i)
    dest[i] = code == 1 ? buf[i] : (buf[2 * i] << 8) | buf[2 * i + 1];
}

// The members are released before the structure that holds their pointers; f must not be null.
void closeCeos(ceos_image_file *f) {
  FCLOSE(f->file);
  meta_free(f->meta);
  FREE(f);
}
