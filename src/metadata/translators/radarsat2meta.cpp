// RADARSAT-2 product annotations (product.xml): reader with the calibration
// look-up tables, and translator into the metadata record.

#include "qor_meta.h"
#include "sar_annotation_internal.h"

#include <libxml/tree.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace qor_sar_annotation;

namespace {

// Turns a RADARSAT-2 product.xml into a radarsat2_meta record, and that record into
// meta_parameters. read_radarsat2_meta loads the XML, turns away Constellation products, fills the
// plain fields, and then calls helpers for Doppler, orbit, corners and gain tables. Some helpers
// read fields already stored in the record, so the order of the calls matters. radarsat2meta works
// from the record alone and shares its Doppler and state vector blocks by pointer. Missing values
// travel as META_UNSET markers, and a gain table that cannot be used is left out with a warning.
constexpr double kSpeedOfLight = 299792458.0;    // m/s, for the range sampling time
constexpr double kSpeedOfLightAlt = 299792456.2; // m/s, for the wavelength
// Most samples per line a look-up table is read for (a real product has a
// few tens of thousands).
constexpr int kMaxLutSamples = 1 << 22;

bool same(const char *a, const char *b) {
  return strcmp_case(a, b) == 0;
}

// Blank-separated values of a text; a token that is not a number reads NaN.
std::vector<double> read_values(std::string_view text, bool stop_at_non_number) {
  std::vector<double> values;
  std::size_t pos = 0;
  while (true) {
    pos = text.find_first_not_of(" \t\r\n", pos);
    if (pos == std::string_view::npos)
      break;
    // The last token may run to the end of the text with no blank behind it, so a failed search
    // becomes text.size().
    std::size_t end = text.find_first_of(" \t\r\n", pos);
    if (end == std::string_view::npos)
      end = text.size();
    // std::from_chars does not accept a leading plus sign, so it is cut off first; "+1.5" then
    // reads as 1.5.
    std::string_view token = text.substr(pos, end - pos);
    if (!token.empty() && token[0] == '+')
      token.remove_prefix(1);
    double v = 0.0;
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    // The whole token has to be consumed: "12abc" parses as 12 but leaves p at the "a", so it
    // counts as no number. For "1 2 x 4" the stopping mode returns {1, 2}; the other mode returns
    // {1, 2, NaN, 4}, which keeps the later values at their own index.
    if (ec != std::errc() || p != token.data() + token.size()) {
      if (stop_at_non_number)
        break;
      v = META_UNSET_DOUBLE;
    }
    values.push_back(v);
    pos = end;
  }
  return values;
}

// Text of the first child element `name` of the root element `root`, all of
// it (a table of any length), or nullopt.
std::optional<std::string> whole_child_text(xmlDoc *doc, const char *root, const char *name) {
  // Only direct children of the root are searched and the first match wins. An element that is
  // present but empty gives an empty string, which differs from the nullopt of a missing element
  // or a wrong root name.
  const xmlNode *r = xmlDocGetRootElement(doc);
  if (!r || !r->name || std::strcmp(reinterpret_cast<const char *>(r->name), root) != 0)
    return std::nullopt;
  for (const xmlNode *c = r->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || !c->name ||
        std::strcmp(reinterpret_cast<const char *>(c->name), name) != 0)
      continue;
    std::string text;
    // libxml2 may hold one element's content as several text and CDATA nodes, for instance around
    // a comment, so the pieces are joined. Text inside nested elements is not collected.
    for (const xmlNode *t = c->children; t; t = t->next)
      if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content)
        text += reinterpret_cast<const char *>(t->content);
    return text;
  }
  return std::nullopt;
}

// Raises a count of zero or less to one element, so that no request for zero bytes is made. The
// values are uninitialised and the caller has to fill them.
double *new_values(int count) {
  return static_cast<double *>(
      MALLOC(sizeof(double) * static_cast<std::size_t>(count > 0 ? count : 1)));
}

