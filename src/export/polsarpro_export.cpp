// PolSARpro export: every band as a little-endian float element file with
// its ENVI header, matrix and decomposition products in their folders with
// "config.txt" and, when projected, "config_quorvane.txt".

#include "export_formats.h"

#include "band_names.h"
#include "envi.h"
#include "export_formats_internal.h"
#include "polsarpro_layout.h"
#include "qor.h"
#include "raster_lines.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace export_detail;

namespace {

// Exports each selected band of a product as raw 32-bit floats with an ENVI header beside it.
// export_polsarpro reads the metadata, uses the product type to choose a folder and a list of
// accepted element names, then copies one band at a time, line by line. Matrix and decomposition
// products get a folder with "config.txt" before any band is written; other products get plain
// files beside the output name. Data and text files are written between output_begin and
// output_end, and a band's header is written after its data is closed.
constexpr int kMaxBands = 50;

// Element names of a matrix; T2 has the same four elements as C2.
std::vector<std::string> elements_of(const std::string &prefix) {
  // matrix_elements returns an empty list for "T2", so those names are made from the C2 ones by
  // changing the first letter: "C12_real.bin" becomes "T12_real.bin".
  if (prefix != "T2")
    return matrix_elements(prefix);
  std::vector<std::string> out = matrix_elements("C2");
  for (auto &e : out)
    e[0] = 'T';
  return out;
}

// The close is checked before output_end, because buffered text may reach the disk only then and a
// full disk would show up there.
void write_text_file(const std::string &name, const std::string &text) {
  FILE *f = FOPEN(name.c_str(), "w");
  output_begin(name.c_str());
  checked_write(text.data(), 1, text.size(), f);
  checked_close(f);
  output_end();
}

// Makes sure the folder exists and rewrites its "config.txt" even when the folder was there
// before. The second directory test accepts a folder that appeared between the first test and
// create_dir. The error_code form keeps is_directory from throwing.
void prepare_folder(const std::string &dir, const meta_general *g) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec))
    qorPrintStatus("Output directory (%s) already exists.\n", dir.c_str());
  else if (create_dir(dir.c_str()) != 0 && !std::filesystem::is_directory(dir, ec))
    qorPrintError("Can't generate output directory (%s).\n", dir.c_str());
  generate_config_file(join_path(dir, "config.txt").c_str(), g->line_count, g->sample_count);
}

// Returns the directory or the file part as a string of its own, since the two buffers die with
// the call.
std::string split_part(const char *path, bool dir) {
  std::vector<char> d(std::strlen(path) + 2), f(std::strlen(path) + 2);
  split_dir_and_file(path, d.data(), f.data());
  return dir ? d.data() : f.data();
}

// The size test comes first so that the pointer to the last four characters stays inside the name.
// "C11" becomes "C11.bin", while "C11.bin" is left as it is.
std::string with_bin(std::string name) {
  if (name.size() < 4 || strcmp_case(name.c_str() + name.size() - 4, ".bin") != 0)
    name += ".bin";
  return name;
}

} // namespace

// Each branch returns a fresh copy, the default one included, so the caller can and must release
// the result with FREE.
char *datum2envi(datum_type_t datum) {
  switch (datum) {
  case ED50_DATUM:
    return STRDUP("European 1950");
  case NAD27_DATUM:
    return STRDUP("North America 1927");
  case NAD83_DATUM:
    return STRDUP("North America 1983");
  case WGS72_DATUM:
    return STRDUP("WGS-72");
  case HUGHES_DATUM:
    return STRDUP("Hughes");
  default:
    // As the ENVI header translation: WGS-84 for every datum ENVI lacks.
    return STRDUP("WGS-84");
  }
}

void generate_config_file(const char *config_file_name, int rows, int columns) {
  write_text_file(config_file_name, polsarpro_config_text(rows, columns));
}

