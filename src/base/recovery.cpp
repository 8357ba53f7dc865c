// Recovery points: a fatal end inside one jumps back to it (recovery.h).
#include "recovery.h"

#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct recovery_point {
  std::jmp_buf env;
  int status = 0;
  std::string message;
};

// Points of this thread, innermost last; each at a fixed address.
thread_local std::vector<std::unique_ptr<recovery_point>> t_points;

int run_with_jump(recovery_point &point, const std::function<void()> &body) {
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
    t_points.pop_back();
    throw;
  }
  if (message)
    *message = point.message;
  t_points.pop_back();
  return result;
}

int qor_in_recovery_point(void) { return t_points.empty() ? 0 : 1; }

void qor_exit_or_recover(int status) {
  if (t_points.empty())
    std::exit(status);
  recovery_point &point = *t_points.back();
  point.status = status;
  std::longjmp(point.env, 1);
}

void qor_recovery_note_message(const std::string &message) {
  if (!t_points.empty())
    t_points.back()->message = message;
}
