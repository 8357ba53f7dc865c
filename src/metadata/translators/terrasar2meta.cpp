// TerraSAR-X / TanDEM-X level-1 annotations: reader, translator into the
// metadata record and browse image path.

#include "qor_meta.h"
#include "sar_annotation_internal.h"

#include <libxml/parser.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace qor_sar_annotation;

namespace {

constexpr double kSpeedOfLight = 299792456.2; // m/s, as the TerraSAR-X formulas use it

// Fixed to the first dopplerCentroid element; both the announced record count and the estimates
// are read below it.
constexpr const char kDopplerPath[] = "level1Product.processing.doppler.dopplerCentroid[0]";

// The three orbit-direction and look-direction style texts compare without
// regard to case.
bool same(const char *a, const char *b) {
  return strcmp_case(a, b) == 0;
}

// Polynomial degree of a Doppler estimate: read as a real and truncated; a
// degree that is missing, negative or beyond the coefficients the estimate
// gives is cut to the coefficients present (none: no polynomial).
int doppler_degree(const Annotation &x, const std::string &estimate) {
  double degree = x.real(estimate + ".combinedDoppler.polynomialDegree");
  // A missing degree reads as NaN and ends here with no polynomial.
  if (!std::isfinite(degree) || degree < 0.0)
    return META_UNSET_INT;
  const std::string coefficients = estimate + ".combinedDoppler.coefficient";
  // A polynomial of degree d has d + 1 coefficients. The cap comes before the cast because
  // converting a double beyond the range of int is undefined.
  const int wanted = degree >= 1.0e6 ? 1000000 : static_cast<int>(degree) + 1;
  // Counting stops at `wanted`, so surplus coefficients are ignored. Degree 3 with only three
  // coefficients gives wanted 4 and present 3, and the result is degree 2.
  const int present = x.count(coefficients, wanted);
  if (present < wanted)
    qorPrintWarning("The Doppler estimate %s gives polynomial degree %d but %d coefficient%s.\n",
                    estimate.c_str(), wanted - 1, present, present == 1 ? "" : "s");
  return present > 0 ? present - 1 : META_UNSET_INT;
}

// Builds a Doppler block even when the annotation has no estimates; its count is then 0. Times are
// relative to the first estimate, whose date and time become the block's epoch.
meta_doppler *read_doppler(const Annotation &x) {
  int announced = x.integer(std::string(kDopplerPath) + ".numberOfDopplerRecords");
  if (!meta_is_valid_int(announced) || announced < 0)
    announced = 0;
  const std::string estimates = std::string(kDopplerPath) + ".dopplerEstimate";
  // The smaller of the announced and the present number wins: 10 announced with 8 present gives 8,
  // and 10 announced with 12 present gives 10.
  const int n = x.count(estimates, announced);
  if (n < announced)
    qorPrintWarning("The annotation announces %d Doppler estimates but gives %d.\n", announced, n);

  meta_doppler *doppler = meta_doppler_init();
  doppler->type = tsx_doppler;
  tsx_doppler_params *tsx = tsx_doppler_init(n);
  doppler->tsx = tsx;

  auto epoch = parse_time(x.text(estimates + "[0].timeUTC").c_str());
  if (epoch)
    split_instant(*epoch, &tsx->year, &tsx->julDay, &tsx->second);
  for (int i = 0; i < n; ++i) {
    const std::string e = indexed(estimates.c_str(), i);
    tsx_doppler_t &d = tsx->dop[i];
    auto t = parse_time(x.text(e + ".timeUTC").c_str());
    // The first estimate gets time 0. Without a valid first time there is no epoch, and all times
    // stay unset.
    d.time = epoch && t ? seconds_between(*epoch, *t) : META_UNSET_DOUBLE;
    d.first_range_time = x.real(e + ".combinedDoppler.validityRangeMin");
    d.reference_time = x.real(e + ".combinedDoppler.referencePoint");
    d.poly_degree = doppler_degree(x, e);
    // The unset degree is a negative number, so such an estimate keeps the null coefficient
    // pointer from tsx_doppler_init.
    if (d.poly_degree >= 0) {
      // The size must follow poly_degree, as the loop below fills indices 0 to poly_degree
      // inclusive.
      d.coefficient = static_cast<double *>(MALLOC(sizeof(double) * (d.poly_degree + 1)));
      for (int j = 0; j <= d.poly_degree; ++j)
        d.coefficient[j] = x.real(indexed((e + ".combinedDoppler.coefficient").c_str(), j));
    }
  }
  return doppler;
}

// Time zero is the scene start, so a vector taken before the start has a negative time. That is
// the time scale propagate_over_scene and satellite_distance work on.
meta_state_vectors *read_state_vectors(const Annotation &x, const char *start_time) {
  int announced = x.integer("level1Product.platform.orbit.orbitHeader.numStateVectors");
  // The unset marker and negative numbers both count as none, which gives an empty block rather
  // than a failure.
  if (!meta_is_valid_int(announced) || announced < 0)
    announced = 0;
  const int n = x.count("level1Product.platform.orbit.stateVec", announced);
  if (n < announced)
    qorPrintWarning("The annotation announces %d state vectors but gives %d.\n", announced, n);

  meta_state_vectors *sv = meta_state_vectors_init(n);
  auto epoch = parse_time(start_time);
  if (epoch)
    split_instant(*epoch, &sv->year, &sv->julDay, &sv->second);
  for (int i = 0; i < n; ++i) {
    const std::string v = indexed("level1Product.platform.orbit.stateVec", i);
    auto t = parse_time(x.text(v + ".timeUTC").c_str());
    state_loc &s = sv->vecs[i];
    // If the scene start is no valid time, all vector times become NaN; propagate_over_scene then
    // finds no usable vector and refuses.
    s.time = epoch && t ? seconds_between(*epoch, *t) : META_UNSET_DOUBLE;
    s.vec.pos.x = x.real(v + ".posX");
    s.vec.pos.y = x.real(v + ".posY");
    s.vec.pos.z = x.real(v + ".posZ");
    s.vec.vel.x = x.real(v + ".velX");
    s.vec.vel.y = x.real(v + ".velY");
    s.vec.vel.z = x.real(v + ".velZ");
  }
  return sv;
}

// The map grid of a map-projected product.
void read_map_grid(const Annotation &x, terrasar_meta *t) {
  // Both prefixes end in a dot, so element names are appended directly.
  const std::string geo = "level1Product.productSpecific.geocodedImageInfo.";
  const std::string map = geo + "mapProjection.";
  put(t->mapProjection, x.text(map + "projectionID"));
  // The field holds the unset marker when the grid block names no projection; the product
  // variant's entry is used then.
  if (!std::strcmp(t->mapProjection, META_UNSET_STRING))
    put(t->mapProjection, x.text("level1Product.productInfo.productVariantInfo.mapProjection"));
  t->zone = x.integer(map + "zoneID");
  put(t->geodeticDatum, x.text(map + "geodeticDatumID"));
  t->falseEasting = x.real(map + "mapOrigin.easting");
  t->falseNorthing = x.real(map + "mapOrigin.northing");
  t->centralMeridian = x.real(map + "projectionCenter.longitude");
  t->scaleFactor = x.real(map + "scaleFactor");
  const std::string grid = geo + "geoParameter.";
  t->upperLeftEasting = x.real(grid + "frameCoordsCartographic.upperLeftEasting");
  t->upperLeftNorthing = x.real(grid + "frameCoordsCartographic.upperLeftNorthing");
  t->pixelSpacingEasting = x.real(grid + "pixelSpacing.easting");
  t->pixelSpacingNorthing = x.real(grid + "pixelSpacing.northing");
}

// Which of the raster's two spacings of a slant-range product is the time
// per line: the annotations of different processor versions put the range
// sampling interval and the line time under either name. The scene says
// which: its duration over its lines is the time per line, its range window
// over its samples the time per sample. How far a spacing lies from what the
// scene asks for counts by ratio; without any evidence the longer spacing is
// the line time (a line lasts a pulse interval, a sample a range sampling
// interval, five orders of magnitude shorter).
void slant_range_times(const terrasar_meta *t, double duration, double *range_time,
                       double *azimuth_time) {
  const double row = t->rowSpacing, column = t->columnSpacing;
  const double lines = t->numberOfRows, samples = t->numberOfColumns;
  // n lines have n - 1 gaps between first and last: 8 s over 20001 lines gives 0.0004 s per line.
  // The lines > 1 test avoids a division by zero.
  const double line_time =
      meta_is_valid_int(t->numberOfRows) && lines > 1.0 && std::isfinite(duration) && duration > 0.0
          ? duration / (lines - 1.0)
          : META_UNSET_DOUBLE;
  const double window = t->rangeTimeLastPixel - t->rangeTimeFirstPixel;
  // The same reckoning for samples, with the range window in place of the duration.
  const double sample_time = meta_is_valid_int(t->numberOfColumns) && samples > 1.0 &&
                                     std::isfinite(window) && window > 0.0
                                 ? window / (samples - 1.0)
                                 : META_UNSET_DOUBLE;
  // The absolute logarithm treats too long and too short alike: twice and half the wanted value
  // both give 0.693. Unusable values give 0, so missing evidence adds nothing to either side.
  auto miss = [](double value, double wanted) {
    return std::isfinite(value) && value > 0.0 && std::isfinite(wanted)
               ? std::fabs(std::log(value / wanted))
               : 0.0;
  };
  // `keep` reads the row spacing as line time, `swap` the column spacing. With row 3e-9, column
  // 4e-4, line time 4e-4 and sample time 3e-9, keep is about 23.6 and swap is 0, so the two are
  // exchanged.
  const double keep = miss(row, line_time) + miss(column, sample_time);
  const double swap = miss(column, line_time) + miss(row, sample_time);
  bool row_is_line = keep <= swap;
  // A tie arises above all when both sums are 0 for lack of evidence. The longer spacing is then
  // taken as line time.
  if (keep == swap && std::isfinite(row) && std::isfinite(column))
    row_is_line = std::fabs(row) >= std::fabs(column);
  *azimuth_time = row_is_line ? row : column;
  *range_time = row_is_line ? column : row;
  // Measured again for the chosen assignment. A logarithm of 0.01 is a deviation of about one
  // percent; beyond it a warning is printed but the chosen values stay.
  const double off_line = miss(*azimuth_time, line_time),
               off_sample = miss(*range_time, sample_time);
  if (off_line > 0.01 || off_sample > 0.01)
    qorPrintWarning("The raster spacings (%g s per line, %g s per sample) differ from the "
                    "scene's timing (%g s per line from its start and stop, %g s per sample "
                    "from its range window).\n",
                    *azimuth_time, *range_time, line_time, sample_time);
}

// The projection block of a map-projected product from its map grid; false
// (no block) when the annotation gives no grid the record can hold.
bool fill_map_grid(const terrasar_meta *t, meta_parameters *meta) {
  if (!same(t->mapProjection, "UTM")) {
    qorPrintWarning("The map projection %s of the product is not supported; the record has "
                    "no map grid.\n",
                    t->mapProjection);
    return false;
  }
  // The spacings are tested as "not greater than zero" because that also catches NaN, for which
  // "<= 0" would be false.
  if (!meta_is_valid_int(t->zone) || t->zone < 1 || t->zone > 60 ||
      !std::isfinite(t->upperLeftEasting) || !std::isfinite(t->upperLeftNorthing) ||
      !(t->pixelSpacingEasting > 0.0) || !(t->pixelSpacingNorthing > 0.0)) {
    qorPrintWarning("The annotation gives no complete UTM map grid (zone, upper left corner "
                    "and pixel spacing); the record has no map grid.\n");
    return false;
  }
  // Created only after all checks have passed, so a false return leaves the record's projection
  // pointer untouched. terrasar2meta depends on this: it reads the block only when the image type
  // became 'P'.
  meta->projection = meta_projection_init();
  meta_projection *p = meta->projection;
  p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  p->startX = t->upperLeftEasting;
  p->startY = t->upperLeftNorthing;
  p->perX = t->pixelSpacingEasting;
  // Negative because the grid starts at the upper left corner and northings fall from line to
  // line.
  p->perY = -t->pixelSpacingNorthing;
  put(p->units, "meters");
  // A southern grid counts northings from 10000 km south of the equator.
  if (std::isfinite(t->falseNorthing))
    p->hem = t->falseNorthing >= 5.0e6 ? 'S' : 'N';
  else
    p->hem = t->sceneCenterCoordLat < 0.0 ? 'S' : 'N';
  p->spheroid = WGS84_SPHEROID;
  p->datum = WGS84_DATUM;
  // Another datum only causes the warning; a missing one is accepted silently.
  if (std::strcmp(t->geodeticDatum, META_UNSET_STRING) != 0 && !same(t->geodeticDatum, "WGS 84") &&
      !same(t->geodeticDatum, "WGS84"))
    qorPrintWarning("The product's datum %s is taken as WGS 84.\n", t->geodeticDatum);
  // Copied from the general block, so the caller must set the axes there before calling.
  p->re_major = meta->general->re_major;
  p->re_minor = meta->general->re_minor;
  p->height = 0.0;
  proj_utm &utm = p->param.utm;
  utm.zone = t->zone;
  // Without an annotated origin the usual UTM values apply: 500000 m east, and 0 m or 10000000 m
  // north depending on the hemisphere found above.
  utm.false_easting = std::isfinite(t->falseEasting) ? t->falseEasting : 500000.0;
  utm.false_northing =
      std::isfinite(t->falseNorthing) ? t->falseNorthing : (p->hem == 'S' ? 1.0e7 : 0.0);
  utm.lat0 = 0.0;
  // Central meridian from the zone number: zone 1 gives -177 and zone 32 gives 31 * 6 - 177 = 9
  // degrees.
  utm.lon0 = (t->zone - 1.0) * 6.0 - 177.0;
  // The annotation writes the scale factor in single precision.
  utm.scale_factor = std::isfinite(t->scaleFactor) && std::fabs(t->scaleFactor - 0.9996) > 1e-6
                         ? t->scaleFactor
                         : 0.9996;
  return true;
}

} // namespace

