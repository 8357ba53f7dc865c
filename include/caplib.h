#ifndef QOR_CAPLIB_H
#define QOR_CAPLIB_H

// Allocation and file wrappers, file names, temporary directory.
//
// The wrappers end the process with a fixed exit code and a framed message
// on standard error (copied to the log when one is open), so that callers
// never test for failure:
//   198 bail            199 internal program error   200 out of memory
//   201 out of memory after one retry                202 other allocation failure
//   203 cannot open     204 read past end of file    205 read error
//   206 write error     102 fopenImage cannot open an image
// Under BEHAVIOR_ON_ERROR_CONTINUE only FOPEN (returns nullptr), FREAD
// (returns the short count) and FSEEK64 (returns -1) return instead.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "log.h"

typedef enum { BEHAVIOR_ON_ERROR_ABORT = 0, BEHAVIOR_ON_ERROR_CONTINUE = 1 } behavior_on_error_t;

extern behavior_on_error_t caplib_behavior_on_error;

// Number of entries of a band buffer array released by FREE_BANDS.
#define QOR_MAX_BANDS 50

// Allocation (never returns nullptr; MALLOC(0) gives a valid block).
void *MALLOC(size_t size);
void *CALLOC(size_t count, size_t size);
void FREE(void *block);
void FREE_BANDS(void **bands);
char *STRDUP(const char *text);
char *STRDUP_PLUS(const char *text, size_t extra);

// Streams. Offsets and positions are 64-bit.
FILE *FOPEN(const char *name, const char *mode);
// std::fopen, except that a file opened for reading only must be a regular
// file: a pipe, device or socket is refused at once (errno ENXIO) instead of
// blocking, and a directory is refused too (errno EISDIR) whatever the mode.
FILE *fopen_regular(const char *name, const char *mode);
// True when the name exists and is neither a regular file nor a directory
// (a pipe, device or socket), for the messages of a refused open.
bool is_special_file(const char *name);
// True when the name stands for a stream the user handed in rather than for
// a product's file: a pipe, a device or a socket, or any name under /dev
// (/dev/stdin redirected from a file is a regular file).
bool is_named_stream(const char *name);
size_t FREAD(void *buffer, size_t size, size_t count, FILE *stream);
size_t FREAD_CHECKED(void *buffer, size_t size, size_t count, FILE *stream, int allow_short);
size_t FWRITE(const void *data, size_t size, size_t count, FILE *stream);
int FSEEK(FILE *stream, int64_t offset, int whence);
int FSEEK64(FILE *stream, int64_t offset, int whence);
int64_t FTELL64(FILE *stream);
int FCLOSE(FILE *stream);
int FFLUSH(FILE *stream);
[[noreturn]] void programmer_error(const char *text);
[[noreturn]] void bail(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);

// File names. Returned texts are new and owned by the caller (FREE).
// Both '/' and '\' separate directories in names given to these helpers.
char *findExt(char *name);             // position of the known extension's '.', or nullptr
const char *findExt(const char *name); // the same for a constant name
char *stripExt(const char *name);
char *appendExt(const char *name, const char *extension);
int extExists(const char *base, const char *extension);
char *appendToBasename(const char *name, const char *suffix);
char *create_name(char *out, const char *name, const char *extension);
// Works in the caller's buffer, which must have room for the extension.
void append_ext_if_needed(char *name, const char *extension, const char *alternative);
void append_band_ext(const char *name, char *out, const char *band);
void split_dir_and_file(const char *path, char *dir_out, char *file_out);
int split_base_and_ext(const char *name, int side, char separator, char *first_out,
                       char *second_out);
char *get_basename(const char *path);
char *get_dirname(const char *path);
char *get_filename(const char *path);
char *getPath(const char *path);

// Files and directories.
int fileExists(const char *name);
// Reads one whole line of any length into `line` without its line end (LF or
// CRLF); false at the end of the file. `had_line_end`, when given, tells
// whether a line break ended the line.
bool qor_read_line(FILE *fp, std::string &line, bool *had_line_end = nullptr);
int64_t fileSize(const char *name);
int numFiles(const char *directory);
int is_dir(const char *path);
// Cuts a ".meta"/".ddr" extension off in the caller's text; the constant
// overload leaves the caller's text alone.
FILE *fopenImage(char *name, const char *mode);
FILE *fopenImage(const char *name, const char *mode);
void fileCopy(const char *from, const char *to);
void copyImgAndMeta(const char *from_base, const char *to_base);
int fileRename(const char *from, const char *to);
void renameImgAndMeta(const char *from_base, const char *to_base);
int create_dir(const char *path);
int remove_file(const char *path);
int remove_dir(const char *path);
int create_clean_dir(const char *path);
const char *bin_postfix(void);

// Temporary directory (default ".").
void set_qor_tmp_dir(const char *directory);
const char *get_qor_tmp_dir(void);
FILE *fopen_tmp_file(const char *name, const char *mode);
int unlink_tmp_file(const char *name);

#endif // QOR_CAPLIB_H
