// Products of the tools written through a private folder beside the output
// and moved into place when complete.

#include "qor_tools.h"

#include "qor.h"
#include "qor_meta.h"

#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace {

bool ends_with(const std::string &s, const char *tail) {
  const size_t n = std::strlen(tail);
  // The length is compared first, so the pointer into the string never starts before its
  // beginning.
  return s.size() >= n && strcmp_case(s.c_str() + s.size() - n, tail) == 0;
}

std::string file_part(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  // A path that ends in a slash has an empty file part.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

tool_product::tool_product(const std::string &output) : output_(output) {
  // Installed before the stage is created, so that the handlers are in place by the time there is
  // a folder to clean up.
  install_cleanup_signal_handlers();
  stage_ = std::make_unique<OutputStage>(output);
  if (!stage_->ok())
    qorPrintError("Cannot write the output %s:\n%s\n", output.c_str(), stage_->error().c_str());
  staged_ = stage_->staged();
  leaf_ = file_part(output);
  // At most one extension is taken off: "scene.img" gives "scene", while "scene.meta.img" gives
  // "scene.meta". A name that is nothing but ".img" stays whole, since the leaf must not become
  // empty.
  for (const std::string_view ext : {".img", ".meta"})
    if (ends_with(leaf_, ext.data()) && leaf_.size() > ext.size()) {
      leaf_ = leaf_.substr(0, leaf_.size() - ext.size());
      break;
    }
  // Intermediates that go to the temporary directory stay in the folder.
  const std::string tmp = get_qor_tmp_dir();
  // Only an unset or current-directory setting is replaced; a temporary directory chosen elsewhere
  // stays in force.
  if (tmp.empty() || tmp == ".") {
    // Cutting the file part leaves the folder with its slash, and the next line drops that slash:
    // "a/b/scene" gives "a/b/" and then "a/b". A bare name gives an empty folder, which becomes
    // ".".
    const std::string folder = staged_.substr(0, staged_.size() - file_part(staged_).size());
    set_qor_tmp_dir(folder.empty() ? "." : folder.substr(0, folder.size() - 1).c_str());
  }
}

tool_product::~tool_product() = default;

void tool_product::commit() {
  // A raster that a failed write left shorter than its metadata say is no
  // product: the earlier one stays.
  const std::string folder = staged_.substr(0, staged_.size() - file_part(staged_).size());
  const std::string meta_name = folder + leaf_ + ".meta", img_name = folder + leaf_ + ".img";
  struct stat st {};
  // The size check needs both files. A product that consists of metadata alone goes straight on to
  // the commit.
  if (stat(meta_name.c_str(), &st) == 0 && stat(img_name.c_str(), &st) == 0) {
    meta_parameters *meta = meta_read(meta_name.c_str());
    const std::string shown = output_shown_name(img_name);
    std::string problem = meta_raster_size_problem(meta, img_name.c_str());
    meta_free(meta);
    // The problem text names the file in the private folder; the user is shown the output name
    // instead.
    if (const size_t at = problem.find(img_name); at != std::string::npos)
      problem.replace(at, img_name.size(), shown);
    if (!problem.empty())
      qorPrintError("The output %s is incomplete, so the earlier files stay as they were:\n%s\n",
                    output_.c_str(), problem.c_str());
  }
  // The callback picks the files that belong to the product. With leaf "scene", the names
  // "scene.img" and "scene_HH.img" pass and "scene2.img" does not; the + 1 in the comparison
  // counts the dot or underscore. Other names need one of the predicates or keep_everything.
  const bool ok = stage_->commit([&](const std::string &file) {
    if (everything_)
      return true;
    if (file.compare(0, leaf_.size() + 1, leaf_ + ".") == 0 ||
        file.compare(0, leaf_.size() + 1, leaf_ + "_") == 0)
      return true;
    for (const auto &keep : predicates_)
      if (keep(file))
        return true;
    return false;
  });
  if (!ok)
    qorPrintError("Cannot put the output %s in place:\n%s\n", output_.c_str(),
                  stage_->error().c_str());
}

// The caller owns the stage, writes to stage->staged(), closes that file and then calls
// finish_output_file. Until then nothing stands under the final name from this run.
std::unique_ptr<OutputStage> start_output_file(const std::string &final_name) {
  install_cleanup_signal_handlers();
  auto stage = std::make_unique<OutputStage>(final_name);
  if (!stage->ok())
    qorPrintError("Cannot write the output %s:\n%s\n", final_name.c_str(), stage->error().c_str());
  return stage;
}

void require_input_raster(const std::string &name) {
  char *meta_name = appendExt(name.c_str(), ".meta");
  char *img_name = appendExt(name.c_str(), ".img");
  // Copied into strings at once, so both buffers from appendExt can be freed here, ahead of the
  // early return below.
  const std::string meta_file = meta_name, img = img_name;
  FREE(meta_name);
  FREE(img_name);
  // A name without a metadata file has nothing to compare the raster with, so the check is left
  // out without a message.
  if (!fileExists(meta_file.c_str()))
    return;
  meta_parameters *meta = meta_read(meta_file.c_str());
  const std::string problem = meta_raster_size_problem(meta, img.c_str(), true);
  meta_free(meta);
  if (!problem.empty())
    qorPrintError("%s\n", problem.c_str());
}

// Second half of start_output_file. The file must be closed before this call, or buffered text may
// not yet be in it when it is moved.
void finish_output_file(OutputStage &stage, const std::string &final_name) {
  if (!stage.commit())
    qorPrintError("Cannot put the output %s in place:\n%s\n", final_name.c_str(),
                  stage.error().c_str());
}
