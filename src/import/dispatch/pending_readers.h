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

// ---- BIL and GridFloat -------------------------------------------------------
inline void import_bil(const char *, const char *) {
  not_available("BIL");
}
inline meta_parameters *read_meta_bil(const char *) {
  not_available("BIL");
}
inline void import_gridfloat(const char *, const char *) {
  not_available("GRIDFLOAT");
}
inline meta_parameters *read_meta_gridfloat(const char *) {
  not_available("GRIDFLOAT");
}

// ---- AirSAR ------------------------------------------------------------------
inline void import_airsar(char *, radiometry_t, const char *) {
  not_available("AirSAR");
}
inline void read_meta_airsar(char *, const char *) {
  not_available("AirSAR");
}
inline meta_parameters *import_airsar_meta(const char *, const char *, int) {
  not_available("AirSAR");
}
inline airsar_header *read_airsar_header(const char *) {
  not_available("AirSAR");
}

// ---- UAVSAR ------------------------------------------------------------------
inline void import_uavsar(const char *, int, int, int, int, radiometry_t, const char *,
                          const char *) {
  not_available("UAVSAR");
}
inline void read_meta_uavsar(const char *, const char *) {
  not_available("UAVSAR");
}
inline void ingest_uavsar_polsar_amp(const char *, const char *, const char *, double *, double *) {
  not_available("UAVSAR");
}

// ---- TerraSAR-X and RADARSAT-2 -----------------------------------------------
inline void import_terrasar(const char *, radiometry_t, const char *, int) {
  not_available("TerraSAR-X");
}
inline void import_radarsat2(const char *, radiometry_t, const char *, int) {
  not_available("RADARSAT-2");
}

} // namespace qor_pending_readers

#endif // QOR_IMPORT_PENDING_READERS_H
