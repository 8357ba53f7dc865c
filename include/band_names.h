#ifndef QOR_BAND_NAMES_H
#define QOR_BAND_NAMES_H

// Band-name lists: the comma-separated `bands` text of a record's general
// block ("AMP-HH,PHASE-HH", "01,02,03", ...). Runs of commas count as one
// separator and commas at either end are ignored.
//
// Every text and array returned is new; the caller releases each text, then
// the array, with FREE.

// Slots of the channel array of find_bands.
inline constexpr int BAND_NAME_SLOTS = 50;

// count new names, "???" for a slot the list has no name for; none when the
// count is below 1, or when it is 1 and the list is empty.
char **extract_band_names(const char *band_list, int count);

// Splits at the first two separators: 1 with three new texts (the third
// holds the rest, further separators included), or 0 and nothing allocated
// for a missing or empty text or fewer than two separators.
int split3(const char *text, char **first, char **second, char **third, char separator);

// Reads the metadata of base_name and returns BAND_NAME_SLOTS texts whose
// first *count hold the red, green and blue channels found (a channel
// beginning with "IGNORE", in any case, gives "Ignored"); the rest are empty.
// With the RGB flag a channel that is not in the list ends the process.
char **find_bands(const char *base_name, int rgb_flag, const char *red, const char *green,
                  const char *blue, int *count);

// "ALL" (any case): every band name of the product, *count = band_count.
// Otherwise the first slot holds the band when the list contains it (*count
// 1), else an empty text (*count 0); the other slots are none.
char **find_single_band(const char *base_name, const char *band, int *count);

// Without surrounding white space and leading zeros ("07" gives "7", "0"
// stays "0"); none for a missing or blank text.
char *channel_trim(const char *name);

// 0-based index of the band in the list, or -1. Names are compared after
// channel_trim; HH, HV, VH and VV also find the amplitude and calibrated
// bands made from them ("AMP-HH", "SIGMA-AMP-HH", ...). A one-band list
// compares the whole text without regard to case.
int get_band_number(const char *band_list, int count, const char *name);

// New copy of the index-th name, or none when the index is not below count.
char *get_band_name(const char *band_list, int count, int index);

#endif // QOR_BAND_NAMES_H