// The number of centroid coefficients sets the size of both arrays. Rate values beyond that count
// are dropped, and without a rate text the rates keep the unset value given by
// radarsat2_doppler_init.
meta_doppler *read_doppler(const Annotation &x) {
  const std::string gen = "product.imageGenerationParameters.";
  const std::string centroid_text = x.text(gen + "dopplerCentroid.dopplerCentroidCoefficients");
  const std::string rate_text = x.text(gen + "dopplerRateValues.dopplerRateValuesCoefficients");
  std::vector<double> centroid, rate;
  // The unset marker is tested before parsing; otherwise its text would be read as one bad token
  // and give a one-element list holding NaN.
  if (centroid_text != META_UNSET_STRING)
    centroid = read_values(centroid_text, false);
  if (rate_text != META_UNSET_STRING)
    rate = read_values(rate_text, false);

  meta_doppler *doppler = meta_doppler_init();
  doppler->type = radarsat2_doppler;
  const int k = static_cast<int>(centroid.size());
  radarsat2_doppler_params *r2 = radarsat2_doppler_init(k);
  doppler->r2 = r2;
  r2->ref_time_centroid = x.real(gen + "dopplerCentroid.dopplerCentroidReferenceTime");
  r2->ref_time_rate = x.real(gen + "dopplerRateValues.dopplerRateReferenceTime");
  r2->time_first_sample = x.real(gen + "slantRangeToGroundRange.slantRangeTimeToFirstRangeSample");
  // With five centroid values and rates {a, b, c}, the stored rates become a, b, c, c, c. The
  // index is capped at the last rate, so the read stays inside the shorter list.
  for (int j = 0; j < k; ++j) {
    r2->centroid[j] = centroid[j];
    // A rate text with fewer values than the centroid repeats its last one.
    if (!rate.empty())
      r2->rate[j] = rate[std::min<std::size_t>(j, rate.size() - 1)];
  }
  return doppler;
}

// Needs lineTimeOrdering and both zero-Doppler line times in the record already, because the epoch
// is picked from them. With decreasing line order the last line is the earliest in time, so its
// time is used.
meta_state_vectors *read_state_vectors(const Annotation &x, const radarsat2_meta *r) {
  // The epoch is the earlier of the two line times.
  const char *epoch_text = same(r->lineTimeOrdering, "DECREASING") ? r->zeroDopplerTimeLastLine
                                                                   : r->zeroDopplerTimeFirstLine;
  const std::string vectors =
      "product.sourceAttributes.orbitAndAttitude.orbitInformation.stateVector";
  const int n = x.count(vectors, 5);
  // Fewer than five vectors is only worth a warning: the block is then made for the n that were
  // found, and the loop below fills just those.
  if (n < 5)
    qorPrintWarning("The annotation gives %d of the five state vectors the translation uses.\n", n);
  meta_state_vectors *sv = meta_state_vectors_init(n);
  auto epoch = parse_time(epoch_text);
  // The block's date fields are set only when the epoch parses. Without it the vector times below
  // become unset too, while positions and velocities are still read.
  if (epoch)
    split_instant(*epoch, &sv->year, &sv->julDay, &sv->second);
  for (int i = 0; i < n; ++i) {
    const std::string v = indexed(vectors.c_str(), i);
    auto t = parse_time(x.text(v + ".timeStamp").c_str());
    state_loc &s = sv->vecs[i];
    // Times are stored in seconds relative to the epoch, so a vector stamped ten seconds from it
    // holds a ten-second offset rather than a clock time. One unreadable stamp unsets only its own
    // vector's time.
    s.time = epoch && t ? seconds_between(*epoch, *t) : META_UNSET_DOUBLE;
    s.vec.pos.x = x.real(v + ".xPosition");
    s.vec.pos.y = x.real(v + ".yPosition");
    s.vec.pos.z = x.real(v + ".zPosition");
    s.vec.vel.x = x.real(v + ".xVelocity");
    s.vec.vel.y = x.real(v + ".yVelocity");
    s.vec.vel.z = x.real(v + ".zVelocity");
  }
  return sv;
}

