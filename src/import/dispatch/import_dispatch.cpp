// The import dispatcher: runs the reader of the caller's format code, then
// the colour-map stage; the metadata-only path; the PolSARpro pair test and
// the radiometry/decibel combination.

#include "qor_import.h"

#include "arcgis_aux.h"
#include "caplib.h"
#include "import_ceos.h"
#include "import_sar.h"
#include "cla.h"
#include "geotiff_import.h"
#include "import_avnir.h"
#include "import_hdf5.h"
#include "import_products.h"
#include "level0.h"
#include "log.h"
#include "look_up_table.h"
#include "meta_xml.h"
#include "polsarpro.h"
#include "qor.h"
#include "qor_util.h"
#include "meta_translators.h"
#include "sar_import_internal.h"

// Readers not in this build: their stand-ins, all in one place (none left).
#include "pending_readers.h"

#include <glib.h>
#include <strings.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qor_pending_readers;

namespace {

// Lets a unique_ptr release a metadata record through meta_free, so the early returns in
// apply_colormap and create_xml_meta need no cleanup of their own.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// Same idea for C strings that the extension helpers hand back to the caller: they go back through
// FREE, not delete.
struct TextFree {
  void operator()(char *t) const { FREE(t); }
};
using Text = std::unique_ptr<char, TextFree>;

// Null and empty count alike as "not given". The null test has to come first, since the second
// test reads the character.
bool no_text(const char *text) {
  return !text || !*text;
}

// The helper's buffer is copied into a std::string and released on return. A null result becomes
// an empty string, so callers never build a string from a null pointer.
std::string without_known_extension(const char *name) {
  Text stripped(stripExt(name));
  return stripped ? stripped.get() : std::string();
}

// The "-format" keyword of a format code, or null for a code that names
// none.
const char *format_keyword(import_format_t format) {
  // create_xml_meta relies on the null result to refuse an unknown code before its own switch, so
  // a new format needs an entry here before its metadata-only path can be reached.
  switch (format) {
  case STF:
    return "STF";
  case CEOS:
    return "CEOS";
  case GEOTIFF:
    return "GEOTIFF";
  case BIL:
    return "BIL";
  case GRIDFLOAT:
    return "GRIDFLOAT";
  case AIRSAR:
    return "AIRSAR";
  case UAVSAR:
    return "UAVSAR";
  case VP:
    return "VP";
  case JAXA_L0:
    return "JAXA_L0";
  case ALOS_MOSAIC:
    return "ALOS_MOSAIC";
  case TERRASAR:
    return "TERRASAR";
  case RADARSAT2:
    return "RADARSAT2";
  case POLSARPRO:
    return "POLSARPRO";
  case GAMMA:
    return "GAMMA";
  case ROIPAC:
    return "ROIPAC";
  case SMAP:
    return "SMAP";
  case SEASAT_H5:
    return "SEASAT_H5";
  default:
    return nullptr;
  }
}

// The name of the GeoTIFF file of a base name (extension cut off first).
std::string geotiff_file(const std::string &base) {
  // The search returns a GString that belongs to this function. When nothing is found,
  // qorPrintError ends the process, so found is non-null below.
  GString *found = find_geotiff_name(base.c_str());
  if (!found)
    qorPrintError("Couldn't find a GeoTIFF file (i.e. a file with extension '.tif', '.tiff',\n"
                  "'.TIF', or '.TIFF') corresponding to specified inBaseName:\n%s\n",
                  base.c_str());
  // Copy the text before the next line: passing TRUE to g_string_free releases the characters
  // together with the GString.
  std::string name = found->str;
  g_string_free(found, TRUE);
  return name;
}

// Only warns; the import goes on. It expects the radiometry as the caller gave it, before update()
// has merged the decibel flag, because the decibel variants match none of the words below and
// would pass silently.
void warn_power_flags(radiometry_t radiometry, int db_flag, import_format_t format) {
  const char *word = radiometry == r_SIGMA   ? "SIGMA"
                     : radiometry == r_BETA  ? "BETA"
                     : radiometry == r_GAMMA ? "GAMMA"
                     : radiometry == r_POWER ? "POWER"
                                             : nullptr;
  // Amplitude and every other value without a word here needs no warning.
  if (!word)
    return;
  switch (format) {
  case STF:
  case CEOS:
  case AIRSAR:
  case UAVSAR:
  case ALOS_MOSAIC:
  case TERRASAR:
  case RADARSAT2:
    return;
  default:
    break;
  }
  qorPrintWarning("Power flags %s%s will be only accepted for the following\n"
                  "data formats since other formats do not indicate what type of data is in the "
                  "file:\nCEOS, TERRASAR, STF, AirSAR and ALOS mosaics.\n"
                  "Assuming the input data is an AMPLITUDE image...\n",
                  word, db_flag ? " scaled to DECIBELS" : "");
}

// Tests only for "not given", meaning NaN or the -99 marker, and not for a valid range: 95 or -999
// pass. A caller that needs real degrees has to check the bounds as well, as the SMAP case does.
bool is_latitude(double value) {
  return !std::isnan(value) && value != -99.0;
}

// The entry count of a palette's third line (0 when it is no number).
int leading_integer(const std::string &line) {
  // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand first.
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos)
    return 0;
  const char *begin = line.c_str() + first;
  if (*begin == '+')
    ++begin;
  int value = 0;
  // The error result is ignored on purpose of the return value: on text that is no number, or one
  // too large for int, from_chars leaves value at 0. Parsing stops at the first non-digit, so
  // "256" followed by a carriage return still gives 256.
  std::from_chars(begin, line.c_str() + line.size(), value);
  return value;
}

