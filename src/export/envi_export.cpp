// ENVI export (the raster unchanged beside an ENVI header) and the refused
// ESRI export.

#include "export_formats.h"

#include "envi.h"
#include "export_formats_internal.h"
#include "qor.h"

#include <string>

using export_detail::MetaPtr;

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
  char *hdr = appendExt(output_file_name, ".hdr");
  export_detail::output_begin(hdr);
  write_envi_header(hdr, output_file_name, md.get(), envi);
  export_detail::output_end();
  FREE(envi);
  md.reset();
  fileCopy(image_file_name, output_file_name);
  FREE(hdr);
}

void export_as_esri(const char *metadata_file_name, const char *, const char *) {
  MetaPtr md(meta_read(metadata_file_name));
  qorPrintError("ESRI format export is not yet supported.\n");
}
