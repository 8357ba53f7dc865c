// HDF5 export from an ISO metadata document: "/data" sized by the
// document's image raster and the "/metadata" tree mirroring the document.

#include "export_formats.h"

#include "export_formats_internal.h"
#include "hdf5_internal.h"
#include "iso_meta.h"
#include "qor.h"

using namespace export_detail;

h5_t *initialize_h5_file_iso(const char *, const meta_parameters *, const iso_meta *) {
  qorPrintError("HDF5 export from ISO metadata is not available in this build.\n");
}
