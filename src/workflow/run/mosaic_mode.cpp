// Mosaic mode: every listed input brought into shape by a child run of the
// driver program (import, polarimetry, terrain correction) when one of those
// is on, then all of them geocoded into one mosaic, exported when asked.

#include "run_modes.h"

#include "config_internal.h"
#include "libqor_proj.h"
#include "output_stage.h"
#include "qor.h"
#include "qor_geocode.h"
#include "run_internal.h"

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

using qor_config::equals_case;
using qor_config::join_dir;
using qor_config::starts_with_case;

namespace {

// The default values a child run takes: import, polarimetry and terrain
// correction as the mosaic asks, nothing geocoded or exported.
std::string child_defaults(const convert_config *cfg) {
  const s_general *g = cfg->general;
  std::string text;
  auto line = [&text](const std::string &key, const std::string &value) {
    text += key + " = " + value + "\n";
  };
  auto flag = [&line](const std::string &key, int value) { line(key, std::to_string(value)); };
  flag("import", g->import);
  flag("polarimetry", g->polarimetry);
  flag("terrain correction", g->terrain_correct);
  flag("geocoding", 0);
  flag("export", 0);
  flag("intermediates", g->intermediates);
  flag("quiet", 1);
  flag("short configuration file", 1);
  if (g->import) {
    const s_import *im = cfg->import;
    line("input format", im->format);
    line("radiometry", im->radiometry);
    flag("output db", im->output_db);
    flag("multilook SLC", im->multilook_slc);
  }
  if (g->polarimetry) {
    const s_polarimetry *p = cfg->polarimetry;
    flag("pauli", p->pauli);
    flag("sinclair", p->sinclair);
    flag("freeman durden", p->freeman_durden);
    flag("cloude pottier", p->cloude_pottier);
    flag("faraday correction", p->faraday_fix);
  }
  if (g->terrain_correct) {
    const s_terrain_correct *tc = cfg->terrain_correct;
    char pixel[64];
    std::snprintf(pixel, sizeof pixel, "%f", tc->pixel);
    line("pixel spacing", pixel);
    line("digital elevation model", tc->dem);
    line("mask", tc->mask);
    flag("smooth dem holes", 1);
    flag("do radiometric", tc->do_radiometric);
    flag("interpolate", 1);
  }
  return text;
}

// Runs one child per input of the batch file; data.lst in the mosaic
// directory lists the products of the children that succeeded.
std::string prepare_inputs(const convert_config *cfg, const std::string &mosaic_dir) {
  const s_general *g = cfg->general;
  const std::string list_file = join_dir(mosaic_dir, "data.lst");
  qor_run::write_new_text_file(list_file, "");
  const std::string defaults_text = child_defaults(cfg);
  const std::vector<std::string> inputs = qor_run::read_input_list(g->batchFile);
  std::set<std::string> used;
  int failed = 0;
  for (const std::string &input : inputs) {
    if (!qor_run::usable_list_name(input)) {
      qorPrintStatus("%s: failed\n", input.c_str());
      ++failed;
      continue;
    }
    // The child's product lies in the mosaic directory under the input's
    // file part; inputs of one file part from different folders get their
    // own names.
    const std::string file = qor_run::take(get_basename(input.c_str()));
    std::string product = file.empty() ? "input" : file;
    for (int n = 2; !used.insert(product).second; ++n)
      product = (file.empty() ? "input" : file) + "_" + std::to_string(n);
    const std::string out_name = join_dir(mosaic_dir, product);

    char *tmp_dir = qor_config::text_new(qor_config::kTextCap);
    qor_config::text_set_grow(tmp_dir, qor_config::kTextCap, mosaic_dir);
    const std::string input_base = qor_run::take(stripExt(input.c_str()));
    create_and_set_tmp_dir(input_base.c_str(), input_base.c_str(), &tmp_dir);
    const std::string per_file_dir = qor_run::take(tmp_dir);
    set_qor_tmp_dir(mosaic_dir.c_str());

    const std::string defaults = join_dir(per_file_dir, "tmp.defaults");
    qor_run::write_new_text_file(defaults, defaults_text);
    const std::string config_file = join_dir(per_file_dir, product + ".cfg");
    qor_run::write_new_text_file(config_file, "qor_quorvane temporary configuration file\n\n"
                                              "[General]\n"
                                              "default values = " +
                                                  defaults + "\ninput file = " + input +
                                                  "\noutput file = " + out_name +
                                                  "\ntmp dir = " + per_file_dir + "\n");
    qor_run::complete_child_config(config_file);

    qorPrintStatus("\nProcessing %s ...\n", input.c_str());
    if (qor_run::run_driver_child(config_file) != 0) {
      qorPrintStatus("%s: failed\n", input.c_str());
      ++failed;
      continue;
    }
    qorPrintStatus("%s: ok\n", input.c_str());
    FILE *fp = FOPEN(list_file.c_str(), "a");
    std::fprintf(fp, "%s.img\n", out_name.c_str());
    FCLOSE(fp);
  }
  if (failed)
    qorPrintWarning("%d of %zu input%s could not be prepared and %s left out of the mosaic.\n",
                    failed, inputs.size(), inputs.size() == 1 ? "" : "s",
                    failed == 1 ? "is" : "are");
  return list_file;
}

resample_method_t mosaic_resampling(const char *keyword) {
  if (equals_case(keyword, "NEAREST_NEIGHBOR"))
    return RESAMPLE_NEAREST_NEIGHBOR;
  if (equals_case(keyword, "BICUBIC"))
    return RESAMPLE_BICUBIC;
  if (!equals_case(keyword, "BILINEAR"))
    qorPrintWarning("Unknown resampling method '%s': using BILINEAR.\n", keyword);
  return RESAMPLE_BILINEAR;
}

} // namespace

