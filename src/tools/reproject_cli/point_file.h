#ifndef QOR_REPROJECT_CLI_POINT_FILE_H
#define QOR_REPROJECT_CLI_POINT_FILE_H

// The point file loop of reproject_cli: every line of a point list is
// converted, or copied unchanged when it is empty, a comment, too long or no
// point.

#include "point_convert.h"

#include <cstdio>

// Reads the lines of `in` and writes
// the converted points to `out` through `converter`, which has begun its run.
// Returns the number of points converted.
int convert_point_file(point_convert::PointConverter &converter, FILE *in, FILE *out);

#endif // QOR_REPROJECT_CLI_POINT_FILE_H
