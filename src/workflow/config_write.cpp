// Writing workflow configuration files: a whole file from a record (long form
// with explanatory comments, or short form), and the basic template that
// "-create" makes for a file that does not exist yet.

#include "config_internal.h"

#include "qor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <cmath>
#include <string>
#include <string_view>

namespace {

using namespace qor_config;

// Numbers as the C library's "%f", "%.2f", "%.1f" give them in the "C"
// locale, whatever the process locale is.
std::string fixed(double value, int decimals) {
  // The largest double has 309 digits before the point. With a sign, the point and the 6 decimals
  // that are the most used here, that makes 317 characters, so the buffer is large enough.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // to_chars writes no terminating zero; the end of the text comes from r.ptr alone.
  return std::string(buf, r.ptr);
}

// The text of a configuration file under construction. A text value holding
// a line break would start a line of its own when read back (it could set
// any key, an [External] command included): such a record is refused.
class Writer {
public:
  // The form is fixed for the life of the writer, so one file never mixes long and short entries.
  explicit Writer(bool short_form) : short_(short_form) {}

  // A comment block (lines without their "# ") then the key line, in the
  // long form followed by an empty line; the short form has the line alone.
  void entry(std::initializer_list<const char *> comment, const std::string &line) {
    // The long form gives the comment lines, an empty line, the key line and another empty line;
    // the short form gives just the key line. The line must bring its own line break, as kv
    // supplies it.
    if (!short_) {
      block(comment);
      text_ += "\n";
    }
    text_ += line;
    if (!short_)
      text_ += "\n";
  }
  // A key line never commented.
  void plain(const std::string &line) { text_ += line; }
  // Does not look at the form: a caller outside entry has to test is_short itself, or the comments
  // also land in a short file.
  void block(std::initializer_list<const char *> comment) {
    for (const char *c : comment) {
      // An empty string becomes a bare "#" without a trailing blank, which gives a spacer line
      // inside a comment.
      text_ += *c ? "# " : "#";
      text_ += c;
      text_ += "\n";
    }
  }
  // Copies the text unchanged in both forms and checks nothing, so a value from the record should
  // go through kv first.
  void raw(std::string_view s) { text_ += s; }

  // Builds "key = value" with its line break, a null value giving an empty one. A line break
  // inside the value does not stop the building: the key is noted, and the function that owns the
  // writer has to ask bad_key before it creates the file.
  std::string kv(const char *key, const char *value) {
    const std::string_view v(value ? value : "");
    // Only the first offending key is kept, so the error message names the one nearest to the top
    // of the file.
    if (v.find_first_of("\r\n") != std::string_view::npos && bad_key_.empty())
      bad_key_ = key;
    return std::string(key) + " = " + std::string(v) + "\n";
  }
  // The numeric forms can be static because a number cannot hold a line break and so never touches
  // bad_key_.
  static std::string kv(const char *key, int value) {
    return std::string(key) + " = " + std::to_string(value) + "\n";
  }
  // The number of decimals tells this form apart from the integer one. Leaving it out would pick
  // the integer form and drop the fraction.
  static std::string kv(const char *key, double value, int decimals) {
    return std::string(key) + " = " + fixed(value, decimals) + "\n";
  }

