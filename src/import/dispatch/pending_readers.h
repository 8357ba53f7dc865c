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

#include "log.h"
#include "qor_meta.h"

namespace qor_pending_readers {

[[noreturn]] inline void not_available(const char *format) {
  qorPrintError("%s import is not available in this build.\n", format);
  __builtin_unreachable();
}

// Every reader is part of this build: no stand-in is left.

} // namespace qor_pending_readers

#endif // QOR_IMPORT_PENDING_READERS_H
