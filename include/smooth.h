#ifndef QOR_SMOOTH_H
#define QOR_SMOOTH_H

// Box filter over every band of an internal product into a new product: each
// output sample is the mean of the non-zero values in the kernel around it (0
// when there are none); the output keeps the input's record and data type.

// The only edge strategy: the kernel is cut at the left and right edges; at
// the top it keeps its full height from line 0, at the bottom it shrinks.
inline constexpr int EDGE_TRUNCATE = 1;

// kernel_size must be odd and at least 3 (an even size is lowered by one
// with a warning; below 3 ends the process, as does another edge strategy).
// Returns 0.
int smooth(const char *infile, const char *outfile, int kernel_size, int edge_strategy);

#endif // QOR_SMOOTH_H
