// The dispatcher of the vector conversion: one converter per pair of input
// and output formats.

#include "qor_vector.h"

#include "qor.h"
#include "meta_convert_internal.h"
#include "vector_internal.h"

#include <string>

using namespace vector_detail;

namespace {

using F = vector_format;

// Pairs whose converter this build has not got yet.
struct Pending {
  F in, out;
};
constexpr Pending kPending[] = {
    {F::CSV, F::KML},      {F::CSV, F::SHAPE},      {F::AUIG, F::KML}, {F::AUIG, F::SHAPE},
    {F::KML, F::POINT},    {F::KML, F::POLYGON},    {F::KML, F::CSV},  {F::KML, F::AUIG},
    {F::KML, F::SHAPE},    {F::KML, F::VORN},       {F::VORN, F::KML}, {F::VORN, F::SHAPE},
    {F::DATAPOOL, F::KML}, {F::DATAPOOL, F::SHAPE}, {F::HAP, F::KML},  {F::HAP, F::SHAPE},
    {F::SMAP, F::SHAPE},
};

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
  if (result == -1) {
    for (const Pending &p : kPending)
      if (p.in == in && p.out == out)
        qorPrintError("The conversion from %s to %s is not available in this build.\n",
                      in_format.c_str(), out_format.c_str());
    qorPrintError("Conversion not supported.\n");
  }
  if (result == 1)
    qorPrintStatus("Successful completion!\n");
  return result;
}