// Allocates the block and its estimate array in their unset state. A negative number is treated as
// zero, and the array has at least one element even then, while doppler_count stays 0. Loops must
// therefore go by the count and not by the pointer.
tsx_doppler_params *tsx_doppler_init(int numDopplerEstimates) {
  const int n = numDopplerEstimates > 0 ? numDopplerEstimates : 0;
  auto *tsx = static_cast<tsx_doppler_params *>(CALLOC(1, sizeof(tsx_doppler_params)));
  tsx->year = META_UNSET_INT;
  tsx->julDay = META_UNSET_INT;
  tsx->second = META_UNSET_DOUBLE;
  tsx->doppler_count = n;
  tsx->dop = static_cast<tsx_doppler_t *>(CALLOC(n > 0 ? n : 1, sizeof(tsx_doppler_t)));
  for (int i = 0; i < n; ++i) {
    tsx->dop[i].first_range_time = META_UNSET_DOUBLE;
    tsx->dop[i].reference_time = META_UNSET_DOUBLE;
    tsx->dop[i].poly_degree = META_UNSET_INT;
    // Null marks an estimate without polynomial; read_doppler allocates the array only when a
    // degree was found.
    tsx->dop[i].coefficient = nullptr;
  }
  return tsx;
}

// Gives each field a defined start value, so that whatever read_terrasar_meta skips, such as the
// map grid of an unprojected product, still reads as unset in terrasar2meta.
terrasar_meta *terrasar_meta_init(void) {
  auto *t = static_cast<terrasar_meta *>(CALLOC(1, sizeof(terrasar_meta)));
  // The limit of 4 is the three characters of the unset marker and its terminator.
  for (char *text :
       {t->filename, t->mission, t->sensor, t->imagingMode, t->elevationBeamConfiguration,
        t->imageDataType, t->imageDataFormat, t->azimuthTimeUTC, t->orbitDirection, t->bands,
        t->projection, t->lookDirection, t->imageCoordinateType, t->polarisationMode,
        t->startTimeUTC, t->stopTimeUTC})
    std::snprintf(text, 4, "%s", META_UNSET_STRING);
  t->imageDataDepth = t->absOrbit = t->numberOfLayers = META_UNSET_INT;
  t->numberOfRows = t->numberOfColumns = META_UNSET_INT;
  t->azimuthLooks = t->rangeLooks = META_UNSET_INT;
  for (double *v : {&t->rangeResolution,
                    &t->azimuthResolution,
                    &t->sceneCenterCoordLat,
                    &t->sceneCenterCoordLon,
                    &t->rowSpacing,
                    &t->columnSpacing,
                    &t->centerFrequency,
                    &t->prf,
                    &t->totalProcessedAzimuthBandwidth,
                    &t->pulseLength,
                    &t->rsf,
                    &t->sceneCornerCoord1Lat,
                    &t->sceneCornerCoord1Lon,
                    &t->sceneCornerCoord2Lat,
                    &t->sceneCornerCoord2Lon,
                    &t->sceneCornerCoord3Lat,
                    &t->sceneCornerCoord3Lon,
                    &t->sceneCornerCoord4Lat,
                    &t->sceneCornerCoord4Lon,
                    &t->calFactor,
                    &t->projectedSpacingAzimuth,
                    &t->falseEasting,
                    &t->falseNorthing,
                    &t->centralMeridian,
                    &t->scaleFactor,
                    &t->upperLeftEasting,
                    &t->upperLeftNorthing,
                    &t->pixelSpacingEasting,
                    &t->pixelSpacingNorthing})
    *v = META_UNSET_DOUBLE;
  std::snprintf(t->mapProjection, 4, "%s", META_UNSET_STRING);
  std::snprintf(t->geodeticDatum, 4, "%s", META_UNSET_STRING);
  t->zone = META_UNSET_INT;
  // The two range times start at zero, not NaN; the reader overwrites both, with NaN where the
  // element is missing.
  t->rangeTimeFirstPixel = 0.0;
  t->rangeTimeLastPixel = 0.0;
  t->doppler = nullptr;
  t->state_vectors = nullptr;
  return t;
}

