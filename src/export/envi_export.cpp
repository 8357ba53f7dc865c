// ENVI export (the raster unchanged beside an ENVI header) and the refused
// ESRI export.

#include "export_formats.h"

#include "envi.h"
#include "export_formats_internal.h"
#include "qor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using export_detail::MetaPtr;

namespace {

// The raster byte for byte; a failed write names the output and the cause
// and removes the partial file.
void copy_raster(const char *from, const char *to) {
  std::unique_ptr<FILE, export_detail::FileCloser> in(FOPEN(from, "rb"));
  FILE *out = FOPEN(to, "wb");
  export_detail::output_begin(to);
  std::vector<char> block(std::size_t{1} << 20);
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(block.data(), 1, block.size(), in.get());
    if (got < block.size() && std::ferror(in.get()))
      export_detail::output_fail("Error reading %s: %s.\n", from,
                                 std::strerror(errno ? errno : EIO));
    export_detail::checked_write(block.data(), 1, got, out);
    if (got < block.size())
      break;
  }
  export_detail::checked_close(out);
  export_detail::output_end();
}

} // namespace

void export_as_envi(const char *metadata_file_name, const char *image_file_name,
                    const char *output_file_name) {
  MetaPtr md(meta_read(metadata_file_name));
  const meta_general *g = md->general;
  if (g->data_type >= COMPLEX_BYTE && g->data_type <= COMPLEX_REAL64)
    qorPrintError("Input data cannot be complex.\n");
  // Refusals come before the header exists: a refused export writes nothing.
  if (md->projection) {
    switch (md->projection->type) {
    case UNIVERSAL_TRANSVERSE_MERCATOR:
    case POLAR_STEREOGRAPHIC:
    case ALBERS_EQUAL_AREA:
    case LAMBERT_CONFORMAL_CONIC:
    case LAMBERT_AZIMUTHAL_EQUAL_AREA:
      break;
    case STATE_PLANE:
      qorPrintError("Exporting state plane images in ENVI format is not implemented.\n");
    case SCANSAR_PROJECTION:
      qorPrintError("Exporting scansar projected images probably doesn't make sense and isn't "
                    "supported.\n");
    case LAT_LONG_PSEUDO_PROJECTION:
      qorPrintError("Exporting pseudoprojected images in ENVI format is not implemented.\n");
    default:
      qorPrintError("Unknown or unsupported projection type encountered. Cannot export.\n");
    }
  }
  envi_header *envi = meta_to_envi_hdr(md.get());
  envi->band_name = nullptr; // no band-name line
  // The raster is copied unchanged: its no-data pixels hold the value.
  envi->data_ignore = g->no_data;
  char *hdr = appendExt(output_file_name, ".hdr");
  export_detail::output_begin(hdr);
  write_envi_header(hdr, output_file_name, md.get(), envi);
  export_detail::output_end();
  FREE(envi);
  md.reset();
  copy_raster(image_file_name, output_file_name);
  FREE(hdr);
}

void export_as_esri(const char *metadata_file_name, const char *, const char *) {
  MetaPtr md(meta_read(metadata_file_name));
  qorPrintError("ESRI format export is not yet supported.\n");
}