// Replaces the colour map that the reader attached by the named table of the
// share directory's "look_up_tables" folder (a JASC ".pal" palette first,
// else a ".lut" table).
void apply_colormap(const char *in_base_name, const char *colormap_name,
                    const char *out_base_name) {
  // Reads back the metadata that the reader has just written under the output name, so this stage
  // can run only after the import.
  Meta meta(meta_read(out_base_name));
  // A named table only replaces a colour map that is already there. If the reader attached none,
  // or no name was given, the metadata file is left untouched.
  if (!meta->colormap || !colormap_name)
    return;
  // Non-byte data is accepted only when the input name leads to a PolSARpro file on disk, which is
  // why the input name is passed along with the output name.
  if (meta->general->data_type != QOR_BYTE && !is_PolSARpro(in_base_name)) {
    qorPrintWarning("Color map specified with the -colormap option (%s) not\n"
                    "applied during ingest.  Color maps can only be applied to byte or\n"
                    "PolSARpro data.  Data was imported as-is.\n",
                    colormap_name);
    return;
  }
  // The name may come with or without its extension; it is cut off here so that both ".pal" and
  // ".lut" can be tried.
  const std::string name = without_known_extension(colormap_name);
  const std::string folder = std::string(get_qor_share_dir()) + "/look_up_tables/";
  std::string table_file = folder + name + ".pal";
  bool jasc = false;
  int count = 0;
  if (fileExists(table_file.c_str())) {
    FILE *fp = FOPEN(table_file.c_str(), "r");
    std::array<std::string, 3> lines;
    // Three lines are enough to recognise a JASC palette: signature, version, entry count. In a
    // shorter file the lines not reached stay empty and read as 0 below.
    for (std::string &line : lines)
      if (!qor_read_line(fp, line))
        break;
    FCLOSE(fp);
    // The version line of a JASC palette reads "0100", which parses as decimal 100. A ".pal" file
    // that fails this test is still used, but its size then comes from read_lut and not from its
    // third line.
    jasc = lines[0].compare(0, 4, "JASC") == 0 && leading_integer(lines[1]) == 100;
    count = leading_integer(lines[2]);
    // A missing or unreadable count arrives here as 0 and is refused. A count of 300 passes, draws
    // the warning below and is later cut to 256.
    if (jasc && (count < 1 || count > 512)) {
      qorPrintWarning("Found invalid JASC-PAL type color map file (%s) ...color map\n"
                      "not applied.\n",
                      colormap_name);
      return;
    }
    if (count > 256)
      qorPrintWarning("PolSARpro look-up table contains more than 256 elements (%d).\n"
                      "Only the first 256 will be read and mapped to data.\n",
                      count);
  } else {
    table_file = folder + name + ".lut";
    // With neither table present, the record is written back with the reader's own colour map and
    // the import carries on.
    if (!fileExists(table_file.c_str())) {
      meta_write(meta.get(), out_base_name);
      return;
    }
  }
  // Three bytes for each entry, in the order red, green, blue; the copy loop below depends on this
  // layout.
  std::vector<unsigned char> table(3 * MAX_LUT_DN);
  const int highest = read_lut(table_file.c_str(), table.data());
  meta_colormap *map = meta->colormap;
  // read_lut gives the highest index, not a count, hence the plus one: a highest index of 255
  // makes 256 elements. For a JASC palette the declared count is used, capped at 256.
  map->num_elements = jasc ? std::min(count, 256) : highest + 1;
  // Both possible extensions are four characters long, so the last four characters of the path are
  // the one that was found. A table named "rainbow" is thus recorded as "rainbow.pal" or
  // "rainbow.lut", without the folder.
  const char *extension = table_file.c_str() + table_file.size() - 4;
  strncpy_safe(map->look_up_table, (name + extension).c_str(), sizeof map->look_up_table);
  // The reader's array may have a different length, so it is released and a new one allocated to
  // match num_elements, which must already be set.
  FREE(map->rgb);
  map->rgb = static_cast<meta_rgb *>(CALLOC(map->num_elements, sizeof(meta_rgb)));
  // The second bound keeps the read inside table should num_elements ever exceed MAX_LUT_DN.
  for (int i = 0; i < map->num_elements && i < MAX_LUT_DN; ++i) {
    map->rgb[i].red = table[3 * i];
    map->rgb[i].green = table[3 * i + 1];
    map->rgb[i].blue = table[3 * i + 2];
  }
  meta_write(meta.get(), out_base_name);
}

} // namespace

