// The workflow's SAR-processing step: focusing a raw product with the
// processor and, without terrain correction, taking the chosen product to
// ground range.

#include "qor_convert.h"

#include "config_internal.h"
#include "qor.h"
#include "range_geometry.h"
#include "run_internal.h"
#include "tirvo.h"

#include <memory>
#include <string>

using qor_config::equals_case;
using qor_config::starts_with_case;

namespace qor_run {

namespace {

// Pairs a radiometry keyword of the configuration with the ending of the product name that
// focus_raw_product returns for it.
struct Radiometry {
  const char *keyword;
  const char *suffix; // of the processor's product
};
constexpr Radiometry kProducts[] = {{"AMPLITUDE_IMAGE", "_amp"},
                                    {"POWER_IMAGE", "_pwr"},
                                    {"SIGMA_IMAGE", "_sig"},
                                    {"GAMMA_IMAGE", "_gam"},
                                    {"BETA_IMAGE", "_bet"}};

} // namespace

// Looks the radiometry up in kProducts before any processing, so an unknown keyword ends the run
// at once. The returned name is the base plus the suffix: "tmp/focus" with SIGMA_IMAGE gives
// "tmp/focus_sig".
std::string focus_raw_product(const convert_config *cfg, const std::string &in,
                              const std::string &focus_base) {
  const char *radiometry = cfg->sar_processing->radiometry;
  const char *suffix = nullptr;
  for (const Radiometry &r : kProducts)
    if (equals_case(radiometry, r.keyword))
      suffix = r.suffix;
  if (!suffix)
    qorPrintError("Unexpected radiometry: %s\n", radiometry);

  input_tirvo_params *params = get_input_tirvo_params_struct(in.c_str(), focus_base.c_str());
  std::unique_ptr<input_tirvo_params, void (*)(void *)> owner(params, FREE);
  // The processor's flags are pointers, and a set one points at this local, which therefore has to
  // outlive the tirvo call. AMPLITUDE_IMAGE sets no radiometry flag.
  int one = 1;
  if (starts_with_case(radiometry, "POWER_IMAGE"))
    params->pwr_flag = &one;
  if (starts_with_case(radiometry, "SIGMA_IMAGE"))
    params->sigma_flag = &one;
  if (starts_with_case(radiometry, "GAMMA_IMAGE"))
    params->gamma_flag = &one;
  if (starts_with_case(radiometry, "BETA_IMAGE"))
    params->beta_flag = &one;
  // Deskewing is requested only when terrain correction follows, whatever the radiometry.
  if (cfg->general->terrain_correct)
    params->deskew_flag = &one;
  tirvo(params);
  return focus_base + suffix;
}

} // namespace qor_run
