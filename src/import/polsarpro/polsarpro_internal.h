#ifndef QOR_IMPORT_POLSARPRO_INTERNAL_H
#define QOR_IMPORT_POLSARPRO_INTERNAL_H

// Names and tables shared by the PolSARpro recognisers and the import.

#include <string>
#include <vector>

namespace polsarpro_detail {

struct MatrixKind {
  const char *name; // "T3", ...
  const char *kind; // "coherency" or "covariance"
  std::vector<const char *> elements;
};

bool is_separator(char c);
std::string directory_part(const std::string &path); // with its separator
std::string file_part(const std::string &path);
std::string join(const std::string &directory, const std::string &file);
bool is_file(const std::string &name);

// The matrix of a directory name (any case), or null.
const MatrixKind *find_matrix_kind(const std::string &name);
// The matrix directory of a path naming it or a file inside it (no
// trailing separator; the working directory for a bare file name).
std::string matrix_directory(const std::string &path);
// The components of a decomposition by its display name, in band order.
std::vector<std::string> decomposition_components(const std::string &display_name);

} // namespace polsarpro_detail

#endif // QOR_IMPORT_POLSARPRO_INTERNAL_H
