#ifndef QOR_IMPORT_POLSARPRO_INTERNAL_H
#define QOR_IMPORT_POLSARPRO_INTERNAL_H

// Names and tables shared by the PolSARpro recognisers and the import.

#include <cstdio>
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

// The JASC palette a colour-map name stands for: the share directory's
// look_up_tables/<name>.pal, a known extension of the name cut off.
std::string palette_file(const char *palette_name);
// The entry count of an open JASC palette (its first three lines read), or
// 0 when the file is no JASC palette of 1 to 512 entries.
int palette_entries(FILE *fp);

} // namespace polsarpro_detail

#endif // QOR_IMPORT_POLSARPRO_INTERNAL_H
