// The raster image writer: one internal product to GeoTIFF, TIFF, JPEG, PGM
// or PNG, one file per band (band mode) or one colour file from three bands
// (colour mode).

#include "export.h"

#include "band_names.h"
#include "export_internal.h"
#include "line_scaling.h"
#include "polsarpro_layout.h"
#include "qor.h"

#include <geotiffio.h>
#include <gsl/gsl_histogram.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace export_detail;

namespace {

// Upper limit for band_count, checked in export_band_image before any band is processed.
constexpr int kMaxBands = 50;

// Histograms of a channel, released with it.
struct Channel {
  channel_stats_t stats{};
  Channel() = default;
  // stats holds raw GSL pointers that the destructor frees, so a copied Channel would free them
  // twice.
  Channel(const Channel &) = delete;
  Channel &operator=(const Channel &) = delete;
  ~Channel() { release(); }
  // Resetting stats clears the freed pointers, so release may run again and the channel may be
  // filled anew.
  void release() {
    if (stats.hist_pdf)
      gsl_histogram_pdf_free(stats.hist_pdf);
    if (stats.hist)
      gsl_histogram_free(stats.hist);
    stats = channel_stats_t{};
  }
};

// The temporary look-up table made from a record's colour map: a unique
// file in the temporary directory, removed when the export ends.
class TempTable {
public:
  // path_ stays empty until make has created a file, so an unused object removes nothing.
  ~TempTable() {
    if (!path_.empty())
      std::remove(path_.c_str());
  }
  // Call this once per object, since the destructor removes only the path stored last. The
  // returned reference lives as long as the object.
  const std::string &make(const meta_colormap *colormap) {
    std::string templ = std::string(get_qor_tmp_dir()) + "/qor_colormap_XXXXXX.lut";
    // mkstemps fills in the X's and creates the file, so no other process can hold the same name.
    // The 4 is the length of ".lut", which has to stay at the end.
    const int fd = mkstemps(templ.data(), 4);
    if (fd < 0)
      qorPrintError("Cannot create a temporary look-up table in %s.\n", get_qor_tmp_dir());
    // Only the name is needed from here on: colormap_to_lut_file takes the path, not the
    // descriptor.
    close(fd);
    path_ = templ;
    colormap_to_lut_file(colormap, path_.c_str());
    return path_;
  }

private:
  std::string path_;
};

// stripExt hands back a buffer of its own, so it is copied and released here.
std::string without_ext(const std::string &name) {
  char *s = stripExt(name.c_str());
  std::string out = s;
  FREE(s);
  return out;
}

// A range test that depends on the order of the enumeration: a type added between the two ends
// counts as one of this group. is_matrix_type works the same way.
bool is_polsarpro_type(int t) {
  return t >= POLARIMETRIC_SEGMENTATION && t <= POLARIMETRIC_T4_MATRIX;
}

bool is_matrix_type(int t) {
  return t >= POLARIMETRIC_C2_MATRIX && t <= POLARIMETRIC_T4_MATRIX;
}

// Directory for the per-element files of a matrix or decomposition product,
// with its "config.txt".
void prepare_directory(const std::string &dir, const meta_general *g) {
  // The error_code overloads report a failure through ec instead of throwing, so it ends in the
  // message below. An existing directory is reused.
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) {
    qorPrintStatus("Output directory (%s) already exists.\n", dir.c_str());
  } else if (!std::filesystem::create_directories(dir, ec) || ec) {
    qorPrintError("Can't generate output directory (%s).\n", dir.c_str());
  }
  const std::string config = strfmt("%s%cconfig.txt", dir.c_str(), '/');
  // Mode "w" replaces a config.txt left by an earlier export, so it matches the present line and
  // sample counts.
  FILE *f = FOPEN(config.c_str(), "w");
  output_begin(config.c_str());
  const std::string text = polsarpro_config_text(g->line_count, g->sample_count);
  checked_write(text.data(), 1, text.size(), f);
  checked_close(f);
  output_end();
}

std::string dir_part_or_cwd(const std::string &output) {
  std::vector<char> dir(output.size() + 2), file(output.size() + 2);
  split_dir_and_file(output.c_str(), dir.data(), file.data());
  std::string d = dir.data();
  // Callers join the result with "/" themselves, so trailing separators are taken off.
  while (!d.empty() && (d.back() == '/' || d.back() == '\\'))
    d.pop_back();
  if (d.empty())
    d = std::filesystem::current_path().string();
  return d;
}

std::string file_part(const std::string &output) {
  std::vector<char> dir(output.size() + 2), file(output.size() + 2);
  split_dir_and_file(output.c_str(), dir.data(), file.data());
  return file.data();
}

// Turns a matrix element into its polarisation name: "C12_real" gives "HHHV_real", and "T11" gives
// "HHHH". Any other name gives null, and the caller then keeps the file name it already has.
const char *uavsar_pol_name(const char *band) {
  static const char *const names[][2] = {
      {"11", "HHHH"},           {"22", "HVHV"},           {"33", "VVVV"},
      {"12_real", "HHHV_real"}, {"12_imag", "HHHV_imag"}, {"13_real", "HHVV_real"},
      {"13_imag", "HHVV_imag"}, {"23_real", "HVVV_real"}, {"23_imag", "HVVV_imag"}};
  if (!band || !band[0] || (std::toupper(band[0]) != 'C' && std::toupper(band[0]) != 'T'))
    return nullptr;
  for (const auto &n : names)
    if (strcmp_case(band + 1, n[0]) == 0)
      return n[1];
  return nullptr;
}