  bool is_short() const { return short_; }
  // This is a reference into the writer, valid only while the writer lives and out of date in
  // content until the last entry is added.
  const std::string &text() const { return text_; }
  // Empty as long as no value has been refused.
  const std::string &bad_key() const { return bad_key_; }

private:
  bool short_;
  std::string text_;
  // Holds a copy of the key and not the pointer, since the file list passes keys built in a
  // temporary string.
  std::string bad_key_;
};

// Writes the [General] section, which is present in every file. The keys appear in a fixed order,
// and apart from the batch and overlay lines each one is written whatever its value.
void write_general(Writer &w, const s_general *g, const std::string &share) {
  w.raw("[General]\n");
  w.entry({"The input file: the product to process. When the name has no",
           "directory, the default input directory is put in front of it."},
          w.kv("input file", g->in_name));
  w.entry({"The ancillary file: the additional file that PolSARpro or GAMMA",
           "products need for their ingest."},
          w.kv("ancillary file", g->ancillary_file));
  w.entry({"The output file: the base name of the result. When the name has no",
           "directory, the default output directory is put in front of it."},
          w.kv("output file", g->out_name));
  w.entry({"The default input directory is put in front of an input file name",
           "that has no directory of its own."},
          w.kv("default input dir", g->default_in_dir));
  w.entry({"The default output directory is put in front of an output file name",
           "that has no directory of its own."},
          w.kv("default output dir", g->default_out_dir));
  // The flag has two effects on the file: this line, and the [Project] section that write_sections
  // adds when it is not 0. The step flags below work in the same way.
  w.entry({"The project flag (1 on, 0 off) applies the naming scheme of a project",
           "to the output names. Running -create with the flag on generates the",
           "[Project] section."},
          w.kv("project", g->project));
  w.entry({"The files flag (1 on, 0 off) processes a list of files. Running",
           "-create with the flag on generates the [Files] section."},
          w.kv("files", g->files));
  // This flag also governs the [AirSAR] section, which is nested in the import part of
  // write_sections.
  w.entry({"The import flag (1 runs the step, 0 leaves it out) ingests the input",
           "into the internal format. Running -create with the flag on generates",
           "the [Import] section."},
          w.kv("import", g->import));
  w.entry({"The external flag (1 runs the step, 0 leaves it out) runs an external",
           "program on the imported data ([External] section)."},
          w.kv("external", g->external));
  // Every flag is written, 0 included: a flag left out would come back from
  // the default values file that the written file names.
  w.entry({"The SAR processing flag (1 runs the step, 0 leaves it out) focuses",
           "level 0 data. Running -create with the flag on generates the",
           "[SAR processing] section."},
          w.kv("sar processing", g->sar_processing));
  w.entry({"The C2P flag (1 runs the step, 0 leaves it out) converts complex data",
           "to amplitude and phase. Running -create with the flag on generates the",
           "[C2P] section."},
          w.kv("c2p", g->c2p));
  w.entry({"The image stats flag (1 runs the step, 0 leaves it out) runs the image",
           "statistics program ([Image stats] section)."},
          w.kv("image stats", g->raster_stats));
  w.entry({"The corner reflector flag (1 runs the step, 0 leaves it out) runs the",
           "corner reflector detection ([Detect corner reflectors] section)."},
          w.kv("detect corner reflectors", g->reflector_scan));
  w.entry({"The polarimetry flag (1 runs the step, 0 leaves it out) runs a",
           "polarimetric decomposition ([Polarimetry] section)."},
          w.kv("polarimetry", g->polarimetry));
  w.entry({"The terrain correction flag (1 runs the step, 0 leaves it out) corrects",
           "the geometry against a DEM. Running -create with the flag on generates",
           "the [Terrain correction] section."},
          w.kv("terrain correction", g->terrain_correct));
  w.entry({"The calibration flag (1 runs the step, 0 leaves it out) calibrates the",
           "radiometry. Running -create with the flag on generates the", "[Calibration] section."},
          w.kv("calibration", g->calibration));
  w.entry({"The geocoding flag (1 runs the step, 0 leaves it out) projects the",
           "result to a map. Running -create with the flag on generates the",
           "[Geocoding] section."},
          w.kv("geocoding", g->geocoding));
  w.entry({"The export flag (1 runs the step, 0 leaves it out) writes the result",
           "in an exchange format. Running -create with the flag on generates the",
           "[Export] section."},
          w.kv("export", g->export_));
  w.entry({"The mosaic flag (1 runs the step, 0 leaves it out) combines several",
           "inputs into one image. Running -create with the flag on generates the",
           "[Mosaic] section."},
          w.kv("mosaic", g->mosaic));
  // The "# " marks are already part of this text, and it ends with an empty line, so it has to go
  // out through raw and not through block.
  const std::string sample =
      "# A sample of a default values file can be located in\n# " + share + "/qor_quorvane.\n\n";
  // entry would put its empty line between the comment and the sample path, so the two forms are
  // laid out by hand here. Both must write the same key line.
  if (w.is_short()) {
    w.plain(w.kv("default values", g->defaults));
  } else {
    w.block({"The default values file holds settings (the keys of this file without",
             "sections) that this file starts from and may override."});
    w.raw(sample);
    // The added line break stands for the empty line with which entry closes a long entry.
    w.raw(w.kv("default values", g->defaults) + "\n");
  }
  // A file of several inputs (a batch, or the inputs of a mosaic) names its
  // list and what is put around the outputs' names; every other line and
  // section is written as for one input: they are what each input is
  // processed with.
  if (g->batchFile[0]) {
    // The prefix and suffix lines share this condition: without a batch file neither is written,
    // even when the record holds a value for them. batchFile itself must not be null, as its first
    // character is read.
    w.entry({"The batch file lists the input files, one a line; every one of them",
             "is processed with the settings of this file (with mosaic = 1, they",
             "are the inputs of the mosaic)."},
            w.kv("batch file", g->batchFile));
    w.entry({"The prefix is put in front of every output file name."}, w.kv("prefix", g->prefix));
    w.entry({"The suffix is put at the end of every output file name."}, w.kv("suffix", g->suffix));
  }
  w.entry({"The intermediates flag (1 on, 0 off) keeps the intermediate products",
           "of the run; otherwise they are deleted at the end."},
          w.kv("intermediates", g->intermediates));
  // The same field chose the form of the writer, so a short file carries a 1 here and a commented
  // one a 0.
  w.entry({"The short configuration file flag (1 on, 0 off) writes configuration",
           "files without these comments."},
          w.kv("short configuration file", g->short_config));
  w.entry({"The dump envi header flag (1 on, 0 off) writes an ENVI header beside",
           "every metadata file of the run."},
          w.kv("dump envi header", g->dump_envi));
  w.entry({"The temporary directory holds the intermediate products of the run."},
          w.kv("tmp dir", g->tmp_dir));
  w.entry({"The quiet flag (1 on, 0 off) keeps the reporting of the tools to a", "minimum."},
          w.kv("quiet", g->quiet));
  w.entry({"The status file receives the state of the run in one line."},
          w.kv("status file", g->status_file));
  w.entry({"The thumbnail flag (1 on, 0 off) writes a thumbnail of the result and,",
           "for a geocoded result, its KML overlay."},
          w.kv("thumbnail", g->thumbnail));
  // What the user wrote stays, although the key does nothing.
  if (g->kml_overlay)
    w.entry({"The overlay key does nothing: the thumbnail flag above writes the KML",
             "overlay of the result."},
            w.kv("overlay", g->kml_overlay));
  // A plain line even in the long form, with no comment and no empty line after it.
  w.plain(w.kv("testdata", g->testdata));
}

// Adds one section for each step whose flag in [General] is on, in a fixed order. A flag that is
// on needs its block in the record, since the block pointers are not tested; new_default_config
// allocates all those used here. Settings of a step that is off are not written and so are lost
// from the file.
void write_sections(Writer &w, const convert_config *cfg, const std::string &share) {
  const s_general *g = cfg->general;
  if (g->project) {
    const s_project *p = cfg->project;
    // The two leading line breaks set the section apart from the line before it, in the short form
    // too.
    w.raw("\n\n[Project]\n");
    w.entry({"The short name of the project, also used in the naming scheme."},
            w.kv("short name", p->short_name));
    w.entry({"The long, descriptive name of the project."}, w.kv("long name", p->long_name));
    w.entry({"The naming scheme applied to all output names of the project. It may",
             "hold the project, acquisition date, satellite, beam mode, orbit, frame,",
             "file name and radiometry."},
            w.kv("naming scheme", p->naming_scheme));
  }
  if (g->files) {
    const s_files *f = cfg->files;
    w.raw("\n\n[Files]\n");
    w.entry({"The number of files in the list below."}, w.kv("file count", f->file_count));
    // block ignores the form, hence the test. The empty string ends the comment with a bare "#"
    // line.
    if (!w.is_short())
      w.block({"The files to process, numbered from 1.", ""});
    // The keys count from 1 while the array counts from 0: a file_count of 2 writes file(1) and
    // file(2). With a null name the count above is still written, but no entries follow.
    for (int i = 0; f->name && i < f->file_count; ++i) {
      const std::string key = "file(" + std::to_string(i + 1) + ")";
      // Plain lines keep the list together, without an empty line between the files.
      w.plain(w.kv(key.c_str(), f->name[i]));
    }
  }
  if (g->import) {
    const s_import *im = cfg->import;
    w.raw("\n\n[Import]\n");
    w.entry({"The input format: CEOS, STF, GEOTIFF, BIL, GRIDFLOAT, AIRSAR, VP,",
             "POLSARPRO, TERRASAR, RADARSAT2, ALOS_MOSAIC, GAMMA, ROIPAC, UAVSAR,",
             "SEASAT_H5, or QOR for data already in the internal format."},
            w.kv("format", im->format));
    w.entry({"The radiometry of the imported image: AMPLITUDE_IMAGE, POWER_IMAGE,",
             "SIGMA_IMAGE, GAMMA_IMAGE or BETA_IMAGE."},
            w.kv("radiometry", im->radiometry));
    w.entry({"The look up table (look angle and scale factor per line) that scales",
             "the amplitudes in range."},
            w.kv("look up table", im->lut));
    // Two decimals, so the default of -99 is written as "-99.00".
    w.entry({"The first latitude of a subset of level 0 swath data (-99: none)."},
            w.kv("lat begin", im->lat_begin, 2));
    w.entry({"The last latitude of a subset of level 0 swath data (-99: none)."},
            w.kv("lat end", im->lat_end, 2));
    w.entry({"The location of the precise state vectors."}, w.kv("precise file", im->prc));
    w.entry({"The output db flag (1 on, 0 off) writes calibrated output in decibels."},
            w.kv("output db", im->output_db));
    w.entry({"The complex SLC flag (1 on, 0 off) keeps single look complex data as", "I/Q values."},
            w.kv("complex SLC", im->complex_slc));
    w.entry({"The multilook SLC flag (1 on, 0 off) multilooks single look complex",
             "data stored as amplitude and phase."},
            w.kv("multilook SLC", im->multilook_slc));
    // -1 is what new_default_config sets for both look counts, so an untouched record writes it
    // here and in the next entry.
    w.entry({"The number of looks in azimuth for multilooking (-1: the default)."},
            w.kv("azimuth look count", im->azimuth_look_count));
    w.entry({"The number of looks in range for multilooking (-1: the default)."},
            w.kv("range look count", im->range_look_count));
    w.entry({"The ERS-2 gain fix flag (1 on, 0 off) applies the ERS-2 gain", "correction."},
            w.kv("apply ers2 gain fix", im->ers2_gain_fix));
    w.entry({"The PolSARpro colour table of classification input."},
            w.kv("polsarpro colormap", im->polsarpro_colormap));
    w.entry({"The image data type of PolSARpro input."},
            w.kv("image data type", im->image_data_type));
    w.entry({"The GAMMA metadata file, when its name cannot be derived from the", "input name."},
            w.kv("metadata file", im->metadata_file));
    w.entry({"The GAMMA interferogram."}, w.kv("interferogram", im->interferogram));
    w.entry({"The GAMMA coherence image."}, w.kv("coherence", im->coherence));
    w.entry({"The metadata of the GAMMA slave image."}, w.kv("slave metadata", im->slave_metadata));
    w.entry({"The GAMMA baseline file."}, w.kv("baseline", im->baseline));
    w.entry({"The complex GAMMA flag (1 on, 0 off): the input is a complex GAMMA", "file."},
            w.kv("complex gamma", im->complex_gamma));
    w.entry({"The UAVSAR products to import, comma-separated: the PolSAR products",
             "SLC, MLC, DAT, GRD, HGT; the InSAR products AMP, INT, UNW, COR,",
             "AMP_GRD, INT_GRD, UNW_GRD, COR_GRD, HGT_GRD; \"all\" for every product."},
            w.kv("uavsar", im->uavsar));
    // Only the start of the format is compared, and case does not matter: "AIRSAR" and "airsar"
    // both lead to the section. The comparison needs a format that is not null, while kv above
    // would accept one.
    if (starts_with_case(im->format, "airsar")) {
      const s_airsar *a = cfg->airsar;
      w.raw("\n\n[AirSAR]\n");
      // The field and key names differ in this section: c_vv and l_vv go out as the
      // interferometric keys, the three _pol fields as the polarimetric ones.
      w.entry({"C-band cross-track interferometric data (1 on, 0 off)."},
              w.kv("airsar c interferometric", a->c_vv));
      w.entry({"L-band cross-track interferometric data (1 on, 0 off)."},
              w.kv("airsar l interferometric", a->l_vv));
      w.entry({"C-band polarimetric data (1 on, 0 off)."}, w.kv("airsar c polarimetric", a->c_pol));
      w.entry({"L-band polarimetric data (1 on, 0 off)."}, w.kv("airsar l polarimetric", a->l_pol));
      w.entry({"P-band polarimetric data (1 on, 0 off)."}, w.kv("airsar p polarimetric", a->p_pol));
    }
  }
  if (g->external) {
    w.raw("\n\n[External]\n");
    // The names in braces are only explained here. The command is written as stored, with its
    // placeholders still in it.
    w.entry({"The command line of the external program. {Input} stands for the",
             "input base name, {Output} for the output base name and {Log} for the", "log file."},
            w.kv("command", cfg->external->cmd));
  }
  if (g->sar_processing) {
    w.raw("\n\n[SAR processing]\n");
    w.entry({"The radiometry of the focused image: AMPLITUDE_IMAGE, POWER_IMAGE,",
             "SIGMA_IMAGE, GAMMA_IMAGE or BETA_IMAGE."},
            w.kv("radiometry", cfg->sar_processing->radiometry));
  }
  if (g->c2p) {
    w.raw("\n\n[C2P]\n");
    w.entry({"The multilook flag (1 on, 0 off) multilooks the amplitude and phase."},
            w.kv("multilook", cfg->c2p->multilook));
  }
  if (g->raster_stats) {
    const s_raster_stats *rs = cfg->raster_stats;
    // These keys have no comment in either form, so the heading brings the empty line that
    // otherwise separates it from its first entry.
    w.raw("\n\n[Image stats]\n\n");
    w.plain(w.kv("values", rs->values));
    w.plain(w.kv("bins", rs->bins));
    // Two decimals turn the default of -99.9 into "-99.90".
    w.plain(w.kv("interval", rs->interval, 2));
  }
  if (g->reflector_scan) {
    const s_reflector_scan *r = cfg->reflector_scan;
    w.raw("\n\n[Detect corner reflectors]\n\n");
    // The three lines of this section look the same in the long and the short form.
    w.plain(w.kv("corner reflector locations", r->cr_location));
    w.plain(w.kv("chips", r->chips));
    w.plain(w.kv("text", r->text));
  }
  if (g->polarimetry) {
    const s_polarimetry *p = cfg->polarimetry;
    w.raw("\n\n[Polarimetry]\n");
    w.entry({"The Pauli decomposition (1 on, 0 off)."}, w.kv("pauli", p->pauli));
    w.entry({"The Sinclair decomposition (1 on, 0 off)."}, w.kv("sinclair", p->sinclair));
    // The extra line break belongs to the key line, so it appears in both forms: one empty line
    // after the key in a short file, two in a long one. The entropy, Faraday and band entries do
    // the same.
    w.entry({"The Cloude-Pottier classification (1 on, 0 off)."},
            w.kv("cloude pottier", p->cloude_pottier) + "\n");
    w.entry({"The extended Cloude-Pottier classification (1 on, 0 off)."},
            w.kv("extended cloude pottier", p->cloude_pottier_ext));
    // The field behind this key is cloude_pottier_nc, a flag of its own beside the two
    // classification flags above.
    w.entry({"The entropy, anisotropy and alpha images (1 on, 0 off)."},
            w.kv("entropy anisotropy alpha", p->cloude_pottier_nc) + "\n");
    w.entry({"The Freeman-Durden decomposition (1 on, 0 off)."},
            w.kv("freeman durden", p->freeman_durden));
    // The cast makes the value go out as its number, which is what the comment text explains, and
    // selects the integer form of kv.
    w.entry({"The Faraday rotation correction: 0 none, 1 one rotation angle for the",
             "whole image (the average of all angles), 2 a local average of the", "angles."},
            w.kv("faraday correction", static_cast<int>(p->faraday_fix)) + "\n");
    // The key is spelled with an underscore, unlike "faraday correction" above. A default record
    // writes "-1.00", the value that the comment describes as always applying the correction.
    w.entry({"The correction is not applied when the rotation angle is smaller than",
             "this threshold; -1 always applies it."},
            w.kv("faraday_fix threshold", p->faraday_fix_threshold, 2));
  }
  if (g->terrain_correct) {
    const s_terrain_correct *t = cfg->terrain_correct;
    w.raw("\n\n[Terrain correction]\n");
    // Six decimals keep fine spacings: 12.5 is written as "12.500000" and the unset value as
    // "-99.000000".
    w.entry({"The output pixel spacing in meters; -99 leaves it to terrain", "correction."},
            w.kv("pixel spacing", t->pixel, 6));
    w.entry({"The reference DEM: a file, a directory of DEMs or a list of", "directories."},
            w.kv("digital elevation model", t->dem));
    w.entry({"The mask of the stable areas used for matching."}, w.kv("mask", t->mask));
    w.entry({"The auto mask water flag (1 on, 0 off) makes the mask from the DEM."},
            w.kv("auto mask water", t->auto_mask_water));
    // The field is set from a float constant and widened here without loss; the default of 1 gives
    // "1.000000".
    w.entry({"The DEM height below which the automatic mask counts as water."},
            w.kv("water height cutoff", static_cast<double>(t->water_height_cutoff), 6));
    // A new record has 0 here from its zero-filled block, so -1 appears only when it was set on
    // purpose.
    w.entry({"The value of masked regions in the result; -1 keeps the SAR data."},
            w.kv("fill value", t->fill_value));
    w.entry({"The do radiometric flag (1 on, 0 off) also corrects the radiometry."},
            w.kv("do radiometric", t->do_radiometric));
    w.entry({"The smooth dem holes flag (1 on, 0 off) fills DEM holes by", "interpolation."},
            w.kv("smooth dem holes", t->smooth_dem_holes));
    w.entry({"The geoid adjust flag (1 on, 0 off) adjusts the DEM heights from the",
             "geoid to the ellipsoid."},
            w.kv("geoid adjust", t->geoid_correct));
    w.entry({"The no resampling flag (1 on, 0 off) keeps the SAR image at its",
             "resolution instead of downsampling it to the DEM's."},
            w.kv("no resampling", t->no_resampling));
    w.entry({"The refine geolocation only flag (1 on, 0 off) refines the",
             "geolocation without terrain correction."},
            w.kv("refine geolocation only", t->geoloc_refine_only));
    // This flag and the cutoff above are the terrain settings that start out non-zero; the other
    // flags of the section begin at 0.
    w.entry({"The interpolate flag (1 on, 0 off) interpolates over layover and", "shadow regions."},
            w.kv("interpolate", t->interp));
    w.entry({"The save terrcorr dem flag (1 on, 0 off) keeps the clipped DEM."},
            w.kv("save terrcorr dem", t->save_terrcorr_dem));
    w.entry({"The save terrcorr layover mask flag (1 on, 0 off) writes the layover",
             "and shadow mask."},
            w.kv("save terrcorr layover mask", t->save_terrcorr_layover_mask));
    // The two offsets that follow are written whatever this flag says, so their values survive
    // while matching is in use.
    w.entry({"The no matching flag (1 on, 0 off) skips the matching with the",
             "simulated image and uses the offsets below."},
            w.kv("no matching", t->no_matching));
    w.entry({"The range offset in meters when not matching."},
            w.kv("range offset", t->range_offset, 6));
    w.entry({"The azimuth offset in meters when not matching."},
            w.kv("azimuth offset", t->azimuth_offset, 6));
    w.entry({"The use gr dem flag (1 on, 0 off) corrects with the ground range DEM",
             "instead of the slant range DEM."},
            w.kv("use gr dem", t->use_gr_dem));
    // The field is if_coreg_fails_use_zero_offsets; anyone searching for the key text will not
    // find it under that name.
    w.entry({"The zero offsets flag (1 on, 0 off) goes on with zero offsets when",
             "the matching fails."},
            w.kv("use zero offsets if match fails", t->if_coreg_fails_use_zero_offsets));
    w.entry({"The save incidence angles flag (1 on, 0 off) keeps the incidence",
             "angles of the radiometric correction."},
            w.kv("save incidence angles", t->save_incid_angles));
    w.entry({"The use nearest neighbor flag (1 on, 0 off) resamples with the",
             "nearest neighbor instead of bilinear interpolation."},
            w.kv("use nearest neighbor", t->use_nearest_neighbor));
  }
  if (g->calibration) {
    w.raw("\n\n[Calibration]\n");
    w.entry({"The radiometry of the calibrated image: AMPLITUDE, SIGMA, GAMMA, BETA,",
             "SIGMA_DB, GAMMA_DB or BETA_DB."},
            w.kv("radiometry", cfg->calibrate->radiometry));
    w.entry({"The woods hole scale flag (1 on, 0 off) scales the result back to", "byte values."},
            w.kv("woods hole scale", cfg->calibrate->wh_scale));
  }
  if (g->geocoding) {
    const s_geocoding *geo = cfg->geocoding;
    w.raw("\n\n[Geocoding]\n");
    // The path of the share directory stands in the middle of the comment, so this entry is put
    // together by hand as well. Both branches must write the same key line.
    if (!w.is_short()) {
      w.block({"The projection: a projection parameter file, \"utm\", \"latlon\" or",
               "\"geographic\". Predefined parameter files are found in"});
      // Written through raw, so it carries its own "#" and the wider indent, and then the empty
      // line before the key.
      w.raw("#    " + share + "/projections\n\n");
      w.raw(w.kv("projection", geo->projection) + "\n");
    } else {
      w.plain(w.kv("projection", geo->projection));
    }
    // Without a chosen spacing the record holds -99 and the line reads "-99.000000".
    w.entry({"The output pixel spacing; -99 chooses a default for the input."},
            w.kv("pixel spacing", geo->pixel, 6));
    // One decimal only: a height of 12.34 is written as "12.3", so the finer part does not come
    // back when the file is read.
    w.entry({"The average height of the image in meters."}, w.kv("height", geo->height, 1));
    w.entry({"The resampling method: NEAREST_NEIGHBOR, BILINEAR or BICUBIC."},
            w.kv("resampling", geo->resampling));
    // Unset, the line is left out: the output then has no no-data value
    // but the input's own.
    if (!std::isnan(geo->background))
      w.entry({"The fill value outside the geocoded image, also the output's no-data",
               "value when the input has none."},
              w.kv("background", static_cast<double>(geo->background), 2));
    w.entry({"The force flag (1 on, 0 off) skips the checks of the projection",
             "parameters against the image's area."},
            w.kv("force", geo->force));
    w.entry({"The datum: WGS84, NAD27, NAD83, HUGHES, ITRF97, ED50, SAD69 or NONE."},
            w.kv("datum", geo->datum));
    // Unlike the other texts of this section, a null spheroid drops the whole line and does not
    // give an empty value.
    if (geo->spheroid)
      w.entry({"The spheroid of the projection."}, w.kv("spheroid", geo->spheroid));
  }
  if (g->testdata) {
    const s_testdata *t = cfg->testdata;
    // This heading starts with one line break, not two, and its four lines carry no comments in
    // the long form.
    w.raw("\n[Testdata]\n");
    w.plain(w.kv("line", t->line));
    w.plain(w.kv("sample", t->sample));
    w.plain(w.kv("height", t->height));
    w.plain(w.kv("width", t->width));
  }
  if (g->export_) {
    const s_export *e = cfg->export_;
    w.raw("\n\n[Export]\n");
    w.entry({"The export format: GEOTIFF, TIFF, JPEG, PNG, PGM, POLSARPRO, or QOR to",
             "keep the internal format."},
            w.kv("format", e->format));
    // The field is called byte, and a default record writes SIGMA here.
    w.entry({"The byte conversion: NONE, SIGMA, MINMAX, TRUNCATE or", "HISTOGRAM_EQUALIZE."},
            w.kv("byte conversion", e->byte));
    w.entry({"The look up table that turns grey values into RGB colours."},
            w.kv("rgb look up table", e->lut));
    w.entry({"The bands for red, green and blue, comma-separated."}, w.kv("rgb banding", e->rgb));
    w.entry({"The truecolor flag (1 on, 0 off) puts bands 3, 2 and 1 into red, green",
             "and blue, each contrast-expanded."},
            w.kv("truecolor", e->truecolor));
    w.entry({"The falsecolor flag (1 on, 0 off) puts bands 4, 3 and 2 into red,",
             "green and blue, each contrast-expanded."},
            w.kv("falsecolor", e->falsecolor));
    // The added line break leaves an empty line behind the last export key in both forms.
    w.entry({"The one band to export."}, w.kv("band", e->band) + "\n");
  }
  if (g->mosaic) {
    // One leading line break is enough after an export section, because the band entry has already
    // added the other; the gap is then as wide as between other sections.
    w.raw("\n[Mosaic]\n");
    w.entry({"How overlapping inputs are combined: OVERLAY, NEAR RANGE, MIN, MAX or", "AVERAGE."},
            w.kv("overlap", cfg->mosaic->overlap));
  }
}

struct FileCloser {
  // unique_ptr calls this only for a pointer that is not null, so a failed open never leads to a
  // close.
  void operator()(FILE *fp) const { FCLOSE(fp); }
};

// Mode "w" empties an existing file at once. All checks of the text therefore have to be done
// before this call, or a refused record would cost the user the old file.
void write_text(const char *name, const std::string &text) {
  std::unique_ptr<FILE, FileCloser> fp(FOPEN(name, "w"));
  if (!fp)
    return;
  // The length comes from the string and not from a terminator, so the bytes go out exactly as
  // they were collected.
  FWRITE(text.data(), 1, text.size(), fp.get());
}

// The data directory of the settings file's [General] section, or empty.
std::string settings_data_directory() {
  std::unique_ptr<FILE, FileCloser> fp(FOPEN(settings_file_path().c_str(), "r"));
  if (!fp)
    return {};
  // Each matching line replaces the value, so the last one counts, even when it is empty.
  std::string dir;
  std::string line;
  bool in_general = false;
  while (qor_read_line(fp.get(), line)) {
    // The heading must start in the first column and match in case; lines before it are read but
    // not used.
    if (line.starts_with("[General]"))
      in_general = true;
    const std::size_t eq = line.find('=');
    // Cuts the line at its first zero byte, so that the directory later has the same length as a C
    // string and as a std::string. Without such a byte find gives npos and the minimum keeps the
    // full size.
    line.resize(std::min(line.size(), line.find('\0')));
    // eq was found in the uncut line. The one comparison covers both a line without "=", where eq
    // is npos, and a "=" that lay behind the cut.
    if (!in_general || eq >= line.size() || !line.starts_with("data directory"))
      continue;
    const std::string_view blanks = " \t\n\r\v\f";
    // v only views into line, which the next read overwrites; the result is copied into dir before
    // that.
    std::string_view v = std::string_view(line).substr(eq + 1);
    const std::size_t first = v.find_first_not_of(blanks);
    // A value of blanks only has no first character to keep and becomes empty, as substr must not
    // be given npos as its start.
    v = first == std::string_view::npos ? std::string_view{} : v.substr(first);
    // Cuts the blanks at the end: " /data/sar \n" has become "/data/sar \n" and now ends as
    // "/data/sar". For an empty v, npos + 1 wraps to 0, which again gives an empty view.
    v = v.substr(0, v.find_last_not_of(blanks) + 1);
    // The placeholder text counts as no directory, in any mix of upper and lower case.
    dir = equals_case(v, "<ENTER DIRECTORY NAME>") ? std::string() : std::string(v);
  }
  return dir;
}

} // namespace