// Builds the whole text in memory and writes it in one go. Without a projection the map sections
// are left out, but the sensor, wave unit and map projection sections are still there.
void generate_quorvane_config_file(const char *config_file_name, const meta_parameters *meta) {
  const meta_projection *p = meta->projection;
  const meta_general *g = meta->general;
  std::string t = std::string("Sensor\n") + g->sensor + "\n";
  if (p) {
    // The name is copied into a string so that the allocated one can be released at once, ahead of
    // the many branches below.
    char *d = datum2envi(p->datum);
    const std::string datum = d;
    FREE(d);
    const project_parameters_t &pp = p->param;
    // Start line and sample count from 0 in the metadata and from 1 in the header text: 0 and 0
    // give "1, 1, ".
    const std::string head =
        std::to_string(g->start_line + 1) + ", " + std::to_string(g->start_sample + 1) + ", ";
    auto f3 = [](double v) { return fixed_text(v, 3); };
    auto f4 = [](double v) { return fixed_text(v, 4); };
    // Pixel sizes are written without their sign: a perY of -12.5 becomes "12.500".
    const std::string grid = head + f3(p->startX) + ", " + f3(p->startY) + ", " +
                             f3(std::fabs(p->perX)) + ", " + f3(std::fabs(p->perY)) + ", ";
    const std::string axes = f3(p->re_major) + ", " + f3(p->re_minor) + ", ";
    // Both stay empty unless a case fills them, and an empty one drops its section below. UTM
    // fills only the map part, as its zone and hemisphere already define the projection.
    std::string map, proj;
    switch (p->type) {
    case UNIVERSAL_TRANSVERSE_MERCATOR:
      map = "UTM, " + grid + std::to_string(pp.utm.zone) + ", " +
            (p->hem == 'N' ? "North, " : "South, ") + datum + "}\n";
      break;
    case POLAR_STEREOGRAPHIC:
      map = "Polar Stereographic, " + grid + datum + "}\n";
      proj = "31, " + axes + f4(pp.ps.slat) + ", " + f4(pp.ps.slon) + ", 0.0, 0.0, " + datum +
             ", Polar Stereographic}\n";
      break;
    case ALBERS_EQUAL_AREA:
      map = "Albers Conical Equal Area, " + grid + datum + "}\n";
      proj = "9, " + axes + f4(pp.albers.orig_latitude) + ", " + f4(pp.albers.center_meridian) +
             ", 0.0, 0.0, " + f4(pp.albers.std_parallel1) + ", " + f4(pp.albers.std_parallel2) +
             ", " + datum + ", Albers Conical Equal Area}\n";
      break;
    case LAMBERT_CONFORMAL_CONIC:
      map = "Lambert Conformal Conic, " + grid + datum + "}\n";
      proj = "4, " + axes + f4(pp.lamcc.lat0) + ", " + f4(pp.lamcc.lon0) + ", " +
             fixed_text(pp.lamcc.false_easting, 1) + ", " + fixed_text(pp.lamcc.false_northing, 1) +
             ", " + f4(pp.lamcc.plat1) + ", " + f4(pp.lamcc.plat2) + ", " + datum +
             ", Lambert Conformal Conic}\n";
      break;
    case LAMBERT_AZIMUTHAL_EQUAL_AREA:
      map = "Lambert Azimuthal Equal Area, " + grid + datum + "}\n";
      proj = "11, " + axes + f4(pp.lamaz.center_lat) + ", " + f4(pp.lamaz.center_lon) + ", " +
             fixed_text(pp.lamaz.false_easting, 1) + ", " + fixed_text(pp.lamaz.false_northing, 1) +
             ", " + datum + ", Lambert Azimuthal Equal Area}\n";
      break;
    case LAT_LONG_PSEUDO_PROJECTION:
      // Degrees need more decimals than metres: a pixel size of 0.000278 would shrink to "0.000"
      // with three, so six are kept here and the shared grid text is not used.
      map = "Geographic Lat/Lon, " + head + fixed_text(p->startX, 5) + ", " +
            fixed_text(p->startY, 5) + ", " + fixed_text(std::fabs(p->perX), 6) + ", " +
            fixed_text(std::fabs(p->perY), 6) + ", " + datum + ", units=Degrees}\n";
      proj = "1, " + axes + "0.0, 0.0, " + datum + "}\n";
      break;
    default:
      break; // no ENVI form: no map sections
    }
    if (!map.empty())
      t += "---------\nMapInfo\nmap info = {" + map;
    if (!proj.empty())
      t += "---------\nProjInfo\nprojection info = {" + proj;
  }
  t += "---------\nWaveUnit\nwavelength units = meters\n";
  t += "---------\nMapProj\n";
  // The null test must come first, as a product without a projection also reaches this line and
  // takes the "NO UTM" branch.
  if (p && p->type == UNIVERSAL_TRANSVERSE_MERCATOR)
    t += "UTM\n" + fixed_text(p->startX, 6) + "\n" + fixed_text(p->startY, 6) + "\n" +
         fixed_text(std::fabs(p->perX), 6) + "\n" + fixed_text(std::fabs(p->perY), 6) + "\n" +
         std::to_string(p->param.utm.zone) + "\n" + (p->hem == 'N' ? "North,\n" : "South,\n");
  else
    t += "NO UTM\n";
  write_text_file(config_file_name, t);
}

