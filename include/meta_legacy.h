#ifndef QOR_META_LEGACY_H
#define QOR_META_LEGACY_H

// Legacy metadata: the old-style ".meta" text (CONI layout: nested named
// blocks of "key: value" lines), the LAS data descriptor record (".ddr"),
// their mapping into the metadata record, the LAS pixel formats, the DDR
// spheroid table and packed degrees.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct meta_parameters;
struct meta_state_vectors;

// ---- CONI text ----------------------------------------------------------------

#define CONI_READ 0
#define CONI_WRITE 1

// One open CONI text, owned by the caller from coniOpen to coniClose.
struct coniStruct {
  int level = 0;                   // current nesting level, 0 at the top
  std::string prefix;              // path prefix of the current level ("" at 0)
  std::vector<size_t> prefix_ends; // length of the prefix at each outer level
  int lineNo = 0;                  // number of the last line read or written
  FILE *file = nullptr;
  std::string fileName;
  int direction = CONI_READ; // CONI_READ or CONI_WRITE
};
typedef coniStruct *coniHandle;

coniStruct *coniOpen(const char *fileName, int direction);
void coniInit(coniStruct *coni, const char *fileName, int direction);
void coniReopen(coniStruct *coni);
void coniClose(coniStruct *coni);

// Field reads by full path ("geo.proj.type:").  err may be null: then a
// missing field or an unconvertible number ends the process.  Otherwise it
// receives 0, 1 (missing), 2 (not an integer) or 3 (not a number).
char *coniStr(coniStruct *coni, const char *path, int *err);
int coniInt(coniStruct *coni, const char *path, int *err);
double coniDouble(coniStruct *coni, const char *path, int *err);

// One call for both directions.  Reading stores the value of prefix + key
// into the variable (a text is cut to value_size bytes); writing writes a
// field line with the value and the comment.
int coniIO_str(coniStruct *coni, const char *prefix, const char *key, char *value,
               size_t value_size, const char *comment);
int coniIO_int(coniStruct *coni, const char *prefix, const char *key, int *value,
               const char *comment);
int coniIO_double(coniStruct *coni, const char *prefix, const char *key, double *value,
                  const char *comment);
int coniIO_char(coniStruct *coni, const char *prefix, const char *key, char *value,
                const char *comment);
void coniIO_structOpen(coniStruct *coni, const char *block, const char *comment);
void coniIO_structClose(coniStruct *coni, const char *comment);
int coniWrite(coniStruct *coni, const char *key, const char *value, const char *comment);

void coniPush(coniStruct *coni, const char *name);
const char *coniPeek(coniStruct *coni);
void coniPop(coniStruct *coni);

// ---- DDR ----------------------------------------------------------------------------

// Validity flag slots.
#define DDPCV 0  // projection code
#define DDZCV 1  // zone code
#define DDDCV 2  // datum code
#define DDPPV 3  // projection coefficients
#define DDPUV 4  // projection units
#define DDPDV 5  // pixel distances
#define DDCCV 6  // corner coordinates
#define DDINCV 7 // increments

#define VALID 1
#define INVAL 0
#define UNKNOW 2 // not applicable

// Pixel format codes.
#define DTYPE_BYTE 1
#define DTYPE_SHORT 2
#define DTYPE_LONG 3
#define DTYPE_FLOAT 4
#define DTYPE_DOUBLE 5
#define DTYPE_COMPLEX 10
#define DTYPE_COMPLEXREAL 11
#define DTYPE_COMPLEXIMAG 12

// The LAS data descriptor record.  Integers are 32-bit as in the file.
struct DDR {
  int32_t nl;            // line count
  int32_t ns;            // sample count
  int32_t nbands;        // band count
  int32_t dtype;         // pixel format code
  int32_t master_line;   // first line in the master image, 1-based
  int32_t master_sample; // first sample in the master image, 1-based
  int32_t valid[8];      // validity flags (DDPCV ... DDINCV)
  int32_t proj_code;     // 0 geographic, 1 UTM, 3 Albers, 4 LCC, 6 PS, -1
  int32_t zone_code;
  int32_t datum_code; // spheroid code, -1 none
  int32_t spare;
  char system[13]; // number format of the real values
  char proj_units[13];
  char last_used_date[13];
  char last_used_time[13];
  double proj_coef[15];
  double upleft[2]; // y, x
  double loleft[2];
  double upright[2];
  double loright[2];
  double pdist_y;
  double pdist_x;
  double line_inc;
  double sample_inc;
};

int c_getddr(const char *hname, DDR *ddr);
int c_getddr_old(const char *hname, DDR *ddr);
void c_intddr(DDR *ddr);
void meta2ddr(meta_parameters *meta, DDR *ddr);
// Bytes per pixel of a pixel format code (the description text, when asked
// for, is a static text).  An unknown code ends the process.
int dtype2dsize(int dtype, const char **description);

long long seekLoc(const DDR *ddr, int line, int band);
void getFloatLine(FILE *file, const DDR *ddr, int line, float *dest);
void getFloatLine_mb(FILE *file, const DDR *ddr, int line, int band, float *dest);
void putFloatLine(FILE *file, const DDR *ddr, int line, const float *source);
void putFloatLine_mb(FILE *file, const DDR *ddr, int line, int band, const float *source);

int earth_radius2datum(double re_major, double re_minor);
void datum2earth_radius(int datum, double *re_major, double *re_minor);
double packed_deg(double deg);
double unpacked_deg(double packed);
double sgn(double x);

// ---- mapping into the record --------------------------------------------------------

void meta_read_old(meta_parameters *meta, const char *fileName);
void meta_io_state(coniStruct *coni, meta_state_vectors *state);
void meta_read_only_ddr(meta_parameters *meta, const char *ddrName);
void ddr2meta(DDR *ddr, meta_parameters *meta);
void meta_new2old(meta_parameters *meta);

#endif // QOR_META_LEGACY_H