// Folds the decibel flag into the radiometry for readers that take a single value: r_SIGMA with
// the flag set becomes r_SIGMA_DB. Values without a decibel partner in the switch, such as r_AMP
// or r_POWER, come back unchanged, as does everything when the flag is 0.
radiometry_t update(radiometry_t radiometry, int db_flag) {
  if (!db_flag)
    return radiometry;
  switch (radiometry) {
  case r_SIGMA:
    return r_SIGMA_DB;
  case r_BETA:
    return r_BETA_DB;
  case r_GAMMA:
    return r_GAMMA_DB;
  default:
    return radiometry;
  }
}

// Adds up two existence tests, for the data file and its header, so the result is nonzero as soon
// as one of the pair is found. For "T11" the pair is T11.bin and T11.bin.hdr. Any extension other
// than .bin or .hdr gives 0 without looking at the disk.
int is_PolSARpro(const char *name) {
  if (no_text(name))
    return 0;
  const char *ext = findExt(name);
  std::string data, header;
  bool data_counts = true;
  if (ext && strcasecmp(ext, ".bin") == 0) {
    data = name;
    header = data + ".hdr";
  } else if (ext && strcasecmp(ext, ".hdr") == 0) {
    header = name;
    // findExt points into name itself, so the difference is the length before ".hdr":
    // "T11.bin.hdr" gives "T11.bin".
    data = std::string(name, ext - name);
    const char *data_ext = findExt(data.c_str());
    // A header such as "scene.hdr" names no .bin file, so a file called "scene" must not count as
    // its data; only the header is tested then.
    data_counts = data_ext && strcasecmp(data_ext, ".bin") == 0;
  } else if (ext) {
    return 0;
  } else {
    data = std::string(name) + ".bin";
    header = data + ".hdr";
  }
  return (data_counts && fileExists(data.c_str())) + fileExists(header.c_str());
}

