#ifndef QOR_QOR_UTIL_H
#define QOR_QOR_UTIL_H

// Strings, byte order, vector, complex and matrix helpers, TIFF tag extender.

#include <cstdint>
#include <cstdio>

// ---- strings (new texts are owned by the caller, released with free/FREE) --

// Upper-/lower-cased copy of at most 1023 characters, in a static text
// (one per thread) overwritten by the next call of the same function.
const char *uc(const char *text);
const char *lc(const char *text);

// Case-insensitive comparisons: the difference of the first unequal pair of
// upper-cased characters, 0 when equal, -1 when either text is missing.
// strncmp_case compares at most n characters (n <= 0: to the end).
int strcmp_case(const char *a, const char *b);
int strncmp_case(const char *a, const char *b, int n);

// First occurrence of `needle` in `haystack` compared in lower case; none for
// an empty haystack, the haystack itself for an empty needle.
const char *strstr_case(const char *haystack, const char *needle);
char *strstr_case(char *haystack, const char *needle);

char *appendStr(const char *a, const char *b);
// Copies at most size - 1 characters and always terminates.
char *strncpy_safe(char *dest, const char *src, int size);
// strtod in the "C" locale whatever the process locale is: every number in
// the system's text files has a decimal point.
double qor_strtod(const char *text, char **end);
// Without leading and trailing white space.
char *trim_spaces(const char *text);
// Removes one trailing '\n' in place.
void chomp(char *text);
// Case-insensitive suffix test.
int endsWith(const char *text, const char *suffix);
// Re-entrant tokeniser; a missing text continues from *save.
char *STRTOK_R(char *text, const char *delimiters, char **save);
int count_char(const char *text, char c);
// Every non-overlapping occurrence of `pattern` replaced; an empty pattern
// gives a copy.
char *qor_strReplace(const char *text, const char *pattern, const char *replacement);
// Splits at the first `separator` into two trimmed new texts; without the
// separator *right is empty.
void split2(const char *text, char separator, char **left, char **right);

// ---- CSV fields ----------------------------------------------------------------

// Copies the next field of `text` into `field` (at most size - 1 characters)
// and returns the position behind the delimiter, or none after the last
// field. With line > 0, problems are reported as "Line %d: ..." on standard
// output. Quoted fields may hold delimiters and doubled quote marks.
const char *quoted_string_parse(const char *text, char *field, int size, int line, char delimiter);
char *quoted_string_parse(char *text, char *field, int size, int line, char delimiter);

// Splits a copy of `text` into all its fields (each at most 511 characters);
// *count >= 1, *array is a new array of new texts (free_char_array).
void split_into_array(const char *text, char delimiter, int *count, char ***array);
void free_char_array(char ***array, int count);

// Fields of a comma-separated line (0-based n). get_str returns a static text
// (one per thread) of at most 255 characters, empty when the field is missing.
const char *get_str(const char *line, int n);
int get_int(const char *line, int n);
long get_long(const char *line, int n);
double get_double(const char *line, int n);
char get_char(const char *line, int n);
int get_req_int(const char *line, int n, int *found);
long get_req_long(const char *line, int n, int *found);
double get_req_double(const char *line, int n, int *found);
char get_req_char(const char *line, int n, int *found);
// 0-based index of the nth (from 1) column that begins with `name`
// (case-insensitive), or -1.
int find_nth_str(const char *line, const char *name, int nth);
int find_str(const char *line, const char *name);
int find_2nd_str(const char *line, const char *name);

// ---- byte order (no alignment assumed) --------------------------------------

void swap16(void *address);
void swap32(void *address);
void swap64(void *address);
unsigned short lilInt16(const void *bytes);
unsigned short bigInt16(const void *bytes);
int lilInt32(const void *bytes);
int bigInt32(const void *bytes);
void lilInt16_out(int value, void *bytes);
void bigInt16_out(int value, void *bytes);
void lilInt32_out(int value, void *bytes);
void bigInt32_out(int value, void *bytes);

