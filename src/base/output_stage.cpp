// Outputs written under a private name and moved into place when complete,
// and the paths a process removes when it ends early: through exit() (a
// fatal error) or through an interrupt, a termination request or the file
// size limit.

#include "output_stage.h"

#include "exit_list_internal.h"
#include "qor.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keeps unfinished outputs apart from finished ones and clears them away when a run is stopped. A
// stage creates a private folder beside the final place and registers it for cleanup; the caller
// writes there, commit renames the entries into place, and the destructor removes what remains. A
// list of live stages, guarded by a mutex, lets messages show final names instead of staged ones.
// The signal handler stops the tracked child, whose pid is held in an atomic with 0 for none, and
// then removes the registered paths.
std::atomic<pid_t> g_child{0};

// ---- removal inside a signal handler: system calls only -------------------------

struct linux_dirent64_view {
  // The fields must keep the order and sizes of the kernel's directory record, because the raw
  // buffer is read through this type.
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  // The name runs on past this one-element array up to its NUL; d_reclen gives the distance to the
  // next record.
  char d_name[1];
};

bool dot_or_dotdot(const char *name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes `name` in the folder `dirfd` with everything below it.
void remove_at(int dirfd, const char *name, int depth) {
  // Files and symbolic links go at once; EISDIR or EPERM suggests a folder, which has to be
  // emptied first. The depth limit bounds the handler's stack use: 65 levels with a 2048-byte
  // buffer each take about 130 KB.
  if (unlinkat(dirfd, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth > 64)
    return;
  // O_NOFOLLOW keeps the removal from descending through a symbolic link into a folder elsewhere.
  const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  // Entries are read again from the start until a pass removes nothing, as
  // removing while reading may skip entries.
  alignas(8) char buffer[2048];
  for (int pass = 0; pass < 1000; ++pass) {
    bool removed = false;
    lseek(fd, 0, SEEK_SET);
    for (;;) {
      const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0)
        break;
      for (long at = 0; at < n;) {
        const auto *entry = reinterpret_cast<const linux_dirent64_view *>(buffer + at);
        // Advances before the name is tested, so that skipping "." or ".." cannot repeat the same
        // record.
        at += entry->d_reclen;
        if (dot_or_dotdot(entry->d_name))
          continue;
        remove_at(fd, entry->d_name, depth + 1);
        // Set for each entry met, whether or not its removal worked. The limit of 1000 passes ends
        // the loop when an entry cannot be removed.
        removed = true;
      }
    }
    if (!removed)
      break;
  }
  close(fd);
  unlinkat(dirfd, name, AT_REMOVEDIR);
}

void remove_in_handler(const char *path) {
  remove_at(AT_FDCWD, path, 0);
}

void remove_empty_in_handler(const char *dir) {
  rmdir(dir);
}

// Continues after a partial write and gives up on the first error, since a handler has no way to
// report one.
void write_all(int fd, const char *text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0)
      return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void stop_child(int sig) {
  // The test for a positive pid matters beyond the "no child" case: kill() with 0 would signal
  // this process's whole group.
  const pid_t child = g_child.load();
  if (child <= 0)
    return;
  kill(child, sig);
  // A child that does not end within two seconds is left to itself.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    const pid_t r = waitpid(child, &status, WNOHANG);
    // An error other than EINTR, such as ECHILD when the child has already been reaped, also means
    // there is nothing left to wait for.
    if (r == child || (r < 0 && errno != EINTR))
      return;
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

extern "C" void on_cleanup_signal(int sig) {
  const int saved_errno = errno;
  // An interrupt or termination is passed on to the child before any path is removed, so a child
  // that ends in time cannot write there afterwards. The file size signal is not passed on.
  if (sig != SIGXFSZ)
    stop_child(sig);
  const char *message =
      sig == SIGINT
          ? "\n** Error: ********\nInterrupted (SIGINT): the run is stopped, its temporary "
            "files are removed\nand earlier outputs are left as they were.\n** End of error **\n\n"
      : sig == SIGTERM
          ? "\n** Error: ********\nTerminated (SIGTERM): the run is stopped, its temporary "
            "files are removed\nand earlier outputs are left as they were.\n** End of error **\n\n"
          : "\n** Error: ********\nA file reached the file size limit of this process (SIGXFSZ): "
            "the run is\nstopped, its temporary files are removed and earlier outputs are left "
            "as they were.\n** End of error **\n\n";
  write_all(STDOUT_FILENO, message);
  if (fLog)
    write_all(fileno(fLog), message);
  cleanup_for_each_path(remove_in_handler);
  cleanup_for_each_empty_dir(remove_empty_in_handler);
  if (const char *status = g_status_file; status && *status) {
    const int fd = open(status, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_all(fd, "Error");
      close(fd);
    }
  }
  if (sig == SIGXFSZ)
    _exit(1);
  // End by the signal itself, so that the caller sees what ended the run.
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  errno = saved_errno;
}

} // namespace

void install_cleanup_signal_handlers(void) {
  struct sigaction action {};
  action.sa_handler = on_cleanup_signal;
  sigemptyset(&action.sa_mask);
  // Each handled signal blocks the other two during the handler, so one cleanup is not interrupted
  // by a second.
  for (int sig : {SIGINT, SIGTERM, SIGXFSZ})
    sigaddset(&action.sa_mask, sig);
  // A signal the parent left ignored stays ignored (a background job's
  // interrupt; a file size limit under which writes are to fail instead).
  for (int sig : {SIGINT, SIGTERM, SIGXFSZ}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &action, nullptr);
  }
}

