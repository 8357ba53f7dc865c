// Allocation and stream wrappers that end the process with a fixed exit code
// and a framed message instead of returning a failure.

#include "qor.h"
#include "output_stage.h"
#include "recovery.h"
#include "report_internal.h"
#include "named_files.h"

#include <stdio_ext.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

// Wraps allocation and stdio calls so that a failure prints a framed message and leaves through
// qor_exit_or_recover with a fixed code; FREAD_CHECKED reports through qorPrintError instead. This
// setting lets FOPEN, FREAD, FSEEK64 and refuse_unseekable return a failure to the caller when it
// is BEHAVIOR_ON_ERROR_CONTINUE. FOPEN records the name of a stream in a table guarded by a mutex,
// the read, write and seek wrappers look it up for their messages, and FCLOSE drops it. Wrappers
// that report errno save it right after the failing call, before formatting can change it.
behavior_on_error_t caplib_behavior_on_error = BEHAVIOR_ON_ERROR_ABORT;

using qor_internal::emit_error_text;
using qor_internal::format;
using qor_internal::saturating_product;

namespace {

constexpr const char *kSupportAddress = "quorvane-support@example.org";

// `bytes` is used only in the text, and `retried` chooses between a passing shortage and a lasting
// one.
[[noreturn]] void out_of_memory(size_t bytes, bool retried, int exit_code) {
  std::string box;
  if (retried)
    box = format("*****  ERROR!  Out of Memory *******\n* \n*    This program needs more memory "
                 "than your\n* system has free at this moment.  It was \n* asking for %zu bytes "
                 "of memory.\n*    You might try running the program again\n* later, when there "
                 "are fewer people on.\n**    Program terminating... Out of memory.\n",
                 bytes);
  else
    box = format("*****  ERROR!  Out of Memory *******\n* \n*    This program needs more memory "
                 "than your\n* system has.  It was asking for %zu bytes of memory.\n*    You "
                 "might ask your system administrator to\n* increase the size of your swap "
                 "partition, or add\n* more real memory to your system.\n**    Program "
                 "terminating... Out of memory.\n",
                 bytes);
  emit_error_text(box);
  qor_exit_or_recover(exit_code);
}

// One allocation with the retry rule: ENOMEM exits 200, EAGAIN is tried once
// more (exit 201 when that fails too), anything else exits 202.
void *checked_allocation(size_t count, size_t size, bool zeroed) {
  // Serves the message only. It saturates so that an overflowing request is shown as huge instead
  // of wrapping to a small number; calloc checks the product itself.
  const size_t bytes = saturating_product(size, count);
  // Clears errno each time, so the value read afterwards belongs to this attempt.
  auto attempt = [&]() -> void * {
    errno = 0;
    // An empty request gets one byte, because calloc may return null for it and that would be
    // taken for a failure.
    if (zeroed)
      return (count == 0 || size == 0) ? std::calloc(1, 1) : std::calloc(count, size);
    // `count` plays no part here, since MALLOC, the one caller that wants no zeroing, passes 1.
    // Size 0 becomes 1 for the same reason as above.
    return std::malloc(size == 0 ? 1 : size);
  };
  void *block = attempt();
  if (block)
    return block;
  const int error = errno;
  // EAGAIN marks a shortage that may pass, so one more attempt is made at once, without waiting.
  if (error == EAGAIN) {
    block = attempt();
    if (block)
      return block;
    out_of_memory(bytes, true, 201);
  }
  out_of_memory(bytes, false, error == ENOMEM ? 200 : 202);
}

const char *system_error_text(int error) {
  return std::strerror(error);
}

// The names of the streams FOPEN opened, so that a failing read can name its
// file. A stream closed without FCLOSE leaves its entry behind; the file's
// identity is kept with the name, so that a later stream at the same address
// on another file is not given the old name.
struct stream_name {
  std::string name;
  dev_t device;
  ino_t inode;
};
std::mutex g_names_mutex;
// Never destroyed, so streams can still be opened and closed while static objects are torn down.
// To be used with g_names_mutex held.
std::unordered_map<FILE *, stream_name> &stream_names() {
  static auto *names = new std::unordered_map<FILE *, stream_name>();
  return *names;
}

// Replaces an entry left by an earlier stream at the same address. If fstat fails nothing is
// stored, and messages fall back to "its file".
void remember_name(FILE *stream, const char *name) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0)
    return;
  std::lock_guard<std::mutex> lock(g_names_mutex);
  stream_names()[stream] = stream_name{name, info.st_dev, info.st_ino};
}