// Collects the whole file in memory, then checks it, and only then opens the target. A refused
// value is thus reported before an existing file is touched.
int write_convert_config(const char *configFile, convert_config *cfg) {
  // Has to come first, as the next lines already read from the record. The general block and the
  // comment must be present too; they are not tested.
  check_return(cfg == nullptr, "No configuration structure to write.\n");
  const std::string share = get_qor_share_dir();
  Writer w(cfg->general->short_config != 0);
  std::string_view comment = cfg->comment;
  // One line break at the end of the comment is allowed, because it cannot start a line with a key
  // in it. Any other one is caught by the next call.
  if (comment.ends_with('\n'))
    comment.remove_suffix(1);
  // The line that kv returns is thrown away; only its check is wanted. The copy is needed because
  // the shortened view has no terminator at its new end.
  w.kv("comment", std::string(comment).c_str()); // refuses a line break inside
  // Writes the comment with its own final line break, if it had one; that case gives an empty line
  // before [General].
  w.raw(cfg->comment);
  w.raw("\n");
  write_general(w, cfg->general, share);
  write_sections(w, cfg, share);
  // Asked only now, when general settings and all sections have gone through kv.
  if (!w.bad_key().empty())
    qorPrintError("The value of '%s' holds a line break: it cannot be written to the\n"
                  "configuration file %s\n",
                  w.bad_key().c_str(), configFile);
  write_text(configFile, w.text());
  return 0;
}