// ---- heap 3-vectors (release with vector_free) ------------------------------

struct vector {
  double x, y, z;
};

vector *vector_new(double x, double y, double z);
vector *vector_copy(const vector *v);
vector *vector_cross(const vector *a, const vector *b);
void vector_set(vector *v, double x, double y, double z);
double vector_dot(const vector *a, const vector *b);
void vector_add(vector *a, const vector *b);
void vector_subtract(vector *a, const vector *b);
void vector_multiply(vector *v, double s);
double vector_magnitude(const vector *v);
// Radians; both vectors must have a length above 0 (else the process aborts).
double vector_angle(const vector *a, const vector *b);
void vector_free(vector *v);

// ---- complex numbers ------------------------------------------------------------

struct complexFloat {
  float real;
  float imag;
};

struct complexVector {
  complexFloat A, B, C;
};

struct complexMatrix {
  int rows;
  int columns;
  complexFloat **coeff;
};

complexFloat complex_new(float real, float imag);
complexFloat complex_new_polar(float amplitude, float phase);
complexFloat complex_zero(void);
complexFloat complex_add(complexFloat a, complexFloat b);
complexFloat complex_sub(complexFloat a, complexFloat b);
complexFloat complex_mul(complexFloat a, complexFloat b);
complexFloat complex_div(complexFloat a, complexFloat b);
complexFloat complex_scale(complexFloat a, float s);
complexFloat complex_conj(complexFloat a);
float complex_amp(complexFloat a);
float complex_amp_sqr(complexFloat a);
float complex_arg(complexFloat a);

complexVector complex_vector_new(complexFloat a, complexFloat b, complexFloat c);
complexVector complex_vector_conj(complexVector v);
complexVector complex_vector_zero(void);
complexVector complex_vector_normalize(complexVector v);

complexMatrix *complex_matrix_new(int rows, int columns);
complexMatrix *complex_matrix_new22(complexFloat a, complexFloat b, complexFloat c, complexFloat d);
void complex_matrix_set(complexMatrix *m, int row, int column, complexFloat value);
complexFloat complex_matrix_get(const complexMatrix *m, int row, int column);
void complex_matrix_scale(complexMatrix *m, float s);
// New products; mismatched shapes end the process (exit 1).
complexMatrix *complex_matrix_mul(const complexMatrix *a, const complexMatrix *b);
complexMatrix *complex_matrix_mul3(const complexMatrix *a, const complexMatrix *b,
                                   const complexMatrix *c);
void complex_matrix_free(complexMatrix *m);

// ---- matrices of doubles ------------------------------------------------------

struct matrix {
  int rows;
  int columns;
  double **coeff;
};

matrix *matrix_alloc(int rows, int columns);
matrix *matrix_dup(const matrix *m);
void matrix_free(matrix *m);
// result = a x b into a caller-allocated matrix of a.rows x b.columns; wrong
// shapes end the process (exit 1).
void matrix_mult(matrix *result, const matrix *a, const matrix *b);
void matrix_print(const matrix *m, const char *title, FILE *stream);
void matrix_rowSwap(matrix *m, int i, int j);
void matrix_rowScale(matrix *m, int row, double s);
void matrix_rowAddScale(matrix *m, int dest, double s, int src);
// Gauss-Jordan elimination of an augmented system in place: afterwards the
// left part is the identity and the extra columns hold the solutions. Too
// few columns or a singular system end the process (exit 1).
void matrix_solve(matrix *m);

// ---- private TIFF tag ------------------------------------------------------------

// Tag 42112 "QOR Metadata" (ASCII, variable count).
#define TIFFTAG_QOR_METADATA 42112

struct tiff;
typedef struct tiff TIFF;

// Installs the tag extender once per process (keeping the one installed
// before it); call before a TIFF file is opened.
void _XTIFFInitialize(void);
// The extender: registers the private tag, then calls the previous extender.
void _XTIFFDefaultDirectory(TIFF *tiff);

#endif // QOR_QOR_UTIL_H
