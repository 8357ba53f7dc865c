// Rotation angles of the ScanSAR along-track/cross-track frame from the
// orbit of a CEOS product (kept apart so that only its callers need the
// CEOS readers).

#include "qor_meta.h"

void atct_init_from_leader(const char *leaderName, meta_projection *proj) {
  meta_parameters *meta = raw_init();
  ceos_description *ceos = get_ceos_description_ext(leaderName, REPORT_LEVEL_NONE, 0);
  ceos_init_sar_general(ceos, leaderName, meta, 1);
  ceos_read_stVecs(leaderName, ceos, meta);
  stateVector st = meta_get_stVec(meta, 0.0);
  fixed2gei(&st, 0.0);
  atct_init(proj, st);
  FREE(ceos);
  meta_free(meta);
}
