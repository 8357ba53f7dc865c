// The processing chain's polarimetric decomposition: the first flag set, in
// a fixed order, decides.

#include "polarimetry_step.h"

#include "config_internal.h"
#include "polarimetry.h"
#include "qor.h"
#include "run_internal.h"

namespace qor_run {

namespace {

// Chooses one polarimetric decomposition from the configuration flags and runs it from one product
// into another. Both public functions ask technique_of, so the question whether a product will be
// written and the run itself rest on the same choice.
enum class Technique {
  pauli,
  sinclair,
  cloude_pottier,
  cloude_pottier_ext,
  cloude_pottier_nc,
  freeman_durden,
  k_means_wishart,
  k_means_wishart_ext,
  lee_preserving,
  none
};

// The order of the tests is the precedence: with both pauli and cloude_pottier set, Pauli is run
// and the other flag has no effect.
Technique technique_of(const s_polarimetry *p) {
  if (p->pauli)
    return Technique::pauli;
  if (p->sinclair)
    return Technique::sinclair;
  if (p->cloude_pottier)
    return Technique::cloude_pottier;
  if (p->cloude_pottier_ext)
    return Technique::cloude_pottier_ext;
  if (p->cloude_pottier_nc)
    return Technique::cloude_pottier_nc;
  if (p->freeman_durden)
    return Technique::freeman_durden;
  if (p->k_means_wishart)
    return Technique::k_means_wishart;
  if (p->k_means_wishart_ext)
    return Technique::k_means_wishart_ext;
  if (p->lee_preserving)
    return Technique::lee_preserving;
  return Technique::none;
}

} // namespace

bool polarimetry_writes(convert_config *cfg, const std::string &in) {
  if (technique_of(cfg->polarimetry) != Technique::sinclair)
    return true;
  // Only the metadata is read, for its band count.
  meta_parameters *meta = meta_read(in.c_str());
  const int bands = meta->general->band_count;
  meta_free(meta);
  if (bands >= 8)
    return true;
  // Replaces whatever RGB bands the export had configured, which is why this function needs a
  // configuration it may change.
  qor_config::text_set(cfg->export_->rgb, qor_config::kTextCap, "HH,HV,VV");
  return false;
}

void polarimetry_decompose(const convert_config *cfg, const std::string &in,
                           const std::string &target, const std::string &listed) {
  const int amp = cfg->general->terrain_correct;
  const char *i = in.c_str(), *o = target.c_str();
  // Pauli, Sinclair and Freeman-Durden leave both false and so add nothing to the intermediate
  // list.
  bool histogram = false, class_map = false;
  switch (technique_of(cfg->polarimetry)) {
  case Technique::pauli:
    cpx2pauli(i, o, amp);
    break;
  case Technique::sinclair:
    cpx2sinclair(i, o, amp);
    break;
  case Technique::cloude_pottier:
    cpx2cloude_pottier8(i, o, amp);
    histogram = class_map = true;
    break;
  case Technique::cloude_pottier_ext:
    cpx2cloude_pottier16(i, o, amp);
    histogram = class_map = true;
    break;
  case Technique::cloude_pottier_nc:
    cpx2entropy_anisotropy_alpha(i, o, amp);
    histogram = true;
    break;
  case Technique::freeman_durden:
    cpx2freeman_durden(i, o, amp);
    break;
  // This case and those after it need no break, because qorPrintError ends the run and control
  // does not reach the next label.
  case Technique::k_means_wishart:
    qorPrintError("K-means Wishart clustering not supported yet.\n");
  case Technique::k_means_wishart_ext:
    qorPrintError("Extended K-means Wishart clustering not supported yet.\n");
  case Technique::lee_preserving:
    qorPrintError("Lee category preserving not supported yet.\n");
  case Technique::none:
    qorPrintError("Unsupported polarimetric processing technique.\n");
  }
  // The entropy/anisotropy/alpha bands come without a class map.
  if (histogram)
    list_intermediate(cfg, "Cloude-Pottier Histogram", listed + "_combined_hist.img");
  // Uses the name the product ends up under, since the target may be a different name at this
  // point.
  if (class_map)
    list_intermediate(cfg, "Entropy-Alpha Class Map", listed + "_class_map.img");
}

} // namespace qor_run