// Writes only the XML metadata. Most cases fill meta and share the write at the end; those that
// return early have either written it already or passed the output name to a reader that takes
// over.
void create_xml_meta(const char *in_base_name, const char *out_base_name,
                     import_format_t format_type) {
  const char *keyword = format_keyword(format_type);
  if (!keyword)
    qorPrintError("Unrecognized data format: '%d'\n", static_cast<int>(format_type));
  qorPrintStatus("   Data format: %s\n\n", keyword);
  Meta meta;
  switch (format_type) {
  case STF:
    meta.reset(meta_read_stf(in_base_name));
    break;
  case CEOS:
    meta.reset(meta_read_only(in_base_name));
    break;
  case GEOTIFF: {
    // An existing file is taken under the exact name given; otherwise the extension is cut off and
    // the known GeoTIFF spellings are searched.
    const std::string file = fileExists(in_base_name)
                                 ? std::string(in_base_name)
                                 : geotiff_file(without_known_extension(in_base_name));
    std::array<int, MAX_BANDS> ignore{};
    meta.reset(read_generic_geotiff_metadata(file.c_str(), ignore.data(), nullptr));
    meta_write_xml(meta.get(), out_base_name);
    // A palette's look-up table beside the XML file, under its name.
    Text lut(appendExt(out_base_name, ".lut"));
    write_geotiff_colormap_table(lut.get(), file.c_str(), meta->colormap);
    return;
  }
  case BIL:
    meta.reset(read_meta_bil(in_base_name));
    break;
  case GRIDFLOAT:
    meta.reset(read_meta_gridfloat(in_base_name));
    break;
  case AIRSAR: {
    std::string name = in_base_name; // the reader may cut it to the base name
    read_meta_airsar(name.data(), out_base_name);
    return;
  }
  case UAVSAR:
    read_meta_uavsar(in_base_name, out_base_name);
    return;
  case TERRASAR: {
    const std::string xml = qor_sar_import::annotation_name(in_base_name);
    if (!fileExists(xml.c_str()))
      qorPrintError("Metadata file (%s) does not exist!\n", xml.c_str());
    // The product record's blocks go over to the metadata record.
    terrasar_meta *ts = read_terrasar_meta(xml.c_str());
    meta.reset(terrasar2meta(ts));
    // Only the outer record is freed, and only after the conversion: freeing the blocks too would
    // leave meta pointing at released memory.
    FREE(ts);
    break;
  }
  case RADARSAT2: {
    const std::string xml = qor_sar_import::annotation_name(in_base_name);
    radarsat2_meta *rs2 = read_radarsat2_meta(xml.c_str());
    meta.reset(radarsat2meta(rs2));
    // Unlike the TerraSAR record, this one has gain arrays to be released separately. They go
    // before the record that holds their pointers, and after the conversion has read it.
    FREE(rs2->gains_beta);
    FREE(rs2->gains_gamma);
    FREE(rs2->gains_sigma);
    FREE(rs2);
    break;
  }
  case GAMMA:
    // The GAMMA import's metadata is its parameter file.
    meta.reset(meta_read_gamma(in_base_name, 0));
    break;
  // Reached by formats that have a keyword but no case above, such as VP or SMAP. The error ends
  // the process, so the write below never sees an empty meta.
  default:
    qorPrintError("-metaonly: the %s import has no metadata-only mode (it is available for\n"
                  "STF, CEOS, GEOTIFF, BIL, GRIDFLOAT, AIRSAR, UAVSAR, TERRASAR, RADARSAT2 and\n"
                  "GAMMA); nothing was written for %s.\n",
                  keyword, in_base_name);
  }
  meta_write_xml(meta.get(), out_base_name);
}

