// The geocoder's output bytes, pinned: every resampling kernel over images
// with and without no-data, decibel images, DEMs with holes, byte images,
// the mapping files and a two-input mosaic, at one thread and at several,
// with whole lines, with lines that hold only the sampled columns and in
// tiles of a few columns. A
// change to the scheduling or the inner loops must leave each file as it
// was; the checksums were taken from the straightforward implementation
// (where an input has a no-data value, pixels without a valid neighbour
// keep it: -9999 here).

#include "geocode_fixtures.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using geocode_test::MetaPtr;
using qor_test::TempDir;

// FNV-1a over a file's bytes, as 16 hexadecimal digits (with the size).
std::string fingerprint(const std::string &file) {
  // A file that cannot be opened reads as empty and ends in "/0", which matches no pinned entry,
  // so a missing output shows up as a mismatch.
  std::ifstream in(file, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::uint64_t h = 1469598103934665603ull;
  // The bytes must be unsigned: a signed char above 127 would be sign-extended and flip the upper
  // bits of the hash.
  for (unsigned char c : bytes) {
    h ^= c;
    // Unsigned overflow wraps modulo 2^64, which the hash relies on.
    h *= 1099511628211ull;
  }
  // The longest text is 16 digits, a slash, 20 digits for a 64-bit size and the terminator, 38
  // characters in all.
  char text[48];
  std::snprintf(text, sizeof text, "%016llx/%zu", static_cast<unsigned long long>(h),
                bytes.size());
  return text;
}

// Sets an environment variable for the lifetime of the object. The destructor removes the variable
// and does not bring back an earlier value. Only the name's pointer is kept, so the name must
// outlive the object, as the literals used here do.
struct scoped_env {
  scoped_env(const char *name, const char *value) : name_(name) { setenv(name, value, 1); }
  ~scoped_env() { unsetenv(name_); }
  const char *name_;

  // A copy would unset the variable when it died, while the first object was still in use.
  scoped_env(const scoped_env &) = delete;
  scoped_env &operator=(const scoped_env &) = delete;
};

float noisy(int band, int l, int s) {
  if ((l > 20 && l < 26 && s > 40 && s < 47) || (l == 60 && s == 70) || s == 109)
    return -9999.0f;
  if (l == 33 && s > 5 && s < 9)
    return -950.0f; // a hole in a DEM
  // The sine swings by 40 around 100 and the other terms only add, so the result is at least about
  // 60. A negative value therefore always means a marked pixel, which make_input relies on.
  return float(100 + 40 * std::sin(0.7 * s + 0.2 * l * l) + l * 0.5 + band * 3);
}

enum class input_kind { image, image_no_data, decibel, dem, byte };

// These names begin the keys of the pinned table and the input file names, so renaming one orphans
// its pinned entries.
const char *name_of(input_kind k) {
  switch (k) {
  case input_kind::image:
    return "image";
  case input_kind::image_no_data:
    return "nodata";
  case input_kind::decibel:
    return "db";
  case input_kind::dem:
    return "dem";
  case input_kind::byte:
    return "byte";
  }
  return "?";
}

// Writes one input product of 90 lines by 110 samples in UTM zone 33 and returns its base name.
// The kind decides how the marked pixels and the metadata are treated; the index keeps file names
// apart and moves the image.
std::string make_input(const TempDir &dir, input_kind k, int index = 0) {
  const std::string base = dir / (std::string(name_of(k)) + std::to_string(index));
  // Each index step moves the image 1500 m east, which is 50 pixels of 30 m, so inputs 2 and 3
  // share 60 columns.
  const double x0 = 400000 + index * 1500.0;
  MetaPtr meta = geocode_test::write_utm_product(
      base, 33, true, x0, 5000000, 30, 90, 110, 1,
      [&](int b, int l, int s) {
        // Every branch below returns float, as the lambda's deduced return type requires. The
        // index also raises the pattern by 3 per step, so overlapping inputs differ in value.
        float v = noisy(b + index, l, s);
        if (k == input_kind::image)
          return v < 0 ? 7.0f : v;
        // A value of 100 becomes -10 dB. Valid decibel values are negative too, so the marked
        // pixels are recognised before the conversion.
        if (k == input_kind::decibel)
          return v < 0 ? -9999.0f : float(-20 + v * 0.1);
        if (k == input_kind::byte)
          return v < 0 ? 0.0f : float(int(v) % 256);
        // Images with no-data and DEMs keep both -9999 and the -950 run. Only the first equals the
        // no-data value set below.
        return v;
      },
      "", k == input_kind::dem ? DEM : AMPLITUDE_IMAGE);
  if (k != input_kind::image && k != input_kind::byte)
    meta->general->no_data = -9999;
  if (k == input_kind::decibel)
    meta->general->radiometry = r_SIGMA_DB;
  // The product was first written as floats. Changing the data type and writing again under the
  // same base name replaces it with a byte image.
  if (k == input_kind::byte) {
    // The same values stored as bytes.
    meta->general->data_type = QOR_BYTE;
    std::vector<float> v(90 * 110);
    for (int l = 0; l < 90; ++l)
      for (int s = 0; s < 110; ++s) {
        float f = noisy(0, l, s);
        v[l * 110 + s] = f < 0 ? 0.0f : float(int(f) % 256);
      }
    qor_test::write_product(base, meta.get(), v);
  }
  // The no-data value and radiometry were set after the product was written, so the metadata has
  // to be written again for the geocoder to see them.
  meta_write(meta.get(), (base + ".meta").c_str());
  return base;
}

} // namespace