// Image coordinate of a tie point, truncated towards zero; false when it is
// missing or negative (the end of the grid).
bool tie_coordinate(double value, long *out) {
  // A missing coordinate arrives as NaN and fails this test, which is how the caller's open-ended
  // loop finds the end of the grid.
  if (!std::isfinite(value))
    return false;
  // Truncation comes before the sign test, so -0.4 becomes zero and is accepted as line or pixel
  // 0, whereas -1.2 becomes -1 and is rejected.
  double t = std::trunc(value);
  if (t < 0.0)
    return false;
  *out = t > 2.0e9 ? 2000000000L : static_cast<long>(t);
  return true;
}

// Requires numberOfLines and numberOfSamplesPerLine to be set, since the far corners are
// recognised by the last line and pixel index. Corners without a matching tie point keep their
// unset values.
void read_corners(const Annotation &x, radarsat2_meta *r) {
  const std::string grid =
      "product.imageAttributes.geographicInformation.geolocationGrid.imageTiePoint";
  const long last_line = static_cast<long>(r->numberOfLines) - 1;
  const long last_pixel = static_cast<long>(r->numberOfSamplesPerLine) - 1;
  // The loop has no count of its own: it ends at the first tie point whose line or pixel is
  // missing or negative, so points after such a gap are not looked at.
  for (int t = 0;; ++t) {
    const std::string p = indexed(grid.c_str(), t);
    long line = 0, pixel = 0;
    if (!tie_coordinate(x.real(p + ".imageCoordinate.line"), &line) ||
        !tie_coordinate(x.real(p + ".imageCoordinate.pixel"), &pixel))
      break;
    double *lat = nullptr, *lon = nullptr;
    // For an image of 1000 lines by 800 samples, the corners sought are (0,0), (0,799), (999,0)
    // and (999,799) as line and pixel. Corners 1 and 2 thus lie on the first line and 3 and 4 on
    // the last, an order radarsat2meta relies on.
    if (line == 0 && pixel == 0) {
      lat = &r->sceneCornerCoord1Lat;
      lon = &r->sceneCornerCoord1Lon;
    } else if (line == 0 && pixel == last_pixel) {
      lat = &r->sceneCornerCoord2Lat;
      lon = &r->sceneCornerCoord2Lon;
    } else if (line == last_line && pixel == 0) {
      lat = &r->sceneCornerCoord3Lat;
      lon = &r->sceneCornerCoord3Lon;
    } else if (line == last_line && pixel == last_pixel) {
      lat = &r->sceneCornerCoord4Lat;
      lon = &r->sceneCornerCoord4Lon;
    }
    // Tie points inside the image or along its edges match no corner and are passed over.
    if (lat) {
      *lat = x.real(p + ".geodeticCoordinate.latitude");
      *lon = x.real(p + ".geodeticCoordinate.longitude");
    }
  }
}

// The incidenceAngleCorrection attribute, not the position in the list, decides which gain array a
// table fills. numberOfSamplesPerLine has to be read beforehand because it sets the length of each
// array.
void read_lookup_tables(const Annotation &x, const std::string &dir, radarsat2_meta *r) {
  for (int t = 0; t < 3; ++t) {
    const std::string table = indexed("product.imageAttributes.lookupTable", t);
    if (!x.exists(table))
      continue;
    const std::string kind = x.attribute(table + ".incidenceAngleCorrection");
    double **gains = nullptr;
    if (kind == "Beta Nought")
      gains = &r->gains_beta;
    else if (kind == "Sigma Nought")
      gains = &r->gains_sigma;
    else if (kind == "Gamma")
      gains = &r->gains_gamma;
    if (!gains)
      continue;
    const std::string name = x.text(table);
    // The file name comes from the annotation and is appended to dir, so a name leading out of the
    // product folder is skipped before anything is opened. No separator is added when joining, so
    // dir has to bring its own.
    if (!is_inside_product(name)) {
      qorPrintWarning("The look-up table %s (%s) is not inside the product folder; "
                      "it is left out.\n",
                      name.c_str(), kind.c_str());
      continue;
    }
    // A second table of the same kind replaces the first, whose memory is released here. If the
    // second cannot be read, the slot ends up null.
    FREE(*gains);
    *gains = read_radarsat2_lut((dir + name).c_str(), r->numberOfSamplesPerLine);
  }
}