int qor_import(radiometry_t radiometry, int db_flag, int complex_flag, int multilook_flag,
               int azimuth_look_count, int range_look_count, int amp0_flag,
               import_format_t format_type, const char *band_id, int, const char *image_data_type,
               const char *lut_name, const char *prc_path, double lower_lat, double upper_lat,
               double lower_right_lon, double upper_left_lon, int subset_line, int subset_sample,
               int subset_width, int subset_height, int, double *range_scale, double *azimuth_scale,
               double *correct_y_pixel_size, int apply_ers2_gain_fix, const char *in_meta_name,
               const char *in_base_name, const char *ancillary_file, const char *colormap_name,
               const char *slave_file, const char *interferogram_file, const char *coherence_file,
               const char *baseline_file, int complex_gamma, const char *uavsar_type, int metaonly,
               const char *out_base_name) {
  // qorPrintError does not return, so everything below may use both names without testing them
  // again.
  if (no_text(in_base_name) || no_text(out_base_name))
    qorPrintError("qor_import needs an input and an output name.\n");
  qorPrintStatus("   Importing: %s\n", in_base_name);

  if (metaonly) {
    if (format_type == GAMMA && no_text(in_meta_name))
      qorPrintError("-metaonly for GAMMA input needs the parameter file (-metadata).\n");
    // For GAMMA the parameter file takes the place of the input name, which is why it was required
    // just above.
    create_xml_meta(format_type == GAMMA ? in_meta_name : in_base_name, out_base_name, format_type);
    return 0;
  }

  warn_power_flags(radiometry, db_flag, format_type);

  // The input as the colour-map stage sees it (a GeoTIFF's without extension).
  std::string input = in_base_name;
  const char *in = in_base_name;
  const char *out = out_base_name;
  switch (format_type) {
  case STF: {
    qorPrintStatus("   Data format: STF\n");
    // Both bounds must be given; with only one, the flag is 0 and the import is not constrained in
    // latitude.
    const int lat_constrained = is_latitude(lower_lat) && is_latitude(upper_lat);
    import_stf(in, out, radiometry, in_meta_name, lat_constrained, lower_lat, upper_lat, prc_path);
    break;
  }
  case CEOS:
    qorPrintStatus("   Data format: CEOS\n");
    import_ceos(in, out, band_id, lut_name, range_scale, azimuth_scale, correct_y_pixel_size,
                subset_line, subset_sample, subset_width, subset_height, in_meta_name, radiometry,
                db_flag, complex_flag, multilook_flag, azimuth_look_count, range_look_count,
                amp0_flag, apply_ers2_gain_fix);
    // Works on the output name, so it has to follow import_ceos.
    update_state_vectors(out, prc_path);
    break;
  case GEOTIFF: {
    qorPrintStatus("   Data format: GEOTIFF\n");
    // Upper-casing first makes "all" and "ALL" equal. Either one, or no band at all, asks for what
    // happens anyway, so only a specific band draws the warning.
    if (!no_text(band_id) && strncmp(uc(band_id), "ALL", 3) != 0)
      qorPrintWarning("The -band option is not supported for data files containing\n"
                      "multiple bands within a single file (such as GeoTIFF or TIFF)\n"
                      "rather than in individual band files (such as ALOS etc).\n\n"
                      "The import will continue, but all available bands will be\n"
                      "imported into a single QOR-format file.  You may select any\n"
                      "individual band for export however.\n");
    input = without_known_extension(in_base_name);
    const std::string file = geotiff_file(input);
    const bool has_type = !no_text(image_data_type) && strncmp(image_data_type, "???", 3) != 0;
    import_generic_geotiff(file.c_str(), out, has_type ? image_data_type : nullptr);
    break;
  }
  case BIL:
    qorPrintStatus("   Data format: BIL\n");
    import_bil(in, out);
    break;
  case GRIDFLOAT:
    qorPrintStatus("   Data format: GRIDFLOAT\n");
    import_gridfloat(in, out);
    break;
  case AIRSAR:
    qorPrintStatus("   Data format: AIRSAR\n");
    // Cutting input here does no harm later, because the colour-map stage is skipped for this
    // format.
    import_airsar(input.data() /* may be cut to the base name */, update(radiometry, db_flag), out);
    if (colormap_name)
      qorPrintError("Colormaps not supported for AirSAR data.\n");
    break;
  case UAVSAR:
    qorPrintStatus("   Data format: UAVSAR\n");
    // Both the plain and the decibel form are refused, whichever way the caller expressed it.
    // Gamma and the remaining values go on to the reader.
    if (radiometry == r_SIGMA || radiometry == r_SIGMA_DB)
      qorPrintError("Calibration currently does not support SIGMA values!\n");
    if (radiometry == r_BETA || radiometry == r_BETA_DB)
      qorPrintError("Calibration currently does not support BETA values!\n");
    import_uavsar(in, subset_line, subset_sample, subset_width, subset_height,
                  update(radiometry, db_flag), uavsar_type, out);
    break;
  case VP:
    qorPrintStatus("   Data format: VP\n");
    import_vexcel_plain(in, out);
    break;
  case JAXA_L0:
    qorPrintStatus("   Data format: JAXA_L0 (ALOS AVNIR-2 Level 0)\n");
    import_jaxa_L0(in, out);
    break;
  case ALOS_MOSAIC:
    qorPrintStatus("   Data format: ALOS MOSAIC\n");
    import_alos_mosaic(in, update(radiometry, db_flag), out);
    break;
  case TERRASAR:
    qorPrintStatus("   Data format: TERRASAR\n");
    import_terrasar(in, update(radiometry, db_flag), out, 0);
    break;
  case RADARSAT2:
    qorPrintStatus("   Data format: RADARSAT2\n");
    import_radarsat2(in, update(radiometry, db_flag), out, 0);
    break;
  case POLSARPRO:
    qorPrintStatus("   Data format: POLSARPRO\n");
    import_polsarpro(in, ancillary_file, colormap_name, image_data_type, db_flag, out);
    break;
  case GAMMA:
    qorPrintStatus("   Data format: GAMMA\n");
    import_gamma(in, in_meta_name, slave_file, interferogram_file, coherence_file, baseline_file,
                 complex_gamma, out);
    break;
  case ROIPAC:
    qorPrintStatus("   Data format: ROI_PAC\n");
    import_roipac(in, out);
    break;
  case SMAP:
    qorPrintStatus("   Data format: SMAP\n");
    // A window only from two real corners: the callers' "no window" values
    // (-99, -999) import the whole grid.
    if (is_latitude(upper_lat) && is_latitude(lower_lat) && std::fabs(upper_lat) <= 90 &&
        std::fabs(lower_lat) <= 90 && std::fabs(upper_left_lon) <= 360 &&
        std::fabs(lower_right_lon) <= 360)
      import_smap(in, out, static_cast<float>(upper_lat), static_cast<float>(upper_left_lon),
                  static_cast<float>(lower_lat), static_cast<float>(lower_right_lon));
    else
      import_smap(in, out, NAN, NAN, NAN, NAN);
    break;
  case SEASAT_H5:
    // Checked before the reader runs, so a refused request writes no output.
    if (radiometry != r_AMP)
      qorPrintError("Calibration of SEASAT data is not supported.\n");
    qorPrintStatus("   Data format: SEASAT H5\n");
    import_seasat_h5(in, out);
    break;
  default:
    qorPrintError("Unrecognized data format: '%d'\n", static_cast<int>(format_type));
  }

  if (format_type != AIRSAR && format_type != UAVSAR)
    apply_colormap(input.c_str(), colormap_name, out_base_name);

  qorPrintStatus("Import complete.\n\n");
  return 0;
}
