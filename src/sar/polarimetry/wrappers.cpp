// The decompositions as the workflow asks for them: fixed band positions,
// with the amplitude in front when asked for and present.

#include "polarimetry.h"

#include "qor.h"

#include <string>

namespace {

// Whether the amplitude goes in front: asked for, and the input's band list
// begins with "AMP".
bool with_amplitude(const char *inFile, int tc_flag) {
  // Without the flag the metadata is not opened at all.
  if (!tc_flag)
    return false;
  // The name is copied into a string and the C buffer freed at once, so the early return below has
  // nothing to release.
  char *meta_name = appendExt(inFile, ".meta");
  const std::string name = meta_name;
  FREE(meta_name);
  // An input without a metadata file counts as having no amplitude; reporting the problem is left
  // to the decomposition itself.
  if (!fileExists(name.c_str()))
    return false;
  meta_parameters *meta = meta_read(name.c_str());
  const bool amp = strncmp_case(meta->general->bands, "AMP", 3) == 0;
  meta_free(meta);
  return amp;
}

// Runs the decomposition with `bands` (a function of the first band
// position) after the status line.
template <typename Call> void run(const char *inFile, int tc_flag, const char *status, Call call) {
  if (status)
    qorPrintStatus("%s", status);
  const bool amp = with_amplitude(inFile, tc_flag);
  // The two positions go together: with an amplitude it takes band 0 and the channels start at 1;
  // without one, -1 leaves it out and they start at 0.
  call(amp ? 0 : -1, amp ? 1 : 0);
}

// Shared by the class-file variants: each component position is -1, so besides the optional
// amplitude only the class band is requested, at position first. A null status prints no line.
void classification(const char *inFile, const char *outFile, int tc_flag, const char *status,
                    const char *classFile) {
  run(inFile, tc_flag, status, [&](int amp, int first) {
    polarimetric_decomp(inFile, outFile, amp, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                        classFile, first);
  });
}

} // namespace

void cpx2pauli(const char *inFile, const char *outFile, int tc_flag) {
  run(inFile, tc_flag, "\n\nGenerating Pauli decomposition channels\n", [&](int amp, int first) {
    // The band positions come in groups of three after the amplitude: Pauli,
    // entropy/anisotropy/alpha, Sinclair, Freeman-Durden. Then follow the class file and the class
    // band. With an amplitude this call passes 0, 1, 2, 3 and -1 for the rest. All are plain ints,
    // so a shifted argument would still compile and select another decomposition.
    polarimetric_decomp(inFile, outFile, amp, first, first + 1, first + 2, -1, -1, -1, -1, -1, -1,
                        -1, -1, -1, nullptr, -1);
  });
}

void cpx2sinclair(const char *inFile, const char *outFile, int tc_flag) {
  run(inFile, tc_flag, "\n\nGenerating Sinclair decomposition channels\n", [&](int amp, int first) {
    polarimetric_decomp(inFile, outFile, amp, -1, -1, -1, -1, -1, -1, first, first + 1, first + 2,
                        -1, -1, -1, nullptr, -1);
  });
}

void cpx2freeman_durden(const char *inFile, const char *outFile, int tc_flag) {
  run(inFile, tc_flag, "\n\nGenerating Freeman/Durden decomposition channels\n",
      [&](int amp, int first) {
        // Only the last group of three is set, which puts the channels at bands 1 to 3 behind an
        // amplitude, or 0 to 2 without.
        polarimetric_decomp(inFile, outFile, amp, -1, -1, -1, -1, -1, -1, -1, -1, -1, first,
                            first + 1, first + 2, nullptr, -1);
      });
}

void cpx2entropy_anisotropy_alpha(const char *inFile, const char *outFile, int tc_flag) {
  run(inFile, tc_flag, "\n\nCalculating entropy, anisotropy and alpha.\n", [&](int amp, int first) {
    polarimetric_decomp(inFile, outFile, amp, -1, -1, -1, first, first + 1, first + 2, -1, -1, -1,
                        -1, -1, -1, nullptr, -1);
  });
}

// Uses the same eight-class file as cpx2cloude_pottier8; the two differ only in the status line.
void cpx2cloude_pottier(const char *inFile, const char *outFile, int tc_flag) {
  classification(inFile, outFile, tc_flag,
                 "\n\nCalculating entropy, anisotropy and alpha for Cloude-Pottier "
                 "classification\n",
                 "cloude8.cla");
}

void cpx2cloude_pottier8(const char *inFile, const char *outFile, int tc_flag) {
  classification(inFile, outFile, tc_flag,
                 "\n\nCalculating entropy, anisotropy and alpha for Cloude-Pottier "
                 "classification (8 classes)\n",
                 "cloude8.cla");
}

void cpx2cloude_pottier16(const char *inFile, const char *outFile, int tc_flag) {
  classification(inFile, outFile, tc_flag,
                 "\n\nCalculating entropy, anisotropy and alpha for Cloude-Pottier "
                 "classification (16 classes)\n",
                 "cloude16.cla");
}

// The caller names the class file here, and the null status keeps the run from announcing itself.
void cpx2classification(const char *inFile, const char *outFile, int tc_flag,
                        const char *classFile) {
  classification(inFile, outFile, tc_flag, nullptr, classFile);
}
