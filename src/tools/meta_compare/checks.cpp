// The check functions of meta_compare and its error blocks.

#include "meta_checks.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <strings.h>

// Builds the error messages of a metadata check and writes them out as framed blocks. The validate
// functions test presence, the verify functions test a value against a list or a range, and the
// compare functions set a baseline against a new value. They report through append_msg, which adds
// text to the caller's list and raises this shared flag. Nothing here lowers the flag again, so a
// caller resets it together with the list before a block and calls a report function if it is set
// afterwards.
bool failed = false;

// Formats in two passes: the first only measures the length, the second fills a string of that
// size. The flag is raised even if formatting yields no text, so a finding counts whatever becomes
// of its message.
void append_msg(std::string &list, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  // A vsnprintf pass uses up its argument list, so the measuring pass gets a copy and ap stays
  // intact for the real one.
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    // The extra byte takes the terminating NUL that vsnprintf writes, and the resize drops it
    // again: a text of 3 characters needs 4 bytes here, and 3 are appended.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, ap);
    text.resize(static_cast<size_t>(n));
    list += text;
  }
  va_end(ap);
  failed = true;
}

// Cuts the fraction off toward zero, so 1.9 gives 1 and -1.9 gives -1.
int whole_part(double value) {
  // The negated comparison also catches NaN, which is not less than anything. The limit lies
  // inside the range of a 32-bit int, because casting a double that does not fit is undefined
  // behaviour.
  if (!meta_is_valid_double(value) || !(std::fabs(value) < 2.0e9))
    return META_UNSET_INT;
  return static_cast<int>(value);
}

void validate_string(std::string &list, const char *block, const char *field, const char *value) {
  if (!meta_is_valid_string(value))
    append_msg(list, "  [%s] Missing %s field in new version file.\n\n", block, field);
}

void validate_double(std::string &list, const char *block, const char *field, double value) {
  if (!meta_is_valid_double(value))
    append_msg(list, "  [%s] Missing %s field in new version file.\n\n", block, field);
}

void validate_int(std::string &list, const char *block, const char *field, int value) {
  if (!meta_is_valid_int(value))
    append_msg(list, "  [%s] Missing %s field in new version file.\n\n", block, field);
}

void verify_string(std::string &list, const char *block, const char *field, const char *value,
                   const char *const *valid, int count, bool required) {
  // An empty string counts as not set: it is reported as missing when required and passes silently
  // when optional, without a look at the list.
  const bool set = meta_is_valid_string(value) && value[0] != '\0';
  if (set) {
    for (int i = 0; i < count; i++)
      if (std::strcmp(value, valid[i]) == 0)
        return;
    append_msg(list,
               "  [%s] Invalid %s field in new version file:\n    %s\n\n    Expected one of:\n",
               block, field, value);
  } else if (required) {
    append_msg(list, "  [%s] Missing %s field in new version file.\n\n    Expected one of:\n",
               block, field);
  } else {
    return;
  }
  // Reached only after one of the two headings above was written, which this list completes. Empty
  // entries are skipped, as they would print as blank lines.
  for (int i = 0; i < count; i++)
    if (valid[i][0] != '\0')
      append_msg(list, "      %s\n", valid[i]);
  append_msg(list, "\n\n");
}

// The allowed characters are read by count, so valid needs no terminating NUL and count must not
// exceed its length.
void verify_char(std::string &list, const char *block, const char *field, char value,
                 const char *valid, int count, bool required) {
  if (meta_is_valid_char(value)) {
    for (int i = 0; i < count; i++)
      if (value == valid[i])
        return;
    append_msg(list,
               "  [%s] Invalid %s field in new version file:\n    '%c'\n\n    Expected one of:\n",
               block, field, value);
  } else if (required) {
    append_msg(list, "  [%s] Missing %s field in new version file.\n\n    Expected one of:\n",
               block, field);
  } else {
    return;
  }
  for (int i = 0; i < count; i++)
    append_msg(list, "      '%c'\n", valid[i]);
  append_msg(list, "\n\n");
}

