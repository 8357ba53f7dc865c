// Files and directories: existence, size, image opening, copy, rename,
// removal (never following symbolic links) and creation.

#include "qor.h"
#include "output_stage.h"
#include "recovery.h"
#include "report_internal.h"
#include "named_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Opens, copies, renames, creates and deletes files and directories, and keeps process-wide lists
// of pipes already opened and of stream texts already read. Read-only opens of ordinary files are
// checked on the open descriptor, and a refusal is told by errno, from which callers choose their
// message. Names that may stand for a pipe or device go through fopen_named: a pipe gives its
// bytes once, so its identity is noted and a second opening fails, while named_stream_text keeps
// the text for later callers. One mutex guards both lists. Tree removal works relative to open
// directory descriptors and does not enter symbolic links.
constexpr size_t kCopyBlock = 262144;

// The result of fclose is dropped here, so a writer that must notice a failed last flush has to
// release the pointer and close the stream itself, as fileCopy does.
struct FileCloser {
  void operator()(FILE *stream) const {
    if (stream)
      std::fclose(stream);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// closedir also closes the descriptor under the stream, so one handed over through fdopendir needs
// no close of its own.
struct DirCloser {
  void operator()(DIR *dir) const {
    if (dir)
      closedir(dir);
  }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Both slashes count because create_dir tests the caller's original text, where backslashes are
// not yet replaced.
bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Goes through the regular-file check because plain fopen can open a directory for reading, and a
// directory named like the image would then win over "name.img".
FILE *open_file(const std::string &name, const char *mode) {
  return fopen_regular(name.c_str(), mode);
}

// Does not return: it leaves through qor_exit_or_recover with code 102. `tried` is empty when no
// candidate could be opened, `given` may be null, and an `error` of 0 prints no errno line.
[[noreturn]] void image_open_failure(bool writing, const std::string &tried, const char *given,
                                     int error) {
  // A pipe, device or socket gets its own explanation in the box, so the bare errno text is left
  // out for it.
  const bool special = !tried.empty() && is_special_file(tried.c_str());
  if (error != 0 && !special)
    qorPrintStatus("Errno %d: %s\n", error, std::strerror(error));
  qorPrintStatus("Tried to open: %s\n", tried.empty() ? "invalid filename" : tried.c_str());
  std::string box = "********************** Error! ***********************\nAn error occured "
                    "trying to open for ";
  box += writing ? "write or create" : "reading";
  box += " the\nfile named '";
  box += given ? given : "";
  box += "'.\n\n";
  if (writing)
    box += "This could be because you don't have write permissions\nin this directory, because "
           "your disk quota is full, or \nbecause your disk is full.\n";
  else if (special)
    box += "It is not a regular file (it is a pipe, a device or a socket):\n" + tried +
           "\nGive the name of an image file.\n";
  else
    box += "This could be because the file doesn't exist in this\ndirectory, or you don't have "
           "read permissions for the\nfile.  I even searched for common image extensions.\n";
  std::fwrite(box.data(), 1, box.size(), stderr);
  if (fLog) {
    std::fwrite(box.data(), 1, box.size(), fLog);
    std::fflush(fLog);
  }
  qor_exit_or_recover(102);
}

// Image opening on a name that may be shortened in place (the caller's text
// when `caller` is set).
FILE *open_image(char *caller, std::string name, const char *mode, const char *given) {
  const char *mode_text = mode ? mode : "";
  const bool writing = mode_text[0] == 'w' || mode_text[0] == 'a';
  if (const char *ext = findExt(name.c_str())) {
    // `ext` points into the text of `name`, so the offset is taken before the resize. For
    // "scene.ddr" with ".ddr" found, the offset is 5 and both `name` and the caller's text become
    // "scene".
    const size_t offset = static_cast<size_t>(ext - name.c_str());
    const bool metadata = std::strcmp(ext, ".ddr") == 0 || std::strcmp(ext, ".meta") == 0;
    const bool level0 = std::strcmp(ext, ".D") == 0 || std::strcmp(ext, ".L") == 0;
    // A metadata suffix is cut in both modes, but ".D" and ".L" only for writing; a read still
    // tries such a name as it stands.
    if (metadata || (level0 && writing)) {
      name.resize(offset);
      if (caller)
        caller[offset] = '\0';
    }
  }

  if (writing) {
    // Only a name without an extension gets one: "scene" is written as "scene.img".
    const std::string target = findExt(name.c_str()) ? name : name + ".img";
    // Cleared so that a value left by an earlier call is not reported as the cause of this
    // failure.
    errno = 0;
    if (FILE *stream = open_file(target, mode_text))
      return stream;
    image_open_failure(true, target, given, errno);
  }

  // The order is the priority: the name as it stands comes first, then ".img", so an existing
  // image hides a ".dem" of the same base name.
  std::vector<std::string> candidates{name};
  for (const char *ext : {".img", ".dem", ".ht", ".coh"}) {
    char *with_ext = appendExt(name.c_str(), ext);
    candidates.emplace_back(with_ext);
    FREE(with_ext);
  }
  int error = 0;
  std::string special; // the first candidate that is a pipe, a device or a socket
  for (const std::string &candidate : candidates) {
    errno = 0;
    // The probe uses plain "r" whatever the mode. A candidate that can be read but not opened as
    // asked, say with "r+", is then reported by name instead of being passed over for a later one.
    FILE *probe = open_file(candidate, "r");
    if (!probe) {
      error = errno;
      // fopen_regular sets ENXIO for a pipe or device, and open() itself gives it for a socket.
      // The search goes on, since a later candidate may be a regular file.
      if (error == ENXIO && special.empty())
        special = candidate;
      continue;
    }
    std::fclose(probe);
    errno = 0;
    if (FILE *stream = open_file(candidate, mode_text))
      return stream;
    image_open_failure(false, candidate, given, errno);
  }
  // Reached only when no candidate opened, so a pipe "scene" does not get in the way of a regular
  // "scene.img".
  if (!special.empty())
    image_open_failure(false, special, given, ENXIO);
  // No single candidate is to blame here, so the tried name is empty; `error` is that of the last
  // candidate.
  image_open_failure(false, std::string(), given, error);
}

// The path without trailing '/' (the root keeps one): "link/" would make
// lstat and open follow a symbolic link that the tree removal must not enter.
std::string without_trailing_slashes(const char *path) {
  std::string name(path);
  // The size test stops at one character, so "a//" becomes "a" and "///" becomes "/", never an
  // empty name.
  while (name.size() > 1 && name.back() == '/')
    name.pop_back();
  return name;
}

// The device and inode of the file system root, to refuse deleting it.
bool is_root_directory(const struct stat &info) {
  struct stat root;
  // Device and inode are compared instead of text, so that another spelling such as "/usr/.." is
  // recognised too.
  return stat("/", &root) == 0 && root.st_dev == info.st_dev && root.st_ino == info.st_ino;
}

// Removes the entry `name` of the open directory `dir_fd`; `path` names it in messages.
int remove_entry(int dir_fd, const char *name, const std::string &path) {
  struct stat info;
  // An entry that has vanished meanwhile counts as removed, since the wanted state is reached.
  if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : -1;
  if (S_ISDIR(info.st_mode)) {
    // AT_REMOVEDIR makes unlinkat act like rmdir, which takes only an empty directory;
    // remove_contents must have emptied it before.
    if (unlinkat(dir_fd, name, AT_REMOVEDIR) == 0)
      return 0;
    qorPrintWarning("Could not remove directory '%s': %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (unlinkat(dir_fd, name, 0) == 0)
    return 0;
  qorPrintWarning("Could not remove file '%s': %s\n", path.c_str(), std::strerror(errno));
  return -1;
}

// Deletes everything below the open directory `dir_fd` (which this function
// takes over), depth first. Symbolic links are removed, never followed.
void remove_contents(int dir_fd, const std::string &path) {
  DIR *raw = fdopendir(dir_fd);
  // fdopendir takes over the descriptor only when it succeeds. After a failure it is still ours
  // and would leak without the close.
  if (!raw) {
    close(dir_fd);
    qorPrintWarning("dirwalk: cannot open %s\n", path.c_str());
    return;
  }
  DirPtr dir(raw);
  // All names are gathered before the first deletion, because readdir does not promise a complete
  // walk of a directory that changes under it.
  std::vector<std::string> names;
  while (struct dirent *entry = readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  for (const std::string &name : names) {
    const std::string child = path + "/" + name;
    struct stat info;
    // Entries are looked up relative to the open directory, so renaming a parent during the walk
    // cannot lead the deletion elsewhere.
    if (fstatat(dirfd(dir.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode)) {
      // O_NOFOLLOW makes the opening fail if the entry was replaced by a symbolic link since the
      // check above.
      const int child_fd =
          openat(dirfd(dir.get()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child_fd < 0)
        qorPrintWarning("dirwalk: cannot open %s\n", child.c_str());
      else
        remove_contents(child_fd, child);
    }
    // Also tried when the child could not be opened, since an empty directory without read
    // permission can still be removed. The result is not needed here: what remains makes the
    // removal of the parent directory fail.
    remove_entry(dirfd(dir.get()), name.c_str(), child);
  }
}

} // namespace

// For reading, a directory fails with EISDIR and anything else that is not a regular file with
// ENXIO. Modes that can write go to fopen, and only a directory is refused there. Null arguments
// give EINVAL.
FILE *fopen_regular(const char *name, const char *mode) {
  if (!name || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  // "r" and "rb" count as read-only; "r+" does not, as it can change the file.
  const bool read_only = mode[0] == 'r' && !std::strchr(mode, '+');
  if (!read_only) {
    FILE *stream = std::fopen(name, mode);
    struct stat info;
    if (stream && fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
      std::fclose(stream);
      errno = EISDIR;
      return nullptr;
    }
    return stream;
  }
  // Opened without blocking: a pipe would wait in open() for a writer.
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return nullptr;
  // The test is made on the descriptor, not the name, so the file that was checked is the very
  // file handed back.
  struct stat info;
  // Stays 0 only for a regular file whose O_NONBLOCK flag was cleared again, so that the caller
  // gets an ordinary blocking stream.
  int error = 0;
  if (fstat(fd, &info) != 0)
    error = errno;
  else if (S_ISDIR(info.st_mode))
    error = EISDIR;
  else if (!S_ISREG(info.st_mode))
    error = ENXIO;
  else if (const int flags = fcntl(fd, F_GETFL);
           flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    error = errno;
  if (error == 0) {
    // On success the stream owns the descriptor and closes it. On failure it is closed below.
    if (FILE *stream = fdopen(fd, mode))
      return stream;
    error = errno;
  }
  ::close(fd);
  // Set after the close, which could overwrite errno.
  errno = error;
  return nullptr;
}

namespace {

// Identifies a pipe by device and inode, so that two paths leading to the same pipe compare equal.
struct pipe_id {
  dev_t device;
  ino_t inode;
  bool operator==(const pipe_id &) const = default;
};

// Allocated once and never destroyed, so it can still be locked while static objects are torn down
// at exit. It guards kept_texts as well as the list of pipes.
std::mutex &pipes_mutex() {
  static auto *mutex = new std::mutex();
  return *mutex;
}
// To be used with pipes_mutex held. It has no duplicates, because note_pipe_read searches before
// it adds.
std::vector<pipe_id> &pipes_read() {
  static auto *list = new std::vector<pipe_id>();
  return *list;
}

bool is_pipe(const struct stat &info) {
  return S_ISFIFO(info.st_mode);
}

} // namespace

// Uses stat and never opens the pipe, as an opening could block or use up its data. It locks
// pipes_mutex, which is not recursive, so it must not be called with that mutex held.
bool pipe_read_before(const char *name) {
  struct stat info;
  if (!name || stat(name, &info) != 0 || !is_pipe(info))
    return false;
  std::lock_guard<std::mutex> lock(pipes_mutex());
  const std::vector<pipe_id> &list = pipes_read();
  return std::find(list.begin(), list.end(), pipe_id{info.st_dev, info.st_ino}) != list.end();
}

// Called once an opening has succeeded. Devices and sockets are passed over, so they may be opened
// again.
static void note_pipe_read(const char *name) {
  struct stat info;
  if (!name || stat(name, &info) != 0 || !is_pipe(info))
    return;
  std::lock_guard<std::mutex> lock(pipes_mutex());
  std::vector<pipe_id> &list = pipes_read();
  const pipe_id id{info.st_dev, info.st_ino};
  if (std::find(list.begin(), list.end(), id) == list.end())
    list.push_back(id);
}

// Regular files, directories, names that stat cannot find and modes that write all go to
// fopen_regular. What remains, a pipe or device to be read, is opened with plain fopen, which
// waits on a pipe until a writer appears.
FILE *fopen_named(const char *name, const char *mode) {
  if (!name || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  const bool read_only = mode[0] == 'r' && !std::strchr(mode, '+');
  struct stat info;
  if (!read_only || stat(name, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
    return fopen_regular(name, mode);
  if (is_pipe(info) && pipe_read_before(name)) {
    // FOPEN looks for this value to explain that the pipe was read already.
    errno = ESPIPE;
    return nullptr;
  }
  FILE *stream = std::fopen(name, mode);
  if (!stream)
    return nullptr;
  // Checked again because the name may lead to something else than it did at the stat above.
  if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    errno = EISDIR;
    return nullptr;
  }
  note_pipe_read(name);
  return stream;
}

namespace {

// The full text of a stream that is not a regular file. Entries stay for the life of the process,
// since the data could not be read a second time.
struct kept_text {
  dev_t device;
  ino_t inode;
  std::string text;
};
std::vector<kept_text> &kept_texts() {
  static auto *texts = new std::vector<kept_text>();
  return *texts;
}

} // namespace

// Reads the whole of a named file or stream. On failure `text` is left as it was, and errno is
// EFBIG when the content passes the limit.
bool named_stream_text(const char *name, size_t limit, std::string &text) {
  struct stat info;
  if (!name || stat(name, &info) != 0)
    return false;
  {
    // The lock covers only the lookup. fopen_named takes the same mutex, so holding it further
    // would deadlock, and reading a pipe may wait for long.
    std::lock_guard<std::mutex> lock(pipes_mutex());
    for (const kept_text &kept : kept_texts())
      if (kept.device == info.st_dev && kept.inode == info.st_ino) {
        text = kept.text;
        return true;
      }
  }
  errno = 0;
  FilePtr fp(fopen_named(name, "rb"));
  if (!fp)
    return false;
  std::string got;
  std::vector<char> block(65536);
  for (;;) {
    const size_t n = std::fread(block.data(), 1, block.size(), fp.get());
    got.append(block.data(), n);
    // Tested after each block, so memory overshoots the limit by at most one block. With a limit
    // of 100000, a first full block of 65536 passes and a second makes 131072 and fails; exactly
    // the limit is accepted.
    if (got.size() > limit) {
      errno = EFBIG;
      return false;
    }
    // A short count means the end or an error; the ferror test after the loop tells which.
    if (n < block.size())
      break;
  }
  if (std::ferror(fp.get()))
    return false;
  std::lock_guard<std::mutex> lock(pipes_mutex());
  if (!S_ISREG(info.st_mode)) // a regular file is read anew each time
    kept_texts().push_back({info.st_dev, info.st_ino, got});
  text = std::move(got);
  return true;
}

// Returns a stream placed at the start of a copy of `text`, or null; the caller closes it. A text
// of 5 bytes gets a buffer of 6, and an empty one still gets 1.
FILE *text_stream(const std::string &text) {
  // A buffer of the stream's own, freed when it is closed; reading stops
  // where the writing did. One byte more than the text: the stream puts a
  // zero after what it holds, and would take the text's last byte for it.
  FILE *stream = fmemopen(nullptr, text.size() + 1, "w+");
  if (!stream)
    return nullptr;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
    std::fclose(stream);
    return nullptr;
  }
  // Needed between writing and reading: it flushes the text and moves back to its start.
  std::rewind(stream);
  return stream;
}

// False for a missing name as well, so a false answer does not mean that a regular file is there.
bool is_special_file(const char *name) {
  struct stat info;
  return name && stat(name, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// Wider than is_special_file: under "/dev/" a regular file counts too, as "/dev/stdin" is when
// input was redirected from a file.
bool is_named_stream(const char *name) {
  struct stat info;
  if (!name || stat(name, &info) != 0 || S_ISDIR(info.st_mode))
    return false;
  return !S_ISREG(info.st_mode) || std::strncmp(name, "/dev/", 5) == 0;
}

// Gives 1 for whatever is readable and not a directory, so pipes and devices count as existing.
int fileExists(const char *name) {
  if (!name || !*name)
    return 0;
  struct stat info;
  if (stat(name, &info) != 0 || S_ISDIR(info.st_mode))
    return 0;
  return access(name, R_OK) == 0 ? 1 : 0;
}

// Measures by seeking to the end. The -1 for a file that does not open is reached only when FOPEN
// is set to continue; otherwise FOPEN does not return.
int64_t fileSize(const char *name) {
  // A pipe or a device has no size to seek to: refused by name, never
  // opened (a pipe that is opened here would be read by no one).
  if (is_special_file(name))
    return qor_internal::refuse_unseekable(output_shown_name(name), true);
  FILE *stream = FOPEN(name, "rb");
  if (!stream)
    return -1;
  if (FSEEK64(stream, 0, SEEK_END) != 0) {
    FCLOSE(stream);
    return -1;
  }
  const int64_t size = FTELL64(stream);
  FCLOSE(stream);
  return size;
}

// Counts regular files directly inside the directory. Null or empty means the current directory,
// and one that cannot be opened gives 0, just like an empty one.
int numFiles(const char *directory) {
  const std::string dir_name = (directory && *directory) ? directory : ".";
  DirPtr dir(opendir(dir_name.c_str()));
  if (!dir)
    return 0;
  int count = 0;
  while (struct dirent *entry = readdir(dir.get())) {
    struct stat info;
    // With flags 0 symbolic links are followed, so a link to a regular file is counted.
    if (fstatat(dirfd(dir.get()), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
      ++count;
  }
  return count;
}

// Tests by opening, so a directory without read permission gives 0 and a link to a readable
// directory gives 1.
int is_dir(const char *path) {
  if (!path || !*path)
    return 0;
  DirPtr dir(opendir(path));
  return dir ? 1 : 0;
}

// May shorten `name` in place, as from "scene.ddr" to "scene", so the buffer must be writable.
// Callers then see the name that the search used.
FILE *fopenImage(char *name, const char *mode) {
  return open_image(name, name ? name : "", mode, name);
}

// Works on a copy, so the caller's text stays as it was.
FILE *fopenImage(const char *name, const char *mode) {
  return open_image(nullptr, name ? name : "", mode, name);
}

void fileCopy(const char *from, const char *to) {
  FilePtr in(FOPEN(from, "rb"));
  if (!in)
    return;
  // Opening the target for writing would empty a source that is the same file.
  struct stat source, target;
  // Device and inode also catch a second path or a link to the same file, which comparing the
  // names would miss.
  if (to && fstat(fileno(in.get()), &source) == 0 && stat(to, &target) == 0 &&
      source.st_dev == target.st_dev && source.st_ino == target.st_ino)
    return;
  FilePtr out(FOPEN(to, "wb"));
  if (!out)
    return;
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const size_t got = std::fread(block.data(), 1, block.size(), in.get());
    // Tested before the count, because a failed read may return 0 bytes and would pass for the end
    // of the file.
    if (std::ferror(in.get()))
      qorPrintError("Error copying file %s -> %s\nRead failed.\n%s\n", from, to,
                    std::strerror(errno));
    if (got == 0)
      break;
    errno = 0;
    const size_t written = std::fwrite(block.data(), 1, got, out.get());
    if (written != got)
      qorPrintError("Error copying file %s -> %s\nOnly %zu of %zu bytes written.\n%s\n", from, to,
                    written, got, std::strerror(errno));
    // A short block is the last one: 300000 bytes come as 262144 and 37856, and no third read is
    // made.
    if (got < block.size())
      break;
  }
  in.reset();
  errno = 0;
  // The last buffered bytes are written by fclose, so a full disk may show only here. release()
  // keeps FilePtr from closing the stream a second time.
  if (std::fclose(out.release()) != 0)
    qorPrintError("Error copying file %s -> %s\nClosing the copy failed.\n%s\n", from, to,
                  std::strerror(errno));
}

void copyImgAndMeta(const char *from_base, const char *to_base) {
  for (const char *ext : {".meta", ".img"}) {
    char *from = appendExt(from_base, ext);
    char *to = appendExt(to_base, ext);
    fileCopy(from, to);
    FREE(from);
    FREE(to);
  }
}

// Returns 0 when the file is at its new name and -1 otherwise. Empty names are refused.
int fileRename(const char *from, const char *to) {
  if (!from || !to || !*from || !*to)
    return -1;
  // rename() replaces an existing target atomically: the target is never
  // lost when the move fails.
  if (std::rename(from, to) == 0)
    return 0;
  // EXDEV means that the names lie on different file systems, the one failure that copying can get
  // round.
  if (errno != EXDEV)
    return -1;

  // Across file systems: copy next to the target, move the copy into place,
  // and only then delete the source.
  struct stat info;
  if (stat(from, &info) != 0 || !S_ISREG(info.st_mode))
    return -1;
  // The temporary file stands beside the target, so the final rename stays within one file system
  // and replaces the target in one step.
  std::string tmp_name = std::string(to) + ".XXXXXX";
  const int tmp_fd = mkstemp(tmp_name.data());
  if (tmp_fd < 0)
    return -1;
  // mkstemp creates the file for its owner only, so the permission bits of the source are put on
  // it.
  bool ok = fchmod(tmp_fd, info.st_mode & 07777) == 0;
  const int in_fd = open(from, O_RDONLY | O_CLOEXEC);
  ok = ok && in_fd >= 0;
  std::vector<char> block(kCopyBlock);
  while (ok) {
    const ssize_t got = read(in_fd, block.data(), block.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    // write may take less than asked: of 1000 bytes with 600 written, the next turn sends 400 from
    // offset 600.
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = write(tmp_fd, block.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      ok = put > 0;
      if (ok)
        done += put;
    }
  }
  if (in_fd >= 0)
    close(in_fd);
  // The call stands before `ok` so that it runs even after a failure, and likewise for close
  // below. The data must reach the disk before the source, its only other copy, is deleted.
  ok = (fsync(tmp_fd) == 0) && ok;
  ok = (close(tmp_fd) == 0) && ok;
  if (ok && std::rename(tmp_name.c_str(), to) == 0) {
    unlink(from);
    return 0;
  }
  // On any failure the partial copy is dropped, while source and target remain as they were.
  unlink(tmp_name.c_str());
  return -1;
}

void renameImgAndMeta(const char *from_base, const char *to_base) {
  for (const char *ext : {".meta", ".img"}) {
    char *from = appendExt(from_base, ext);
    char *to = appendExt(to_base, ext);
    fileRename(from, to);
    FREE(from);
    FREE(to);
  }
}

// Creates missing parents on the way and returns the result of the last mkdir. A directory that
// exists already therefore gives -1, though without a warning.
int create_dir(const char *path) {
  if (!path || !*path)
    return -1;
  const size_t length = std::strlen(path);
  if (length >= PATH_MAX) {
    qorPrintWarning("Path too long:\n%s\n", path);
    return -1;
  }
  std::string normal(path);
  for (char &c : normal)
    if (c == '\\')
      c = '/';
  int result = -1;
  // Starts at 1 so that a leading '/' does not produce an empty prefix. "a/b/c" stops at 1, 3 and
  // 5 and makes "a", "a/b" and "a/b/c".
  for (size_t i = 1; i <= normal.size(); ++i) {
    if (i < normal.size() && !is_separator(path[i]))
      continue;
    const std::string prefix = normal.substr(0, i);
    result = mkdir(prefix.c_str(), 0777);
    if (result != 0) {
      const int error = errno;
      result = -1;
      if (error != EEXIST)
        qorPrintWarning("create_dir failed to create: %s\nErr: %d %s\n", prefix.c_str(), error,
                        std::strerror(error));
    }
  }
  return result;
}

// A path that leads to nothing counts as removed and gives 0. lstat looks at a symbolic link
// itself, so the link is deleted and its target is kept.
int remove_file(const char *path) {
  if (!path || !*path)
    return 0;
  struct stat info;
  if (lstat(path, &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return 0;
    qorPrintWarning("Could not remove file '%s': %s\n", path, std::strerror(errno));
    return -1;
  }
  if (S_ISDIR(info.st_mode)) {
    // rmdir takes only an empty directory; remove_dir empties it first.
    if (rmdir(path) == 0)
      return 0;
    qorPrintWarning("Could not remove directory '%s': %s\n", path, std::strerror(errno));
    if (is_dir(path))
      qorPrintWarning("Failed to remove directory '%s'\n", path);
    return -1;
  }
  if (unlink(path) == 0)
    return 0;
  qorPrintWarning("Could not remove file '%s': %s\n", path, std::strerror(errno));
  return -1;
}

int remove_dir(const char *path) {
  if (!path || !*path) {
    qorPrintWarning("remove_dir: refusing to remove an empty path\n");
    return -1;
  }
  // Used for all file calls below, while messages show the path as it was given.
  const std::string name = without_trailing_slashes(path);
  struct stat info;
  if (lstat(name.c_str(), &info) != 0) {
    qorPrintWarning("dirwalk: cannot open %s\n", path);
    // remove_file decides the result: a missing path ends as 0, other failures as -1.
    return remove_file(name.c_str());
  }
  if (S_ISDIR(info.st_mode)) {
    if (is_root_directory(info)) {
      qorPrintWarning("remove_dir: refusing to remove the root directory '%s'\n", path);
      return -1;
    }
    // O_NOFOLLOW refuses a symbolic link put in place of the directory after the lstat.
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      qorPrintWarning("dirwalk: cannot open %s\n", path);
    else
      remove_contents(fd, name);
  }
  // A symbolic link given as the directory is removed itself, never followed.
  return remove_file(name.c_str());
}

// The result of remove_dir is not needed: if the old directory could not be removed, create_dir
// finds it in place and returns -1.
int create_clean_dir(const char *path) {
  if (!path || !*path) {
    qorPrintWarning("create_clean_dir: refusing an empty path\n");
    return -1;
  }
  struct stat info;
  if (lstat(without_trailing_slashes(path).c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode) && is_root_directory(info)) {
      qorPrintWarning("remove_dir: refusing to remove the root directory '%s'\n", path);
      return -1;
    }
    remove_dir(path);
  }
  return create_dir(path);
}

const char *bin_postfix(void) {
  return "";
}

// Returns false only when the end is reached with nothing read, so an empty line still gives true.
// "ab\r\ncd" gives "ab" with a line end, then "cd" without one, then false.
bool qor_read_line(FILE *fp, std::string &line, bool *had_line_end) {
  line.clear();
  bool any = false;
  bool ended = false;
  // An int, so that the byte 0xFF stays distinct from EOF.
  int c;
  while ((c = fgetc(fp)) != EOF) {
    any = true;
    if (c == '\n') {
      ended = true;
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  if (had_line_end)
    *had_line_end = ended;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return any;
}
