// Batch mode: the driver program run once per name of the batch file, each
// on a per-file configuration written from the settings of the main
// configuration.

#include "run_modes.h"

#include "config_internal.h"
#include "output_stage.h"
#include "qor.h"
#include "run_internal.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

const char *plural(int n) {
  return n == 1 ? "" : "s";
}

// The record's texts and modes that a per-file configuration replaces, put
// back once it is written.
struct KeptSettings {
  std::string comment, in_name, out_name, defaults, batch_file, prefix, suffix, tmp_dir;
  int mosaic, project;

  explicit KeptSettings(const convert_config *cfg)
      : comment(cfg->comment), in_name(cfg->general->in_name), out_name(cfg->general->out_name),
        defaults(cfg->general->defaults), batch_file(cfg->general->batchFile),
        prefix(cfg->general->prefix), suffix(cfg->general->suffix), tmp_dir(cfg->general->tmp_dir),
        mosaic(cfg->general->mosaic), project(cfg->general->project) {}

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
  }
};

} // namespace

namespace qor_run {

void write_batch_child(convert_config *cfg, const std::string &config_file,
                       const std::string &input, const std::string &out_name,
                       const std::string &tmp_dir) {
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
  write_convert_config(config_file.c_str(), cfg);
  kept.restore(cfg);
}

int run_batch(convert_config *cfg) {
  const s_general *g = cfg->general;
  if (g->status_file[0])
    set_status_file(g->status_file);
  const std::vector<std::string> inputs = read_input_list(g->batchFile);
  const std::string out_dir = g->default_out_dir;
  // The outputs' folder is made before the first file, as a single run
  // makes the folder of its output.
  if (!out_dir.empty())
    make_output_dir(std::filesystem::path(out_dir).lexically_normal().string(), out_dir);
  const std::string work_dir = get_qor_tmp_dir();

  int ok = 0, failed = 0;
  for (const std::string &input : inputs) {
    if (!usable_list_name(input)) {
      qorPrintStatus("%s: failed\n", input.c_str());
      ++failed;
      continue;
    }
    const std::string file = take(get_basename(input.c_str()));
    // The per-file directory: new, beside the outputs or inside the
    // configured temporary directory; removed after the child unless the
    // intermediates are kept.
    char *tmp_dir = qor_config::text_new(qor_config::kTextCap);
    qor_config::text_set_grow(tmp_dir, qor_config::kTextCap, g->tmp_dir);
    create_and_set_tmp_dir(take(stripExt(input.c_str())).c_str(), out_dir.c_str(), &tmp_dir);
    const std::string per_file_dir = take(tmp_dir);
    set_qor_tmp_dir(work_dir.c_str());
    if (!g->intermediates)
      cleanup_add(per_file_dir.c_str());

    const std::string out_file = std::string(g->prefix) + file + g->suffix;
    const std::string out_name =
        out_dir.empty() ? out_file : qor_config::join_dir(out_dir, out_file);
    const std::string config_file =
        qor_config::join_dir(per_file_dir, (file.empty() ? "input" : file) + ".cfg");
    write_batch_child(cfg, config_file, input, out_name, per_file_dir);

    qorPrintStatus("\nProcessing %s ...\n", input.c_str());
    if (run_driver_child(config_file) == 0) {
      qorPrintStatus("%s: ok\n", input.c_str());
      ++ok;
    } else {
      qorPrintStatus("%s: failed\n", input.c_str());
      ++failed;
    }
    if (!g->intermediates) {
      remove_dir(per_file_dir.c_str());
      cleanup_forget(per_file_dir.c_str());
    }
  }
  // A folder made for outputs that none of the files gave is taken away.
  output_folder_done();

  const int total = ok + failed;
  qorPrintStatus("\n\nBatch Complete.\n");
  qorPrintStatus("Successfully processed %d/%d file%s.\n", ok, total, plural(total));
  if (failed)
    qorPrintStatus("  *** %d file%s failed. ***\n", failed, plural(failed));
  return failed;
}

} // namespace qor_run