void verify_int(std::string &list, const char *block, const char *field, int value, int lower,
                int upper, bool required) {
  if (meta_is_valid_int(value)) {
    if (value < lower || value > upper)
      append_msg(list,
                 "  [%s] Die %s Nummern sind nicht richtig!!:\n    %d\n\n    Es sollte sein:\n"
                 "      %d zu %d\n\n    Das ist ganz falsch!\n\n",
                 block, field, value, lower, upper);
  } else if (required) {
    append_msg(list, "  [%s] The %s field is missing\n\n    Expected:\n      %d to %d\n\n", block,
               field, lower, upper);
  }
}

// Both limits belong to the range: with 0 to 90, the value 90 passes and 90.5 is reported. An
// unset value is reported only when required.
void verify_double(std::string &list, const char *block, const char *field, double value,
                   double lower, double upper, bool required) {
  if (meta_is_valid_double(value)) {
    if (value < lower || value > upper)
      append_msg(list,
                 "  [%s] The %s field is out of range:\n    %0.9f\n\n    Expected:\n"
                 "      %0.9f to %0.9f\n\n",
                 block, field, value, lower, upper);
  } else if (required) {
    append_msg(list, "  [%s] The %s field is missing.\n\n    Expected:\n      %0.9f to %0.9f\n\n",
               block, field, lower, upper);
  }
}

void verify_double_with_mask(std::string &list, const char *block, const char *field, double value,
                             double mask, double lower, double upper, bool required) {
  // A value that equals the mask is accepted even outside the range. With mask 0 and a range of 1
  // to 90, 0 passes, while 0.5 goes on to verify_double and is reported.
  if (meta_is_valid_double(value) && std::fabs(value - mask) < 1e-10)
    return;
  verify_double(list, block, field, value, lower, upper, required);
}

void compare_meta_string(std::string &list, const char *block, const char *field,
                         const char *baseline, const char *value) {
  // A value that is unset on either side is not a difference here; presence is tested by the
  // validate and verify functions.
  if (!meta_is_valid_string(baseline) || !meta_is_valid_string(value) ||
      std::strcmp(baseline, value) == 0)
    return;
  append_msg(list, "  [%s] Baseline and new version %s different:\n    %s\n    %s\n\n", block,
             field, baseline, value);
}

void compare_meta_string_nocase(std::string &list, const char *block, const char *field,
                                const char *baseline, const char *value) {
  if (!meta_is_valid_string(baseline) || !meta_is_valid_string(value) ||
      strcasecmp(baseline, value) == 0)
    return;
  append_msg(list, "  [%s] Baseline and new version %s different:\n    %s\n    %s\n\n", block,
             field, baseline, value);
}

void compare_meta_int(std::string &list, const char *block, const char *field, int baseline,
                      int value) {
  if (!meta_is_valid_int(baseline) || !meta_is_valid_int(value) || baseline == value)
    return;
  append_msg(list, "  [%s] Baseline and new version %s different:\n    %d\n    %d\n\n", block,
             field, baseline, value);
}

void compare_meta_char(std::string &list, const char *block, const char *field, char baseline,
                       char value) {
  if (!meta_is_valid_char(baseline) || !meta_is_valid_char(value) || baseline == value)
    return;
  append_msg(list, "  [%s] Baseline and new version %s different:\n    '%c'\n    '%c'\n\n", block,
             field, baseline, value);
}

void compare_meta_enum(std::string &list, const char *block, const char *field, int kind,
                       int baseline, int value) {
  if (baseline < 0 || value < 0 || baseline == value)
    return;
  // Kind 0 takes the names from data_type2str, any other kind from image_data_type2str, so the
  // report shows names and not numbers.
  char *a = kind == 0 ? data_type2str(baseline) : image_data_type2str(baseline);
  char *b = kind == 0 ? data_type2str(value) : image_data_type2str(value);
  append_msg(list, "  [%s] Baseline and new version %s different:\n    %s\n    %s\n\n", block,
             field, a, b);
  // The names belong to this function, and append_msg has already put their text into the list, so
  // they can be released now.
  FREE(a);
  FREE(b);
}

