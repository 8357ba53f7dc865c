// The external-command runner. A command line is formatted from a trusted
// format and outside values (file names): the format is split into words
// first, then every value is placed inside the word it stands in, so that no
// value can add, split or merge arguments. Programs run without a shell.

#include "qor.h"
#include "child_process.h"

#include "platform_internal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxCommandLength = 4094;

struct CommandLine {
  std::vector<std::string> words;
  std::string text; // the command line as printf would have made it
};

// Word splitting of literal command text: blanks, tabs and line ends separate words outside
// double quotes; quotes group and are removed; 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n backslashes and a
// literal quote; other backslashes are literal.
class WordBuilder {
public:
  void literal(const char *&p) {
    char c = *p;
    if (c == '\\') {
      std::size_t n = 0;
      while (p[n] == '\\')
        ++n;
      if (p[n] == '"') {
        current_.append(n / 2, '\\');
        started_ = true;
        if (n % 2) {
          current_ += '"';
          p += n + 1;
        } else {
          p += n; // the quote itself is handled next
        }
      } else {
        current_.append(n, '\\');
        started_ = true;
        p += n;
      }
      return;
    }
    if (c == '"') {
      in_quotes_ = !in_quotes_;
      started_ = true;
    } else if ((c == ' ' || c == '\t' || c == '\n' || c == '\r') && !in_quotes_) {
      // A line end closing a command line separates like a blank; it must
      // not end up inside the last argument (a file name).
      finish();
    } else {
      current_ += c;
      started_ = true;
    }
    ++p;
  }

  // A substituted value joins the current word as it stands.
  void value(const std::string &v) {
    current_ += v;
    if (!v.empty())
      started_ = true;
  }

  std::vector<std::string> done() {
    finish();
    return std::move(words_);
  }

private:
  void finish() {
    if (started_)
      words_.push_back(current_);
    current_.clear();
    started_ = false;
  }

  std::vector<std::string> words_;
  std::string current_;
  bool started_ = false;
  bool in_quotes_ = false;
};