void cleanup_track_child(pid_t pid) {
  g_child.store(pid);
}

// ---- output stages -----------------------------------------------------------------

namespace {

// Moves `from` to `to`; a folder moves into an existing folder entry by entry.
bool move_into_place(const fs::path &from, const fs::path &to, std::string &error) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is replaced by the rename and not
  // merged into.
  const fs::file_status source = fs::symlink_status(from, ec);
  const fs::file_status target = fs::symlink_status(to, ec);
  if (fs::is_directory(source) && fs::is_directory(target)) {
    for (const fs::directory_entry &e : fs::directory_iterator(from, ec))
      if (!move_into_place(e.path(), to / e.path().filename(), error))
        return false;
    // The source folder should be empty by now; a failure to remove it is ignored, as its entries
    // have already moved.
    fs::remove(from, ec);
    return true;
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    error = "Cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The live stages, for the names messages show: the private folder's part of
// a staged name (head) and the output's folder part (prefix).
std::mutex g_stages_mutex;
// Callers hold g_stages_mutex. The vector is deliberately never destroyed, so messages produced
// while exit() runs destructors can still use it.
std::vector<std::pair<std::string, std::string>> &live_stages() {
  static auto *stages = new std::vector<std::pair<std::string, std::string>>();
  return *stages;
}

void stage_begins(const std::string &head, const std::string &prefix) {
  std::lock_guard<std::mutex> lock(g_stages_mutex);
  live_stages().emplace_back(head, prefix);
}

void stage_ends(const std::string &head) {
  std::lock_guard<std::mutex> lock(g_stages_mutex);
  auto &stages = live_stages();
  stages.erase(
      std::remove_if(stages.begin(), stages.end(), [&](const auto &s) { return s.first == head; }),
      stages.end());
}

} // namespace

// With head "./.qor_stage-abc123/" and an empty prefix, ".qor_stage-abc123/a.txt" matches on the
// second pass and is shown as "a.txt". A path outside the live stages comes back unchanged.
std::string output_shown_name(const std::string &path) {
  std::lock_guard<std::mutex> lock(g_stages_mutex);
  for (const auto &[head, prefix] : live_stages()) {
    // The head as written by the stage, and with a leading "./" dropped.
    std::string h = head;
    for (int pass = 0; pass < 2; ++pass) {
      if (!h.empty() && path.compare(0, h.size(), h) == 0)
        return prefix + path.substr(h.size());
      if (h.compare(0, 2, "./") != 0)
        break;
      h = h.substr(2);
    }
  }
  return path;
}

std::string output_shown_text(std::string text) {
  // Text without a staged name returns before the lock is taken.
  if (text.find(".qor_stage-") == std::string::npos)
    return text;
  std::lock_guard<std::mutex> lock(g_stages_mutex);
  for (const auto &[head, prefix] : live_stages()) {
    // The head as written by the stage first, then with its leading "./".
    std::string h = head;
    // The longer form must go first: replacing the short one in "./.qor_stage-abc123/a.txt" would
    // leave a stray "./". Each search resumes after the inserted prefix, so replaced text is not
    // scanned again.
    for (int pass = 0; pass < 2 && !h.empty(); ++pass) {
      for (std::size_t at = text.find(h); at != std::string::npos;
           at = text.find(h, at + prefix.size()))
        text.replace(at, h.size(), prefix);
      if (h.compare(0, 2, "./") != 0)
        break;
      h = h.substr(2);
    }
  }
  return text;
}

std::string output_write_cause(int error) {
  switch (error) {
  case ENOSPC:
    return "the disk is full";
#ifdef EDQUOT
  case EDQUOT:
    return "the disk quota is used up";
#endif
  case EFBIG:
    return "the file size limit of this process was reached";
  default:
    return error ? std::strerror(error) : "an unknown failure";
  }
}

// For "out/a.txt" the prefix is "out/" and the staged path "out/.qor_stage-XXXXXX/a.txt", with the
// X's filled in by mkdtemp. Staying in the output's folder lets commit use rename(), which cannot
// cross file systems. On failure error_ is set and folder_ stays empty, which makes commit return
// false.
OutputStage::OutputStage(const std::string &final_name) {
  const std::size_t slash = final_name.rfind('/');
  prefix_ = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
  const std::string file = final_name.substr(prefix_.size());
  const std::string dir = prefix_.empty() ? "." : prefix_;
  if (file.empty()) {
    error_ = "The output name " + final_name + " has no file name.";
    return;
  }
  std::string templ = dir + (dir.back() == '/' ? "" : "/") + ".qor_stage-XXXXXX";
  if (!mkdtemp(templ.data())) {
    error_ = "The folder " + dir + " cannot be written: " + std::strerror(errno);
    return;
  }
  folder_ = templ;
  head_ = folder_ + "/";
  cleanup_add(folder_.c_str());
  stage_begins(head_, prefix_);
  staged_ = folder_ + "/" + file;
}

OutputStage::~OutputStage() {
  if (!head_.empty())
    stage_ends(head_);
  if (folder_.empty())
    return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
  cleanup_forget(folder_.c_str());
}

// Swaps the private folder for the output's prefix; a path that does not belong to this stage is
// returned as it is.
std::string OutputStage::final_of(const std::string &staged_path) const {
  if (head_.empty() || staged_path.compare(0, head_.size(), head_) != 0)
    return staged_path;
  return prefix_ + staged_path.substr(head_.size());
}

bool OutputStage::commit() {
  return commit([](const std::string &) { return true; });
}

// The filter sees only the names of top-level entries. Those it rejects are deleted with the
// private folder once the others have moved.
bool OutputStage::commit(const std::function<bool(const std::string &file)> &keep) {
  if (folder_.empty())
    return false;
  const fs::path target_dir = prefix_.empty() ? fs::path(".") : fs::path(prefix_);
  std::error_code ec;
  std::vector<fs::path> written;
  // The list is completed before anything moves, because moving entries changes the folder being
  // read.
  for (const fs::directory_entry &e : fs::directory_iterator(folder_, ec))
    if (keep(e.path().filename().string()))
      written.push_back(e.path());
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaddset(&blocked, sig);
  // Holds back these signals in this thread, so that one arriving here cannot end the run between
  // two renames. A held signal takes effect when the mask is restored.
  pthread_sigmask(SIG_BLOCK, &blocked, &saved);
  bool moved = true;
  for (const fs::path &p : written)
    if (!move_into_place(p, target_dir / p.filename(), error_)) {
      moved = false;
      break;
    }
  if (moved) {
    fs::remove_all(folder_, ec);
    cleanup_forget(folder_.c_str());
    // An empty folder_ marks the stage as committed: a second commit returns false and the
    // destructor has nothing to remove. head_ is kept, so staged names can still be translated.
    folder_.clear();
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return moved;
}

// Closes fp in every case, so the caller must not use it again. On failure the temporary file is
// removed and errno holds the cause.
temp_file_end commit_temp_file(FILE *fp, const std::string &temp, const std::string &final_name) {
  const bool flushed = std::fflush(fp) == 0 && !std::ferror(fp);
  // Saved at once, because fclose() may overwrite errno.
  const int flush_errno = errno;
  const bool closed = std::fclose(fp) == 0;
  if (!flushed || !closed) {
    const int e = !flushed ? flush_errno : errno;
    std::remove(temp.c_str());
    // EIO stands in when no cause was recorded, so errno is not zero after a failed write.
    errno = e ? e : EIO;
    return temp_file_end::write_failed;
  }
  if (std::rename(temp.c_str(), final_name.c_str()) != 0) {
    const int e = errno;
    std::remove(temp.c_str());
    errno = e;
    return temp_file_end::rename_failed;
  }
  return temp_file_end::committed;
}

std::string output_writable(const std::string &final_name) {
  std::error_code ec;
  const bool folder = fs::is_directory(final_name, ec);
  // For a folder, the added name makes the stage create its private folder inside it, which
  // already proves that it can be written.
  OutputStage probe(folder ? final_name + "/.qor_probe" : final_name);
  if (!probe.ok())
    return probe.error();
  if (folder)
    return "";
  // Creating the file under its real name also catches names the file system rejects, such as one
  // that is too long. The probe's destructor removes it.
  const int fd = open(probe.staged().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return "A file named " + final_name + " cannot be created: " + std::strerror(errno);
  close(fd);
  return "";
}
