// The whole RADARSAT-2 import: product.xml, the look-up table that the
// radiometry asks for and the GeoTIFF imagery it names ("imagery_HH.tif" ...
// every name gets the same image), cut at lines "--". The first input byte
// picks the radiometry and the amplitude-only flag.

#include "fuzz_support.h"

#include "import_sar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const auto radiometry = static_cast<radiometry_t>(1 + data[0] % 8);
  const int amp_only = (data[0] >> 3) & 1;
  std::string_view parts[3];
  qor_fuzz::split_input(data + 1, size - 1, parts, 3);
  const std::string product = qor_fuzz::write_file("product.xml", parts[0]);
  for (const char *lut : {"lutSigma.xml", "lutBeta.xml", "lutGamma.xml"})
    qor_fuzz::write_file(lut, parts[1]);
  for (const char *image : {"imagery_HH.tif", "imagery_HV.tif", "imagery_VH.tif", "imagery_VV.tif"})
    qor_fuzz::write_file(image, parts[2]);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] { import_radarsat2(product.c_str(), radiometry, out.c_str(), amp_only); });
  return 0;
}
