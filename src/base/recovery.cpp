// Recovery points: a fatal end inside one jumps back to it (recovery.h).
#include "recovery.h"

#include "qor.h"
#include "report_internal.h"

#include <csetjmp>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace {

// Turns a fatal end into a jump, an exception or a process exit, decided per thread.
// qor_run_recoverable puts a point on the thread's stack and runs the body; qor_exit_or_recover
// then jumps to the innermost point, unless a relay entered more recently takes the end as a
// fatal_unwind exception. A relay keeps the first failure under its mutex until finish() reports
// it on the thread that calls it.
struct recovery_point {
  std::jmp_buf env;
  int status = 0;
  std::string message;
};

// Points of this thread, innermost last; each at a fixed address.
thread_local std::vector<std::unique_ptr<recovery_point>> t_points;

// The relay capture of this thread, while it runs work under a relay.
thread_local qor_internal::fatal_capture *t_capture = nullptr;

// Thrown by a fatal end under a relay; caught by qor_fatal_relay::run only.
struct fatal_unwind {
  int status;
};

int run_with_jump(recovery_point &point, const std::function<void()> &body) {
  // The body runs inside this frame, so the frame is still live when longjmp returns here. A
  // status of 0 becomes -1, since 0 means the body came back normally.
  if (setjmp(point.env) != 0)
    return point.status == 0 ? -1 : point.status;
  body();
  return 0;
}

} // namespace

int qor_run_recoverable(const std::function<void()> &body, std::string *message) {
  t_points.push_back(std::make_unique<recovery_point>());
  recovery_point &point = *t_points.back();
  int result;
  try {
    result = run_with_jump(point, body);
  } catch (...) {
    // A point left behind here would let a later fatal end jump into a frame that is gone.
    t_points.pop_back();
    throw;
  }
  if (message)
    *message = point.message;
  t_points.pop_back();
  return result;
}

int qor_in_recovery_point(void) {
  return t_points.empty() ? 0 : 1;
}

int qor_in_fatal_relay(void) {
  return qor_internal::active_capture() ? 1 : 0;
}

namespace qor_internal {

fatal_capture *active_capture() {
  // With one point set when the relay began, a point set inside it makes 2 > 1, so the jump wins;
  // once that is popped, 1 <= 1 and the relay takes over again.
  if (t_capture && t_points.size() <= t_capture->points)
    return t_capture;
  return nullptr;
}

} // namespace qor_internal

void qor_exit_or_recover(int status) {
  if (qor_internal::active_capture())
    throw fatal_unwind{status};
  if (t_points.empty())
    std::exit(status);
  recovery_point &point = *t_points.back();
  // longjmp carries just a 1, so the real status travels in the point.
  point.status = status;
  std::longjmp(point.env, 1);
}

void qor_recovery_note_message(const std::string &message) {
  if (!t_points.empty())
    t_points.back()->message = message;
}

bool qor_fatal_relay::run(const std::function<void()> &body) {
  qor_internal::fatal_capture capture;
  capture.points = t_points.size();
  qor_internal::fatal_capture *outer = t_capture;
  t_capture = &capture;
  int status = 0;
  bool ended = false;
  try {
    body();
  } catch (const fatal_unwind &end) {
    ended = true;
    status = end.status;
  } catch (const std::bad_alloc &) {
    // bad_alloc is itself a std::exception, so its handler has to stand before the general one.
    ended = true;
    status = 200;
    capture.framed = false;
    capture.text = "*****  ERROR!  Out of Memory *******\n* \n*    This program needs more "
                   "memory than your\n* system has.\n**    Program terminating... Out of "
                   "memory.\n";
  } catch (const std::exception &e) {
    ended = true;
    status = 1;
    capture.framed = true;
    capture.message = std::string("Unexpected failure: ") + e.what() + "\n";
  }
  // Restored before any text is emitted, so that warnings reach the outer relay or the console,
  // not this finished capture.
  t_capture = outer;
  if (!ended) {
    // Warnings the wrappers gave on the way (a short read under CONTINUE).
    if (!capture.text.empty())
      qor_internal::emit_error_text(capture.text);
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failed_) {
    failed_ = true;
    status_ = status;
    framed_ = capture.framed;
    text_ = capture.framed ? capture.message : capture.text;
  }
  return false;
}

void qor_emit_fatal_text(const std::string &text) {
  qor_internal::emit_error_text(text);
}

std::string qor_fatal_relay::message() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

bool qor_fatal_relay::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

void qor_fatal_relay::finish() {
  bool failed;
  int status;
  bool framed;
  std::string text;
  {
    // Copied out so the mutex is free again before the reporting below, which may jump or exit.
    std::lock_guard<std::mutex> lock(mutex_);
    failed = failed_;
    status = status_;
    framed = framed_;
    text = text_;
  }
  if (!failed)
    return;
  if (framed)
    qorPrintError("%s", text.c_str());
  qor_internal::emit_error_text(text);
  qor_exit_or_recover(status);
}
