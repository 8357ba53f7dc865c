// Batch mode: the driver program run once per name of the batch file, each
// on a per-file configuration written from the settings of the main
// configuration.

#include "run_modes.h"

#include "config_internal.h"
#include "output_stage.h"
#include "qor.h"
#include "run_internal.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

const char *plural(int n) {
  return n == 1 ? "" : "s";
}

} // namespace

namespace qor_run {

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
  std::set<std::string> used;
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

    // Inputs of one file name from different folders get outputs of their
    // own (a number added), so that none replaces another of the batch.
    std::string name = file;
    for (int n = 2; !used.insert(std::string(g->prefix) + name + g->suffix).second; ++n)
      name = file + "_" + std::to_string(n);
    if (name != file)
      qorPrintStatus("%s has the file name of an earlier input of the batch: its output is "
                     "named %s%s%s.\n",
                     input.c_str(), g->prefix, name.c_str(), g->suffix);
    const std::string out_file = std::string(g->prefix) + name + g->suffix;
    const std::string out_name =
        out_dir.empty() ? out_file : qor_config::join_dir(out_dir, out_file);
    const std::string config_file =
        qor_config::join_dir(per_file_dir, (name.empty() ? "input" : name) + ".cfg");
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