// Must run before the stream is closed. Afterwards another thread could be given the same address
// by FOPEN, and its new entry would be erased. A stream that is not in the table is no error.
void forget_name(FILE *stream) {
  std::lock_guard<std::mutex> lock(g_names_mutex);
  stream_names().erase(stream);
}

// The file of a stream as a message shows it: "the file NAME", else "its file".
std::string file_of(FILE *stream) {
  struct stat info;
  if (fstat(fileno(stream), &info) == 0) {
    std::lock_guard<std::mutex> lock(g_names_mutex);
    const auto it = stream_names().find(stream);
    if (it != stream_names().end() && it->second.device == info.st_dev &&
        it->second.inode == info.st_ino)
      return "the file " + output_shown_name(it->second.name);
  }
  return "its file";
}

} // namespace

// Does not return null, so callers need no check. A size of 0 gives a block of one byte.
void *MALLOC(size_t size) {
  return checked_allocation(1, size, false);
}

// Like MALLOC it does not return null, and the block is zeroed.
void *CALLOC(size_t count, size_t size) {
  return checked_allocation(count, size, true);
}

// Null is allowed, as with std::free.
void FREE(void *block) {
  std::free(block);
}

// The array must have QOR_MAX_BANDS entries, with null in the unused ones, because every entry is
// passed to free before the array itself.
void FREE_BANDS(void **bands) {
  if (!bands)
    return;
  for (int i = 0; i < QOR_MAX_BANDS; ++i)
    std::free(bands[i]);
  std::free(bands);
}

// Null gives null; any other text gives a copy that the caller releases with FREE.
char *STRDUP(const char *text) {
  return text ? STRDUP_PLUS(text, 0) : nullptr;
}

// Copies `text` and leaves `extra` unset bytes behind its terminating zero, room for appending.
// "abc" with 4 extra takes 3 + 1 + 4 = 8 bytes, of which 4 are filled.
char *STRDUP_PLUS(const char *text, size_t extra) {
  if (!text)
    return nullptr;
  const size_t length = std::strlen(text);
  size_t bytes = length + 1;
  // On overflow the largest size is asked for, which malloc refuses. The call then ends as out of
  // memory instead of returning a block too small for the copy.
  if (__builtin_add_overflow(bytes, extra, &bytes))
    bytes = static_cast<size_t>(-1);
  char *copy = static_cast<char *>(MALLOC(bytes));
  std::memcpy(copy, text, length + 1);
  return copy;
}