namespace {

void write_element_header(const char *output_file_name, meta_parameters *meta) {
  envi_header *envi = meta_to_envi_hdr(meta);
  envi->bands = 1;
  // 0 means little-endian, which matches the byte swap that export_polsarpro does on big-endian
  // machines.
  envi->byte_order = 0;
  envi->data_type = 4; // the element files hold 32-bit floats
  // The band's own values: its no-data pixels hold the product's value.
  envi->data_ignore = meta->general->no_data;
  const std::string band = split_part(output_file_name, false);
  // The header only borrows this pointer, so `band` has to live until write_envi_header has
  // returned.
  envi->band_name = const_cast<char *>(band.c_str());
  const std::string hdr = std::string(output_file_name) + ".hdr";
  write_envi_header(hdr.c_str(), output_file_name, meta, envi);
  FREE(envi);
}

} // namespace

// Here the header is written before any data, and the file is handed over open for the caller to
// fill.
void initialize_polsarpro_file(const char *output_file_name, meta_parameters *meta, FILE **ofp) {
  *ofp = FOPEN(output_file_name, "wb");
  write_element_header(output_file_name, meta);
}

void export_polsarpro(const char *metadata_file_name, const char *image_file_name,
                      const char *output_name, int *noutputs, char ***output_names) {
  MetaPtr md(meta_read(metadata_file_name));
  const meta_general *g = md->general;
  // This test and the ones on the image type below compare enumerator ranges, so they depend on
  // the order in which those enumerators are declared.
  if (g->data_type >= COMPLEX_BYTE && g->data_type <= COMPLEX_REAL64)
    qorPrintError("Input data cannot be complex.\n");
  const int nl = g->line_count, ns = g->sample_count, nb = g->band_count;
  const std::vector<std::string> names = product_bands(md.get());
  const int idt = g->image_data_type;
  const bool matrix = idt >= POLARIMETRIC_C2_MATRIX && idt <= POLARIMETRIC_T4_MATRIX;
  const bool decomposition = idt == POLARIMETRIC_DECOMPOSITION;
  const bool polarimetric = idt >= POLARIMETRIC_SEGMENTATION && idt <= POLARIMETRIC_T4_MATRIX;

  std::string dir = split_part(output_name, true);
  std::string file = split_part(output_name, false);
  // A bare output name has no directory part, so the current directory stands in for it and the
  // folder paths below become absolute.
  if (dir.empty()) {
    dir = std::filesystem::current_path().string();
    file = output_name;
  }
  std::string folder;
  std::vector<std::string> layout;
  if (matrix) {
    const std::string prefix = matrix_prefix(g->bands);
    if (prefix.empty()) {
      char *type = image_data_type2str(idt);
      qorPrintError("The bands do not correspond to matrix type (%s)\n", type);
    }
    // An output name of "out/scene" with C3 bands gives the folder "out/scene/C3".
    folder = join_path(join_path(dir, file), prefix);
    layout = elements_of(prefix);
    prepare_folder(folder, g);
    if (md->projection)
      generate_quorvane_config_file(join_path(folder, "config_quorvane.txt").c_str(), md.get());
  } else if (decomposition) {
    folder = join_path(dir, file);
    // The last band's name identifies the decomposition. An unknown name, or no bands at all,
    // gives an empty list, and then the loop below writes no file.
    layout = decomposition_components(nb > 0 ? names.back().c_str() : "");
    prepare_folder(folder, g);
  }

  std::vector<std::string> written;
  const bool several = nb > 1;
  for (int i = 0; i < nb; ++i) {
    const std::string &band = names[static_cast<std::size_t>(i)];
    // An amplitude band is skipped only beside other bands; as the sole band it is exported.
    if (several && strcmp_case(band.c_str(), "AMP") == 0)
      continue;
    std::string element;
    if (matrix || decomposition) {
      // Bands outside the layout are passed over, so the number of files can be smaller than the
      // band count.
      if (!in_layout(band.c_str(), layout))
        continue;
      element = join_path(folder, band);
    } else if (several) {
      // One file per band: the output name with the band's name.
      std::string base = output_name;
      // The suffix has to go before the band name is added: "scene.bin" with band "HH" becomes
      // "scene_HH", and with_bin then makes it "scene_HH.bin".
      if (base.size() >= 4 && strcmp_case(base.c_str() + base.size() - 4, ".bin") == 0)
        base.resize(base.size() - 4);
      element = base + "_" + band;
    } else {
      element = output_name;
    }
    if (names[0] != "???")
      qorPrintStatus("\nWriting band '%s' ...\n", band.c_str());
    element = with_bin(element);

    // Polarimetric products use the band's position in the list, other products with several bands
    // look it up by name, and a single band is channel 0.
    int channel = i;
    if (!polarimetric && several) {
      channel = get_band_number(g->bands, nb, band.c_str());
      require_function(__FILE__, __LINE__, channel >= 0 && channel <= kMaxBands,
                       "channel >= 0 && channel <= MAX_BANDS", "Band number out of range\n");
    } else if (!polarimetric) {
      channel = 0;
    }

    // The header follows the complete data, so that a failed write leaves
    // neither behind.
    FILE *out = FOPEN(element.c_str(), "wb");
    output_begin(element.c_str());
    written.push_back(element);
    qorPrintStatus("Writing output file...\n");
    std::unique_ptr<FILE, FileCloser> in(FOPEN(image_file_name, "rb"));
    std::vector<float> line(static_cast<std::size_t>(ns));
    for (int l = 0; l < nl; ++l) {
      // Bands lie one after another in the image, so rows are counted across them: with 100 lines,
      // row 5 of channel 2 is row 205.
      get_float_line(in.get(), md.get(), channel * nl + l, line.data());
      // The files are declared little-endian, so only a big-endian machine swaps, and it does so
      // in the line buffer just before writing.
      if constexpr (std::endian::native == std::endian::big)
        for (float &v : line)
          v = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<std::uint32_t>(v)));
      checked_write(line.data(), sizeof(float), line.size(), out);
      qorLineMeter(l, nl);
    }
    checked_close(out);
    output_end();
    write_element_header(element.c_str(), md.get());
  }

  *noutputs = static_cast<int>(written.size());
  *output_names = static_cast<char **>(MALLOC(sizeof(char *) * (written.size() + 1)));
  // The strings are copied because `written` ends with this function. The array has one slot more
  // than *noutputs, holding a null as end mark, and passes to the caller together with its
  // strings.
  for (std::size_t i = 0; i < written.size(); ++i)
    (*output_names)[i] = STRDUP(written[i].c_str());
  (*output_names)[written.size()] = nullptr;
}