void compare_meta_double_with_tolerance(std::string &list, const char *block, const char *field,
                                        double baseline, double value, double tolerance) {
  if (!meta_is_valid_double(baseline) || !meta_is_valid_double(value))
    return;
  const double diff = std::fabs(baseline - value);
  // The tolerance itself still passes: with 0.5, the values 1000 and 1000.5 agree, and 1000.75 is
  // reported with a difference of 0.75.
  if (diff <= tolerance)
    return;
  append_msg(list, "  [%s] Baseline and new version %s too different (%f):\n    %f\n    %f\n\n",
             block, field, diff, baseline, value);
}

// Differs from the plain tolerance check in one case: a value that is set on one side only is
// reported. Two unset values agree.
void compare_meta_optional_double(std::string &list, const char *block, const char *field,
                                  double baseline, double value, double tolerance) {
  const bool a = meta_is_valid_double(baseline), b = meta_is_valid_double(value);
  if (a && b)
    compare_meta_double_with_tolerance(list, block, field, baseline, value, tolerance);
  else if (a != b)
    append_msg(list, "  [%s] Baseline and new version %s are different:\n    %f\n    %f\n\n", block,
               field, baseline, value);
}

int is_geocentric(const meta_parameters *meta) {
  if (!meta || !meta->projection)
    return 0;
  const char *units = meta->projection->units;
  // Only the start of the units is compared, without regard to case, so arcseconds matches as well
  // as ARCSEC, and meters gives 0.
  return strncasecmp(units, "DEGREES", 7) == 0 || strncasecmp(units, "ARCSEC", 6) == 0;
}

// Returns string literals, which the caller must not free, unlike the names that compare_meta_enum
// gets. STATE_PLANE and SCANSAR_PROJECTION fall under the default.
const char *projection_type_2_str(projection_type_t type) {
  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    return "UTM";
  case POLAR_STEREOGRAPHIC:
    return "Polar Stereographic";
  case ALBERS_EQUAL_AREA:
    return "Albers Equal Area";
  case LAMBERT_CONFORMAL_CONIC:
    return "Lambert Conformal Conic";
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    return "Lambert Azimuthal Equal Area";
  default:
    return "Unknown";
  }
}

namespace {

void write_block(const char *outputFile, const std::string &text) {
  if (outputFile && outputFile[0] != '\0') {
    // Append mode keeps the blocks reported earlier in the run. Emptying the file beforehand is up
    // to the caller. The file is closed again after each block, so nothing stays open between
    // reports.
    FILE *out = FOPEN(outputFile, "a");
    std::fwrite(text.data(), 1, text.size(), out);
    FCLOSE(out);
  }
  // Standard error gets the block in any case, also when there is no report file.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string block_text(const std::string &head, const std::string &msgs, const char *block) {
  std::string text = "\n-----------------------------------------------\n";
  text += head;
  text += block;
  text += " Block Errors:\n\n";
  text += msgs;
  text += "-----------------------------------------------\n\n";
  return text;
}

} // namespace

void report_validation_errors(const char *outputFile, const char *file, const std::string &msgs,
                              const char *block) {
  const std::string head = std::string("FAIL: Validation Checking of \n  ") + file + "\n\n";
  write_block(outputFile, block_text(head, msgs, block));
}

void report_difference_errors(const char *outputFile, const char *file1, const char *file2,
                              const std::string &msgs, const char *block) {
  const std::string head = std::string("FAIL: Differences found when comparing:\n  ") + file1 +
                           "\nto\n  " + file2 + "\n\n";
  write_block(outputFile, block_text(head, msgs, block));
}
