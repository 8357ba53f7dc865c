#ifndef QOR_WORKFLOW_POLARIMETRY_STEP_H
#define QOR_WORKFLOW_POLARIMETRY_STEP_H

// The processing chain's polarimetric decomposition.

#include "qor_convert.h"

#include <string>

namespace qor_run {

// Whether the step writes a product from `in`: not for a Sinclair request
// (the first flag set) on a product of fewer than 8 bands, which then only
// sets the export's RGB bands to "HH,HV,VV".
bool polarimetry_writes(convert_config *cfg, const std::string &in);

// Runs the decomposition of the first set flag from `in` into `target`;
// `listed` is the name the product ends up under, for the intermediate
// list. The flags without a decomposition end the run.
void polarimetry_decompose(const convert_config *cfg, const std::string &in,
                           const std::string &target, const std::string &listed);

} // namespace qor_run

#endif // QOR_WORKFLOW_POLARIMETRY_STEP_H
