// Workflow configuration texts through the layered reader, then the writer:
// the input is the configuration file; after a line "--" it may carry the
// default values file it names. The record read is written, read back and
// written again: the two files must agree (the comment gains its line end
// once), or a value did not survive its own file. The per-file configuration
// that a batch writes from the record must read back whole as well: nothing
// comes back from a default values file, nothing is lost; and the file
// written (what "-create" writes back, a batch's or a mosaic's main file
// included) gives a batch's children what the record gave them. The settings
// that steps switched on take without their sections are named as a run
// does. The record read is then checked as a run checks it (check_config),
// its input file name replaced by a scratch file that holds the input's
// third part (after a second line "--"), so that the checks that look into
// the input read that part. Last, the input goes through "-create" of an
// existing file, which rewrites it in place.

#include "fuzz_support.h"

#include "../src/workflow/config_internal.h"
#include "../src/workflow/run/run_modes.h"
#include "qor_convert.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string read_back(const std::string &path) {
  FILE *fp = std::fopen(path.c_str(), "rb");
  std::string text;
  if (!fp)
    return text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;)
    text.append(buf, n);
  std::fclose(fp);
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[3];
  qor_fuzz::split_input(data, size, parts, 3);
  std::string config(parts[0]);
  if (!parts[1].empty()) {
    const std::string defaults = qor_fuzz::write_file("defaults.txt", parts[1]);
    config += "\n[General]\ndefault values = " + defaults + "\n";
  } else {
    qor_fuzz::remove_file("defaults.txt");
  }
  const std::string path = qor_fuzz::write_file("in.cfg", config);
  const std::string out1 = qor_fuzz::scratch_dir() + "/out1.cfg";
  const std::string out2 = qor_fuzz::scratch_dir() + "/out2.cfg";
  const std::string child1 = qor_fuzz::scratch_dir() + "/child1.cfg";
  const std::string child2 = qor_fuzz::scratch_dir() + "/child2.cfg";
  const std::string child3 = qor_fuzz::scratch_dir() + "/child3.cfg";
  qor_fuzz::guarded([&] {
    convert_config *cfg = read_convert_config(path.c_str());
    if (!cfg)
      return;
    // The settings a step takes without its section, as a run names them.
    qor_config::report_default_sections(path.c_str(), cfg);
    const int short_form = static_cast<int>(size % 2);
    cfg->general->short_config = short_form;
    write_convert_config(out1.c_str(), cfg);
    qor_run::write_batch_child(cfg, child1, "in dir/scene.tif", "out dir/scene", "tmp dir");
    free_convert_config(cfg);
    convert_config *child = read_convert_config(child1.c_str());
    if (!child)
      std::abort();
    qor_run::write_batch_child(child, child2, "in dir/scene.tif", "out dir/scene", "tmp dir");
    free_convert_config(child);
    if (read_back(child1) != read_back(child2))
      std::abort();
    convert_config *again = read_convert_config(out1.c_str());
    if (!again)
      std::abort();
    write_convert_config(out2.c_str(), again);
    qor_run::write_batch_child(again, child3, "in dir/scene.tif", "out dir/scene", "tmp dir");
    free_convert_config(again);
    if (read_back(child1) != read_back(child3))
      std::abort();
    std::string first = read_back(out1);
    const std::string second = read_back(out2);
    // A comment that did not come from a file gains its line end once.
    const std::size_t line_end = first.find('\n');
    if (first != second && line_end != std::string::npos)
      first = first.substr(0, line_end) + "\n" + first.substr(line_end);
    if (first != second)
      std::abort();
  });
  // "-create" over the file as it stands: recognised as a configuration (or
  // refused and left alone), then read and written back under its own name.
  const std::string existing = qor_fuzz::write_file("create.cfg", config);
  qor_fuzz::guarded([&] {
    std::string name = existing;
    qor_convert_ext(1, name.data(), 0);
  });
  const std::string input = qor_fuzz::write_file("input", parts[2]);
  qor_fuzz::guarded([&] {
    convert_config *cfg = read_convert_config(path.c_str());
    if (!cfg)
      return;
    // The record's name fields hold 1200 bytes.
    std::snprintf(cfg->general->in_name, 1200, "%s", input.c_str());
    check_config(path.c_str(), cfg);
    free_convert_config(cfg);
  });
  return 0;
}
