// The dispatcher of the vector conversion: one converter per pair of input
// and output formats.

#include "qor_vector.h"

#include "kml_reader.h"
#include "qor.h"
#include "meta_convert_internal.h"
#include "vector_listings.h"
#include "vector_internal.h"

#include <string>

using namespace vector_detail;

namespace {

using F = vector_format;

// KML back to the output format; -1 for a format without back-converter.
int kml_back_convert(int output_format, const std::string &input, const std::string &output,
                     int list, const char *catalogue) {
  switch (static_cast<F>(output_format)) {
  case F::POINT:
    return kml2point(input.c_str(), output.c_str());
  case F::POLYGON:
    return kml2polygon(input.c_str(), output.c_str());
  case F::CSV:
    return kml2csv(input.c_str(), output.c_str(), list);
  case F::AUIG:
    return kml2auig_ext(input.c_str(), output.c_str(), catalogue);
  case F::SHAPE:
    return kml2shape_ext(input.c_str(), output.c_str(), list, catalogue);
  case F::VORN:
    return kml2vorn(input.c_str(), output.c_str());
  default:
    return -1;
  }
}

} // namespace

namespace vector_detail {

std::string converter_output_name(int output_format, const std::string &name) {
  // Every shapefile writer takes a layer base name.
  if (output_format != static_cast<int>(F::SHAPE))
    return name;
  const char *ext = findExt(name.c_str());
  if (ext && strcmp_case(ext, ".shp") == 0)
    return name.substr(0, static_cast<std::size_t>(ext - name.c_str()));
  return name;
}

} // namespace vector_detail

int vector_convert(vector_convert_config *cfg) {
  if (!cfg)
    qorPrintError("No configuration for the vector conversion.\n");
  const std::string in_format = cfg->input_format;
  const std::string out_format = cfg->output_format;
  const std::string input = cfg->input_file;
  const std::string output_as_written = cfg->output_file;
  qorPrintStatus("Converting from %s to %s:\n", in_format.c_str(), out_format.c_str());
  qorPrintStatus("  %s -> %s.\n", input.c_str(), output_as_written.c_str());
  const F in = static_cast<F>(str2format(in_format.c_str()));
  const F out = static_cast<F>(str2format(out_format.c_str()));

  const std::string output = converter_output_name(static_cast<int>(out), output_as_written);

  ConversionScope scope;
  int result = -1;
  if (in == F::SHAPE) {
    if (out == F::POINT)
      result = shape2point(input.c_str(), output.c_str());
    else if (out == F::POLYGON)
      result = shape2polygon(input.c_str(), output.c_str());
    else if (out == F::CSV)
      result = shape2csv(input.c_str(), output.c_str());
    else if (out == F::KML)
      result = shape2kml(input.c_str(), output.c_str());
  }
  const char *catalogue = cfg->header_file[0] ? cfg->header_file : nullptr;
  const bool metadata = in == F::META || in == F::LEADER;
  if (metadata && out == F::CSV)
    result =
        meta2csv_ext(input.c_str(), output.c_str(), cfg->list, static_cast<int>(in), catalogue);
  else if (metadata && out == F::SHAPE)
    result =
        meta2shape_ext(input.c_str(), output.c_str(), cfg->list, static_cast<int>(in), catalogue);
  else if ((metadata || in == F::STF) && out == F::KML)
    result = meta2kml(input.c_str(), output.c_str(), static_cast<int>(in), cfg);
  else if (in == F::LEADER && out == F::META)
    result = leader2meta(input.c_str(), output.c_str(), cfg->list);
  else if (in == F::TERRASAR && out == F::CSV)
    result = terrasar2csv_ext(input.c_str(), output.c_str(), catalogue);
  else if (in == F::TERRASAR && out == F::KML)
    result = terrasar2kml(input.c_str(), output.c_str(), cfg->list);
  else if (in == F::TERRASAR && out == F::SHAPE)
    result = terrasar2shape_ext(input.c_str(), output.c_str(), cfg->list, catalogue);
  else if (in == F::GEOTIFF && out == F::CSV)
    result = geotiff2csv_ext(input.c_str(), output.c_str(), catalogue);
  else if (in == F::GEOTIFF && out == F::KML)
    result = geotiff2kml_ext(input.c_str(), output.c_str(), catalogue);
  else if (in == F::GEOTIFF && out == F::SHAPE)
    result = geotiff2shape(input.c_str(), output.c_str(), cfg->list);
  else if (in == F::CUSTOM && out == F::SHAPE)
    result = custom2shape_ext(input.c_str(), in_format.c_str(), output.c_str(), catalogue);
  else if (in == F::CUSTOM && out == F::KML) {
    // Custom formats are checked but have no KML writer.
    custom2kml_ext(input.c_str(), in_format.c_str(), catalogue);
    qorPrintError("Conversion not supported.\n");
  } else if (in == F::POINT && out == F::KML)
    result = point2kml(input.c_str(), output.c_str());
  else if (in == F::POINT && out == F::SHAPE)
    result = point2shape(input.c_str(), output.c_str());
  else if (in == F::POLYGON && out == F::KML)
    result = polygon2kml(input.c_str(), output.c_str());
  else if (in == F::POLYGON && out == F::SHAPE)
    result = polygon2shape(input.c_str(), output.c_str(), cfg->list);
  else if (in == F::CSV && out == F::KML)
    result = csv2kml(input.c_str(), output.c_str());
  else if (in == F::CSV && out == F::SHAPE)
    result = csv2shape(input.c_str(), output.c_str());
  else if (in == F::SMAP && out == F::SHAPE)
    result = smap2shape(input.c_str(), output.c_str());
  else if (in == F::TERRASAR && out == F::META)
    result = write_terrasar2meta(input.c_str(), output.c_str(), cfg->list);
  else if (in == F::KML)
    result = kml_back_convert(static_cast<int>(out), input, output, cfg->list, catalogue);
  else if (in == F::AUIG && out == F::KML)
    result = auig2kml_ext(input.c_str(), output.c_str(), catalogue);
  else if (in == F::AUIG && out == F::SHAPE)
    result = auig2shape_ext(input.c_str(), output.c_str(), catalogue);
  else if (in == F::VORN && out == F::KML)
    result = vorn2kml_ext(input.c_str(), output.c_str(), cfg->list, cfg->stack, catalogue);
  else if (in == F::VORN && out == F::SHAPE)
    result = vorn2shape_ext(input.c_str(), output.c_str(), cfg->list, cfg->stack, catalogue);
  else if (in == F::DATAPOOL && out == F::KML)
    result = datapool2kml_ext(input.c_str(), output.c_str(), cfg->list, cfg->stack, catalogue);
  else if (in == F::DATAPOOL && out == F::SHAPE)
    result = datapool2shape_ext(input.c_str(), output.c_str(), cfg->list, cfg->stack, catalogue);
  else if (in == F::HAP && out == F::KML)
    result = hap2kml_ext(input.c_str(), output.c_str(), cfg->list, catalogue);
  else if (in == F::HAP && out == F::SHAPE)
    result = hap2shape_ext(input.c_str(), output.c_str(), cfg->list, catalogue);
  if (result == -1)
    qorPrintError("Conversion not supported.\n");
  if (result == 1)
    qorPrintStatus("Successful completion!\n");
  return result;
}