// Mean of longitudes that may straddle the date line, in [-180, 180).
double mean_longitude(const double *lon, int n) {
  // Sums each longitude's shortest signed distance from the first one instead of the longitudes
  // themselves. For 179, -179, 179, -179 the distances are 0, 2, 0, 2, so the mean is 179 + 4/4 =
  // 180, not the plain average of 0. n must be at least 1.
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += std::remainder(lon[i] - lon[0], 360.0);
  double mean = lon[0] + sum / n;
  // std::remainder can return exactly 180 here; folding that to -180 keeps the result in the
  // half-open range, so the example above ends as -180.
  return std::remainder(mean, 360.0) == 180.0 ? -180.0 : std::remainder(mean, 360.0);
}

// A RADARSAT Constellation Mission product.xml (root in the namespace of
// its ground segment's product schema) names its items and files in
// another layout than RADARSAT-2's: read as one, every value would be
// unset. It is refused by name.
void refuse_rcm_product(xmlDoc *doc, const char *file) {
  const xmlNode *root = xmlDocGetRootElement(doc);
  const char *href =
      root && root->ns && root->ns->href ? reinterpret_cast<const char *>(root->ns->href) : "";
  if (!std::strstr(href, "rcmGsProductSchema"))
    return;
  // href points into the document, so the namespace is copied before xmlFreeDoc and can still be
  // printed in the message.
  const std::string ns = href;
  xmlFreeDoc(doc);
  qorPrintError("%s is a RADARSAT Constellation Mission product (namespace %s),\n"
                "whose layout differs from RADARSAT-2's: the RADARSAT-2 import does not read "
                "it.\n",
                file, ns.c_str());
}

} // namespace

// Returns a block whose numbers are all unset apart from the count, so a caller may fill just what
// it finds. A negative count is treated as zero.
radarsat2_doppler_params *radarsat2_doppler_init(int numDopplerEstimates) {
  const int n = numDopplerEstimates > 0 ? numDopplerEstimates : 0;
  auto *r2 = static_cast<radarsat2_doppler_params *>(CALLOC(1, sizeof(radarsat2_doppler_params)));
  r2->doppler_count = n;
  r2->centroid = new_values(n);
  r2->rate = new_values(n);
  for (int i = 0; i < n; ++i)
    r2->centroid[i] = r2->rate[i] = META_UNSET_DOUBLE;
  r2->time_first_sample = META_UNSET_DOUBLE;
  r2->ref_time_centroid = META_UNSET_DOUBLE;
  r2->ref_time_rate = META_UNSET_DOUBLE;
  return r2;
}

// Gives every field a defined starting value, so whatever the reader does not find can be
// recognised as unset. The block pointers start as null, meaning nothing is owned yet.
radarsat2_meta *radarsat2_meta_init(void) {
  auto *r = static_cast<radarsat2_meta *>(CALLOC(1, sizeof(radarsat2_meta)));
  for (char *text :
       {r->filename, r->satellite, r->sensor, r->beamModeMnemonic, r->acquisitionType,
        r->productType, r->dataType, r->processingFacility, r->softwareVersion, r->passDirection,
        r->bands, r->lineTimeOrdering, r->pixelTimeOrdering, r->antennaPointing, r->polarizations,
        r->zeroDopplerTimeFirstLine, r->zeroDopplerTimeLastLine})
    std::snprintf(text, 4, "%s", META_UNSET_STRING);
  r->zeroDopplerAzimuthTime[0] = '\0';
  r->bitsPerSample = META_UNSET_INT;
  r->absOrbit = 0;
  r->band_count = META_UNSET_INT;
  r->numberOfLines = r->numberOfSamplesPerLine = META_UNSET_INT;
  r->numberOfAzimuthLooks = r->numberOfRangeLooks = META_UNSET_INT;
  for (double *v : {&r->sampledPixelSpacing,
                    &r->sampledLineSpacing,
                    &r->semiMajorAxis,
                    &r->semiMinorAxis,
                    &r->slantRangeNearEdge,
                    &r->radarCenterFrequency,
                    &r->pulseRepetitionFrequency,
                    &r->totalProcessedAzimuthBandwidth,
                    &r->satelliteHeight,
                    &r->pulseLength,
                    &r->adcSamplingRate,
                    &r->sceneCornerCoord1Lat,
                    &r->sceneCornerCoord1Lon,
                    &r->sceneCornerCoord2Lat,
                    &r->sceneCornerCoord2Lon,
                    &r->sceneCornerCoord3Lat,
                    &r->sceneCornerCoord3Lon,
                    &r->sceneCornerCoord4Lat,
                    &r->sceneCornerCoord4Lon,
                    &r->offset})
    *v = META_UNSET_DOUBLE;
  r->doppler = nullptr;
  r->state_vectors = nullptr;
  r->gains_beta = r->gains_gamma = r->gains_sigma = nullptr;
  return r;
}

