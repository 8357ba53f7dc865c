#ifndef QOR_OUTPUT_STAGE_H
#define QOR_OUTPUT_STAGE_H

// Outputs that replace an earlier file only when complete, and the clean-up
// of a process that ends early (fatal error, interrupt, termination, file
// size limit).

#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>

// Paths (files or folders, removed with their contents) that the process
// removes when it ends through exit() or, once
// install_cleanup_signal_handlers() ran, through SIGINT, SIGTERM or SIGXFSZ;
// at exit after the hooks of exit_hooks.h, in the same list.
void cleanup_add(const char *path);
// A folder (one the process made for its outputs) removed at the same ends
// only when it is empty by then, after the paths above; folders go in the
// order given, so a made folder goes before the made folder above it.
void cleanup_add_if_empty(const char *dir);
// The path (or folder) is no longer removed at the end (it was removed or
// kept).
void cleanup_forget(const char *path);
// Installs the handlers of SIGINT, SIGTERM and SIGXFSZ: they stop a running
// child program, remove the registered paths, write "Error" to the status
// file and end the process (SIGINT and SIGTERM by the signal itself, SIGXFSZ
// with exit code 1); a signal that the process inherited as ignored stays
// ignored. Programs call it; the libraries never do.
void install_cleanup_signal_handlers(void);
// The child program being waited for (0: none); a handled signal stops it.
void cleanup_track_child(pid_t pid);

// A new empty file "<system temporary folder>/<stem>-XXXXXX<suffix>" (the
// folder from TMPDIR, else /tmp), created exclusively under a unique name and
// readable by the user only; removed at every end of the process (see
// cleanup_add). A file that cannot be created ends the process (exit code 1).
std::string private_file(const char *stem, const char *suffix);
// The same for a new empty folder "<system temporary folder>/<stem>-XXXXXX",
// removed with its contents at every end of the process; a folder that
// cannot be created is a fatal error.
std::string private_folder(const char *stem);

// Ends a file written under the temporary name `temp` through the stream
// `fp` (closed here in every case) and moves it over `final_name`. On a
// failure the temporary file is removed and errno tells the cause.
enum class temp_file_end { committed, write_failed, rename_failed };
temp_file_end commit_temp_file(FILE *fp, const std::string &temp, const std::string &final_name);

// One output: the writer writes under staged(), a name with the output's own
// file part in a private folder inside the output's folder; commit() moves
// everything written there into the output's folder, over older files of the
// same names. An output never committed is removed, the earlier files stay.
class OutputStage {
public:
  explicit OutputStage(const std::string &final_name);
  ~OutputStage();
  OutputStage(const OutputStage &) = delete;
  OutputStage &operator=(const OutputStage &) = delete;

  // False when the output's folder cannot be written; error() says why.
  bool ok() const { return !folder_.empty(); }
  const std::string &error() const { return error_; }
  // The name to write to.
  const std::string &staged() const { return staged_; }
  // The final name of a file written inside the private folder (also after
  // commit()).
  std::string final_of(const std::string &staged_path) const;
  // Moves the written files into place; false with error() on failure.
  // Interrupts wait until the files are moved, so that the files of one
  // output are replaced together.
  bool commit();
  // The same for the files (and folders) whose names `keep` accepts; the
  // others are removed with the private folder.
  bool commit(const std::function<bool(const std::string &file)> &keep);

private:
  std::string folder_; // the private folder, absolute; empty when none
  std::string prefix_; // the output name's folder part as the caller wrote it
  std::string head_;   // the private folder's part of a staged name
  std::string staged_;
  std::string error_;
};

// A path as messages show it: a file inside the private folder of a live
// output stage is shown under its final name; any other path unchanged.
std::string output_shown_name(const std::string &path);
// A message as it is shown: every path inside the private folder of a live
// output stage, anywhere in the text, under its final name. The reporting
// functions (qorPrintStatus, qorPrintWarning, qorPrintError, ...) show their
// texts so: a staged name is gone by the time the user reads the message.
std::string output_shown_text(std::string text);
// Why a write failed, for a message: "the disk is full" (ENOSPC), "the disk
// quota is used up" (EDQUOT), "the file size limit of this process was
// reached" (EFBIG), else the system's text for the error.
std::string output_write_cause(int error);

// Refuses early an output that could not be written: whether a file of the
// name `final_name` can be created in its folder (the folder exists and is
// writable, the name is not too long). Returns an empty text when it can,
// else the reason. Nothing is left behind.
std::string output_writable(const std::string &final_name);

#endif // QOR_OUTPUT_STAGE_H