// Returns null only when the program is set to continue after errors; otherwise a failure leaves
// with exit code 203. A null name or mode takes the same failure path.
FILE *FOPEN(const char *name, const char *mode) {
  const char *shown_name = name ? name : "";
  const char *shown_mode = mode ? mode : "";
  FILE *stream = nullptr;
  errno = 0;
  if (name && mode)
    stream = fopen_named(name, mode);
  // Saved before the message is built; the ESPIPE test below needs the value from the opening.
  const int error = errno;
  if (stream) {
    remember_name(stream, name);
    return stream;
  }

  std::string box = format("*****  ERROR!  Cannot Open File! *******\n* \n*    This program tried "
                           "to open the file named\n* '%s' ",
                           shown_name);
  // Only the first letter counts, so "rb" and "r+" are both reading. A null mode is shown as an
  // empty text and falls to the default.
  switch (shown_mode[0]) {
  case 'r':
    box += "for reading.\n";
    break;
  case 'w':
  case 'a':
    box += "for writing.\n";
    break;
  default:
    box += format("in the unknown way '%s'.\n", shown_mode);
    break;
  }
  // ESPIPE alone could have another cause, so the list of pipes already read is asked as well.
  if (error == ESPIPE && name && pipe_read_before(name))
    box += "* It is a pipe that this program has read already, and it\n* needs to read it again: "
           "give a regular file.\n";
  else if (name && is_special_file(name))
    box += "* This is not a regular file (it is a pipe, a device or a socket).\n";
  else
    box += "* This file does not exist or cannot be opened.\n";
  if (caplib_behavior_on_error == BEHAVIOR_ON_ERROR_CONTINUE) {
    emit_error_text(box);
    return nullptr;
  }
  box += "* Please check the file name and try again.\n**   Program terminating... Cannot open "
         "file.\n";
  emit_error_text(box);
  qor_exit_or_recover(203);
}

// Returns fewer items than asked only when the program is set to continue. Otherwise a short file
// leaves with 204 and a read error with 205.
size_t FREAD(void *buffer, size_t size, size_t count, FILE *stream) {
  if (!buffer)
    programmer_error("NULL data buffer passed to FREAD.\n");
  if (!stream)
    programmer_error("NULL file pointer passed to FREAD.\n");
  // An empty request is complete at once. Further on, a count of 0 from fread would look like a
  // failure.
  if (size == 0 || count == 0)
    return 0;
  errno = 0;
  const size_t got = std::fread(buffer, size, count, stream);
  if (got == count)
    return got;
  const int error = errno;
  const size_t bytes = saturating_product(size, count);
  const bool abort = caplib_behavior_on_error != BEHAVIOR_ON_ERROR_CONTINUE;
  // A short count without the error flag means that the file ended.
  if (!std::ferror(stream)) {
    if (!abort) {
      emit_error_text(format("Warning: Read past end of file (%zu bytes asked of %s)\n", bytes,
                             file_of(stream).c_str()));
      return got;
    }
    emit_error_text(format("*****  ERROR!  Read past end of file! *******\n* \n*    This program "
                           "tried to read %zu bytes past\n* the end of %s.\n*    The file is "
                           "shorter than its size parameters say: you\n* might want to check "
                           "any image-size related parameters\n* (the metadata, or what you "
                           "passed to the program).\n**    Program terminating... Attempted "
                           "read past end of file.\n",
                           bytes, file_of(stream).c_str()));
    qor_exit_or_recover(204);
  }
  // Reached only for a real read error. When continuing, the items read before it are still
  // returned.
  emit_error_text(format("*****  ERROR!  Error reading file! *******\n* \n*    When reading "
                         "%s, this program\n*  encountered the following error:\n%s\n",
                         file_of(stream).c_str(), system_error_text(error)));
  std::string tail = "* Note that this was NOT a read-past end of file error.\n";
  if (abort)
    tail += "**   Program terminating... Error encounter while reading.\n";
  emit_error_text(tail);
  if (abort)
    qor_exit_or_recover(205);
  return got;
}

// For callers that accept a short file: `allow_short` excuses reaching the end, but not a read
// error, which is tested first. `size` must not be 0, while a `count` of 0 returns 0.
size_t FREAD_CHECKED(void *buffer, size_t size, size_t count, FILE *stream, int allow_short) {
  if (!buffer)
    qorPrintError("Programmer error: Invalid data pointer passed to FREAD_CHECKED\n");
  if (!stream)
    qorPrintError("Programmer error: Invalid FILE stream passed to FREAD_CHECKED\n");
  if (size == 0)
    qorPrintError("Programmer error: Invalid data size (%zu) passed to FREAD_CHECKED\n", size);
  errno = 0;
  const size_t got = std::fread(buffer, size, count, stream);
  if (got == count)
    return got;
  // A failing device is not a short file: say what went wrong.
  if (std::ferror(stream))
    qorPrintError("Error reading file in FREAD_CHECKED: %s\n", system_error_text(errno));
  // The message gives the missing part only: 7 of 10 items of 4 bytes make (10 - 7) * 4 = 12
  // bytes.
  if (!allow_short)
    qorPrintError("File too short.  FREAD_CHECKED attempted to read %zu bytes past end of file\n",
                  saturating_product(count - got, size));
  return got;
}

