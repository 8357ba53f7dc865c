#ifndef QOR_IMPORT_PENDING_READERS_H
#define QOR_IMPORT_PENDING_READERS_H

// ============================================================================
// READERS NOT IN THIS BUILD
//
// The import dispatcher and the PolSARpro import call these readers by the
// names and arguments they will have. Until a reader is part of the build its
// stand-in below ends the process with "<format> import is not available in
// this build.". To switch a reader on: delete its stand-in here and include
// its header in import_dispatch.cpp (and polsarpro_import.cpp where it is
// used). A call left behind then fails to compile as ambiguous, so no
// stand-in can survive beside its reader.
// ============================================================================

#include "import_records.h"
#include "log.h"
#include "qor_meta.h"

namespace qor_pending_readers {

[[noreturn]] inline void not_available(const char *format) {
  qorPrintError("%s import is not available in this build.\n", format);
  __builtin_unreachable();
}

// ---- STF (level-0 ingest) ----------------------------------------------------
inline void import_stf(const char *, const char *, radiometry_t, const char *, int, double, double,
                       const char *) {
  not_available("STF");
}
inline meta_parameters *meta_read_stf(const char *) {
  not_available("STF");
}

// ---- CEOS level 1 ------------------------------------------------------------
inline void import_ceos(const char *, const char *, const char *, const char *, double *, double *,
                        double *, int, int, int, int, const char *, radiometry_t, int, int, int,
                        int, int, int, int) {
  not_available("CEOS");
}
inline int update_state_vectors(const char *, const char *) {
  not_available("CEOS");
}
inline meta_parameters *meta_read_only(const char *) {
  not_available("CEOS");
}

} // namespace qor_pending_readers

#endif // QOR_IMPORT_PENDING_READERS_H
