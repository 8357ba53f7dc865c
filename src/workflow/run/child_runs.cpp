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

namespace {

// The record's settings that a per-file configuration replaces, put back
// once it is written.
struct KeptSettings {
  std::string comment, in_name, out_name, defaults, batch_file, prefix, suffix, tmp_dir;
  int mosaic, project, geocoding, export_, thumbnail;

  explicit KeptSettings(const convert_config *cfg)
      : comment(cfg->comment), in_name(cfg->general->in_name), out_name(cfg->general->out_name),
        defaults(cfg->general->defaults), batch_file(cfg->general->batchFile),
        prefix(cfg->general->prefix), suffix(cfg->general->suffix), tmp_dir(cfg->general->tmp_dir),
        mosaic(cfg->general->mosaic), project(cfg->general->project),
        geocoding(cfg->general->geocoding), export_(cfg->general->export_),
        thumbnail(cfg->general->thumbnail) {}

  void restore(convert_config *cfg) const {
    s_general *g = cfg->general;
    using qor_config::kNameCap;
    using qor_config::kTextCap;
    qor_config::text_set_grow(cfg->comment, kTextCap, comment);
    qor_config::text_set_grow(g->in_name, kNameCap, in_name);
    qor_config::text_set_grow(g->out_name, kNameCap, out_name);
    qor_config::text_set_grow(g->defaults, kTextCap, defaults);
    qor_config::text_set_grow(g->batchFile, kTextCap, batch_file);
    qor_config::text_set_grow(g->prefix, kTextCap, prefix);
    qor_config::text_set_grow(g->suffix, kTextCap, suffix);
    qor_config::text_set_grow(g->tmp_dir, kTextCap, tmp_dir);
    g->mosaic = mosaic;
    g->project = project;
    g->geocoding = geocoding;
    g->export_ = export_;
    g->thumbnail = thumbnail;
  }
};

enum class Child { BatchFile, MosaicTile };

void write_child(convert_config *cfg, const std::string &config_file, const std::string &input,
                 const std::string &out_name, const std::string &tmp_dir, Child kind) {
  const KeptSettings kept(cfg);
  s_general *g = cfg->general;
  using qor_config::kNameCap;
  using qor_config::kTextCap;
  qor_config::text_set(cfg->comment, kTextCap, "qor_quorvane temporary configuration file\n");
  qor_config::text_set_grow(g->in_name, kNameCap, input);
  qor_config::text_set_grow(g->out_name, kNameCap, out_name);
  qor_config::text_set_grow(g->tmp_dir, kTextCap, tmp_dir);
  // The record holds the default values file's settings already, under the
  // main file's own: a child that read that file again would get back what
  // the main file overrides (a step it switched off, its prefix).
  qor_config::text_set(g->defaults, kTextCap, "");
  // The child runs its one input: no mode of several inputs, and the prefix
  // and suffix are in its output name already.
  qor_config::text_set(g->batchFile, kTextCap, "");
  qor_config::text_set(g->prefix, kTextCap, "");
  qor_config::text_set(g->suffix, kTextCap, "");
  g->mosaic = 0;
  g->project = 0;
  if (kind == Child::MosaicTile) {
    // A tile is only brought into shape: the mosaic geocodes every tile to
    // its projection and pixel spacing and exports the whole. A thumbnail
    // of a tile would be thrown away with the mosaic's folder.
    g->geocoding = 0;
    g->export_ = 0;
    g->thumbnail = 0;
  }
  write_convert_config(config_file.c_str(), cfg);
  kept.restore(cfg);
}

} // namespace

void write_batch_child(convert_config *cfg, const std::string &config_file,
                       const std::string &input, const std::string &out_name,
                       const std::string &tmp_dir) {
  write_child(cfg, config_file, input, out_name, tmp_dir, Child::BatchFile);
}

void write_mosaic_child(convert_config *cfg, const std::string &config_file,
                        const std::string &input, const std::string &out_name,
                        const std::string &tmp_dir) {
  write_child(cfg, config_file, input, out_name, tmp_dir, Child::MosaicTile);
}

} // namespace qor_run