// Copies the annotation's values into a new record that the caller receives. Most missing elements
// are no error: they leave unset markers for terrasar2meta to handle. Only a missing file, an
// unparsable one or a foreign root element is reported as an error.
terrasar_meta *read_terrasar_meta(const char *dataFile) {
  // The lines below use dataFile and doc without testing them again, so they rely on qorPrintError
  // not returning.
  if (!dataFile || !fileExists(dataFile))
    qorPrintError("Metadata file (%s) does not exist!\n", dataFile ? dataFile : "");
  xmlDoc *doc = xml_load_file(dataFile);
  if (!doc)
    qorPrintError("Could not parse file %s\n", dataFile);
  const xmlNode *root = xmlDocGetRootElement(doc);
  // A copy, because the message below still needs the name after the document is freed.
  const std::string root_name =
      root && root->name ? reinterpret_cast<const char *>(root->name) : "";
  if (root_name != "level1Product") {
    xmlFreeDoc(doc);
    qorPrintError("%s is not a TerraSAR-X level-1 annotation: its root element is <%s>, "
                  "not <level1Product>.\n",
                  dataFile, root_name.c_str());
  }
  // Borrows the document without owning it; all lookups must happen before xmlFreeDoc below.
  const Annotation x{doc};
  terrasar_meta *t = terrasar_meta_init();

  const std::string info = "level1Product.productInfo.";
  const std::string raster = info + "imageDataInfo.imageRaster.";
  put(t->filename, x.text("level1Product.productComponents.annotation.file.location.filename"));
  put(t->mission, x.text(info + "missionInfo.mission"));
  put(t->sensor, x.text(info + "acquisitionInfo.sensor"));
  put(t->imagingMode, x.text(info + "acquisitionInfo.imagingMode"));
  put(t->elevationBeamConfiguration, x.text(info + "acquisitionInfo.elevationBeamConfiguration"));
  put(t->imageDataType, x.text(info + "imageDataInfo.imageDataType"));
  t->imageDataDepth = x.integer(info + "imageDataInfo.imageDataDepth");
  put(t->imageDataFormat, x.text(info + "imageDataInfo.imageDataFormat"));
  put(t->azimuthTimeUTC, x.text(info + "sceneInfo.sceneCenterCoord.azimuthTimeUTC"));
  t->absOrbit = x.integer(info + "missionInfo.absOrbit");
  put(t->orbitDirection, x.text(info + "missionInfo.orbitDirection"));
  t->numberOfLayers = x.integer(info + "imageDataInfo.numberOfLayers");

  // Polarisation layers by polarisation mode.
  put(t->polarisationMode, x.text(info + "acquisitionInfo.polarisationMode"));
  const std::string layers = info + "acquisitionInfo.polarisationList.polLayer";
  // An unknown mode keeps 0, and the band text then stays unset.
  int layer_count = 0;
  if (same(t->polarisationMode, "SINGLE"))
    layer_count = 1;
  else if (same(t->polarisationMode, "DUAL") || same(t->polarisationMode, "TWIN"))
    layer_count = 2;
  else if (same(t->polarisationMode, "QUAD"))
    layer_count = 4;
  if (layer_count > 0) {
    std::string bands;
    // DUAL with layers HH and VV gives "HH,VV". The mode fixes the number of entries, so a missing
    // layer appears as the unset marker in its place.
    for (int i = 0; i < layer_count; ++i) {
      if (i)
        bands += ",";
      bands += x.text(indexed(layers.c_str(), i));
    }
    put(t->bands, bands);
  }

  t->numberOfRows = x.integer(raster + "numberOfRows");
  t->numberOfColumns = x.integer(raster + "numberOfColumns");
  put(t->projection, x.text(info + "productVariantInfo.projection"));
  // The field holds the ground resolution or the slant-range spacing depending on the projection.
  // For other projections it stays NaN.
  if (same(t->projection, "GROUNDRANGE"))
    t->rangeResolution = x.real(raster + "groundRangeResolution");
  else if (same(t->projection, "SLANTRANGE"))
    t->rangeResolution =
        x.real("level1Product.productSpecific.complexImageInfo.projectedSpacingRange.slantRange");
  t->azimuthResolution = x.real(raster + "azimuthResolution");
  t->sceneCenterCoordLat = x.real(info + "sceneInfo.sceneCenterCoord.lat");
  t->sceneCenterCoordLon = x.real(info + "sceneInfo.sceneCenterCoord.lon");
  put(t->lookDirection, x.text(info + "acquisitionInfo.lookDirection"));
  t->azimuthLooks = x.integer(raster + "azimuthLooks");
  t->rangeLooks = x.integer(raster + "rangeLooks");
  put(t->imageCoordinateType,
      x.text("level1Product.productSpecific.complexImageInfo.imageCoordinateType"));
  t->rowSpacing = x.real(raster + "rowSpacing");
  t->columnSpacing = x.real(raster + "columnSpacing");
  t->rangeTimeFirstPixel = x.real(info + "sceneInfo.rangeTime.firstPixel");
  t->rangeTimeLastPixel = x.real(info + "sceneInfo.rangeTime.lastPixel");
  t->centerFrequency = x.real("level1Product.instrument.radarParameters.centerFrequency");
  t->prf = x.real("level1Product.instrument.settings.settingRecord.PRF");
  t->totalProcessedAzimuthBandwidth =
      x.real("level1Product.processing.processingParameter.totalProcessedAzimuthBandwidth");
  t->pulseLength =
      x.real("level1Product.processing.processingParameter.rangeCompression.chirps.referenceChirp."
             "pulseLength");
  t->rsf = x.real("level1Product.instrument.settings.RSF");

  t->doppler = read_doppler(x);
  // The start time must be stored before read_state_vectors is called, because it serves as the
  // epoch of the vectors.
  put(t->startTimeUTC, x.text(info + "sceneInfo.start.timeUTC"));
  put(t->stopTimeUTC, x.text(info + "sceneInfo.stop.timeUTC"));
  t->state_vectors = read_state_vectors(x, t->startTimeUTC);

  // Latitude and longitude alternate: corner k of the annotation fills entries 2k and 2k + 1, so
  // sceneCornerCoord[0] becomes corner 1.
  double *corners[8] = {&t->sceneCornerCoord1Lat, &t->sceneCornerCoord1Lon,
                        &t->sceneCornerCoord2Lat, &t->sceneCornerCoord2Lon,
                        &t->sceneCornerCoord3Lat, &t->sceneCornerCoord3Lon,
                        &t->sceneCornerCoord4Lat, &t->sceneCornerCoord4Lon};
  for (int k = 0; k < 4; ++k) {
    const std::string c = indexed((info + "sceneInfo.sceneCornerCoord").c_str(), k);
    *corners[2 * k] = x.real(c + ".lat");
    *corners[2 * k + 1] = x.real(c + ".lon");
  }
  // For any other correction the factor remains NaN, which tells a product without calibration
  // apart.
  if (same(x.text(info + "productVariantInfo.radiometricCorrection").c_str(), "CALIBRATED"))
    t->calFactor = x.real("level1Product.calibration.calibrationConstant.calFactor");
  t->projectedSpacingAzimuth =
      x.real("level1Product.productSpecific.complexImageInfo.projectedSpacingAzimuth");
  if (same(t->projection, "MAP"))
    read_map_grid(x, t);

  xmlFreeDoc(doc);
  return t;
}

