// How a slope correction applies to a band, by the band's name and the
// record's radiometry.

#include "terrain_internal.h"

#include <cstring>
#include <string>

#include "qor_util.h"

namespace qor_terrain {

// Sorts a band into one of the BandKind values by testing its name in a fixed order: phase,
// scattering-model angles, listed power bands, then amplitude as the fallback. The second overload
// starts from that result and consults the radiometry only when the name gave the fallback. rtc()
// calls the name-only form, once per band before its line loop, and picks the arithmetic for each
// pixel from the answer.
BandKind band_kind(const std::string &name) {
  // Matches anywhere in the name, but only in capitals. Scaling a phase by an area factor would
  // corrupt it.
  if (name.find("PHASE") != std::string::npos)
    return BandKind::unchanged;
  // Angles of the target scattering vector model: no area factor applies.
  static const char *const kAngles[] = {"TSVM_alpha", "TSVM_phi", "TSVM_tau", "TSVM_psi"};
  // Compares only the first strlen(a) characters, so a name with a suffix after the angle still
  // matches.
  for (const char *a : kAngles)
    if (strncmp_case(name.c_str(), a, std::strlen(a)) == 0)
      return BandKind::unchanged;
  // These values scale linearly with the factor: at 0.81 a power of 100 becomes 81, while an
  // uncalibrated amplitude of 10 becomes 9 through the square root. The real and imaginary parts
  // are products of two channels, so they scale like the diagonal terms.
  static const char *const kPower[] = {"T11",
                                       "T12_real",
                                       "T12_imag",
                                       "T13_real",
                                       "T13_imag",
                                       "T14_real",
                                       "T14_imag",
                                       "T22",
                                       "T23_real",
                                       "T23_imag",
                                       "T24_real",
                                       "T24_imag",
                                       "T33",
                                       "T34_real",
                                       "T34_imag",
                                       "T44",
                                       "C11",
                                       "C12_real",
                                       "C12_imag",
                                       "C13_real",
                                       "C13_imag",
                                       "C14_real",
                                       "C14_imag",
                                       "C22",
                                       "C23_real",
                                       "C23_imag",
                                       "C24_real",
                                       "C24_imag",
                                       "C33",
                                       "C34_real",
                                       "C34_imag",
                                       "C44",
                                       "Freeman2_Ground",
                                       "Freeman2_Vol",
                                       "Freeman_Dbl",
                                       "Freeman_Odd",
                                       "Freeman_Vol",
                                       "VanZyl3_Dbl",
                                       "VanZyl3_Odd",
                                       "VanZyl3_Vol",
                                       "Yamaguchi3_Dbl",
                                       "Yamaguchi3_Odd",
                                       "Yamaguchi3_Vol",
                                       "Yamaguchi4_Dbl",
                                       "Yamaguchi4_Hlx",
                                       "Yamaguchi4_Odd",
                                       "Yamaguchi4_Vol",
                                       "Krogager_Kd",
                                       "Krogager_Kh",
                                       "Krogager_Ks"};
  // The whole name must match here, unlike the angles above; a listed name with a suffix falls
  // through to amplitude.
  for (const char *p : kPower)
    if (strcmp_case(name.c_str(), p) == 0)
      return BandKind::power;
  // Also reached by an empty name, which rtc() passes when a band has none.
  return BandKind::amplitude;
}

BandKind band_kind(const std::string &name, radiometry_t radiometry) {
  const BandKind by_name = band_kind(name);
  // Amplitude here may just mean an unrecognised name, so only then does the radiometry decide; a
  // phase band stays unchanged even in a decibel record.
  if (by_name != BandKind::amplitude)
    return by_name;
  switch (radiometry) {
  case r_POWER:
  case r_SIGMA:
  case r_BETA:
  case r_GAMMA:
    return BandKind::power;
  // Logarithmic values take the factor as a sum, 10 log10(f): a factor of 0.5 lowers them by about
  // 3.01 dB.
  case r_SIGMA_DB:
  case r_BETA_DB:
  case r_GAMMA_DB:
    return BandKind::decibel;
  // Takes r_AMP and every radiometry not listed above.
  default:
    return BandKind::amplitude;
  }
}

} // namespace qor_terrain