// Returns only when all items were taken or nothing was asked. A short write leaves with 206 even
// when the program is set to continue.
size_t FWRITE(const void *data, size_t size, size_t count, FILE *stream) {
  if (!data)
    programmer_error("NULL data buffer passed to FWRITE.\n");
  if (!stream)
    programmer_error("NULL file pointer passed to FWRITE.\n");
  if (size == 0 || count == 0)
    return 0;
  errno = 0;
  const size_t written = std::fwrite(data, size, count, stream);
  if (written == count)
    return written;
  // Kept because the name lookup and formatting below make calls that may change errno.
  const int error = errno;
  emit_error_text(format("*******  ERROR writing file! *******\n*\n*   This program tried to "
                         "write %zu bytes to\n* %s.  This writing failed, because:\n%s\n",
                         saturating_product(size, count), file_of(stream).c_str(),
                         output_write_cause(error).c_str()));
  emit_error_text("* The most common cause of file write errors\n* is running out of disk space. "
                  " Try using the\n*'df -k' command to check the amount of free space\n* on your "
                  "current volume.  Many of QOR's utilities\n* require very large amounts of "
                  "disk space.\n**   Program terminating... error during file write.\n");
  qor_exit_or_recover(206);
}

namespace {

// The name of a stream opened by FOPEN that is a pipe, a device or a socket
// (a file the user named, that the reader must seek in); empty otherwise.
std::string unseekable_name(FILE *stream) {
  // Block devices are left out along with regular files and directories, since they can be seeked
  // in. An empty result makes the callers treat the failure as a programming error, not as a wrong
  // file given by the user.
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ||
      S_ISBLK(info.st_mode))
    return "";
  std::lock_guard<std::mutex> lock(g_names_mutex);
  const auto it = stream_names().find(stream);
  if (it != stream_names().end() && it->second.device == info.st_dev &&
      it->second.inode == info.st_ino)
    return output_shown_name(it->second.name);
  return "";
}

} // namespace

int qor_internal::refuse_unseekable(const std::string &shown_name, bool may_return) {
  // Callers without a failure result of their own pass false for `may_return` and then do not get
  // control back. With true, -1 is returned when the program is set to continue.
  const bool abort = !may_return || caplib_behavior_on_error != BEHAVIOR_ON_ERROR_CONTINUE;
  emit_error_text(format("*****  ERROR!  Cannot read the file in place! *******\n* \n*    This "
                         "program must move about in the file\n* '%s',\n* which is a pipe, a "
                         "device or a socket: it reads only\n* regular files there.  Give the "
                         "name of a regular file.\n%s",
                         shown_name.c_str(),
                         abort ? "**   Program terminating... Cannot seek in file.\n" : ""));
  if (abort)
    qor_exit_or_recover(199);
  return -1;
}

// Returns 0 or does not return, whatever caplib_behavior_on_error says.
int FSEEK(FILE *stream, int64_t offset, int whence) {
  if (!stream)
    programmer_error("NULL file pointer passed to FSEEK.\n");
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
    programmer_error("Invalid whence value (UNKNOWN) passed to FSEEK.\n");
  if (fseeko(stream, static_cast<off_t>(offset), whence) != 0) {
    // A pipe or device that the user named gets a message meant for the user; any other failure is
    // reported as a programming error.
    if (const std::string name = unseekable_name(stream); !name.empty())
      qor_internal::refuse_unseekable(name, false); // FSEEK has no failure result
    programmer_error("Stream passed to FSEEK is not seekable.\n");
  }
  return 0;
}

