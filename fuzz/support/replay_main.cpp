// Stand-alone driver of a fuzz target for the ordinary (gcc, ASan+UBSan)
// test build: runs every file of the folders and files given on the command
// line through LLVMFuzzerTestOneInput, each in a child process of its own.
// An argument "A + B + ..." is one input: the files in turn, cut at lines
// "--" (a product of several files for a target that takes them so).
// An input passes when its child ends on its own, whatever its exit status
// (the readers end the process on bad input by design). It fails when the
// child is killed by a signal, when a sanitizer reports (exit status
// kSanitizerExit, set below: a memory error, undefined behaviour, a single
// allocation beyond 2 GB, a leak after a normal return), when it runs longer
// than the time limit (a hang) or when its memory grows beyond the limit.

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

constexpr int kSanitizerExit = 86;

// Seconds one input may take under the sanitizers (QOR_FUZZ_REPLAY_SECONDS
// sets another limit: the boundary sweep of scripts/fuzz.sh takes the
// fuzzer's 10 s).
constexpr unsigned kTimeLimit = 30;

unsigned time_limit() {
  const char *text = std::getenv("QOR_FUZZ_REPLAY_SECONDS");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
  return seconds > 0 && seconds <= 3600 ? static_cast<unsigned>(seconds) : kTimeLimit;
}

// Largest resident size of one input, sanitizers included.
constexpr long kMemoryLimitKb = 1536L * 1024;

// What joins the files of one input given as one argument.
constexpr const char kJoin[] = " + ";

} // namespace

extern "C" const char *__asan_default_options() {
  return "exitcode=86:leak_check_at_exit=0:detect_leaks=1:max_allocation_size_mb=2048";
}
extern "C" const char *__ubsan_default_options() {
  return "exitcode=86:halt_on_error=1:print_stacktrace=1";
}

namespace {

std::vector<std::string> collect_inputs(int argc, char **argv) {
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::string> found;
      for (const auto &entry : std::filesystem::recursive_directory_iterator(path, error))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
          found.push_back(entry.path().string());
      std::sort(found.begin(), found.end());
      inputs.insert(inputs.end(), found.begin(), found.end());
    } else if (std::filesystem::is_regular_file(path, error) ||
               path.string().find(kJoin) != std::string::npos) {
      inputs.push_back(path.string());
    }
  }
  return inputs;
}

[[noreturn]] void run_child(const std::string &input) {
  alarm(time_limit());
  if (!std::getenv("QOR_FUZZ_VERBOSE")) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0)
      dup2(null_fd, 1);
  }
  std::vector<char> bytes;
  size_t at = 0;
  for (;;) {
    const size_t join = input.find(kJoin, at);
    if (at > 0) {
      static constexpr char kSeparator[] = "\n--\n";
      bytes.insert(bytes.end(), kSeparator, kSeparator + sizeof kSeparator - 1);
    }
    std::ifstream file(input.substr(at, join == std::string::npos ? join : join - at),
                       std::ios::binary);
    bytes.insert(bytes.end(), std::istreambuf_iterator<char>(file),
                 std::istreambuf_iterator<char>());
    if (join == std::string::npos)
      break;
    at = join + sizeof kJoin - 1;
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  if (__lsan_do_leak_check)
    __lsan_do_leak_check();
  std::fflush(stdout);
  std::exit(0);
}

} // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> inputs = collect_inputs(argc, argv);
  int failures = 0;
  for (const std::string &input : inputs) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 2;
    }
    if (child == 0)
      run_child(input);
    int status = 0;
    struct rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0)
      if (errno != EINTR) {
        std::perror("waitpid");
        return 2;
      }
    const char *problem = nullptr;
    if (WIFSIGNALED(status))
      problem = WTERMSIG(status) == SIGALRM ? "took too long" : strsignal(WTERMSIG(status));
    else if (WIFEXITED(status) && WEXITSTATUS(status) == kSanitizerExit)
      problem = "sanitizer report";
    else if (usage.ru_maxrss > kMemoryLimitKb)
      problem = "used too much memory";
    if (problem) {
      ++failures;
      std::fprintf(stderr, "FAILED %s: %s\n", input.c_str(), problem);
    }
  }
  std::printf("%zu inputs replayed, %d failed\n", inputs.size(), failures);
  return failures == 0 ? 0 : 1;
}
