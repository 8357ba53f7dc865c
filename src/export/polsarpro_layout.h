/*
 * Holds the naming rules of the PolSARpro folders as pure string functions without file access. A
 * band list gives a matrix prefix, the prefix gives the element files, and the last band of a
 * decomposition gives its component files. in_layout then tells whether a band belongs to such a
 * list; an empty list means that nothing matched.
 */
#ifndef QOR_EXPORT_POLSARPRO_LAYOUT_H
#define QOR_EXPORT_POLSARPRO_LAYOUT_H
// The PolSARpro layout of matrix and decomposition products: matrix names,
// element and component file names, and the "config.txt" text.

#include <cstring>
#include <string>
#include <vector>

namespace export_detail {

// "C4", "C3", "C2", "T4", "T3", "T2" from a band list, or empty.
inline std::string matrix_prefix(const char *band_list) {
  // Larger matrices must be tested first: a full C4 band list also contains C33 and C22, and would
  // be taken for C3 if that key came earlier.
  static const char *const keys[][2] = {{"C44", "C4"}, {"C33", "C3"}, {"C22", "C2"},
                                        {"T44", "T4"}, {"T33", "T3"}, {"T22", "T2"}};
  for (const auto &k : keys)
    if (std::strstr(band_list, k[0]))
      return k[1];
  return "";
}

// Lists the diagonal and the elements above it, the latter split into real and imaginary parts.
// Size 3 gives 3 + 2 * 3 = 9 files and size 4 gives 4 + 2 * 6 = 16.
inline std::vector<std::string> matrix_elements(const std::string &prefix) {
  static const char *const c2[] = {"11", "12_real", "12_imag", "22"};
  static const char *const c3[] = {"11", "12_real", "12_imag", "13_real", "13_imag",
                                   "22", "23_real", "23_imag", "33"};
  static const char *const c4[] = {"11",      "12_real", "12_imag", "13_real", "13_imag", "14_real",
                                   "14_imag", "22",      "23_real", "23_imag", "24_real", "24_imag",
                                   "33",      "34_real", "34_imag", "44"};
  std::vector<std::string> out;
  // "T2" gets an empty list here, so a caller that needs it has to derive the names from "C2".
  if (prefix.size() != 2 || prefix == "T2")
    return out;
  const char letter = prefix[0];
  auto add = [&](const char *const *list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(std::string(1, letter) + list[i] + ".bin");
  };
  if (prefix[1] == '2')
    add(c2, 4);
  else if (prefix[1] == '3')
    add(c3, 9);
  else
    add(c4, 16);
  return out;
}

// The match is on the whole name, which keeps "TSVM_psi" apart from "TSVM_psi3". A null or unknown
// name gives an empty list.
inline std::vector<std::string> decomposition_components(const char *last_band) {
  struct Family {
    const char *last;
    std::vector<const char *> parts;
  };
  static const Family families[] = {
      {"Freeman2_Vol", {"Freeman2_Ground", "Freeman2_Vol"}},
      {"Freeman_Vol", {"Freeman_Dbl", "Freeman_Odd", "Freeman_Vol"}},
      {"VanZyl3_Vol", {"VanZyl3_Dbl", "VanZyl3_Odd", "VanZyl3_Vol"}},
      {"Yamaguchi3_Vol", {"Yamaguchi3_Dbl", "Yamaguchi3_Odd", "Yamaguchi3_Vol"}},
      {"Yamaguchi4_Vol", {"Yamaguchi4_Dbl", "Yamaguchi4_Hlx", "Yamaguchi4_Odd", "Yamaguchi4_Vol"}},
      {"Krogager_Ks", {"Krogager_Kd", "Krogager_Kh", "Krogager_Ks"}},
      {"TSVM_alpha_s3", {"TSVM_alpha_s1", "TSVM_alpha_s2", "TSVM_alpha_s3"}},
      {"TSVM_phi_s3", {"TSVM_phi_s1", "TSVM_phi_s2", "TSVM_phi_s3"}},
      {"TSVM_tau_m3", {"TSVM_tau_m1", "TSVM_tau_m2", "TSVM_tau_m3"}},
      {"TSVM_psi3", {"TSVM_psi1", "TSVM_psi2", "TSVM_psi3"}},
      {"TSVM_psi", {"TSVM_alpha_s", "TSVM_phi_s", "TSVM_tau_m", "TSVM_psi"}},
  };
  std::vector<std::string> out;
  for (const auto &f : families)
    if (last_band && std::strcmp(last_band, f.last) == 0)
      for (const char *p : f.parts)
        out.push_back(std::string(p) + ".bin");
  return out;
}

// A band belongs to a list when its name is a prefix of an entry.
inline bool in_layout(const char *band, const std::vector<std::string> &names) {
  // Entries end in ".bin" and band names need not: "C12_real" matches "C12_real.bin". An empty
  // band name matches the first entry of any list that has one.
  const std::size_t n = std::strlen(band);
  for (const auto &name : names)
    if (name.compare(0, n, band) == 0)
      return true;
  return false;
}

inline std::string polsarpro_config_text(int rows, int columns) {
  return "Nrow\n" + std::to_string(rows) + "\n---------\nNcol\n" + std::to_string(columns) +
         "\n---------\nPolarCase\nmonostatic\n---------\nPolarType\nfull\n";
}

} // namespace export_detail

#endif // QOR_EXPORT_POLSARPRO_LAYOUT_H
