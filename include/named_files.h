#ifndef QOR_NAMED_FILES_H
#define QOR_NAMED_FILES_H

// Opening the files a user names on a command line or in a configuration,
// beside fopen_regular (caplib.h), which a program uses for the files it
// finds itself (in a folder, beside another file) and where a reader must
// seek in a file or open it more than once. FOPEN opens for reading as
// fopen_named does.

#include <cstddef>
#include <cstdio>
#include <string>

// std::fopen for a file the user named, read once from start to end: a pipe
// or a device is opened too (opening a pipe waits for its writer: the user
// asked for it), a directory is refused (errno EISDIR), and so is a pipe
// that this process opened for reading before (errno ESPIPE): its writer
// has gone, and opening it again would wait for ever. Writing modes are as
// in fopen_regular.
FILE *fopen_named(const char *name, const char *mode);

// True when the name is a pipe that this process has opened for reading
// (fopen_named, FOPEN, named_stream_text).
bool pipe_read_before(const char *name);

// The whole text of a pipe or a device that the user named, for a reader
// that goes over its file more than once: read from it the first time it is
// asked for, and kept for the process, so that each later reading (of any
// reader) takes the same text. A regular file is read anew at each call.
// False with errno set when it cannot be opened or read (ESPIPE: a pipe that
// another reader took), or when it gives more than `limit` bytes (EFBIG).
bool named_stream_text(const char *name, std::size_t limit, std::string &text);

// A stream for reading a copy of a text held in memory (closed with fclose).
FILE *text_stream(const std::string &text);

#endif // QOR_NAMED_FILES_H