// Returns an array of exactly num_elements gains that the caller owns, or null after a warning.
// The range check comes first, so a bad sample count never reaches the allocation; the largest
// accepted count, 4194304, takes 32 MiB.
double *read_radarsat2_lut(const char *dataFile, int num_elements) {
  if (num_elements <= 0 || num_elements > kMaxLutSamples) {
    qorPrintWarning(
        "Look-up table %s: %d samples per line is out of range; the table is left out.\n",
        dataFile ? dataFile : "", num_elements);
    return nullptr;
  }
  xmlDoc *doc = dataFile ? xml_load_file(dataFile) : nullptr;
  if (!doc) {
    qorPrintWarning("Could not read the look-up table %s; it is left out.\n",
                    dataFile ? dataFile : "");
    return nullptr;
  }
  // The text is an independent copy, so the document can be freed before the numbers are parsed.
  auto text = whole_child_text(doc, "lut", "gains");
  xmlFreeDoc(doc);
  // Parsing stops at the first token that is not a number, so only the gains in front of it are
  // used. An empty list is refused below, which also keeps gains.size() - 1 from wrapping around.
  std::vector<double> gains;
  if (text)
    gains = read_values(*text, true);
  if (gains.empty()) {
    qorPrintWarning("The look-up table %s holds no gains; it is left out.\n", dataFile);
    return nullptr;
  }
  if (static_cast<int>(gains.size()) < num_elements)
    qorPrintWarning("The look-up table %s holds %zu gains for %d samples per line; "
                    "its last gain is repeated to the end of the line.\n",
                    dataFile, gains.size(), num_elements);
  double *out = new_values(num_elements);
  // Gains {a, b, c} for five samples give a, b, c, c, c; a table longer than the line is cut at
  // num_elements.
  for (int i = 0; i < num_elements; ++i)
    out[i] = gains[std::min<std::size_t>(static_cast<std::size_t>(i), gains.size() - 1)];
  return out;
}

