#ifndef QOR_LAS_H
#define QOR_LAS_H

// LAS label services, number formats and messages.
//
// A label-services file is a sequence of records, each a 32-byte ASCII
// header (lengths, type word, key) followed by a body of c characters and
// d data bytes.  The ".ddr" files of LAS rasters are stored this way.

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Machine number format codes.
#define LAS_IEEE_STD 0
#define LAS_IEEE_LIL 1
#define LAS_IBM_MVS 2
#define LAS_CRAY_UNICOS 3
#define LAS_OTHER_MSC 4

// LAS pixel types for conversion.
#define LAS_PX_BYTE 1
#define LAS_PX_I2 2
#define LAS_PX_I4 3
#define LAS_PX_R4 4
#define LAS_PX_R8 5
#define LAS_PX_NONE 6

// Size of a label-services record header.
#define LAS_HDR_SIZE 32
// Room for the type word that c_lsread hands out (terminator included).
#define LAS_TYPE_WORD_SIZE 17

// Description of a machine's number formats (as c_pxsys and get_mach use it).
typedef void (*las_conv_fn)(unsigned char *buf, int count);
struct las_mach_desc {
  int code;       // system code
  int big_endian; // 1 big-endian, 0 little-endian
  las_conv_fn r4; // decoder of 4-byte reals, or null
  las_conv_fn r8; // decoder of 8-byte reals, or null
};

// ---- label services ------------------------------------------------------

// The name with its known extension replaced by ext, copied into out (room
// for out_size bytes).  0, or -1 when the name does not fit.
int c_lsmknm(const char *name, const char *ext, char *out, size_t out_size);
// 0 when the file can be accessed in the mode (0 existence, else an
// access(2) mode mask), else -1.
int c_lsstat(const char *name, int mode);
// Modes: 0 read, 1 write, 2 append, 3 read and write.  0 or -1.
int c_lsopen(FILE **fp, const char *name, int mode);
// Reads the record keyed `key` from the current position.  *clen and *dlen
// give the room of cbuf (terminator included) and dbuf and receive the
// lengths read.  typeword (LAS_TYPE_WORD_SIZE bytes or null) receives the
// header's type word.  0 read, -1 short read or corrupt header, -2 no such
// record, -3 buffer too small (rooms updated, stream back at the header).
int c_lsread(FILE *fp, const char *key, int *clen, int *dlen, char *cbuf, unsigned char *dbuf,
             char *typeword);
// Mode 0 closes, 1 compacts and closes, 2 closes and deletes.  0 or -1.
int c_lsclos(FILE *fp, const char *name, int mode);

// ---- number formats ------------------------------------------------------

const char *c_getsys();
int c_sysset(const char *system, int *code);
int c_pxsys(int insys, unsigned char *buf, int dtype, int count);
int c_pxswap(unsigned char *buf, int count, int size);
void ieee_r4_conv(unsigned char *buf, int count);
void ieee_r8_conv(unsigned char *buf, int count);
void ibm_r4_conv(unsigned char *buf, int count);
void ibm_r8_conv(unsigned char *buf, int count);
void cray_r8_conv(unsigned char *buf, int count);
void cray_r4_err(unsigned char *buf, int count);
int get_mach(int sys, las_mach_desc *desc);
void byte2intArr(const unsigned char *bytes, int32_t *ints, int count);
void int2byteArr(const int32_t *ints, unsigned char *bytes, int count);

// ---- texts and messages --------------------------------------------------

// New text (malloc'ed; the caller frees it): the first n characters of text
// without the blanks that end that field.
char *squeeze(const char *text, int n);
void c_up2low(char *text, int length);
// Prints the message keyed by key; ends the process with exit status -1
// for severities of 0 and below.
void c_errmsg(const char *message, const char *key, int severity);
void print_mes(const char *message, const char *key);

#endif // QOR_LAS_H