namespace qor_run {

void run_mosaic(convert_config *cfg, const char *configFile) {
  s_general *g = cfg->general;
  if (g->status_file[0])
    set_status_file(g->status_file);
  if (starts_with_case(cfg->import->format, "QOR"))
    g->import = 0;
  if (!g->out_name[0])
    qorPrintError("No output file name given for the mosaic.\n");
  if (!g->batchFile[0])
    qorPrintError("No list of inputs ('batch file') given for the mosaic.\n");
  // The output's folder is made, and the output refused when it cannot be
  // written, before any input is prepared.
  refuse_unwritable_output(cfg);

  // The mosaic directory: new, named after the configuration file, beside it
  // or inside the configured temporary directory. Removed at the end (also
  // after a failure) unless intermediates are kept.
  const std::string config_base = take(stripExt(configFile));
  char *tmp_dir = qor_config::text_new(qor_config::kTextCap);
  qor_config::text_set_grow(tmp_dir, qor_config::kTextCap, g->tmp_dir);
  create_and_set_tmp_dir(config_base.c_str(), config_base.c_str(), &tmp_dir);
  const std::string mosaic_dir = take(tmp_dir);
  if (!g->intermediates)
    cleanup_add(mosaic_dir.c_str());
  list_intermediate(cfg, "Temp Dir", mosaic_dir);

  const bool children = g->import || g->terrain_correct;
  const std::string list_file = children ? prepare_inputs(cfg, mosaic_dir) : g->batchFile;
  const std::vector<std::string> inputs = read_input_list(list_file.c_str());
  if (inputs.empty() && children)
    qorPrintError("None of the inputs of %s could be prepared for the mosaic.\n", g->batchFile);
  if (inputs.empty())
    qorPrintError("The list %s names no inputs for the mosaic.\n", g->batchFile);
  std::vector<char *> names;
  for (const std::string &input : inputs)
    names.push_back(const_cast<char *>(input.c_str()));
  names.push_back(nullptr);

  const s_geocoding *geo = cfg->geocoding;
  const resample_method_t method = mosaic_resampling(geo->resampling);
  project_parameters_t pps{};
  projection_type_t proj_type{};
  datum_type_t datum = str_to_datum(geo->datum);
  if (datum == UNKNOWN_DATUM)
    datum = WGS84_DATUM;
  spheroid_type_t spheroid{};
  geocoding_projection(geo, datum, &pps, &proj_type, &datum, &spheroid);

  // With export the mosaic stays in the mosaic directory; otherwise it is the
  // output, put in place once complete.
  std::unique_ptr<OutputStage> stage;
  std::string out;
  if (g->export_) {
    out = join_dir(mosaic_dir, take(get_basename(g->out_name)));
  } else {
    stage = std::make_unique<OutputStage>(g->out_name);
    if (!stage->ok())
      qorPrintError("Cannot write the output %s:\n%s\n", g->out_name, stage->error().c_str());
    out = stage->staged();
  }
  update_status("Mosaicking...");
  if (qor_mosaic(&pps, proj_type, geo->force, method, geo->height, datum, spheroid, geo->pixel, 1,
                 0, names.data(), out.c_str(), geo->background, -999, 999, -999, 999,
                 cfg->mosaic->overlap, 0) != 0)
    qorPrintError("mosaicking data files (qor_mosaic)\n");
  if (stage && !stage->commit())
    qorPrintError("Cannot put the output in place:\n%s\n", stage->error().c_str());

  if (g->export_) {
    update_status("Exporting...");
    qorPrintStatus("Exporting... (%s) -> (%s)\n", out.c_str(), g->out_name);
    do_export(cfg, out.c_str(), g->out_name);
  }
  if (!g->intermediates) {
    remove_dir(mosaic_dir.c_str());
    cleanup_forget(mosaic_dir.c_str());
  }
  output_folder_done();
}

} // namespace qor_run