// A null mode matches a UAVSAR POLSAR product of any mode.
bool is_uavsar(const meta_general *g, const char *mode) {
  return strcmp_case(g->sensor, "UAVSAR") == 0 && strcmp_case(g->sensor_name, "POLSAR") == 0 &&
         (mode == nullptr || strcmp_case(g->mode, mode) == 0);
}

// Statistics of one channel from the record's statistics block when it
// holds them, else from the band's samples; then the method's bounds.
void gather(Channel &ch, const meta_parameters *md, const char *data_name, int band,
            sample_mapping_t method, bool allow_meta, const std::string &gathering) {
  // entry stays null when the metadata have no statistics block or the band lies outside it, which
  // sends the code to the samples.
  const meta_statistics *st = md->stats;
  const meta_stats *entry =
      (st && band >= 0 && band < st->band_count) ? &st->band_stats[band] : nullptr;
  // All four values must be valid, or none is used. Equalization always reads the samples, because
  // it needs a histogram and these four numbers do not give one.
  if (allow_meta && entry && method != HISTOGRAM_EQUALIZE && meta_is_valid_double(entry->min) &&
      meta_is_valid_double(entry->max) && meta_is_valid_double(entry->mean) &&
      meta_is_valid_double(entry->std_deviation)) {
    qorPrintStatus("Using metadata statistics - skipping stats computations.\n");
    ch.stats.min = entry->min;
    ch.stats.max = entry->max;
    ch.stats.mean = entry->mean;
    ch.stats.standard_deviation = entry->std_deviation;
  } else {
    qorPrintStatus("%s", gathering.c_str());
    band_statistics(data_name, md, band, md->general->no_data, &ch.stats);
  }
  if (method == SIGMA) {
    // The two-deviation range is cut to the real extremes. With min 0, max 100, mean 20 and
    // deviation 15, the range -10..50 becomes 0..50.
    ch.stats.min = std::max(ch.stats.min, ch.stats.mean - 2.0 * ch.stats.standard_deviation);
    ch.stats.max = std::min(ch.stats.max, ch.stats.mean + 2.0 * ch.stats.standard_deviation);
  } else if (method == HISTOGRAM_EQUALIZE && ch.stats.hist &&
             gsl_histogram_sum(ch.stats.hist) > 0.0) {
    // Built only for a histogram that has counts, since the cumulative form divides by their
    // total. Otherwise hist_pdf stays null, and pixel_float2byte returns 0 for every sample.
    ch.stats.hist_pdf = gsl_histogram_pdf_alloc(ch.stats.hist->n);
    gsl_histogram_pdf_init(ch.stats.hist_pdf, ch.stats.hist);
  }
}

[[noreturn]] void unexpected(export_format_t format) {
  output_fail("Impossible: unexpected format %s\n", format2str(format));
}

// One open output of any raster format.
struct Output {
  // Selects which of the handles below are used. The order is open, then one write per image line
  // from the top, then finish; there is no destructor, so the file is completed only by finish.
  export_format_t format;
  TIFF *tif = nullptr;
  GTIF *gtif = nullptr;
  // Filled in by initialize_tiff_file. When it is nonzero, write_band_line stores plain bytes for
  // a band with a table instead of expanding them to colours.
  int palette = 0;
  FILE *fp = nullptr;
  jpeg_compress_struct cinfo{};
  png_structp png = nullptr;
  png_infop info = nullptr;

  // The arguments matter by format: rgb, bands and table reach only the TIFF writer, colour only
  // JPEG and PNG, and PGM takes none of them.
  void open(const std::string &name, const char *meta_name, const meta_parameters *md,
            sample_mapping_t method, int rgb, char **bands, const char *table, int colour) {
    switch (format) {
    case export_format_t::GEOTIFF:
    case export_format_t::TIFF:
      initialize_tiff_file(&tif, &gtif, name.c_str(), meta_name, format == export_format_t::GEOTIFF,
                           method, rgb, &palette, bands, table, table ? 1 : 0);
      break;
    case export_format_t::JPEG:
      initialize_jpeg_file(name.c_str(), md, &fp, &cinfo, colour);
      break;
    // The last argument tells the three PNG variants apart: 0 for PNG, 1 for PNG_ALPHA and 2 for
    // PNG_GE.
    case export_format_t::PNG:
      initialize_png_file_ext(name.c_str(), md, &fp, &png, &info, colour, 0);
      break;
    case export_format_t::PNG_ALPHA:
      initialize_png_file_ext(name.c_str(), md, &fp, &png, &info, colour, 1);
      break;
    case export_format_t::PNG_GE:
      initialize_png_file_ext(name.c_str(), md, &fp, &png, &info, colour, 2);
      break;
    case export_format_t::PGM:
      initialize_pgm_file(name.c_str(), md, &fp);
      break;
    default:
      qorPrintError("Impossible: unexpected format %s\n", format2str(format));
    }
  }