// The returned record owns the blocks it points to. The code after each qorPrintError call relies
// on that call not returning, since it goes on to use the file name and document just found
// wanting.
radarsat2_meta *read_radarsat2_meta(const char *dataFile) {
  if (!dataFile || !fileExists(dataFile))
    qorPrintError("Metadata file (%s) does not exist!\n", dataFile ? dataFile : "");
  xmlDoc *doc = xml_load_file(dataFile);
  if (!doc)
    qorPrintError("Could not parse file %s\n", dataFile);
  // Has to run before any field is read, because a Constellation product would otherwise yield a
  // record full of unset values.
  refuse_rcm_product(doc, dataFile);
  const Annotation x{doc};
  const std::string dir = directory_part(dataFile);
  radarsat2_meta *r = radarsat2_meta_init();

  const std::string src = "product.sourceAttributes.";
  const std::string radar = src + "radarParameters.";
  const std::string gen = "product.imageGenerationParameters.";
  const std::string sar = gen + "sarProcessingInformation.";
  const std::string raster = "product.imageAttributes.rasterAttributes.";
  put(r->satellite, x.text(src + "satellite"));
  put(r->sensor, x.text(src + "sensor"));
  put(r->beamModeMnemonic, x.text(src + "beamModeMnemonic"));
  put(r->acquisitionType, x.text(radar + "acquisitionType"));
  put(r->productType, x.text(gen + "generalProcessingInformation.productType"));
  put(r->dataType, x.text(raster + "dataType"));
  put(r->zeroDopplerAzimuthTime, x.text(gen + "slantRangeToGroundRange.zeroDopplerAzimuthTime"));
  put(r->processingFacility, x.text(gen + "generalProcessingInformation.processingFacility"));
  put(r->softwareVersion, x.text(gen + "generalProcessingInformation.softwareVersion"));
  r->bitsPerSample = x.integer("product.productInfo.imageDataInfo.imageDataDepth");
  put(r->passDirection, x.text(src + "orbitAndAttitude.orbitInformation.passDirection"));

  // Polarisations: blank-separated in the annotation, comma-separated here.
  std::string pols = x.text(radar + "polarizations");
  // Blanks at the ends are trimmed before the inner ones become commas: " HH HV " turns into
  // "HH,HV" instead of gaining empty entries at either end.
  const std::size_t first = pols.find_first_not_of(" \t\r\n");
  const std::size_t last = pols.find_last_not_of(" \t\r\n");
  pols = first == std::string::npos ? std::string() : pols.substr(first, last - first + 1);
  for (char &c : pols)
    if (c == ' ')
      c = ',';
  put(r->polarizations, pols);
  // Counts which of the four known polarizations occur in the stored text, each at most once. The
  // count also decides how many image entries the loop below looks up.
  int p = 0;
  for (const char *pol : {"HH", "VV", "HV", "VH"})
    if (std::strstr(r->polarizations, pol))
      ++p;
  r->band_count = p;
  std::string files, bands;
  for (int i = 0; i < p; ++i) {
    const std::string image = indexed("product.imageAttributes.fullResolutionImageData", i);
    const std::string name = x.text(image);
    if (name != META_UNSET_STRING && !is_inside_product(name)) {
      xmlFreeDoc(doc);
      // Freeing the record alone is enough at this point because its Doppler, state vector and
      // gain pointers are still null. Moving those reads above this loop would require releasing
      // them here as well.
      FREE(r);
      qorPrintError("The image file %s named in %s is not inside the product folder.\n",
                    name.c_str(), dataFile);
    }
    const std::string pole = uc(x.attribute(image + ".pole").c_str());
    if (i) {
      files += ",";
      bands += ",";
    }
    files += name;
    // Each image contributes an amplitude and a phase name, so poles HH and HV give
    // "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV", in the same order as the file list.
    bands += "AMP-" + pole + ",PHASE-" + pole;
  }
  put(r->filename, files);
  put(r->bands, bands);

  r->numberOfLines = x.integer(raster + "numberOfLines");
  r->numberOfSamplesPerLine = x.integer(raster + "numberOfSamplesPerLine");
  r->sampledPixelSpacing = x.real(raster + "sampledPixelSpacing");
  r->sampledLineSpacing = x.real(raster + "sampledLineSpacing");
  const std::string ellipsoid =
      "product.imageAttributes.geographicInformation.referenceEllipsoidParameters.";
  r->semiMajorAxis = x.real(ellipsoid + "semiMajorAxis");
  r->semiMinorAxis = x.real(ellipsoid + "semiMinorAxis");
  put(r->lineTimeOrdering, x.text(raster + "lineTimeOrdering"));
  put(r->pixelTimeOrdering, x.text(raster + "pixelTimeOrdering"));
  put(r->antennaPointing, x.text(radar + "antennaPointing"));
  r->numberOfAzimuthLooks = x.integer(sar + "numberOfAzimuthLooks");
  r->numberOfRangeLooks = x.integer(sar + "numberOfRangeLooks");
  r->slantRangeNearEdge = x.real(sar + "slantRangeNearEdge");
  r->radarCenterFrequency = x.real(radar + "radarCenterFrequency");
  r->pulseRepetitionFrequency = x.real(radar + "pulseRepetitionFrequency");
  r->totalProcessedAzimuthBandwidth = x.real(sar + "totalProcessedAzimuthBandwidth");
  r->satelliteHeight = x.real(sar + "satelliteHeight");
  r->pulseLength = x.real(radar + "pulseLength");
  r->adcSamplingRate = x.real(radar + "adcSamplingRate");

  r->doppler = read_doppler(x);
  // Both line times and lineTimeOrdering must be stored before read_state_vectors picks its epoch
  // from them.
  put(r->zeroDopplerTimeFirstLine, x.text(sar + "zeroDopplerTimeFirstLine"));
  put(r->zeroDopplerTimeLastLine, x.text(sar + "zeroDopplerTimeLastLine"));
  r->state_vectors = read_state_vectors(x, r);
  // The corners and the gain tables both depend on the image size read further up.
  read_corners(x, r);
  read_lookup_tables(x, dir, r);

  // x works on this document, so it can be released only after the last lookup.
  xmlFreeDoc(doc);
  return r;
}