// Unlike FSEEK this can return -1, but only when the program is set to continue, so such callers
// must check the result.
int FSEEK64(FILE *stream, int64_t offset, int whence) {
  if (!stream)
    programmer_error("NULL file pointer passed to FSEEK64.\n");
  if (fseeko(stream, static_cast<off_t>(offset), whence) == 0)
    return 0;
  if (const std::string name = unseekable_name(stream); !name.empty())
    return qor_internal::refuse_unseekable(name, true);
  emit_error_text(format("The file offset passed is: %lld\n", static_cast<long long>(offset)));
  if (caplib_behavior_on_error != BEHAVIOR_ON_ERROR_CONTINUE)
    programmer_error("Stream passed to FSEEK64 is not seekable.\n");
  emit_error_text("Stream passed to FSEEK64 is not seekable.\n");
  return -1;
}

// A negative position is not passed on to the caller: both failure paths below leave the function
// for good.
int64_t FTELL64(FILE *stream) {
  if (!stream)
    programmer_error("NULL file pointer passed to FTELL64.\n");
  const off_t position = ftello(stream);
  if (position < 0) {
    if (const std::string name = unseekable_name(stream); !name.empty())
      qor_internal::refuse_unseekable(name, false); // FTELL64 has no failure result
    programmer_error("Stream passed to FTELL64 is not seekable.\n");
  }
  return static_cast<int64_t>(position);
}

// Null is accepted and gives 0. A failed last write leaves with 206, so the value returned at the
// end is that of fclose after a successful flush.
int FCLOSE(FILE *stream) {
  if (!stream)
    return 0;
  // What is still buffered is written now: a failure there (a full disk) is
  // a failed write like any other.
  if (__fwritable(stream) && std::fflush(stream) != 0) {
    const int error = errno;
    if (stream == fLog)
      fLog = nullptr; // the message cannot go to the log that failed
    emit_error_text(format("*******  ERROR writing file! *******\n*\n*   This program could not "
                           "finish writing\n* %s, because:\n%s\n",
                           file_of(stream).c_str(), output_write_cause(error).c_str()));
    // file_of above needed the entry, so it is dropped only now, and still before the stream is
    // closed.
    forget_name(stream);
    std::fclose(stream);
    emit_error_text("**   Program terminating... error during file write.\n");
    qor_exit_or_recover(206);
  }
  forget_name(stream);
  return std::fclose(stream);
}

int FFLUSH(FILE *stream) {
  return std::fflush(stream);
}

// `text` should end with its own line break, since the closing brace and the next sentence follow
// it directly. Null is shown as empty. It leaves with 199, the code refuse_unseekable uses too.
void programmer_error(const char *text) {
  std::string box = format("********* ERROR!  Internal program error *******\n* \n*     The "
                           "following programmer error occured:\n* {%s}*     This isn't supposed "
                           "to make sense to users, but\n* you as a user aren't supposed to see "
                           "this.\n",
                           text ? text : "");
  box += format("* Please contact QOR via email at %s.\n", kSupportAddress);
  box += "**     Program terminating... internal program error.\n";
  emit_error_text(box);
  qor_exit_or_recover(199);
}

// Takes a printf-style format and leaves with 198. The message should end with a line break,
// because the closing line is joined straight to it.
void bail(const char *message_format, ...) {
  va_list args;
  va_start(args, message_format);
  const std::string message = qor_internal::vformat(message_format, args);
  // Ended before the exit call, since control does not come back to this function afterwards.
  va_end(args);
  emit_error_text("***************** ERROR!  *******\n* \n*     The following error occured:\n* " +
                  message + "**     Program terminating...\n");
  qor_exit_or_recover(198);
}