// Turns the annotation record into a metadata record. The order matters: the axes come before the
// map grid, the image type before the pixel sizes and times, and the state vectors before the
// propagation. The Doppler and state-vector blocks are shared with the input record, not copied,
// so only one of the two records may release them.
meta_parameters *terrasar2meta(terrasar_meta *terrasar) {
  meta_parameters *meta = raw_init();
  meta_general *g = meta->general;
  put(g->basename, terrasar->filename);
  put(g->sensor, terrasar->mission);
  put(g->sensor_name, terrasar->sensor);
  put(g->mode, terrasar->elevationBeamConfiguration);
  g->processor[0] = '\0';
  g->data_type = REAL32;
  // Any other type leaves the value that raw_init set.
  if (same(terrasar->imageDataType, "COMPLEX"))
    g->image_data_type = COMPLEX_IMAGE;
  else if (same(terrasar->imageDataType, "DETECTED"))
    g->image_data_type = AMPLITUDE_IMAGE;
  g->radiometry = r_AMP;
  put(g->acquisition_date, acquisition_date(terrasar->azimuthTimeUTC));
  g->orbit = terrasar->absOrbit;
  if (same(terrasar->orbitDirection, "ASCENDING"))
    g->orbit_direction = 'A';
  else if (same(terrasar->orbitDirection, "DESCENDING"))
    g->orbit_direction = 'D';
  g->band_count = terrasar->numberOfLayers;
  g->line_count = terrasar->numberOfRows;
  g->sample_count = terrasar->numberOfColumns;
  g->start_line = 0;
  g->start_sample = 0;
  // Provisional: the branches on the image type below replace these where the product gives a
  // spacing. They remain when a map projection was refused.
  g->x_pixel_size = terrasar->rangeResolution;
  g->y_pixel_size = terrasar->azimuthResolution;
  g->center_latitude = terrasar->sceneCenterCoordLat;
  g->center_longitude = terrasar->sceneCenterCoordLon;
  // Must be set before fill_map_grid and earth_radius, which both read these axes.
  g->re_major = 6378137.0;
  g->re_minor = 6356752.314;

  meta->sar = meta_sar_init();
  meta_sar *sar = meta->sar;
  // The image type steers the branches below. If fill_map_grid refuses the grid, the type stays as
  // meta_sar_init left it and no later branch touches the projection block.
  if (same(terrasar->projection, "SLANTRANGE"))
    sar->image_type = 'S';
  else if (same(terrasar->projection, "GROUNDRANGE"))
    sar->image_type = 'G';
  else if (same(terrasar->projection, "MAP") && fill_map_grid(terrasar, meta))
    sar->image_type = 'P';
  if (same(terrasar->lookDirection, "LEFT"))
    sar->look_direction = 'L';
  else if (same(terrasar->lookDirection, "RIGHT"))
    sar->look_direction = 'R';
  sar->azimuth_look_count = terrasar->azimuthLooks;
  sar->range_look_count = terrasar->rangeLooks;
  if (same(terrasar->imageCoordinateType, "ZERODOPPLER"))
    sar->deskewed = 1;
  sar->original_line_count = g->line_count;
  sar->original_sample_count = g->sample_count;
  sar->line_increment = 1.0;
  sar->sample_increment = 1.0;
  // Scene duration; the state vectors are propagated over it below.
  auto start = parse_time(terrasar->startTimeUTC);
  auto stop = parse_time(terrasar->stopTimeUTC);
  // NaN when either time is invalid. propagate_over_scene refuses that, and the times derived from
  // it below become NaN as well.
  const double duration =
      start && stop ? std::fabs(seconds_between(*start, *stop)) : META_UNSET_DOUBLE;
  if (sar->image_type == 'S') {
    // Both results go straight into the record; the azimuth time may still change sign below for
    // an ascending orbit.
    slant_range_times(terrasar, duration, &sar->range_time_per_pixel, &sar->azimuth_time_per_pixel);
    // The line spacing on the ground, not the azimuth resolution.
    if (std::isfinite(terrasar->projectedSpacingAzimuth))
      g->y_pixel_size = terrasar->projectedSpacingAzimuth;
  } else if (sar->image_type == 'P') {
    // perY is negative for a north-up grid, so the sign is turned to give a positive pixel size.
    g->x_pixel_size = meta->projection->perX;
    g->y_pixel_size = -meta->projection->perY;
  } else if (sar->image_type == 'G') {
    // Guards against a zero count and against the negative unset marker.
    if (g->sample_count > 0)
      sar->range_time_per_pixel =
          (terrasar->rangeTimeLastPixel - terrasar->rangeTimeFirstPixel) / g->sample_count;
    g->x_pixel_size = terrasar->columnSpacing;
    g->y_pixel_size = terrasar->rowSpacing;
  }
  // The range time covers the way out and back, hence the half: 0.004 s gives about 599585 m.
  sar->slant_range_first_pixel = terrasar->rangeTimeFirstPixel * kSpeedOfLight * 0.5;
  sar->slant_shift = 0.0;
  sar->time_shift = 0.0;
  // 9.65 GHz gives about 0.0311 m; a missing frequency gives NaN.
  sar->wavelength = kSpeedOfLight / terrasar->centerFrequency;
  sar->prf = terrasar->prf;
  sar->earth_radius = earth_radius(g->re_major, g->re_minor, g->center_latitude);
  sar->azimuth_processing_bandwidth = terrasar->totalProcessedAzimuthBandwidth;
  sar->pulse_duration = terrasar->pulseLength;
  sar->range_sampling_rate = terrasar->rsf;
  put(sar->polarization, terrasar->polarisationMode);
  if (same(terrasar->imageDataType, "COMPLEX"))
    sar->multilook = 0;
  else if (same(terrasar->imageDataType, "DETECTED"))
    sar->multilook = 1;
  // Handed over before the propagation, which works on meta->state_vectors.
  meta->doppler = terrasar->doppler;
  meta->state_vectors = terrasar->state_vectors;

  if (propagate_over_scene(meta, duration))
    terrasar->state_vectors = meta->state_vectors; // the old block is gone
  // Ground-range products get their line time from the scene duration. This must precede the
  // change of sign below.
  if (sar->image_type == 'G' && g->line_count > 0)
    sar->azimuth_time_per_pixel = duration / g->line_count;
  if (g->orbit_direction == 'A') {
    // Ascending scenes are stored with their lines reversed.
    sar->time_shift = duration;
    // Comes after the slant-range and ground-range branches have set the value, since a later
    // assignment would lose the sign.
    sar->azimuth_time_per_pixel = -sar->azimuth_time_per_pixel;
  }
  // Taken at mid-scene, from the propagated vectors if there are any. The value is measured from
  // the earth's centre, not from the ground.
  sar->satellite_height = satellite_distance(meta, duration / 2.0);

  meta->location = meta_location_init();
  meta_location *loc = meta->location;
  // Corners 1 and 2 are the near and far ends of the scene's start, corners 3 and 4 those of its
  // end.
  loc->lat_start_near_range = terrasar->sceneCornerCoord1Lat;
  loc->lon_start_near_range = terrasar->sceneCornerCoord1Lon;
  loc->lat_start_far_range = terrasar->sceneCornerCoord2Lat;
  loc->lon_start_far_range = terrasar->sceneCornerCoord2Lon;
  loc->lat_end_near_range = terrasar->sceneCornerCoord3Lat;
  loc->lon_end_near_range = terrasar->sceneCornerCoord3Lon;
  loc->lat_end_far_range = terrasar->sceneCornerCoord4Lat;
  loc->lon_end_far_range = terrasar->sceneCornerCoord4Lon;
  return meta;
}

