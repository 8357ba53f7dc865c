// Batch mode: the driver program run once per name of the batch file, each
// on a per-file configuration that takes the main configuration's default
// values file.

#include "run_modes.h"

#include "config_internal.h"
#include "qor.h"
#include "run_internal.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *plural(int n) {
  return n == 1 ? "" : "s";
}

// The default values file as the children (working in this directory) find
// it: a relative name is made absolute.
std::string absolute_defaults(const char *defaults) {
  if (!defaults[0] || defaults[0] == '/')
    return defaults;
  std::vector<char> cwd(4096);
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE || cwd.size() > (1u << 20))
      qorPrintError("Error determining cwd: %s\n", std::strerror(errno));
    cwd.resize(cwd.size() * 2);
  }
  return qor_config::join_dir(cwd.data(), defaults);
}

} // namespace

namespace qor_run {

int run_batch(convert_config *cfg) {
  const s_general *g = cfg->general;
  if (g->status_file[0])
    set_status_file(g->status_file);
  const std::vector<std::string> inputs = read_input_list(g->batchFile);
  const std::string defaults = absolute_defaults(g->defaults);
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
    // configured temporary directory.
    char *tmp_dir = qor_config::text_new(qor_config::kTextCap);
    qor_config::text_set_grow(tmp_dir, qor_config::kTextCap, g->tmp_dir);
    create_and_set_tmp_dir(take(stripExt(input.c_str())).c_str(), g->default_out_dir, &tmp_dir);
    const std::string per_file_dir = take(tmp_dir);
    set_qor_tmp_dir(work_dir.c_str());

    const std::string out_file = std::string(g->prefix) + file + g->suffix;
    const std::string out_name =
        g->default_out_dir[0] ? qor_config::join_dir(g->default_out_dir, out_file) : out_file;
    const std::string config_file =
        qor_config::join_dir(per_file_dir, (file.empty() ? "input" : file) + ".cfg");
    write_new_text_file(config_file, "qor_quorvane temporary configuration file\n\n"
                                     "[General]\n"
                                     "default values = " +
                                         defaults + "\ninput file = " + input + "\noutput file = " +
                                         out_name + "\ntmp dir = " + per_file_dir + "\n");
    complete_child_config(config_file);

    qorPrintStatus("\nProcessing %s ...\n", input.c_str());
    if (run_driver_child(config_file) == 0) {
      qorPrintStatus("%s: ok\n", input.c_str());
      ++ok;
    } else {
      qorPrintStatus("%s: failed\n", input.c_str());
      ++failed;
    }
  }

  const int total = ok + failed;
  qorPrintStatus("\n\nBatch Complete.\n");
  qorPrintStatus("Successfully processed %d/%d file%s.\n", ok, total, plural(total));
  if (failed)
    qorPrintStatus("  *** %d file%s failed. ***\n", failed, plural(failed));
  return failed;
}

} // namespace qor_run
