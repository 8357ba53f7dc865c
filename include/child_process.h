#ifndef QOR_CHILD_PROCESS_H
#define QOR_CHILD_PROCESS_H

// Other programs run under the watch of their caller (a window that stays
// responsive while a run goes on), and the stop request that such a caller
// leaves for a running tool. The waiting runner is qor_run_argv (cla.h).

#include <string>
#include <vector>

// A child started without waiting and watched by its caller: start it, poll
// it now and then, stop it on request. `pid` is the child's process id (0
// when it could not be started).
struct qor_child {
  long pid = 0;
  int status = -1; // exit status once ended (128 + signal when killed)
  bool ended = false;
};
// Starts argv as qor_run_argv does but returns at once; 0 once started,
// -1 (with a message) when it could not be started.
int qor_start_argv(const std::vector<std::string> &argv, qor_child *child);
// Waits up to `timeout_ms` (0: does not wait) for the child to end. 1 when
// it has ended (child->status holds its exit status), 0 while it runs, -1
// for a child that was never started.
int qor_poll_argv(qor_child *child, int timeout_ms);
// Asks a running child to end (SIGTERM), waits up to `grace_ms`, then kills
// it; returns its exit status (-1 for a child that was never started).
int qor_stop_argv(qor_child *child, int grace_ms = 2000);

// Quotes a text by the word rules of qor_split_words so that it stays one
// word whatever blanks and quotes it holds.
std::string qor_quote_word(const std::string &text);

// A further folder watched for the stop file "stop.txt" (besides the
// temporary directory): the one a caller named for the run, of which the
// temporary directory may be a subfolder. Empty or NULL: none.
void set_qor_stop_dir(const char *directory);
const char *get_qor_stop_dir(void);

#endif // QOR_CHILD_PROCESS_H