// Collects a fingerprint for each run under a descriptive key, then checks in two steps: runs that
// differ only in threads, window or tiles must agree, and the whole-line and window results must
// equal the pinned table.
TEST(GeocodeIdentity, OutputBytesStayAsPinned) {
  TempDir dir("geocode_identity_");
  const resample_method_t methods[] = {RESAMPLE_NEAREST_NEIGHBOR, RESAMPLE_BILINEAR,
                                       RESAMPLE_BICUBIC};
  // Runs parallel to methods: both are indexed by m, so their order must match.
  const char *method_names[] = {"nn", "bl", "bc"};
  std::map<std::string, std::string> got;
  for (input_kind k : {input_kind::image, input_kind::image_no_data, input_kind::decibel,
                       input_kind::dem, input_kind::byte}) {
    // One input serves all runs of its kind, so differences between their outputs come from the
    // settings alone.
    const std::string in = make_input(dir, k);
    for (int m = 0; m < 3; ++m)
      for (const char *to : {"ll", "utm34"})
        for (const char *threads : {"1", "5"})
          for (const std::string mode : {"", "w", "c", "cw"}) {
            if (mode.back() == 'w' && std::string(to) == "ll")
              continue;
            // The settings last until the end of this iteration, after the geocoder has run, so
            // none of them leaks into the next combination.
            scoped_env t("QOR_GEOCODE_THREADS", threads);
            std::unique_ptr<scoped_env> w, c;
            if (mode.back() == 'w')
              w = std::make_unique<scoped_env>("QOR_GEOCODE_WINDOW", "1");
            if (mode[0] == 'c') // tiles of 23 columns, the last one narrower
              c = std::make_unique<scoped_env>("QOR_GEOCODE_TILE", "23");
            const bool ll = std::string(to) == "ll";
            // The input lies in zone 33 and the UTM output in zone 34, so this is a true
            // reprojection and not just a resampling onto a shifted grid.
            project_parameters_t pps = ll ? project_parameters_t{} : geocode_test::utm_params(34);
            // Each run writes to the same base name, so the fingerprint must be taken before the
            // next run replaces the file.
            const std::string out = dir / "out";
            ASSERT_EQ(qor_geocode(&pps, ll ? LAT_LONG_PSEUDO_PROJECTION
                                           : UNIVERSAL_TRANSVERSE_MERCATOR,
                                  0, methods[m], 0, WGS84_DATUM, ll ? 0.0002 : 21, "", in.c_str(),
                                  out.c_str(), 0, 0),
                      0);
            // Builds keys such as "byte bc utm34 cw t5". The checks below take them apart by their
            // spaces, so the order of the parts and the thread suffix at the end matter.
            got[std::string(name_of(k)) + " " + method_names[m] + " " + to +
                (mode.empty() ? "" : " " + mode) + " t" + threads] =
                fingerprint(out + ".img");
          }
  }
  // The line and sample mapping files.
  {
    const std::string in = make_input(dir, input_kind::image_no_data, 1);
    project_parameters_t pps = geocode_test::utm_params(34);
    const std::string out = dir / "mapped";
    // The last argument is 1 here and 0 in the runs above; with it the line and sample mapping
    // files are expected beside the image.
    ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BILINEAR, 0,
                          WGS84_DATUM, 21, "", in.c_str(), out.c_str(), 0, 1),
              0);
    got["mapping image"] = fingerprint(out + ".img");
    got["mapping lines"] = fingerprint(out + "_lines.img");
    got["mapping samples"] = fingerprint(out + "_samples.img");
  }
  // Two overlapping inputs.
  {
    // The strings are not const because the list needs mutable char pointers, and they must stay
    // alive and unchanged while the list points into them.
    std::string a = make_input(dir, input_kind::image_no_data, 2);
    std::string b = make_input(dir, input_kind::image_no_data, 3);
    // The null pointer marks the end of the list.
    std::vector<char *> names = {a.data(), b.data(), nullptr};
    project_parameters_t pps = geocode_test::utm_params(34);
    const std::string out = dir / "mosaic";
    ASSERT_EQ(qor_mosaic(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_BICUBIC, 0, WGS84_DATUM,
                         WGS84_SPHEROID, 21, 0, 0, names.data(), out.c_str(), 0, -999, 999, -999,
                         999, "OVERLAY", 0),
              0);
    got["mosaic"] = fingerprint(out + ".img");
  }

  // The number after the slash is the file size: byte images take a quarter of the float ones,
  // 26288 against 105152 for ll. Tiled runs have no entries here, since they are compared with
  // untiled ones below.
  const std::map<std::string, std::string> pinned = {
      {"byte bc ll t1", "b4618b10c49e4700/26288"},
      {"byte bc ll t5", "b4618b10c49e4700/26288"},
      {"byte bc utm34 t1", "91bf7f35f85b64db/23380"},
      {"byte bc utm34 t5", "91bf7f35f85b64db/23380"},
      {"byte bc utm34 w t1", "91bf7f35f85b64db/23380"},
      {"byte bc utm34 w t5", "91bf7f35f85b64db/23380"},
      {"byte bl ll t1", "904734ad60390156/26288"},
      {"byte bl ll t5", "904734ad60390156/26288"},
      {"byte bl utm34 t1", "fdd8d6c1d59f5485/23380"},
      {"byte bl utm34 t5", "fdd8d6c1d59f5485/23380"},
      {"byte bl utm34 w t1", "fdd8d6c1d59f5485/23380"},
      {"byte bl utm34 w t5", "fdd8d6c1d59f5485/23380"},
      {"byte nn ll t1", "5c9e13607b757984/26288"},
      {"byte nn ll t5", "5c9e13607b757984/26288"},
      {"byte nn utm34 t1", "9d2f46356bef0bbb/23380"},
      {"byte nn utm34 t5", "9d2f46356bef0bbb/23380"},
      {"byte nn utm34 w t1", "9d2f46356bef0bbb/23380"},
      {"byte nn utm34 w t5", "9d2f46356bef0bbb/23380"},
      {"db bc ll t1", "8818be7549c89d04/105152"},
      {"db bc ll t5", "8818be7549c89d04/105152"},
      {"db bc utm34 t1", "d31f7f141692009e/93520"},
      {"db bc utm34 t5", "d31f7f141692009e/93520"},
      {"db bc utm34 w t1", "d31f7f141692009e/93520"},
      {"db bc utm34 w t5", "d31f7f141692009e/93520"},
      {"db bl ll t1", "c5e9f2141c7d9f17/105152"},
      {"db bl ll t5", "c5e9f2141c7d9f17/105152"},
      {"db bl utm34 t1", "0fc673983c4f5938/93520"},
      {"db bl utm34 t5", "0fc673983c4f5938/93520"},
      {"db bl utm34 w t1", "0fc673983c4f5938/93520"},
      {"db bl utm34 w t5", "0fc673983c4f5938/93520"},
      {"db nn ll t1", "f0c4394d084a2c1a/105152"},
      {"db nn ll t5", "f0c4394d084a2c1a/105152"},
      {"db nn utm34 t1", "4ea18636dd0bb945/93520"},
      {"db nn utm34 t5", "4ea18636dd0bb945/93520"},
      {"db nn utm34 w t1", "4ea18636dd0bb945/93520"},
      {"db nn utm34 w t5", "4ea18636dd0bb945/93520"},
      {"dem bc ll t1", "ce33f77417837d5d/105152"},
      {"dem bc ll t5", "ce33f77417837d5d/105152"},
      {"dem bc utm34 t1", "9f2d9bd633a1808b/93520"},
      {"dem bc utm34 t5", "9f2d9bd633a1808b/93520"},
      {"dem bc utm34 w t1", "9f2d9bd633a1808b/93520"},
      {"dem bc utm34 w t5", "9f2d9bd633a1808b/93520"},
      {"dem bl ll t1", "52607036fac5e319/105152"},
      {"dem bl ll t5", "52607036fac5e319/105152"},
      {"dem bl utm34 t1", "88ec8a7648a6dd1b/93520"},
      {"dem bl utm34 t5", "88ec8a7648a6dd1b/93520"},
      {"dem bl utm34 w t1", "88ec8a7648a6dd1b/93520"},
      {"dem bl utm34 w t5", "88ec8a7648a6dd1b/93520"},
      {"dem nn ll t1", "78998a29e4972c7a/105152"},
      {"dem nn ll t5", "78998a29e4972c7a/105152"},
      {"dem nn utm34 t1", "f081e409415f3e94/93520"},
      {"dem nn utm34 t5", "f081e409415f3e94/93520"},
      {"dem nn utm34 w t1", "f081e409415f3e94/93520"},
      {"dem nn utm34 w t5", "f081e409415f3e94/93520"},
      {"image bc ll t1", "833ff6e5a421dc70/105152"},
      {"image bc ll t5", "833ff6e5a421dc70/105152"},
      {"image bc utm34 t1", "fa3d8fc8558595fd/93520"},
      {"image bc utm34 t5", "fa3d8fc8558595fd/93520"},
      {"image bc utm34 w t1", "fa3d8fc8558595fd/93520"},
      {"image bc utm34 w t5", "fa3d8fc8558595fd/93520"},
      {"image bl ll t1", "d91809b19ed0f6d3/105152"},
      {"image bl ll t5", "d91809b19ed0f6d3/105152"},
      {"image bl utm34 t1", "1211e56e69af64ed/93520"},
      {"image bl utm34 t5", "1211e56e69af64ed/93520"},
      {"image bl utm34 w t1", "1211e56e69af64ed/93520"},
      {"image bl utm34 w t5", "1211e56e69af64ed/93520"},
      {"image nn ll t1", "7d2f67b20ac8a00e/105152"},
      {"image nn ll t5", "7d2f67b20ac8a00e/105152"},
      {"image nn utm34 t1", "240f89d6e6c518f8/93520"},
      {"image nn utm34 t5", "240f89d6e6c518f8/93520"},
      {"image nn utm34 w t1", "240f89d6e6c518f8/93520"},
      {"image nn utm34 w t5", "240f89d6e6c518f8/93520"},
      {"mapping image", "9638967ac7b5125c/93520"},
      {"mapping lines", "b26bf3f0bcb57f0a/93520"},
      {"mapping samples", "7e3fea4f3009d9ce/93520"},
      {"mosaic", "ae6de19dbb452f61/138992"},
      {"nodata bc ll t1", "881bfc12df419006/105152"},
      {"nodata bc ll t5", "881bfc12df419006/105152"},
      {"nodata bc utm34 t1", "930ad3fd92c271c6/93520"},
      {"nodata bc utm34 t5", "930ad3fd92c271c6/93520"},
      {"nodata bc utm34 w t1", "930ad3fd92c271c6/93520"},
      {"nodata bc utm34 w t5", "930ad3fd92c271c6/93520"},
      {"nodata bl ll t1", "e1594eab6ed40e33/105152"},
      {"nodata bl ll t5", "e1594eab6ed40e33/105152"},
      {"nodata bl utm34 t1", "ee2eb1b1646a40c5/93520"},
      {"nodata bl utm34 t5", "ee2eb1b1646a40c5/93520"},
      {"nodata bl utm34 w t1", "ee2eb1b1646a40c5/93520"},
      {"nodata bl utm34 w t5", "ee2eb1b1646a40c5/93520"},
      {"nodata nn ll t1", "7bbb8ded666dfcf8/105152"},
      {"nodata nn ll t5", "7bbb8ded666dfcf8/105152"},
      {"nodata nn utm34 t1", "074e652902be4d9f/93520"},
      {"nodata nn utm34 t5", "074e652902be4d9f/93520"},
      {"nodata nn utm34 w t1", "074e652902be4d9f/93520"},
      {"nodata nn utm34 w t5", "074e652902be4d9f/93520"},
  };
  // Threads, windows and tiles never change a byte.
  for (const auto &[key, value] : got) {
    // Searching from the end finds the thread suffix. The mapping and mosaic keys have none and
    // are left out of this comparison.
    const auto t = key.rfind(" t");
    if (t != std::string::npos && key.substr(t) == " t5") {
      // The one-thread run of the same combination is always present, as the thread loop runs both
      // values.
      EXPECT_EQ(value, got.at(key.substr(0, t) + " t1")) << key;
    }
    // The spaces on both sides keep " w " from matching inside " cw ".
    for (const std::string mode : {" w ", " c ", " cw "}) {
      const auto w = key.find(mode);
      if (w != std::string::npos) {
        // Cuts the mode out but keeps the space after it: "image nn utm34 cw t5" is compared with
        // "image nn utm34 t5".
        EXPECT_EQ(value, got.at(key.substr(0, w) + key.substr(w + mode.size() - 1))) << key;
      }
    }
  }
  for (const auto &[key, value] : got) {
    if (key.find(" c") != std::string::npos)
      continue; // equal to the pinned file of whole lines, above
    const auto p = pinned.find(key);
    // An unknown key fails with its entry printed in the table's own syntax, ready to be added
    // once the new output is known to be right.
    if (p == pinned.end())
      ADD_FAILURE() << "not pinned: {\"" << key << "\", \"" << value << "\"},";
    else
      EXPECT_EQ(value, p->second) << key;
  }
}
