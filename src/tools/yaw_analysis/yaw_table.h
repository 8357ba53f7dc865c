#ifndef QOR_TOOLS_YAW_TABLE_H
#define QOR_TOOLS_YAW_TABLE_H

#include <cstdio>

// Writes the CSV table of yaw_analysis to `out`: its header line, then for
// every leader file that `list` names (one a line, blank lines skipped) its
// name, yaw and the constant terms of the cross-track and along-track
// Doppler centroid. A leader without a data set summary, attitude or
// facility record is left out with a warning.
void write_yaw_table(FILE *list, FILE *out);

#endif // QOR_TOOLS_YAW_TABLE_H