  void finish() {
    switch (format) {
    case export_format_t::GEOTIFF:
    case export_format_t::TIFF:
      finalize_tiff_file(tif, gtif, format == export_format_t::GEOTIFF);
      break;
    case export_format_t::JPEG:
      finalize_jpeg_file(fp, &cinfo);
      break;
    case export_format_t::PNG:
    case export_format_t::PNG_ALPHA:
    case export_format_t::PNG_GE:
      finalize_png_file(fp, png, info);
      break;
    case export_format_t::PGM:
      finalize_ppm_file(fp);
      break;
    default:
      unexpected(format);
    }
  }
};

// Why PNG_ALPHA takes no byte band, and what does instead.
constexpr const char *kPngAlphaBytes =
    "PNG_ALPHA makes the no-data pixels of a floating-point band transparent, and a byte band\n"
    "carries no no-data value to take them from. Export it as PNG_GE instead (grey, with the\n"
    "pixels of value 0 transparent), or as PNG (without transparency).\n";

bool is_png(export_format_t f) {
  return f == export_format_t::PNG || f == export_format_t::PNG_ALPHA ||
         f == export_format_t::PNG_GE;
}

// The product's no-data value as a byte, when a byte holds it exactly.
std::optional<unsigned char> byte_no_data(const meta_general *g) {
  // 0 and 255 qualify, while NaN, 0.5 and -9999 give no value. The range test comes before the
  // cast, which would be undefined outside it.
  const float nd = g->no_data;
  if (std::isnan(nd) || nd != std::trunc(nd) || nd < 0.0f || nd > 255.0f)
    return std::nullopt;
  return static_cast<unsigned char>(nd);
}

// Writes one image line, taken from fl when float_input is set and from bl otherwise. bl may be
// changed in place, so the caller must reload it for each line. method is a copy, so altering it
// here affects this line only.
void write_band_line(Output &out, export_format_t format, bool float_input, bool applies,
                     const std::string &table, const meta_parameters *md, float *fl,
                     unsigned char *bl, const channel_stats_t &st, sample_mapping_t method,
                     int row) {
  const int ns = md->general->sample_count;
  const float nd = md->general->no_data;
  const char *t = table.c_str();
  const bool tiff = format == export_format_t::GEOTIFF || format == export_format_t::TIFF;
  // Without a table or a mapping the values keep their own type, which only the TIFF branch can
  // store: INTEGER16 as integers, other types as floats.
  if (float_input && !applies && method == NONE) {
    if (!tiff)
      unexpected(format);
    if (md->general->data_type == INTEGER16)
      write_tiff_float2int(out.tif, fl, row, ns);
    else
      write_tiff_float2float(out.tif, fl, row);
    return;
  }
  if (float_input) {
    if (tiff) {
      // A TIFF with a palette carries the colours itself, so its pixels are written as bytes and
      // the reader looks them up.
      if (applies && !out.palette)
        write_tiff_float2lut(out.tif, fl, st, method, nd, row, ns, t);
      else
        write_tiff_float2byte(out.tif, fl, st, method, nd, row, ns);
    } else if (format == export_format_t::JPEG) {
      if (applies)
        write_jpeg_float2lut(out.fp, fl, &out.cinfo, st, method, nd, ns, t);
      else
        write_jpeg_float2byte(out.fp, fl, &out.cinfo, st, method, nd, ns);
    } else if (is_png(format)) {
      if (applies)
        write_png_float2lut(out.fp, fl, out.png, out.info, st, method, nd, ns, t);
      else
        write_png_float2byte(out.fp, fl, out.png, out.info, st, method, nd, ns);
    } else if (format == export_format_t::PGM) {
      // No table case is needed for PGM, because export_band_image never sets a table for that
      // format.
      write_pgm_float2byte(out.fp, fl, st, method, nd, ns);
    } else {
      unexpected(format);
    }
    return;
  }
  // A byte band with a no-data value that is scaled: scaled here, with 0
  // kept for the no-data pixels alone (the no-data tag, PNG transparency).
  // NONE and TRUNCATE keep the values and the no-data value as they are,
  // except in PNG_GE, whose transparency is the byte 0.
  if (!applies && ((method != NONE && method != TRUNCATE) || format == export_format_t::PNG_GE))
    if (const std::optional<unsigned char> byte_nd = byte_no_data(md->general)) {
      // bl now holds the scaled bytes, so method becomes NONE to stop the writer below from
      // scaling them again.
      grey_bytes(bl, ns, st, method, *byte_nd);
      method = NONE;
    }
  if (tiff) {
    // In a palette file the bytes are indexes into the table, so byte2byte is given NONE when a
    // table applies; scaling would pick the wrong colours.
    if (applies && !out.palette)
      write_tiff_byte2lut(out.tif, bl, row, ns, t);
    else
      write_tiff_byte2byte(out.tif, bl, st, applies ? NONE : method, ns, row);
  } else if (format == export_format_t::JPEG) {
    if (applies)
      write_jpeg_byte2lut(out.fp, bl, &out.cinfo, ns, t);
    else
      write_jpeg_byte2byte(out.fp, bl, st, method, &out.cinfo, ns);
  } else if (is_png(format)) {
    // Each variant has its own byte writer: PNG_GE adds an alpha channel, while PNG stays plain
    // grey. A table takes precedence over both.
    if (applies)
      write_png_byte2lut(out.fp, bl, out.png, out.info, ns, t);
    else if (format == export_format_t::PNG)
      write_png_byte2byte(out.fp, bl, st, method, out.png, out.info, ns);
    else if (format == export_format_t::PNG_GE)
      write_png_byte2rgbalpha(out.fp, bl, st, method, out.png, out.info, ns);
    else
      output_fail("A byte band cannot be exported as PNG_ALPHA.\n%s", kPngAlphaBytes);
  } else if (format == export_format_t::PGM && !applies) {
    write_pgm_byte2byte(out.fp, bl, st, method, ns);
  } else {
    unexpected(format);
  }
}

