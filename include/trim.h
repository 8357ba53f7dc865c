#ifndef QOR_TRIM_H
#define QOR_TRIM_H

// Trimming internal products (".img" + ".meta"): a window of every band is
// copied into a new product, with zeros wherever the window reaches outside
// the input, so one call cuts, pads and shifts.

#include <cstdint>

// Copies the window of width w and height h starting at sample x0, line y0
// (either may be negative) of every band. A negative w or h means "to the
// end of the line / image". The output record gets the window's size and
// start line/sample (through the SAR increments when there is a SAR block).
// A window without samples, or an output naming the input, ends the
// process. Returns 0.
int trim(const char *infile, const char *outfile, int64_t x0, int64_t y0, int64_t w, int64_t h);

// Cuts the columns that are zero in every line of the first band on both
// sides; returns trim's result and the kept start sample and width. A band
// without any non-zero sample ends the process.
int trim_zeros(const char *infile, const char *outfile, int *start_sample, int *width);

// The same, on request also for the zero lines at the top and bottom; with
// update_meta 0 the output keeps the input record but for its size.
void trim_zeros_ext(const char *infile, const char *outfile, int update_meta, int do_top_bottom,
                    int do_left_right);

#endif // QOR_TRIM_H
