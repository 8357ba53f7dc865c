#ifndef QOR_POLARIMETRY_H
#define QOR_POLARIMETRY_H

// Polarimetric decompositions of quad-pol products (scattering matrix as
// amplitude/phase bands, covariance C3 or coherency T3 matrices as nine
// bands): amplitude, Pauli, Sinclair and Freeman-Durden channels, entropy,
// anisotropy and alpha, and the Cloude-Pottier classification with its
// population histograms and class map.

#include "qor_meta.h"

#include <gsl/gsl_matrix.h>

#include <cstdio>

// Writes the requested bands of the decomposition of inFile into outFile
// (base names; ".img" and ".meta" are added). Every position is an output
// band number, -1 when the band is not produced. A class file names the
// classification table for the class band ("DEBUG" turns the class band
// off). With entropy, anisotropy, alpha or a class band the histograms
// (outFile + "_entropy_alpha_hist", "_alpha_anisotropy_hist",
// "_anisotropy_entropy_hist", "_combined_hist") and, with a class band, the
// class map (outFile + "_class_map") are written too. Failures end the
// process.
void polarimetric_decomp(const char *inFile, const char *outFile, int amplitude_band,
                         int pauli_1_band, int pauli_2_band, int pauli_3_band, int entropy_band,
                         int anisotropy_band, int alpha_band, int sinclair_1_band,
                         int sinclair_2_band, int sinclair_3_band, int freeman_1_band,
                         int freeman_2_band, int freeman_3_band, const char *classFile,
                         int class_band);

// The decompositions as the workflow asks for them. With tc_flag set and an
// input whose band list begins with "AMP", the amplitude becomes band 0 and
// the decomposition's bands follow.
void cpx2pauli(const char *inFile, const char *outFile, int tc_flag);
void cpx2sinclair(const char *inFile, const char *outFile, int tc_flag);
void cpx2freeman_durden(const char *inFile, const char *outFile, int tc_flag);
void cpx2entropy_anisotropy_alpha(const char *inFile, const char *outFile, int tc_flag);
void cpx2cloude_pottier(const char *inFile, const char *outFile, int tc_flag);
void cpx2cloude_pottier8(const char *inFile, const char *outFile, int tc_flag);
void cpx2cloude_pottier16(const char *inFile, const char *outFile, int tc_flag);
void cpx2classification(const char *inFile, const char *outFile, int tc_flag,
                        const char *classFile);

// ---- classification tables ------------------------------------------------------

struct classifier_class {
  double entropy_min, entropy_max;
  double anisotropy_min, anisotropy_max;
  double alpha_min, alpha_max; // degrees
  int class_number;
};

struct classifier {
  int n_classes;
  classifier_class *classes;
  long unclassified; // values that fell outside every class so far
};

// Reads a classification table: lines of "Hmin Hmax alphamin alphamax
// Amin Amax class" (alpha in degrees), "#" comments. The name is tried as
// given, with ".cla", and in the share directory's "classifications"
// folder; none found is fatal. Release with free_classifier.
classifier *read_classifier(const char *file);
void free_classifier(classifier *c);
// The class of the first table entry holding (entropy, anisotropy, alpha),
// bounds included; 0 when none does. The first miss of a classifier prints
// the value and the table; every miss is counted in `unclassified`.
int classify(classifier *c, float entropy, float anisotropy, float alpha);
// Opens a classification table through the search of read_classifier.
FILE *fopen_cla_file(const char *file, const char *mode);

// ---- entropy and alpha of a real symmetric matrix --------------------------------

// Entropy (base 3, not clamped) and mean alpha angle (degrees) of a real
// symmetric 3 x 3 coherency matrix.
void calc_entropy_alpha(const gsl_matrix *T, double *entropy, double *alpha);

// Writes the boundary of the feasible region of the entropy/alpha plane
// (num_points points on three curves) as the text the class map reads.
void make_entropy_alpha_boundary(const char *file, int num_points);

#endif // QOR_POLARIMETRY_H