// Creates the starting template, always in the long form, with fixed values and one that is looked
// up: the data directory from the settings file. The text is complete and checked before the
// target file is created, so a refusal leaves nothing behind.
int init_convert_config(const char *configFile) {
  const std::string data_dir = settings_data_directory();
  const std::string share = get_qor_share_dir();

  Writer w(false);
  // The first line is the same text that new_default_config puts into the comment of a record.
  w.raw("qor_quorvane configuration file\n\n[General]\n\n");
  // The fixed lines below have no line break of their own, so it is added here; Writer::entry then
  // adds the empty line.
  auto entry = [&w](std::initializer_list<const char *> comment, const std::string &line) {
    w.entry(comment, line + "\n");
  };
  entry({"The input file: the product to process. When the name has no",
         "directory, the default input directory is put in front of it."},
        "input file = ");
  // kv is used for its line break check, but it also ends the line, which the lambda does again.
  // The substr drops that ending: "default input dir = " has 20 characters, so with "/data" the
  // first 25 are kept.
  entry({"The default input directory is put in front of an input file name",
         "that has no directory of its own."},
        w.kv("default input dir", data_dir.c_str()).substr(0, 20 + data_dir.size()));
  entry({"The ancillary file: the additional file that PolSARpro or GAMMA",
         "products need for their ingest."},
        "ancillary file = ");
  entry({"The output file: the base name of the result. When the name has no",
         "directory, the default output directory is put in front of it."},
        "output file = ");
  entry({"The default output directory is put in front of an output file name",
         "that has no directory of its own."},
        "default output dir = ");
  entry({"The project flag (1 on, 0 off) applies the naming scheme of a project",
         "to the output names. Running -create with the flag on generates the",
         "[Project] section."},
        "project = 0");
  entry({"The files flag (1 on, 0 off) processes a list of files. Running",
         "-create with the flag on generates the [Files] section."},
        "files = 0");
  // Import, geocoding and export are switched on in the template, whereas a record from
  // new_default_config has all three at 0.
  entry({"The import flag (1 runs the step, 0 leaves it out) ingests the input",
         "into the internal format. Running -create with the flag on generates",
         "the [Import] section."},
        "import = 1");
  entry({"The external flag (1 runs the step, 0 leaves it out) runs an external",
         "program on the imported data ([External] section)."},
        "external = 0");
  // The template goes straight from external to polarimetry; the flags for SAR processing, C2P,
  // image stats and corner reflectors appear only in files that write_general produces.
  entry({"The polarimetry flag (1 runs the step, 0 leaves it out) runs a",
         "polarimetric decomposition ([Polarimetry] section)."},
        "polarimetry = 0");
  entry({"The terrain correction flag (1 runs the step, 0 leaves it out) corrects",
         "the geometry against a DEM. Running -create with the flag on generates",
         "the [Terrain correction] section."},
        "terrain correction = 0");
  entry({"The calibration flag (1 runs the step, 0 leaves it out) calibrates the",
         "radiometry. Running -create with the flag on generates the", "[Calibration] section."},
        "calibration = 0");
  entry({"The geocoding flag (1 runs the step, 0 leaves it out) projects the",
         "result to a map. Running -create with the flag on generates the", "[Geocoding] section."},
        "geocoding = 1");
  entry({"The export flag (1 runs the step, 0 leaves it out) writes the result",
         "in an exchange format. Running -create with the flag on generates the",
         "[Export] section."},
        "export = 1");
  entry({"The mosaic flag (1 runs the step, 0 leaves it out) combines several",
         "inputs into one image. Running -create with the flag on generates the",
         "[Mosaic] section."},
        "mosaic = 0");
  entry({"The overlay key does nothing; it stays for files written from earlier",
         "templates. The KML overlay of the result is written with the thumbnail:",
         "add the line \"thumbnail = 1\" to this section."},
        "overlay = 0");
  // The share path interrupts this comment as in write_general. No test of the form is needed,
  // since this writer is always in the long form.
  w.block({"The default values file holds settings (the keys of this file without",
           "sections) that this file starts from and may override."});
  w.raw("# A sample of a default values file can be located in\n# " + share + "/qor_quorvane.\n\n");
  w.raw("default values = \n\n");
  entry({"The intermediates flag (1 on, 0 off) keeps the intermediate products",
         "of the run; otherwise they are deleted at the end."},
        "intermediates = 0");
  // Quiet and the ENVI header flag below are 1 in the template, in agreement with
  // new_default_config.
  entry({"The quiet flag (1 on, 0 off) keeps the reporting of the tools to a", "minimum."},
        "quiet = 1");
  entry({"The short configuration file flag (1 on, 0 off) writes configuration",
         "files without these comments."},
        "short configuration file = 0");
  entry({"The dump envi header flag (1 on, 0 off) writes an ENVI header beside",
         "every metadata file of the run."},
        "dump envi header = 1");
  // Here the batch file, prefix and suffix lines are written even though they are empty, to show
  // the user that they exist.
  entry({"The batch file lists input files, one a line, each processed with the",
         "settings of this file."},
        "batch file = ");
  entry({"The prefix is put in front of every output file name."}, "prefix = ");
  entry({"The suffix is put at the end of every output file name."}, "suffix = ");
  // Only the ends of the directory were trimmed, so a carriage return in the middle of it would
  // still be there. The check stands before the open, so no file is created in that case.
  if (!w.bad_key().empty())
    qorPrintError("The data directory of %s holds a line break.\n", settings_file_path().c_str());

  // Never follow a link or replace a file that appeared meanwhile.
  const int fd = ::open(configFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    // errno must be read before another call can change it. With O_EXCL, any existing entry of
    // that name gives EEXIST, a link that points nowhere included.
    if (errno == EEXIST || errno == ELOOP)
      qorPrintError("Cannot create file, %s, because it already exists.\n", configFile);
    FCLOSE(FOPEN(configFile, "w")); // ends the process with the wrapper's message
    return 0;
  }
  // From here the stream owns the descriptor, and closing the stream closes both.
  FILE *fp = fdopen(fd, "w");
  // A failed fdopen does not take over the descriptor, so it has to be closed directly.
  if (!fp) {
    ::close(fd);
    qorPrintError("Cannot create file, %s.\n", configFile);
  }
  FWRITE(w.text().data(), 1, w.text().size(), fp);
  // Closing writes out what is still buffered, so the success message below comes only after it.
  FCLOSE(fp);
  qorPrintStatus("   Initialized basic configuration file\n\n");
  return 0;
}
