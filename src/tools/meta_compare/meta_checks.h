#ifndef QOR_TOOLS_META_COMPARE_META_CHECKS_H
#define QOR_TOOLS_META_COMPARE_META_CHECKS_H

// The checks of meta_compare: each appends its message to a message list and
// raises `failed` when it finds a problem. The lists grow as needed, so a
// block with many problems keeps every message.

#include "qor_meta.h"

#include <string>

// The message list in use and whether a message was added since it was last
// emptied.
extern bool failed;

// Presence of a value.
void validate_string(std::string &list, const char *block, const char *field, const char *value);
void validate_double(std::string &list, const char *block, const char *field, double value);
void validate_int(std::string &list, const char *block, const char *field, int value);

// Membership and ranges ("required": an unset value is reported).
void verify_string(std::string &list, const char *block, const char *field, const char *value,
                   const char *const *valid, int count, bool required);
void verify_char(std::string &list, const char *block, const char *field, char value,
                 const char *valid, int count, bool required);
void verify_int(std::string &list, const char *block, const char *field, int value, int lower,
                int upper, bool required);
void verify_double(std::string &list, const char *block, const char *field, double value,
                   double lower, double upper, bool required);
void verify_double_with_mask(std::string &list, const char *block, const char *field, double value,
                             double mask, double lower, double upper, bool required);

// Baseline against new version.
void compare_meta_string(std::string &list, const char *block, const char *field,
                         const char *baseline, const char *value);
void compare_meta_string_nocase(std::string &list, const char *block, const char *field,
                                const char *baseline, const char *value);
void compare_meta_int(std::string &list, const char *block, const char *field, int baseline,
                      int value);
void compare_meta_char(std::string &list, const char *block, const char *field, char baseline,
                       char value);
// `kind` 0: data_type_t, 1: image_data_type_t.
void compare_meta_enum(std::string &list, const char *block, const char *field, int kind,
                       int baseline, int value);
void compare_meta_double_with_tolerance(std::string &list, const char *block, const char *field,
                                        double baseline, double value, double tolerance);
// Both set: within the tolerance; exactly one set: the "are different" message.
void compare_meta_optional_double(std::string &list, const char *block, const char *field,
                                  double baseline, double value, double tolerance);

// Appends printf-formatted text to a list and raises `failed`.
void append_msg(std::string &list, const char *format, ...) __attribute__((format(printf, 2, 3)));

// An integer field taken from the whole part of a real (unset stays unset).
int whole_part(double value);

// 1 when the projection's units are angular ("DEGREES", "ARCSEC", any case).
int is_geocentric(const meta_parameters *meta);

// The name of a projection type for a report: "UTM", "Polar Stereographic",
// "Albers Equal Area", "Lambert Conformal Conic", "Lambert Azimuthal Equal
// Area", or "Unknown" for every other type.
const char *projection_type_2_str(projection_type_t type);

// The error blocks of the report: to the output file (appended, when a name
// is given) and always to standard error.
void report_validation_errors(const char *outputFile, const char *file, const std::string &msgs,
                              const char *block);
void report_difference_errors(const char *outputFile, const char *file1, const char *file2,
                              const std::string &msgs, const char *block);

// Validation of the new version's blocks and comparison with the baseline.
void validate_metadata(const char *outputFile, int is_not_a_geotiff, const char *file2,
                       const meta_parameters *meta1, const meta_parameters *meta2);
void compare_metadata(const char *outputFile, const char *file1, const char *file2,
                      const meta_parameters *meta1, const meta_parameters *meta2);

// Reads both files, validates the new version and compares it with the
// baseline, writing the report.
void diff_check_metadata(const char *outputFile, int is_not_a_geotiff, const char *metafile1,
                         const char *metafile2);

#endif // QOR_TOOLS_META_COMPARE_META_CHECKS_H