// Formats one printf conversion (starting at the '%' of `spec`) with the
// next argument(s) of `ap`. Returns none for conversions that cannot be
// supported safely (%n, wide characters, unknown ones).
std::optional<std::string> format_conversion(const std::string &spec, char conv,
                                             const std::string &length, int star_count,
                                             va_list *ap) {
  int stars[2] = {0, 0};
  for (int i = 0; i < star_count; ++i)
    stars[i] = va_arg(*ap, int);
  auto fmt = [&](auto value) -> std::string {
    int n = 0;
    switch (star_count) {
    case 0:
      n = std::snprintf(nullptr, 0, spec.c_str(), value);
      break;
    case 1:
      n = std::snprintf(nullptr, 0, spec.c_str(), stars[0], value);
      break;
    default:
      n = std::snprintf(nullptr, 0, spec.c_str(), stars[0], stars[1], value);
      break;
    }
    if (n < 0)
      return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    switch (star_count) {
    case 0:
      std::snprintf(out.data(), out.size(), spec.c_str(), value);
      break;
    case 1:
      std::snprintf(out.data(), out.size(), spec.c_str(), stars[0], value);
      break;
    default:
      std::snprintf(out.data(), out.size(), spec.c_str(), stars[0], stars[1], value);
      break;
    }
    out.resize(static_cast<std::size_t>(n));
    return out;
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  switch (conv) {
  case 'd':
  case 'i':
    if (length == "ll")
      return fmt(va_arg(*ap, long long));
    if (length == "l")
      return fmt(va_arg(*ap, long));
    if (length == "j")
      return fmt(va_arg(*ap, std::intmax_t));
    if (length == "z")
      return fmt(va_arg(*ap, std::size_t));
    if (length == "t")
      return fmt(va_arg(*ap, std::ptrdiff_t));
    return fmt(va_arg(*ap, int));
  case 'u':
  case 'o':
  case 'x':
  case 'X':
    if (length == "ll")
      return fmt(va_arg(*ap, unsigned long long));
    if (length == "l")
      return fmt(va_arg(*ap, unsigned long));
    if (length == "j")
      return fmt(va_arg(*ap, std::uintmax_t));
    if (length == "z")
      return fmt(va_arg(*ap, std::size_t));
    if (length == "t")
      return fmt(va_arg(*ap, std::ptrdiff_t));
    return fmt(va_arg(*ap, unsigned int));
  case 'f':
  case 'F':
  case 'e':
  case 'E':
  case 'g':
  case 'G':
  case 'a':
  case 'A':
    if (length == "L")
      return fmt(va_arg(*ap, long double));
    return fmt(va_arg(*ap, double));
  case 'c':
    if (length == "l")
      return std::nullopt;
    return fmt(va_arg(*ap, int));
  case 's': {
    if (length == "l")
      return std::nullopt;
    const char *s = va_arg(*ap, const char *);
    return fmt(s ? s : "(null)");
  }
  case 'p':
    return fmt(va_arg(*ap, void *));
  default:
    return std::nullopt;
  }
#pragma GCC diagnostic pop
}

// Splits `format` into words, substituting the arguments inside their words.
// `ap` may be null when the text holds no conversions (a finished command).
std::optional<CommandLine> build_command(const char *format, va_list *ap) {
  CommandLine cmd;
  WordBuilder words;
  const char *p = format ? format : "";
  while (*p) {
    if (*p != '%' || !ap) {
      const char *before = p;
      words.literal(p);
      cmd.text.append(before, p);
      continue;
    }
    if (p[1] == '%') {
      const char *percent = p + 1;
      words.literal(percent); // a literal '%'
      cmd.text += '%';
      p += 2;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    const char *q = p + 1;
    int stars = 0;
    while (*q && std::strchr("-+ #0'", *q))
      ++q;
    if (*q == '*') {
      ++stars;
      ++q;
    } else {
      while (*q >= '0' && *q <= '9')
        ++q;
    }
    if (*q == '.') {
      ++q;
      if (*q == '*') {
        ++stars;
        ++q;
      } else {
        while (*q >= '0' && *q <= '9')
          ++q;
      }
    }
    const char *len_begin = q;
    while (*q && std::strchr("hlLjzt", *q))
      ++q;
    std::string length(len_begin, q);
    if (length == "hh" || length == "h")
      length.clear(); // promoted to int anyway
    char conv = *q;
    if (!conv)
      return std::nullopt;
    std::string spec(p, q + 1);
    std::optional<std::string> value = format_conversion(spec, conv, length, stars, ap);
    if (!value)
      return std::nullopt;
    words.value(*value);
    cmd.text += *value;
    p = q + 1;
  }
  cmd.words = words.done();
  return cmd;
}

int run(int wait, const CommandLine &cmd) {
  if (cmd.text.size() > kMaxCommandLength) {
    std::printf("Command line too long (%zu characters, at most %zu): not started.\n",
                cmd.text.size(), kMaxCommandLength);
    std::printf("Failed command: %.200s...\n", cmd.text.c_str());
    return -1;
  }
  qor_platform::SpawnResult r = qor_platform::spawn(cmd.words, wait != 0);
  if (!r.started) {
    std::printf("CreateProcess() failed with error %ld: %s\n", static_cast<long>(r.error),
                std::strerror(r.error));
    std::printf("Failed command: %s\n", cmd.text.c_str());
    return -1;
  }
  return wait ? r.status : 0;
}

int run_formatted(int wait, const char *format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  std::optional<CommandLine> cmd = build_command(format, &copy);
  va_end(copy);
  if (!cmd) {
    std::printf("Unsupported conversion in command format: %s\n", format ? format : "");
    return -1;
  }
  return run(wait, *cmd);
}

} // namespace

int qorSystem_imp(int wait, const char *command) {
  std::optional<CommandLine> cmd = build_command(command, nullptr);
  return run(wait, *cmd);
}

int qorSystem(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = run_formatted(1, format, ap);
  va_end(ap);
  return rc;
}

int qorSystem_NoWait(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = run_formatted(0, format, ap);
  va_end(ap);
  return rc;
}

std::vector<std::string> qor_split_words(const std::string &command) {
  std::vector<std::string> words;
  std::string current;
  bool started = false, quoted = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\\' && i + 1 < command.size() && command[i + 1] == '"') {
      current += '"';
      started = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (started)
        words.push_back(current);
      current.clear();
      started = false;
    } else {
      current += c;
      started = true;
    }
  }
  if (started)
    words.push_back(current);
  return words;
}

int qor_run_argv(const std::vector<std::string> &argv, int wait) {
  qor_platform::SpawnResult r = qor_platform::spawn(argv, wait != 0);
  if (!r.started) {
    std::printf("Could not start %s: %s\n", argv.empty() ? "(no program)" : argv[0].c_str(),
                std::strerror(r.error));
    return -1;
  }
  return wait ? r.status : 0;
}

int qor_start_argv(const std::vector<std::string> &argv, qor_child *child) {
  *child = qor_child{};
  qor_platform::SpawnResult r = qor_platform::spawn_watched(argv, &child->pid);
  if (!r.started) {
    std::printf("Could not start %s: %s\n", argv.empty() ? "(no program)" : argv[0].c_str(),
                std::strerror(r.error));
    return -1;
  }
  return 0;
}

int qor_poll_argv(qor_child *child, int timeout_ms) {
  if (child->ended)
    return 1;
  int status = -1;
  const int r = qor_platform::poll_child(child->pid, timeout_ms < 0 ? 0 : timeout_ms, &status);
  if (r == 1) {
    child->ended = true;
    child->status = status;
  }
  return r;
}

int qor_stop_argv(qor_child *child, int grace_ms) {
  if (child->ended)
    return child->status;
  if (child->pid <= 0)
    return -1;
  child->status = qor_platform::stop_child(child->pid, grace_ms);
  child->ended = true;
  return child->status;
}

std::string qor_quote_word(const std::string &text) {
  // Inside quotes only \" is special; backslashes at the end go behind the
  // closing quote, where no quote follows them.
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '\\')
    --end;
  std::string out = "\"";
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '"')
      out += "\\\"";
    else
      out += text[i];
  }
  out += '"';
  out.append(text, end, std::string::npos);
  return out;
}