// Returns a newly allocated path that the caller must release, or null when the annotation cannot
// be read, names no browse image or names one outside the product folder. The file itself is not
// looked for.
char *get_terrasar_browse_file(const char *xml_file_name) {
  xmlDoc *doc = xml_file_name ? xml_load_file(xml_file_name) : nullptr;
  if (!doc) {
    qorPrintWarning("Could not parse file %s\n", xml_file_name ? xml_file_name : "");
    return nullptr;
  }
  const Annotation x{doc};
  const std::string location = "level1Product.productComponents.browseImage.file.location";
  // Kept apart from the text, so that an annotation without a browse image returns null quietly
  // instead of printing the warning about its folder.
  const bool named = x.exists(location + ".filename");
  // A missing path element must give an empty folder; text() alone would give the unset marker,
  // which would end up in the path.
  std::string folder = x.exists(location + ".path") ? x.text(location + ".path") : std::string();
  const std::string name = x.text(location + ".filename");
  // Freed here because all texts are already copies; the returns below then need no clean-up.
  xmlFreeDoc(doc);
  if (!named)
    return nullptr;
  // Folder and name are checked separately before they are joined. An empty folder is allowed and
  // has to skip the check, since is_inside_product refuses empty names.
  if ((!folder.empty() && !is_inside_product(folder)) || !is_inside_product(name)) {
    qorPrintWarning("The browse image %s/%s named in %s is not inside the product folder.\n",
                    folder.c_str(), name.c_str(), xml_file_name);
    return nullptr;
  }
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  // The path is built relative to the annotation: "data/x.xml" with folder "PREVIEW" and name
  // "b.tif" gives "data/PREVIEW/b.tif". A bare annotation name contributes no directory.
  std::string dir = directory_part(xml_file_name);
  return STRDUP((dir + folder + name).c_str());
}