// Both outputs are optional. The list ends with a null pointer, and the caller owns the array as
// well as each string in it.
void hand_over(const std::vector<std::string> &names, int *noutputs, char ***output_names) {
  if (noutputs)
    *noutputs = static_cast<int>(names.size());
  if (!output_names)
    return;
  auto **list = static_cast<char **>(MALLOC((names.size() + 1) * sizeof(char *)));
  for (std::size_t i = 0; i < names.size(); ++i)
    list[i] = STRDUP(names[i].c_str());
  list[names.size()] = nullptr;
  *output_names = list;
}

} // namespace

// sample_mapping is a working copy that both modes may replace, so code further down must not
// assume it is still the caller's choice. On return, output_names lists the files in the order
// they were written.
void export_band_image(const char *meta_name, const char *data_name, const char *output_name,
                       sample_mapping_t sample_mapping, char **band_names, int rgb, int true_color,
                       int false_color, const char *look_up_table_name, export_format_t format,
                       int *noutputs, char ***output_names) {
  bool have_table = look_up_table_name && look_up_table_name[0];
  MetaPtr md(meta_read(meta_name));
  meta_general *g = md->general;
  // Written before band mode may alter image_data_type in md, so it holds the type as it was read.
  if (format == export_format_t::PNG_GE)
    meta_write(md.get(), output_name);

  // Such values are mostly small fractions or negative decibels, which truncation turns into 0. A
  // look-up table lifts the ban, and so does any other mapping.
  require_function(
      __FILE__, __LINE__,
      !(!have_table && sample_mapping == TRUNCATE &&
        (g->radiometry == r_SIGMA || g->radiometry == r_BETA || g->radiometry == r_GAMMA)),
      "!(look_up_table_name == NULL && sample_mapping == TRUNCATE && "
      "(md->general->radiometry == r_SIGMA || md->general->radiometry == r_BETA || "
      "md->general->radiometry == r_GAMMA) )",
      "Downsampling a Sigma, Beta, or Gamma type image (power or dB)\nfrom floating "
      "point to byte using truncation is not supported.\nAll values would map to "
      "black.\n");
  // This is only a warning; the export goes on with the chosen mapping. Browse images are exempt.
  if (g->data_type == QOR_BYTE && sample_mapping != TRUNCATE && sample_mapping != NONE &&
      g->image_data_type != BROWSE_IMAGE)
    qorPrintWarning("Using %s sample remapping on BYTE data will result in\ncontrast expansion.  "
                    "If you do not want contrast expansion in\nyour exported file, then you need "
                    "to select either TRUNCATE or\nNONE for your sample remapping type.\n",
                    sample_mapping2string(sample_mapping));
  if (g->band_count < 1 || g->band_count > kMaxBands)
    qorPrintError("Unsupported number of channels found (%d).  Only 1 through\n%d channels are "
                  "supported.\n",
                  g->band_count, kMaxBands);
  // Together with the format test on the embedded colour map below, this leaves table empty for
  // PGM, so no band can have a table applied.
  if (format == export_format_t::PGM && have_table) {
    qorPrintWarning("Cannot apply look up table to PGM format output files since\ncolor is not "
                    "supported ...Ignoring the look up table and continuing.\n");
    have_table = false;
  }
  if (format == export_format_t::PGM && std::strstr(uc(g->bands), "POLSARPRO"))
    qorPrintWarning(
        "Using PGM output for an image containing a PolSARpro classification\nband will result "
        "in separate greyscale images, and the PolSARpro classification\nwill appear very DARK "
        "since all values in the image are small integers.  It is\nbest to use a viewer that "
        "can apply the appropriate classification look-up table\nto the image, i.e. qor_view, a "
        "part of the QOR tool set.\n");
  if (format == export_format_t::POLSARPRO)
    qorPrintError("PolSARpro export is not available in this build.\n");

  // Declared at function level so that the temporary file outlives every band that reads it.
  TempTable temp_table;
  std::string table;
  // A table named by the caller wins over the colour map in the metadata.
  if (have_table) {
    table = look_up_table_name;
  } else if (format != export_format_t::PGM && md->colormap) {
    table = temp_table.make(md->colormap);
    qorPrintStatus("\nUsing the colormap embedded in the QOR metadata (%s).\nfor applicable "
                   "bands.\n\n",
                   md->colormap->look_up_table);
  }
  const bool optical = md->optical != nullptr;
  const int nl = g->line_count, ns = g->sample_count;
  std::vector<std::string> written;

  // A table forces band mode even when rgb is set, since colour mode passes no table to its
  // output.
  if (!rgb || !table.empty()) {
    // ---- band mode ----
    std::vector<std::string> owned;
    std::vector<const char *> list;
    // The caller's array must have band_count entries. A null entry is allowed and skipped in the
    // loop below.
    if (band_names) {
      for (int i = 0; i < g->band_count; ++i)
        list.push_back(band_names[i]);
    } else if (g->band_count == 1) {
      // A single band needs no real name: its channel stays 0, and the output name usually does
      // not include it.
      list.push_back("01");
    } else if (table.empty()) {
      std::string base = without_ext(data_name);
      int n = 0;
      // The names come from the data file's base name, and their number has to agree with the
      // metadata before any of them is used.
      char **all = find_single_band(base.c_str(), "all", &n);
      require_function(__FILE__, __LINE__, n == g->band_count, "n == band_count",
                       "Band count inconsistent: %d != %d\n", n, g->band_count);
      for (int i = 0; i < n; ++i) {
        owned.push_back(all[i] ? all[i] : "???");
        FREE(all[i]);
      }
      FREE(all);
      // Pointers are taken only once owned is complete. Adding strings can move the earlier ones,
      // and pointers taken too soon would dangle.
      for (const auto &s : owned)
        list.push_back(s.c_str());
    } else {
      // With a table and no list, a product of several bands is addressed by these three names
      // alone.
      for (const char *s : {"01", "02", "03"})
        list.push_back(s);
    }
    const char *first = list.empty() || !list[0] ? "" : list[0];
    int idt = g->image_data_type;
    // The first band's name overrides the recorded type, and md is updated along with idt so that
    // later calls given md see the same type.
    if (strcmp_case(first, "INCIDENCE_ANGLES") == 0)
      idt = g->image_data_type = INCIDENCE_ANGLE;
    else if (strcmp_case(first, "LAYOVER_MASK") == 0)
      idt = g->image_data_type = LAYOVER_MASK;
    const bool multi = g->band_count > 1;
    const std::string out_name = output_name;
    std::string prefix, matrix_dir, decomp_dir;
    if (is_matrix_type(idt)) {
      // The prefix names both the subdirectory and the expected set of elements, so bands that fit
      // no matrix layout stop the export here.
      prefix = matrix_prefix(g->bands);
      if (prefix.empty()) {
        char *t = image_data_type2str(idt);
        const std::string tn = t;
        FREE(t);
        qorPrintError("The bands do not correspond to matrix type (%s)\n", tn.c_str());
      }
      if (multi) {
        // An output of out/scene.tif with the prefix C3 gives the directory out/scene/C3.
        matrix_dir =
            dir_part_or_cwd(out_name) + "/" + without_ext(file_part(out_name)) + "/" + prefix;
        prepare_directory(matrix_dir, g);
      }
    }
    if (idt == POLARIMETRIC_DECOMPOSITION && multi && format != export_format_t::POLSARPRO) {
      // Unlike the matrix directory, this one keeps the file part of the output name as given,
      // with no prefix below it.
      decomp_dir = dir_part_or_cwd(out_name) + "/" + file_part(out_name);
      prepare_directory(decomp_dir, g);
    }
    const bool polsarpro = is_polsarpro_type(idt);
    // The last entry is what decomposition_components uses to find the layout that each band is
    // checked against.
    const char *last_band = list.empty() ? nullptr : list.back();

    for (std::size_t i = 0; i < list.size(); ++i) {
      const char *band = list[i];
      if (!band)
        continue;
      // In a multi-band product of these types, the amplitude band gets no file of its own.
      if (polsarpro && multi && strcmp_case(band, "AMP") == 0)
        continue;
      bool applies;
      // A polarimetric parameter uses its colour map for every band. For other types the map
      // applies only to the band it names, even when the caller supplied the table. With no map in
      // the metadata, the caller's table applies to all bands except non-byte data under NONE,
      // which keeps its raw values.
      const bool param_colormap = idt == POLARIMETRIC_PARAMETER && md->colormap;
      if (param_colormap)
        applies = true;
      else if (md->colormap)
        applies = strcmp_case(band, md->colormap->band_id) == 0;
      else
        applies = !table.empty() && !(g->data_type != QOR_BYTE && sample_mapping == NONE);
      // Without a table in use (PGM) there is nothing to apply.
      applies = applies && !table.empty();
      // Class numbers have to reach the table unscaled: class 3 must look up entry 3, and a
      // stretch would move it.
      if (applies && polsarpro && !param_colormap)
        sample_mapping = TRUNCATE;
      if (applies && have_table)
        qorPrintStatus("\nApplying %s color look up table...\n\n", look_up_table_name);

      std::string name = out_name;
      if (idt == POLARIMETRIC_SEGMENTATION && md->colormap) {
        sample_mapping = TRUNCATE;
      } else if (is_matrix_type(idt) && multi) {
        // Bands outside the matrix layout are passed over, not treated as errors.
        if (!in_layout(band, matrix_elements(prefix)))
          continue;
        if (strcmp_case(g->sensor, "UAVSAR") == 0) {
          const char *pol = uavsar_pol_name(band);
          const bool grd_mlc = is_uavsar(g, nullptr) && (strcmp_case(g->mode, "GRD") == 0 ||
                                                         strcmp_case(g->mode, "MLC") == 0);
          // For mode GRD, band C11 and output a/scene.tif, the name becomes a/scene/C3/grdHHHH
          // under the prefix C3. If the stem already ends in the mode, the mode is not repeated.
          // In other cases the output name stays, and the clash check below keeps the bands apart.
          if (grd_mlc && pol) {
            const std::string stem = without_ext(out_name);
            std::string mode = lc(g->mode);
            if (endsWith(stem.c_str(), mode.c_str()))
              mode.clear();
            name = stem + "/" + prefix + "/" + mode + pol;
          }
        } else {
          name = matrix_dir + "/" + band;
        }
      } else if (idt == POLARIMETRIC_STOKES_MATRIX) {
        if (is_uavsar(g, "DAT")) {
          const std::string stem = without_ext(out_name);
          // A stem that already ends in DAT takes the band name directly; any other gets "_dat" in
          // between, so "scene" becomes "scene_dat" plus the band.
          name = stem.size() >= 3 && strcmp_case(stem.c_str() + stem.size() - 3, "DAT") == 0
                     ? stem + band
                     : stem + "_dat" + band;
        }
      } else if (idt == DEM && !multi) {
        if (is_uavsar(g, "HGT")) {
          const std::string stem = without_ext(out_name);
          name = endsWith(stem.c_str(), "HGT") ? stem : stem + "_hgt";
        }
      } else if (idt == POLARIMETRIC_DECOMPOSITION && multi) {
        // As with matrices, a band that is not a component of the chosen layout is skipped.
        if (!in_layout(band, decomposition_components(last_band)))
          continue;
        name = decomp_dir + "/" + band;
      } else if (idt == POLARIMETRIC_SEGMENTATION || idt == POLARIMETRIC_PARAMETER || !multi) {
        // the output name itself
      } else {
        // A phase band drawn through a table is a colour picture, so its file is named
        // INTERFEROGRAM_RGB instead of after the phase band.
        const char *suffix =
            (strstr_case(band, "INTERFEROGRAM_PHASE") && applies) ? "INTERFEROGRAM_RGB" : band;
        std::vector<char> buf(out_name.size() + std::strlen(suffix) + 16);
        append_band_ext(out_name.c_str(), buf.data(), suffix);
        name = buf.data();
      }
      if (std::strcmp(first, "???") != 0)
        qorPrintStatus("\nWriting band '%s' ...\n", band);

      switch (format) {
      case export_format_t::GEOTIFF:
      case export_format_t::TIFF:
        name = name_with_ext(name, ".tif", ".tiff");
        break;
      case export_format_t::JPEG:
        name = name_with_ext(name, ".jpg", ".jpeg");
        break;
      case export_format_t::PGM:
        name = name_with_ext(name, ".pgm", nullptr);
        break;
      default:
        if (is_png(format))
          name = name_with_ext(name, ".png", nullptr);
        else
          qorPrintError("Impossible: unexpected format %s\n", format2str(format));
      }

      // Every band gets a file of its own: a name an earlier band took
      // carries this band's name as well.
      if (std::find(written.begin(), written.end(), name) != written.end()) {
        std::vector<char> buf(name.size() + std::strlen(band) + 16);
        append_band_ext(name.c_str(), buf.data(), band);
        // If the lengthened name is taken as well, the export stops, because opening it would
        // destroy an earlier band's file.
        if (std::find(written.begin(), written.end(), buf.data()) != written.end())
          qorPrintError("Band '%s' would overwrite %s, written for an earlier band.\n", band,
                        buf.data());
        name = buf.data();
      }

      // Stays 0 for a one-band product outside the polarimetric types, whatever its band is
      // called.
      int channel = 0;
      if (polsarpro) {
        // The band's position in the product, not in the caller's list.
        channel = get_band_number(g->bands, g->band_count, band);
        // A name not found in the product falls back to its place in the list.
        if (channel < 0)
          channel = static_cast<int>(i);
      } else if (multi) {
        channel = get_band_number(g->bands, g->band_count, band);
        require_function(__FILE__, __LINE__, channel >= 0 && channel <= kMaxBands,
                         "channel >= 0 && channel <= MAX_BANDS", "Band number out of range\n");
      }
      // This also catches a list position from the fallback above, before it is used to compute a
      // line number past the data.
      if (channel >= g->band_count)
        qorPrintError("Band number (%d) out of range for the product's %d bands.\n", channel,
                      g->band_count);

      // Made afresh for each band, so its histograms are freed before the next band starts.
      Channel ch;
      // NONE and TRUNCATE use no statistics, which saves reading through the band beforehand.
      if (sample_mapping != NONE && sample_mapping != TRUNCATE) {
        gather(ch, md.get(), data_name, channel, sample_mapping, true,
               "Gathering statistics ...\n");
      }

      // Optical products are read as bytes whatever their data type. A polarimetric parameter with
      // a table is read as float even when stored as bytes.
      const bool float_input =
          (!optical && g->data_type != QOR_BYTE) || (idt == POLARIMETRIC_PARAMETER && applies);
      // Refused before the output is opened, so no file is created for this band. The same test in
      // write_band_line would come only after that.
      if (format == export_format_t::PNG_ALPHA && !float_input && !applies)
        qorPrintError("%s: the band %s holds bytes, which cannot be exported as PNG_ALPHA.\n%s",
                      data_name, band, kPngAlphaBytes);

      Output out{format};
      const bool table_file = applies && !table.empty();
      out.open(name, meta_name, md.get(), sample_mapping, 0, band_names,
               table_file ? table.c_str() : nullptr, applies ? 1 : 0);
      // Recorded for the name check on later bands and for the list handed back to the caller.
      written.push_back(name);

      qorPrintStatus("Writing output file...\n");
      std::unique_ptr<FILE, FileCloser> in(FOPEN(data_name, "rb"));
      std::vector<float> fl(static_cast<std::size_t>(ns));
      std::vector<unsigned char> bl(static_cast<std::size_t>(ns));
      line_block_reader lines(in.get(), md.get());
      for (int l = 0; l < nl; ++l) {
        if (float_input)
          std::memcpy(fl.data(), lines.line(channel * nl + l), fl.size() * sizeof(float));
        else
          get_byte_line(in.get(), md.get(), channel * nl + l, bl.data());
        write_band_line(out, format, float_input, applies, table, md.get(), fl.data(), bl.data(),
                        ch.stats, sample_mapping, l);
        qorLineMeter(l, nl);
      }
      out.finish();
    }
  } else {
    // ---- colour mode ----
    const char *names[3];
    std::vector<std::string> defaults;
    if (band_names) {
      static const char *const colour[3] = {"red", "green", "blue"};
      for (int c = 0; c < 3; ++c) {
        if (!band_names[c])
          qorPrintError("No band name given for the %s channel.\n", colour[c]);
        names[c] = band_names[c];
      }
    } else {
      // An RGB stack exported without a band list: its first three bands.
      if (g->band_count < 3)
        qorPrintError("A colour image needs three bands; the product has %d.\n", g->band_count);
      for (int c = 0; c < 3; ++c) {
        // A band without a name gets its position instead: "01", "02" or "03". The string is
        // copied into defaults before it is released.
        char *b = get_band_name(g->bands, g->band_count, c);
        defaults.push_back(b ? b : strfmt("%02d", c + 1));
        FREE(b);
      }
      // As in band mode, the pointers are taken only after the vector has stopped growing.
      for (int c = 0; c < 3; ++c)
        names[c] = defaults[c].c_str();
    }
    static const char *const colour[3] = {"red", "green", "blue"};
    bool ignored[3];
    int bandno[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
      // Only the first six letters count, in either case. An ignored channel is never looked up or
      // read, and keeps the fill value of its line buffer.
      ignored[c] = std::strncmp(uc(names[c]), "IGNORE", 6) == 0;
      if (ignored[c])
        continue;
      // A one-band product feeds all three channels from band 0 whatever the names say, so the
      // picture comes out grey.
      bandno[c] = g->band_count == 1 ? 0 : get_band_number(g->bands, g->band_count, names[c]);
      // A name that is not found gives a negative number and ends here, before any output is
      // opened.
      if (bandno[c] < 0 || bandno[c] > 49 || bandno[c] >= g->band_count)
        qorPrintError("Band number (%d) out of range for %s channel.\n", bandno[c], colour[c]);
    }
    Channel ch[3];
    // Optical data skip this step: their bytes are written as they are unless a true or false
    // colour stretch is asked for below.
    if (!optical) {
      for (int c = 0; c < 3; ++c) {
        if (ignored[c] || sample_mapping == NONE || sample_mapping == TRUNCATE)
          continue;
        // Metadata statistics are considered only for a channel with a usable name, and never for
        // equalization.
        const bool from_meta = sample_mapping != HISTOGRAM_EQUALIZE && md->stats &&
                               meta_is_valid_string(names[c]) && names[c][0];
        gather(ch[c], md.get(), data_name, bandno[c], sample_mapping, from_meta,
               strfmt("\nGathering %s channel statistics ...\n", colour[c]));
        // Runs after gather because it replaces the min and max found there; the mean and
        // deviation remain.
        if (sample_mapping == MINMAX_MEDIAN)
          band_minmax_median(data_name, md.get(), bandno[c], g->no_data, &ch[c].stats.min,
                             &ch[c].stats.max);
      }
    }
    const bool tf = optical && (true_color || false_color);
    if (tf) {
      // NONE turns into SIGMA silently, as no mapping was asked for; any other choice is
      // overridden with a warning.
      if (sample_mapping == NONE) {
        sample_mapping = SIGMA;
      } else if (sample_mapping != SIGMA) {
        const char *m = sample_mapping == TRUNCATE             ? "TRUNCATE"
                        : sample_mapping == MINMAX             ? "MINMAX"
                        : sample_mapping == HISTOGRAM_EQUALIZE ? "HISTOGRAM_EQUALIZE"
                                                               : "UNKNOWN or INVALID";
        qorPrintWarning("Cannot combine true or false color options with sample mappings\nother "
                        "than 2-sigma.  You selected %s.  Defaulting to 2-sigma...\n",
                        m);
        sample_mapping = SIGMA;
      }
      qorPrintStatus("\nSampling color channels for 2-sigma contrast-expanded %s output...\n",
                     true_color ? "True Color" : "False Color");
      for (int c = 0; c < 3; ++c) {
        if (ignored[c])
          continue;
        // Frees what the channel may hold before gather fills it again, which would otherwise lose
        // the old histogram pointers.
        ch[c].release();
        // The statistics block must cover at least three bands before it is used for the colour
        // channels.
        const bool from_meta = md->stats && md->stats->band_count >= 3 &&
                               meta_is_valid_string(names[c]) && names[c][0];
        gather(ch[c], md.get(), data_name, bandno[c], SIGMA, from_meta,
               strfmt("\nGathering %s channel statistics...\n%s", colour[c], c == 2 ? "\n" : ""));
      }
      qorPrintStatus("Applying 2-sigma contrast expansion to color bands...\n\n");
    }

    Output out{format};
    const std::string name = output_name;
    // Checked before open, so an unusable format leaves no file behind.
    if (format == export_format_t::PGM || format == export_format_t::POLSARPRO ||
        !(format == export_format_t::GEOTIFF || format == export_format_t::TIFF ||
          format == export_format_t::JPEG || is_png(format)))
      unexpected(format);
    // No table is passed: colour mode is entered only when there is none, and the three channels
    // supply the colour.
    out.open(name, meta_name, md.get(), sample_mapping, 1, band_names, nullptr, 1);
    written.push_back(name);
    const bool float_input = !optical && g->data_type != QOR_BYTE;
    const bool tiff = format == export_format_t::GEOTIFF || format == export_format_t::TIFF;
    std::unique_ptr<FILE, FileCloser> in(FOPEN(data_name, "rb"));
    std::vector<float> fl[3];
    std::vector<unsigned char> bl[3];
    for (int c = 0; c < 3; ++c) {
      // These fills are what an ignored channel shows throughout, no-data for floats and 0 for
      // bytes, because the loop below does not read into its buffers.
      fl[c].assign(static_cast<std::size_t>(ns), g->no_data);
      bl[c].assign(static_cast<std::size_t>(ns), 0);
    }
    const float nd = g->no_data;
    for (int l = 0; l < nl; ++l) {
      for (int c = 0; c < 3; ++c) {
        if (ignored[c])
          continue;
        // The same layout as in band mode: each channel's line is found through its own band
        // number.
        if (float_input)
          get_float_line(in.get(), md.get(), bandno[c] * nl + l, fl[c].data());
        else
          get_byte_line(in.get(), md.get(), bandno[c] * nl + l, bl[c].data());
      }
      if (float_input) {
        // Unscaled floats can be stored only in TIFF, so any other format stops here.
        if (sample_mapping == NONE) {
          if (!tiff)
            unexpected(format);
          write_rgb_tiff_float2float(out.tif, fl[0].data(), fl[1].data(), fl[2].data(), l, ns);
        } else if (tiff) {
          write_rgb_tiff_float2byte(out.tif, fl[0].data(), fl[1].data(), fl[2].data(), ch[0].stats,
                                    ch[1].stats, ch[2].stats, sample_mapping, nd, l, ns);
        } else if (format == export_format_t::JPEG) {
          write_rgb_jpeg_float2byte(out.fp, fl[0].data(), fl[1].data(), fl[2].data(), &out.cinfo,
                                    ch[0].stats, ch[1].stats, ch[2].stats, sample_mapping, nd, ns);
        } else {
          write_rgb_png_float2byte(out.fp, fl[0].data(), fl[1].data(), fl[2].data(), out.png,
                                   out.info, ch[0].stats, ch[1].stats, ch[2].stats, sample_mapping,
                                   nd, ns);
        }
      } else {
        // The byte writers below take no mapping, so the stretch is applied to the buffers first.
        // With a range of 50 to 150, the byte 100 becomes 50 * 2.55 = 127.5, stored as 127. The
        // NAN turns off the no-data test.
        if (tf)
          for (int c = 0; c < 3; ++c)
            if (!ignored[c])
              for (int s = 0; s < ns; ++s)
                bl[c][s] =
                    pixel_float2byte(bl[c][s], SIGMA, static_cast<float>(ch[c].stats.min),
                                     static_cast<float>(ch[c].stats.max), nullptr, nullptr, NAN);
        if (tiff)
          write_rgb_tiff_byte2byte(out.tif, bl[0].data(), bl[1].data(), bl[2].data(), l, ns);
        else if (format == export_format_t::JPEG)
          write_rgb_jpeg_byte2byte(out.fp, bl[0].data(), bl[1].data(), bl[2].data(), &out.cinfo,
                                   ns);
        else
          write_rgb_png_byte2byte(out.fp, bl[0].data(), bl[1].data(), bl[2].data(), out.png,
                                  out.info, ns);
      }
      qorLineMeter(l, nl);
    }
    out.finish();
  }
  // Reached only after every output has been finished, so the names listed belong to completed
  // files.
  hand_over(written, noutputs, output_names);
}
