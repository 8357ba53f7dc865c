#ifndef QOR_LOOK_UP_TABLE_H
#define QOR_LOOK_UP_TABLE_H

// Colour look-up tables: ".lut" text tables and JASC ".pal" palettes read into
// a table of MAX_LUT_DN red, green, blue byte triples (entry i at byte 3i).
//
// A name is found as given, then in the share directory's "look_up_tables"
// folder, then with ".lut" (or ".pal") appended, in both places. Every error
// ends the process through qorPrintError.

#include <cstdint>

// Entries of an in-memory table; the buffer holds 3 * MAX_LUT_DN bytes.
inline constexpr int MAX_LUT_DN = 8192;

// 1 when the named file (as given, else in the share folder) starts with a
// "JASC" line followed by the version 100, else 0 (also when unreadable).
int is_jasc_palette_lut(const char *name);

// Clears the table and fills it from the file; returns the highest index read
// (0 for a file without data lines, n - 1 for a palette of n entries).
int read_lut(const char *name, unsigned char *table);

// Writes the triple of table entry in[i] to out[3i..3i+2] for i < count. The
// table is read on first use and kept until a call names another table.
void apply_look_up_table_byte(const char *name, const unsigned char *in, int count,
                              unsigned char *out);
// The same for 32-bit values (above 8191: entry 8191; negative: entry 0),
// with a cache of its own.
void apply_look_up_table_int(const char *name, const int32_t *in, int count, unsigned char *out);

#endif // QOR_LOOK_UP_TABLE_H
