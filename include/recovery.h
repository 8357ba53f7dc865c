#ifndef QOR_RECOVERY_H
#define QOR_RECOVERY_H

// Recovery points. The libraries end the process on a fatal error (a framed
// message and exit()); that is right for a command-line tool working on one
// product, but a program that holds a user's work (the workbench) must not
// lose it because one file the user picked is bad. Such a program runs the
// call under a recovery point: a fatal end inside it returns to the point
// instead, with the exit status and the framed message.
//
// A recovery point belongs to the thread that set it; points nest. Only the
// exit paths that know about recovery points return to them: the base
// library's own (qorPrintError, the file wrappers, the allocation report),
// and exit() itself in a program that routes it through
// qor_exit_or_recover (the workbench links with -Wl,--wrap=exit).
// The way back is a long jump: what the abandoned calls held (memory, open
// files, state a library keeps in globals) stays as they left it, so a
// recovery point suits a check that the user can repeat, not a long run.

#include <functional>
#include <mutex>
#include <string>

// Runs `body` under a recovery point. Returns 0 when it returned normally,
// or the exit status of the fatal end it met (a status of 0 becomes -1, so a
// non-zero result always means "ended early"). `message`, when given,
// receives the last framed error text reported on this thread inside the
// point (empty when the end was silent).
int qor_run_recoverable(const std::function<void()> &body, std::string *message = nullptr);

// 1 when the calling thread is inside a recovery point.
int qor_in_recovery_point(void);

// 1 when a fatal end on the calling thread now goes to a qor_fatal_relay
// (an exit() wrapper routes it through qor_exit_or_recover then, so that the
// relay's run() returns instead of the call being abandoned under it).
int qor_in_fatal_relay(void);

// Ends the process with `status`, or, inside a recovery point, returns to it.
[[noreturn]] void qor_exit_or_recover(int status);

// Remembers the text of a fatal message for the innermost recovery point of
// this thread (nothing outside one).
void qor_recovery_note_message(const std::string &message);

// Reports the text of a fatal end as the base library's own do: to standard
// error and the log (noted for a recovery point), or, on a thread working
// under a qor_fatal_relay, to the relay alone. The caller then ends through
// qor_exit_or_recover.
void qor_emit_fatal_text(const std::string &text);

// Fatal ends on threads that work for one caller. A fatal end calls exit(),
// and exit() on one thread while others still read, write or project tears
// the process down under them (and several threads exiting at once crash in
// the outside libraries' exit handlers). Work handed to other threads runs
// under a relay instead: on any thread, a fatal end inside run() (a
// qorPrintError, a file wrapper's, an allocation report) prints nothing and
// ends nothing; the first one is kept and run() returns false. Once the
// workers have stopped, the calling thread calls finish(), which reports
// the kept error once, exactly as it would have been reported, and ends the
// process with its exit status (or returns to that thread's recovery point).
class qor_fatal_relay {
public:
  qor_fatal_relay() = default;
  qor_fatal_relay(const qor_fatal_relay &) = delete;
  qor_fatal_relay &operator=(const qor_fatal_relay &) = delete;

  // Runs `body` on the calling thread; false when it met a fatal end (the
  // work it left is abandoned: what it held is released by unwinding).
  bool run(const std::function<void()> &body);
  // True once a fatal end was kept.
  bool failed() const;
  // The kept error's text, as finish() would report it (empty when none).
  std::string message() const;
  // Nothing when no fatal end was kept; else reports it and ends.
  void finish();

private:
  mutable std::mutex mutex_;
  bool failed_ = false;
  int status_ = 0;
  bool framed_ = false; // a qorPrintError frame (else a wrapper's text)
  std::string text_;    // the message or the wrapper's text
};

#endif // QOR_RECOVERY_H
