// Records from CEOS leader files.
//
// This build locates CEOS products (see ceos_names.cpp) but carries no
// decoder of their leader records. Every entry below therefore first looks
// for the leader, so that a product without one ends with the framed
// missing-leader message, and otherwise stops with an error that names the
// leader it cannot read; none returns a half-filled record.

#include "qor_meta.h"

#include <string>

namespace {

[[noreturn]] void no_leader_decoder(const char *fileName) {
  char **names = nullptr;
  int trailer = 0;
  require_ceos_metadata(fileName, &names, &trailer); // ends the process when there is no leader
  std::string leader = names[0];
  free_ceos_names(nullptr, names);
  qorPrintError("Reading the CEOS leader file %s is not supported in this build.\n",
                leader.c_str());
}

} // namespace

void ceos_init(const char *fileName, meta_parameters *, report_level_t) {
  no_leader_decoder(fileName);
}

meta_parameters *meta_create(const char *fileName) {
  no_leader_decoder(fileName);
}