// Builds a new meta_parameters from the record. The argument is not const because its state vector
// pointer may have to be changed to follow the one in meta.
meta_parameters *radarsat2meta(radarsat2_meta *radarsat2) {
  const radarsat2_meta *r = radarsat2;
  meta_parameters *meta = raw_init();
  meta_general *g = meta->general;
  put(g->basename, r->filename);
  put(g->sensor, r->satellite);
  put(g->sensor_name, r->sensor);
  put(g->mode, r->beamModeMnemonic);
  put(g->processor, std::string(r->processingFacility) + " " + r->softwareVersion);
  g->data_type = REAL32;
  const bool complex = same(r->dataType, "COMPLEX");
  if (complex)
    g->image_data_type = COMPLEX_IMAGE;
  g->radiometry = r_AMP;
  put(g->acquisition_date, acquisition_date(r->zeroDopplerAzimuthTime));
  if (same(r->passDirection, "ASCENDING"))
    g->orbit_direction = 'A';
  else if (same(r->passDirection, "DESCENDING"))
    g->orbit_direction = 'D';
  // Complex data carries an amplitude and a phase band per polarization, so two polarizations give
  // four bands. The validity test keeps an unset count from being doubled into an ordinary-looking
  // number.
  g->band_count = complex && meta_is_valid_int(r->band_count) ? 2 * r->band_count : r->band_count;
  put(g->bands, r->bands);
  g->line_count = r->numberOfLines;
  g->sample_count = r->numberOfSamplesPerLine;
  g->start_line = 0;
  g->start_sample = 0;
  g->x_pixel_size = r->sampledPixelSpacing;
  g->y_pixel_size = r->sampledLineSpacing;
  g->re_major = r->semiMajorAxis;
  g->re_minor = r->semiMinorAxis;

  meta->sar = meta_sar_init();
  meta_sar *sar = meta->sar;
  if (same(r->productType, "SLC"))
    sar->image_type = 'S';
  if (same(r->antennaPointing, "LEFT"))
    sar->look_direction = 'L';
  else if (same(r->antennaPointing, "RIGHT"))
    sar->look_direction = 'R';
  sar->azimuth_look_count = r->numberOfAzimuthLooks;
  sar->range_look_count = r->numberOfRangeLooks;
  sar->deskewed = 1;
  sar->original_line_count = g->line_count;
  sar->original_sample_count = g->sample_count;
  sar->line_increment = 1.0;
  sar->sample_increment = 1.0;
  auto first = parse_time(r->zeroDopplerTimeFirstLine);
  auto last = parse_time(r->zeroDopplerTimeLastLine);
  // The first line may be the later one, so the absolute difference is taken; if either time is
  // unreadable the duration is unset.
  const double duration =
      first && last ? std::fabs(seconds_between(*first, *last)) : META_UNSET_DOUBLE;
  // Two seconds over 20000 lines give 0.0001 s per line. The test avoids dividing by zero or by a
  // negative count.
  if (g->line_count > 0)
    sar->azimuth_time_per_pixel = duration / g->line_count;
  // The factor 2 covers the way out and back: a 10 m pixel takes 20 / 299792458, about 6.67e-8 s.
  sar->range_time_per_pixel = 2.0 * g->x_pixel_size / kSpeedOfLight;
  sar->slant_range_first_pixel = r->slantRangeNearEdge;
  sar->slant_shift = 0.0;
  sar->time_shift = 0.0;
  // At a centre frequency of 5.405e9 Hz this gives about 0.0555 m. It uses kSpeedOfLightAlt,
  // unlike the range time above, so merging the two constants would change results slightly.
  sar->wavelength = kSpeedOfLightAlt / r->radarCenterFrequency;
  sar->prf = r->pulseRepetitionFrequency;
  sar->satellite_height = r->satelliteHeight;
  sar->azimuth_processing_bandwidth = r->totalProcessedAzimuthBandwidth;
  sar->pulse_duration = r->pulseLength;
  sar->range_sampling_rate = r->adcSamplingRate;
  // Compares the complete list, order included; any other text is passed on as it stands. For a
  // match, POLARIMETRIC_IMAGE replaces the COMPLEX_IMAGE set earlier, so this has to come after
  // it.
  if (std::strcmp(r->polarizations, "HH,VV,HV,VH") == 0) {
    put(sar->polarization, "quad-pol");
    g->image_data_type = POLARIMETRIC_IMAGE;
  } else {
    put(sar->polarization, r->polarizations);
  }
  if (complex)
    sar->multilook = 0;
  // From here on meta and the record point to the same Doppler and state vector blocks, so these
  // must be released through only one of them.
  meta->doppler = radarsat2->doppler;
  meta->state_vectors = radarsat2->state_vectors;

  // A true result means the vectors were replaced, so the record's pointer is moved to the new
  // block; otherwise it would dangle.
  if (propagate_over_scene(meta, duration))
    radarsat2->state_vectors = meta->state_vectors; // the old block is gone

  meta->location = meta_location_init();
  meta_location *loc = meta->location;
  loc->lat_start_near_range = r->sceneCornerCoord1Lat;
  loc->lon_start_near_range = r->sceneCornerCoord1Lon;
  loc->lat_start_far_range = r->sceneCornerCoord2Lat;
  loc->lon_start_far_range = r->sceneCornerCoord2Lon;
  loc->lat_end_near_range = r->sceneCornerCoord3Lat;
  loc->lon_end_near_range = r->sceneCornerCoord3Lon;
  loc->lat_end_far_range = r->sceneCornerCoord4Lat;
  loc->lon_end_far_range = r->sceneCornerCoord4Lon;

  // Scene centre from the corners (the mean longitude picks the UTM zone in
  // which the corners are interpolated).
  const double corners[8] = {r->sceneCornerCoord1Lat, r->sceneCornerCoord1Lon,
                             r->sceneCornerCoord2Lat, r->sceneCornerCoord2Lon,
                             r->sceneCornerCoord3Lat, r->sceneCornerCoord3Lon,
                             r->sceneCornerCoord4Lat, r->sceneCornerCoord4Lon};
  // All eight values must be finite, since a single unset corner would spoil the interpolated
  // centre. When the test fails, the centre fields keep what raw_init gave them.
  bool corners_set = true;
  for (double c : corners)
    corners_set = corners_set && std::isfinite(c);
  if (corners_set && g->line_count > 0 && g->sample_count > 0) {
    const double lons[4] = {corners[1], corners[3], corners[5], corners[7]};
    // This mean is only a first value for location_to_latlon to work with; the longitude that call
    // returns overwrites it below.
    g->center_longitude = mean_longitude(lons, 4);
    double lat = 0.0, lon = 0.0, height = 0.0;
    location_to_latlon(meta, g->sample_count / 2, g->line_count / 2, 0.0, &lat, &lon, &height);
    g->center_latitude = lat;
    g->center_longitude = lon;
  }
  // Comes after the centre is computed because the radius depends on the centre latitude.
  sar->earth_radius = earth_radius(g->re_major, g->re_minor, g->center_latitude);
  // Replaces the plain altitude stored earlier with the distance from the Earth's centre: 798000 m
  // above a radius of 6371000 m becomes 7169000 m.
  sar->satellite_height = r->satelliteHeight + sar->earth_radius;
  return meta;
}
