// What the modes of several inputs share: the input lists, the per-file
// configurations and the child runs of the driver program.

#include "run_modes.h"

#include "cla.h"
#include "config_internal.h"
#include "log.h"
#include "qor.h"
#include "run_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace qor_run {

std::vector<std::string> read_input_list(const char *file) {
  FILE *fp = FOPEN(file, "r");
  std::vector<std::string> names;
  if (!fp)
    return names;
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  std::string line;
  while (qor_read_line(fp, line)) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos)
      continue;
    const std::size_t last = line.find_last_not_of(kBlanks);
    names.push_back(line.substr(first, last - first + 1));
  }
  FCLOSE(fp);
  return names;
}

bool usable_list_name(const std::string &name) {
  for (const char c : name)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
      qorPrintWarning("The listed name '%s' holds a control character: it is skipped.\n",
                      name.c_str());
      return false;
    }
  return true;
}

void write_new_text_file(const std::string &path, const std::string &text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    qorPrintError("Cannot create the file %s: %s\n", path.c_str(), std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const int error = errno;
      close(fd);
      qorPrintError("Cannot write the file %s: %s\n", path.c_str(), std::strerror(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0)
    qorPrintError("Cannot write the file %s: %s\n", path.c_str(), std::strerror(errno));
}

int run_driver_child(const std::string &config_file) {
  std::vector<std::string> argv = {std::string(get_qor_bin_dir()) + "/qor_quorvane" +
                                   bin_postfix()};
  // The child is as quiet as this run (-quiet stands before -log, as the
  // driver's argument rules want).
  if (quietflag >= 2)
    argv.emplace_back("-real-quiet");
  else if (quietflag == 1)
    argv.emplace_back("-quiet");
  if (logflag && logFile[0]) {
    argv.emplace_back("-log");
    argv.emplace_back(logFile);
  }
  argv.push_back(config_file);
  // The child appends to the same log and console: ours first.
  std::fflush(stdout);
  if (fLog)
    std::fflush(fLog);
  return qor_run_argv(argv);
}

void complete_child_config(const std::string &config_file) {
  convert_config *cfg = read_convert_config(config_file.c_str());
  if (!cfg)
    qorPrintError("Could not update configuration file");
  s_general *g = cfg->general;
  // A default values file may switch a mode on: the child runs its one input.
  g->mosaic = 0;
  g->project = 0;
  qor_config::text_set(g->batchFile, qor_config::kTextCap, "");
  qor_config::text_set(g->prefix, qor_config::kTextCap, "");
  qor_config::text_set(g->suffix, qor_config::kTextCap, "");
  if (write_convert_config(config_file.c_str(), cfg) != 0)
    qorPrintError("Could not update configuration file");
  free_convert_config(cfg);
}

} // namespace qor_run
