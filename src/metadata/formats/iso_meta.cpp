// ISO-style metadata tree: constructors, release, XML reader and schema check.

#include "qor_meta.h"
#include "sar_annotation_internal.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>

namespace {

// Marks a real value that nobody has set. NaN compares unequal even to itself, so a test for it
// needs std::isfinite or std::isnan, as read_processing does for the polynomial degree.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Marks an integer nobody has set. It is negative, so a count still holding it fails every
// "greater than zero" test, and a loop running up to it does no rounds.
constexpr int kUnsetInt = -999999999;

template <size_t N> void set_text(char (&dst)[N], const char *src) {
  snprintf(dst, N, "%s", src ? src : "");
}

// Gives a real calendar date as the starting value. Reader::date overwrites just the parts it
// could parse, so whatever is put here survives in the rest; a zero-filled struct would leave
// month 0 and day 0 instead.
void fresh_time(iso_dateTime &t) {
  t.year = 1900;
  t.month = 1;
  t.day = 1;
  t.hour = 0;
  t.min = 0;
  t.second = 0.0;
}

void unset_time(iso_dateTime &t) {
  t.year = t.month = t.day = t.hour = t.min = kUnsetInt;
  t.second = kNaN;
}

void fresh_file(iso_file &f) {
  set_text(f.host, "???");
  set_text(f.path, "???");
  set_text(f.filename, "???");
  f.size = kUnsetInt;
}

// The time has to be preset here because read_coord hands it to Reader::date, which may leave it
// partly or wholly as it was.
void fresh_coord(iso_sceneCoord &c) {
  c.refRow = kUnsetInt;
  c.refColumn = kUnsetInt;
  c.lat = kNaN;
  c.lon = kNaN;
  fresh_time(c.azimuthTimeUTC);
  c.rangeTime = kNaN;
  c.incidenceAngle = kNaN;
}

// The memory is zero-filled and no constructor runs, so T must be a plain C struct. Fields whose
// default is not zero have to be set by the caller. The block is released with FREE in
// iso_meta_free.
template <typename T> T *new_block() {
  return static_cast<T *>(CALLOC(1, sizeof(T)));
}

// Zero and negative counts give a null pointer, which lets callers pass a computed count without
// testing it. The test also has to come before the cast, since a negative int turned into size_t
// would become a huge element count.
template <typename T> T *new_array(int n) {
  return n > 0 ? static_cast<T *>(CALLOC(static_cast<size_t>(n), sizeof(T))) : nullptr;
}

// ---- XML reading helpers ------------------------------------------------------

// Lookups by dotted path through the annotation index, so that reading every
// one of thousands of repeated elements (state vectors, gaps) stays linear
// in the size of the document.
struct Reader {
  // Both members start from the same parsed document. The Reader does not own it: iso_meta_read
  // frees the document after the last read.
  explicit Reader(xmlDoc *document) : doc(document), lookup(document) {}

  // Kept next to the index because read_setup counts child elements with a helper that takes the
  // document itself.
  xmlDoc *doc;
  qor_sar_annotation::Annotation lookup;

  // Formats in two passes, the first to learn the length and the second to write, so a path has no
  // fixed maximum length.
  std::string path(const char *fmt, va_list ap) const {
    va_list cp;
    // The measuring pass uses up the argument list it is given, so it works on a copy and leaves
    // ap intact for the second pass.
    va_copy(cp, ap);
    int n = vsnprintf(nullptr, 0, fmt, cp);
    va_end(cp);
    // A negative n means the format failed and yields an empty path. Otherwise the string holds
    // exactly n characters; the terminator of the second pass lands on the string's own closing
    // null, hence size() + 1 below.
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    vsnprintf(s.data(), s.size() + 1, fmt, ap);
    return s;
  }

  // The first argument is a printf format. Callers with a finished path pass it through "%s", so
  // that a percent sign in the path would be taken literally.
  std::string str(const char *fmt, ...) const {
    va_list ap;
    va_start(ap, fmt);
    std::string p = path(fmt, ap);
    va_end(ap);
    return lookup.text(p);
  }

  // Copies the element's text into a fixed array through set_text, so longer text is cut to N - 1
  // characters.
  template <size_t N> void text(char (&dst)[N], const std::string &p) const {
    set_text(dst, str("%s", p.c_str()).c_str());
  }

  // The caller assigns the result directly, so a default set by the constructors is replaced in
  // every case. This differs from date, enumeration and flag, which can leave the field as it was.
  int integer(const std::string &p) const { return lookup.integer(p); }

  double real(const std::string &p) const { return lookup.real(p); }

  // Fills t from text such as "2011-03-05T12:34:56.789". Text that stops early sets the leading
  // parts and keeps the rest of t, so t must hold sensible values on entry: "2011-03-05" changes
  // year, month and day and leaves the time of day alone.
  void date(iso_dateTime &t, const std::string &p) const {
    std::string v = str("%s", p.c_str());
    if (v == "???") {
      unset_time(t);
      return;
    }
    // Start from the present values, so that the locals are defined even where the scan stops
    // before reaching them.
    int y = t.year, mo = t.month, d = t.day, h = t.hour, mi = t.min;
    double s = t.second;
    // Stays -1 unless the scan gets past the colon after the minutes. %n is not counted in the
    // return value of sscanf, so n is 5 with or without that colon, and this offset tells the two
    // cases apart.
    int seconds_at = -1;
    // For "2011-03-05T12:34:56.789" this returns 5 and sets seconds_at to 17, the index of the "5"
    // in "56.789". An empty text returns a negative value and nothing is stored below.
    int n = sscanf(v.c_str(), "%d-%d-%dT%d:%d:%n", &y, &mo, &d, &h, &mi, &seconds_at);
    if (n == 5 && seconds_at >= 0) {
      // The seconds through the locale-independent conversion.
      char *end = nullptr;
      const double sec = qor_strtod(v.c_str() + seconds_at, &end);
      // An end pointer that has not moved means there was no number after the colon; n stays 5 and
      // the old seconds are kept. Characters after the number, such as a trailing "Z", are
      // ignored.
      if (end != v.c_str() + seconds_at) {
        s = sec;
        n = 6;
      }
    }
    // The parts are stored in the order they were scanned, so n = 3 writes year, month and day and
    // nothing else.
    if (n >= 1)
      t.year = y;
    if (n >= 2)
      t.month = mo;
    if (n >= 3)
      t.day = d;
    if (n >= 4)
      t.hour = h;
    if (n >= 5)
      t.min = mi;
    if (n >= 6)
      t.second = s;
  }

  // Maps the element's text to a code by a case-insensitive comparison with
  // the names (codes first_code, first_code + 1, ...); no match: unchanged.
  template <typename E>
  void enumeration(E &field, const std::string &p, std::initializer_list<const char *> names,
                   int first_code = 1) const {
    std::string v = str("%s", p.c_str());
    int code = first_code;
    // Position alone decides the code: with POL_NAMES and first_code 1, "vh" gives 3. Each list
    // must therefore follow the numeric order of its enum, and inserting or moving a name shifts
    // the codes of those after it.
    for (const char *name : names) {
      if (strcmp_case(v.c_str(), name) == 0) {
        field = static_cast<E>(code);
        return;
      }
      ++code;
    }
  }

  // TRUE sets the flag in any letter case. FALSE clears it only when false_clears is given;
  // otherwise FALSE and unknown text both leave the value as it was, which is 0 for flags in a
  // zero-filled block.
  void flag(int &field, const std::string &p, bool false_clears = false) const {
    std::string v = str("%s", p.c_str());
    if (strcmp_case(v.c_str(), "TRUE") == 0)
      field = 1;
    else if (false_clears && strcmp_case(v.c_str(), "FALSE") == 0)
      field = 0;
  }

  char *owned_text(const std::string &p, size_t capacity) const {
    std::string v = str("%s", p.c_str());
    if (v == "???")
      return nullptr;
    char *out = static_cast<char *>(CALLOC(capacity, 1));
    snprintf(out, capacity, "%s", v.c_str());
    return out;
  }

  // p names the element that contains the "file" element, without a trailing dot, unlike the
  // prefixes used by the read_ functions.
  void file(iso_file &f, const std::string &p) const {
    text(f.host, p + ".file.location.host");
    text(f.path, p + ".file.location.path");
    text(f.filename, p + ".file.location.filename");
    f.size = integer(p + ".file.size");
  }
};

// These lists are macros because a braced list has to appear directly as the argument to become
// the initializer_list of Reader::enumeration. Being macros, they are not confined to the
// surrounding namespace.
#define POL_NAMES                                                                                  \
  { "HH", "HV", "VH", "VV", "UNDEFINED" }
#define COORD_NAMES                                                                                \
  { "RAW", "ZERODOPPLER", "UNDEFINED" }
#define MODE_NAMES                                                                                 \
  { "FINE BEAM", "STANDARD BEAM", "STRIPMAP", "SCANSAR", "SPOTLIGHT", "UNDEFINED" }
#define LOOK_NAMES                                                                                 \
  { "LEFT", "RIGHT", "UNDEFINED" }
#define POLMODE_NAMES                                                                              \
  { "SINGLE", "DUAL", "QUAD", "UNDEFINED" }
#define VARIANT_NAMES                                                                              \
  { "SLC", "STD", "TC", "RTC", "GEO", "SSC", "MGD", "GEC", "EEC", "UNDEFINED" }
// This list is passed with first_code 0, unlike the others: SLANTRANGE is 0, GROUNDRANGE 1, MAP 2
// and UNDEFINED 3. Leaving out that argument would shift every projection by one.
#define PROJ_NAMES                                                                                 \
  { "SLANTRANGE", "GROUNDRANGE", "MAP", "UNDEFINED" }
#define RES_NAMES                                                                                  \
  { "SE", "RE", "UNDEFINED" }
#define ORBACC_NAMES                                                                               \
  { "PREDICTED", "RESTITUTED", "PRECISE", "TLE", "UNDEFINED" }
#define START_NAMES                                                                                \
  { "EARLYAZNEARRG", "EARLYAZFARRG", "LATEAZNEARRG", "LATEAZFARRG", "UNDEFINED" }

// Expects a header straight from iso_generalHeader_init: the three owned texts are stored without
// releasing earlier ones, and the generation time needs its default for partial dates.
void read_general_header(const Reader &r, iso_generalHeader *h) {
  const std::string b = "level1Product.generalHeader.";
  r.text(h->itemName, b + "itemName");
  r.text(h->mission, b + "mission");
  r.text(h->source, b + "source");
  r.text(h->destination, b + "destination");
  r.text(h->generationSystem, b + "generationSystem");
  r.date(h->generationTime, b + "generationTime");
  // These three are heap copies with the capacity given here, or null when the document has no
  // value; the texts above sit inside the struct.
  h->referenceDocument = r.owned_text(b + "referenceDocument", 255);
  h->revision = r.owned_text(b + "revision", 20);
  h->revisionComment = r.owned_text(b + "revisionComment", 1024);
}

// An array from new_array is zero-filled, so without this call an unmatched layer would keep code
// 0 and not the undefined code.
void fresh_layer(iso_layer &l) {
  l.polLayer = UNDEF_POL_LAYER;
  fresh_file(l.file);
}

// Reads one annotation, one image layer and one quicklook, at index 0 of each, however many the
// document lists. Extending this means changing the counts, the array sizes and the fixed "[0]"
// paths together.
void read_product_components(const Reader &r, iso_productComponents *c) {
  const std::string b = "level1Product.productComponents.";
  c->numAnnotations = 1;
  c->numLayers = 1;
  c->annotation = new_array<iso_annotation>(1);
  // The undefined code must be in place before the enumeration call, which writes nothing when the
  // text matches no name.
  c->annotation[0].type = UNDEF_ANNOTATION;
  fresh_file(c->annotation[0].file);
  r.enumeration(c->annotation[0].type, b + "annotation[0].type",
                {"MAIN", "GEOREF", "GEOCODE", "OTHER", "UNDEFINED"});
  r.file(c->annotation[0].file, b + "annotation[0]");
  c->imageData = new_array<iso_layer>(1);
  fresh_layer(c->imageData[0]);
  r.enumeration(c->imageData[0].polLayer, b + "imageData[0].polLayer", POL_NAMES);
  r.file(c->imageData[0].file, b + "imageData[0]");
  c->quicklooks = new_array<iso_layer>(1);
  fresh_layer(c->quicklooks[0]);
  r.enumeration(c->quicklooks[0].polLayer, b + "quicklooks[0].polLayer", POL_NAMES);
  r.file(c->quicklooks[0].file, b + "quicklooks[0]");
  r.file(c->browseImage, b + "browseImage");
  r.file(c->mapPlot, b + "mapPlot");
}

// p has no trailing dot; each field appends its own. The coordinate must have gone through
// fresh_coord first, because the time may be parsed only in part.
void read_coord(const Reader &r, iso_sceneCoord &c, const std::string &p) {
  c.refRow = r.integer(p + ".refRow");
  c.refColumn = r.integer(p + ".refColumn");
  c.lat = r.real(p + ".lat");
  c.lon = r.real(p + ".lon");
  r.date(c.azimuthTimeUTC, p + ".azimuthTimeUTC");
  c.rangeTime = r.real(p + ".rangeTime");
  c.incidenceAngle = r.real(p + ".incidenceAngle");
}

// Works on a block from iso_productInfo_init. Fields with no read here, such as qualityRemark, the
// beam list, the burst count and the steering angles, keep the defaults from that constructor.
void read_product_info(const Reader &r, iso_productInfo *info) {
  const std::string b = "level1Product.productInfo.";
  auto &g = info->generationInfo;
  r.text(g.logicalProductID, b + "generationInfo.logicalProductID");
  r.text(g.receivingStation, b + "generationInfo.receivingStation");
  r.text(g.level0ProcessingFacility, b + "generationInfo.level0ProcessingFacility");
  r.text(g.level1ProcessingFacility, b + "generationInfo.level1ProcessingFacility");
  r.enumeration(g.groundOperationsType, b + "generationInfo.groundOperationsType",
                {"OPERATIONAL", "PRE-OPERATIONAL", "INSTRUMENT", "TEST", "UNDEFINED"});
  r.text(g.deliveryInfo, b + "generationInfo.deliveryInfo");
  r.text(g.copyrightInfo, b + "generationInfo.copyrightInfo");
  r.enumeration(g.qualityInspection, b + "generationInfo.qualityInfo.qualityInspection",
                {"AUTO APPROVED", "OPERATOR APPROVED", "NOT APPROVED", "UNDEFINED"});

  auto &m = info->missionInfo;
  r.text(m.mission, b + "missionInfo.mission");
  m.orbitPhase = r.integer(b + "missionInfo.orbitPhase");
  m.orbitCycle = r.integer(b + "missionInfo.orbitCycle");
  m.absOrbit = r.integer(b + "missionInfo.absOrbit");
  m.relOrbit = r.integer(b + "missionInfo.relOrbit");
  m.numOrbitsInCycle = r.integer(b + "missionInfo.numOrbitsInCycle");
  r.enumeration(m.orbitDirection, b + "missionInfo.orbitDirection",
                {"ASCENDING", "DESCENDING", "UNDEFINED"});

  auto &a = info->acquisitionInfo;
  r.text(a.sensor, b + "acquisitionInfo.sensor");
  r.enumeration(a.imagingMode, b + "acquisitionInfo.imagingMode", MODE_NAMES);
  r.enumeration(a.lookDirection, b + "acquisitionInfo.lookDirection", LOOK_NAMES);
  r.enumeration(a.polarizationMode, b + "acquisitionInfo.polarizationMode", POLMODE_NAMES);
  // A one-element array on the heap, released in iso_meta_free; the acquisition block itself is
  // embedded in iso_productInfo.
  a.polLayer = new_array<iso_polLayer_t>(1);
  a.polLayer[0] = UNDEF_POL_LAYER;
  // The polarisation comes from the first quicklook under productComponents, not from
  // acquisitionInfo. It is looked up in the document and not in the tree, so this does not depend
  // on read_product_components having run.
  r.enumeration(a.polLayer[0], "level1Product.productComponents.quicklooks[0].polLayer", POL_NAMES);
  r.text(a.elevationBeamConfiguration, b + "acquisitionInfo.elevationBeamConfiguration");
  // The path goes through the standardBeam element whatever imaging mode was read above.
  r.text(a.azimuthBeamID, b + "acquisitionInfo.imagingModeSpecificInfo.standardBeam.azimuthBeamID");

  auto &v = info->productVariantInfo;
  r.text(v.productType, b + "productVariantInfo.productType");
  r.enumeration(v.productVariant, b + "productVariantInfo.productVariant", VARIANT_NAMES);
  // Codes start at 0 for the projection, matching the same call in read_setup.
  r.enumeration(v.projection, b + "productVariantInfo.projection", PROJ_NAMES, 0);
  r.enumeration(v.mapProjection, b + "productVariantInfo.mapProjection",
                {"UTM", "POLARSTEREOGRAPHIC", "GEOGRAPHIC", "UNDEFINED"});
  r.enumeration(v.resolutionVariant, b + "productVariantInfo.resolutionVariant", RES_NAMES);
  r.enumeration(v.radiometricCorrection, b + "productVariantInfo.radiometricCorrection",
                {"CALIBRATED", "RELATIVE CALIBRATED", "NOT CALIBRATED", "UNDEFINED"});

  auto &d = info->imageDataInfo;
  const std::string di = b + "imageDataInfo.";
  r.text(d.pixelValueID, di + "pixelValueID");
  r.enumeration(d.imageDataType, di + "imageDataType", {"DETECTED", "COMPLEX", "RAW", "UNDEFINED"});
  {
    // Handled outside Reader::enumeration because HDF5 is compared on its first four characters,
    // so a longer text that begins with "HDF5" is accepted too. Text that fits no branch leaves
    // the undefined format from the constructor.
    std::string fmt = r.str("%s", (di + "imageDataFormat").c_str());
    if (strcmp_case(fmt.c_str(), "CEOS") == 0)
      d.imageDataFormat = CEOS_DATA_FORMAT;
    else if (strcmp_case(fmt.c_str(), "GEOTIFF") == 0)
      d.imageDataFormat = GEOTIFF_DATA_FORMAT;
    else if (strncmp_case(fmt.c_str(), "HDF5", 4) == 0)
      d.imageDataFormat = HDF5_DATA_FORMAT;
    else if (strcmp_case(fmt.c_str(), "UNDEFINED") == 0)
      d.imageDataFormat = UNDEF_DATA_FORMAT;
  }
  d.numberOfLayers = r.integer(di + "numberOfLayers");
  d.imageDataDepth = r.integer(di + "imageDataDepth");
  r.enumeration(d.imageStoreOrder, di + "imageStoreOrder", {"ROWBYROW", "COLBYCOL", "UNDEFINED"});
  r.text(d.rowContent, di + "rowContent");
  r.text(d.columnContent, di + "columnContent");
  // The constructor's neutral start (0) and scaling (1.0) are replaced here by whatever the
  // lookups return, also where the element is absent.
  auto &ir = d.imageRaster;
  const std::string rr = di + "imageRaster.";
  ir.numberOfRows = r.integer(rr + "numberOfRows");
  ir.numberOfColumns = r.integer(rr + "numberOfColumns");
  ir.startRow = r.integer(rr + "startRow");
  ir.startColumn = r.integer(rr + "startColumn");
  ir.rowScaling = r.real(rr + "rowScaling");
  ir.columnScaling = r.real(rr + "columnScaling");
  ir.rowSpacing = r.real(rr + "rowSpacing");
  ir.columnSpacing = r.real(rr + "columnSpacing");
  ir.groundRangeResolution = r.real(rr + "groundRangeResolution");
  ir.azimuthResolution = r.real(rr + "azimuthResolution");
  ir.azimuthLooks = r.real(rr + "azimuthLooks");
  ir.rangeLooks = r.real(rr + "rangeLooks");

  auto &s = info->sceneInfo;
  const std::string si = b + "sceneInfo.";
  r.text(s.sceneID, si + "sceneID");
  // In the document the time is nested inside start and stop, while the struct stores it directly
  // in those fields.
  r.date(s.start, si + "start.timeUTC");
  r.date(s.stop, si + "stop.timeUTC");
  s.rangeTime.firstPixel = r.real(si + "rangeTime.firstPixel");
  s.rangeTime.lastPixel = r.real(si + "rangeTime.lastPixel");
  s.sceneAzimuthExtent = r.real(si + "sceneAzimuthExtent");
  s.sceneRangeExtent = r.real(si + "sceneRangeExtent");
  read_coord(r, s.sceneCenterCoord, si + "sceneCenterCoord");
  s.sceneAverageHeight = r.real(si + "sceneAverageHeight");
  // The corners keep the document's order, from sceneCornerCoord[0] to sceneCornerCoord[3];
  // nothing here sorts them by position.
  for (int i = 0; i < 4; ++i) {
    read_coord(r, s.sceneCornerCoord[i], si + "sceneCornerCoord[" + std::to_string(i) + "]");
  }
  s.yawAngle = r.real(si + "yawAngle");
  s.pitchAngle = r.real(si + "pitchAngle");
  s.rollAngle = r.real(si + "rollAngle");
  s.earthRadius = r.real(si + "earthRadius");
  s.satelliteHeight = r.real(si + "satelliteHeight");
  s.headingAngle = r.real(si + "headingAngle");

  auto &p = info->previewInfo;
  // The document nests the sizes and spacings under imageRaster, but the struct holds them flat
  // beside the format and depth.
  const std::string pq = b + "previewInfo.quicklooks.";
  r.text(p.quicklooks.imageDataFormat, pq + "imageDataFormat");
  p.quicklooks.imageDataDepth = r.integer(pq + "imageDataDepth");
  p.quicklooks.numberOfRows = r.integer(pq + "imageRaster.numberOfRows");
  p.quicklooks.numberOfColumns = r.integer(pq + "imageRaster.numberOfColumns");
  p.quicklooks.columnBlockLength = r.real(pq + "imageRaster.columnBlockLength");
  p.quicklooks.rowBlockLength = r.real(pq + "imageRaster.rowBlockLength");
  p.quicklooks.rowSpacing = r.real(pq + "imageRaster.rowSpacing");
  p.quicklooks.columnSpacing = r.real(pq + "imageRaster.columnSpacing");
  r.text(p.browseImage.imageDataFormat, b + "previewInfo.browseImage.imageDataFormat");
  p.browseImage.imageDataDepth = r.integer(b + "previewInfo.browseImage.imageDataDepth");
  r.text(p.mapPlotFormat, b + "previewInfo.mapPlotFormat");
}

// All values come from the complexImageInfo branch. The numeric ones overwrite their defaults,
// including the 0.0 that the constructor gives slantRangeShift.
void read_product_specific(const Reader &r, iso_productSpecific *s) {
  const std::string b = "level1Product.productSpecific.complexImageInfo.";
  s->commonPRF = r.real(b + "commonPRF");
  s->commonRSF = r.real(b + "commonRSF");
  s->slantRangeResolution = r.real(b + "slantRangeResolution");
  s->projectedSpacingAzimuth = r.real(b + "projectedSpacingAzimuth");
  s->groundNear = r.real(b + "projectedSpacingRange.groundNear");
  s->groundFar = r.real(b + "projectedSpacingRange.groundFar");
  s->slantRange = r.real(b + "projectedSpacingRange.slantRange");
  s->slantRangeShift = r.real(b + "projectedSpacingRange.slantRangeShift");
  r.enumeration(s->imageCoordinateType, b + "imageCoordinateType", COORD_NAMES);
  r.enumeration(s->imageDataStartWith, b + "imageDataStartWith", START_NAMES);
  // The quicklook start is matched exactly for its first name.
  std::string q = r.str("%s", (b + "quicklookDataStartWith").c_str());
  // Remembered so that a match can be undone below; after the constructor this is the undefined
  // start.
  iso_dataStart_t before = s->quicklookDataStartWith;
  r.enumeration(s->quicklookDataStartWith, b + "quicklookDataStartWith", START_NAMES);
  // Text such as "earlyaznearrg" matches the first name in the case-insensitive comparison but
  // differs from the exact spelling, so the earlier value is put back. The other names are
  // accepted in any letter case.
  if (s->quicklookDataStartWith == EARLYAZNEARRG_START && q != "EARLYAZNEARRG") {
    s->quicklookDataStartWith = before;
  }
}

// Fills the order, input and processing step data. The scene's startTimeUTC, stopTimeUTC, lat and
// lon have no read here and keep the values from iso_setup_init.
void read_setup(const Reader &r, iso_setup *s) {
  const std::string b = "level1Product.setup.";
  const std::string o = b + "orderInfo.";
  const std::string os = o + "orderedScene.";
  r.text(s->orderType, o + "orderType");
  r.text(s->processingPriority, o + "processingPriority");
  r.enumeration(s->orbitAccuracy, o + "orbitAccuracy", ORBACC_NAMES);
  r.enumeration(s->sceneSpecification, o + "sceneSpecification",
                {"FRAME", "TIME", "CENTERCOORDS", "UNDEFINED"});
  // Replaces the constructor's -1, whatever the lookup returns.
  s->frameID = r.integer(os + "frameID");
  r.enumeration(s->imagingMode, os + "imagingMode", MODE_NAMES);
  r.enumeration(s->lookDirection, os + "lookDirection", LOOK_NAMES);
  r.enumeration(s->polarizationMode, os + "polarizationMode", POLMODE_NAMES);
  r.enumeration(s->polLayer, os + "polList.polLayer", POL_NAMES);
  r.text(s->elevationBeamConfiguration, os + "elevationBeamConfiguration");
  r.enumeration(s->productVariant, os + "productVariant", VARIANT_NAMES);
  r.enumeration(s->resolutionVariant, os + "resolutionVariant", RES_NAMES);
  r.enumeration(s->projection, os + "projection", PROJ_NAMES, 0);
  r.text(s->inputDataTakeID, b + "inputData.inputDataTakeID");
  r.text(s->level0ProductID, b + "inputData.level0ProductID");
  r.date(s->L0SARGenerationTimeUTC, b + "inputData.L0SARGenerationTimeUTC");
  int n = xml_get_children_count(r.doc, "%s", (b + "processingSteps").c_str());
  // A zero or negative count from the helper becomes 0, so the stored count, the array size and
  // the loop below agree; with 0 the array pointer is null.
  s->numProcessingSteps = n > 0 ? n : 0;
  s->processingSteps = new_array<iso_processingStep>(s->numProcessingSteps);
  for (int i = 0; i < s->numProcessingSteps; ++i) {
    iso_processingStep &st = s->processingSteps[i];
    // The steps are the children counted above: software elements of the
    // one processingSteps element.
    const std::string p = b + "processingSteps.software[" + std::to_string(i) + "].";
    // The array is zero-filled, so both the time and the level need their defaults before the
    // reads, which may leave them untouched.
    fresh_time(st.processingTimeUTC);
    st.processingLevel = UNDEF_PROC_LEVEL;
    r.text(st.softwareID, p + "softwareID");
    r.text(st.softwareVersion, p + "softwareVersion");
    r.date(st.processingTimeUTC, p + "processingTimeUTC");
    r.text(st.description, p + "description");
    r.text(st.algorithm, p + "algorithm");
    r.enumeration(st.processingLevel, p + "processingLevel",
                  {"PRE-PROCESSING", "LEVEL ZERO", "LEVEL ONE", "LEVEL TWO", "UNDEFINED"});
  }
}

// A count read from the document, bounded by the elements that are there.
int bounded_count(const Reader &r, int declared, const std::string &parent,
                  const std::string &child) {
  // Covers an absent or negative count before it reaches the index. The caller then gets a null
  // array from new_array and its loop does not run.
  if (declared <= 0 || declared == kUnsetInt)
    return 0;
  // The declared number serves as the upper limit, so an array sized from this result does not
  // have to trust the number written in the document.
  return r.lookup.count(parent + child, declared);
}

// Reads one Doppler centroid and one processing parameter set. iso_meta_free relies on that single
// centroid when it releases the coefficients of entry 0 and no others.
void read_processing(const Reader &r, iso_processing *p) {
  const std::string b = "level1Product.processing.";
  const std::string d = b + "doppler.";
  r.text(p->dopplerBasebandEstimationMethod, d + "dopplerBasebandEstimationMethod");
  r.enumeration(p->dopplerCentroidCoordinateType, d + "dopplerCentroidCoordinateType", COORD_NAMES);
  p->dopplerCentroid = new_array<iso_dopplerCentroid>(1);
  iso_dopplerCentroid &dc = p->dopplerCentroid[0];
  const std::string c = d + "dopplerCentroid[0].";
  dc.polLayer = UNDEF_POL_LAYER;
  r.enumeration(dc.polLayer, c + "polLayer", POL_NAMES);
  dc.numberOfBlocks = r.integer(c + "numberOfBlocks");
  dc.numberOfRejectedBlocks = r.integer(c + "numberOfRejectedBlocks");
  dc.numberOfDopplerRecords = r.integer(c + "numberOfDopplerRecords");
  // Needed because the centroid comes zero-filled from new_array and the estimate's time may be
  // parsed only in part.
  fresh_time(dc.timeUTC);
  r.date(dc.timeUTC, c + "dopplerEstimate.timeUTC");
  dc.dopplerAtMidRange = r.real(c + "dopplerEstimate.dopplerAtMidRange");
  // The degree is read as a decimal number and truncated; the coefficient
  // array is bounded by the coefficients actually present.
  double deg = r.real(c + "dopplerEstimate.polynomialDegree");
  // NaN and infinity fail this test and give the unset marker. They have to be caught before the
  // cast below, which is undefined for a double that does not fit an int.
  if (!std::isfinite(deg)) {
    dc.polynomialDegree = kUnsetInt;
  } else if (deg < 0) {
    // Any negative degree, even -0.5, becomes -1, which means no coefficients.
    dc.polynomialDegree = -1;
  } else {
    // A polynomial of degree d has d + 1 coefficients: 3 asks for 4, and 2.9 is truncated to 2 and
    // asks for 3. The cap also keeps the cast within the range of int.
    int want = deg >= 1e6 ? 1000000 : static_cast<int>(deg) + 1;
    // If degree 3 is declared but three coefficients are present, the count is 3 and the stored
    // degree becomes 2. With none present it becomes -1, so the degree always matches the array.
    dc.polynomialDegree =
        bounded_count(r, want, c + "dopplerEstimate.basebandDoppler.", "coefficient") - 1;
  }
  dc.coefficient = nullptr;
  // Both -1 and the unset marker fail this test and leave the pointer null, so code that uses the
  // polynomial must check the degree or the pointer first.
  if (dc.polynomialDegree >= 0) {
    // Holds degree + 1 values, the constant term included; the loop below runs to the degree
    // inclusive for the same reason.
    dc.coefficient = new_array<double>(dc.polynomialDegree + 1);
    for (int j = 0; j <= dc.polynomialDegree; ++j) {
      dc.coefficient[j] =
          r.real(c + "dopplerEstimate.basebandDoppler.coefficient[" + std::to_string(j) + "]");
    }
  }

  p->processingParameter = new_array<iso_processingParameter>(1);
  iso_processingParameter &pp = p->processingParameter[0];
  const std::string q = b + "processingParameter.";
  pp.processingInfoCoordinateType = UNDEF_COORD;
  r.enumeration(pp.processingInfoCoordinateType, q + "processingInfoCoordinateType", COORD_NAMES);
  // The two look counts are narrowed to float here, whereas the imageRaster looks in
  // read_product_info are stored without that cast.
  pp.rangeLooks = static_cast<float>(r.real(q + "rangeLooks"));
  pp.azimuthLooks = static_cast<float>(r.real(q + "azimuthLooks"));
  pp.rangeLookBandwidth = r.real(q + "rangeLookBandwidth");
  pp.azimuthLookBandwidth = r.real(q + "azimuthLookBandwidth");
  pp.totalProcessedRangeBandwidth = r.real(q + "totalProcessedRangeBandwidth");
  pp.totalProcessedAzimuthBandwidth = r.real(q + "totalProcessedAzimuthBandwidth");
  pp.chirpRate = r.real(q + "chirpRate");
  pp.pulseDuration = r.real(q + "pulseDuration");

  const std::string f = b + "processingFlags.";
  // These calls leave out false_clears. The flags start at 0 in the zero-filled block, so FALSE,
  // absent and unknown text all end as 0.
  r.flag(p->chirpReplicaUsedFlag, f + "chirpReplicaUsedFlag");
  r.flag(p->geometricDopplerUsedFlag, f + "geometricDopplerUsedFlag");
  r.flag(p->azimuthPatternCorrectedFlag, f + "azimuthPatternCorrectedFlag");
  r.flag(p->elevationPatternCorrectedFlag, f + "elevationPatternCorrectedFlag");
  r.flag(p->detectedFlag, f + "detectedFlag");
  r.flag(p->multiLookedFlag, f + "multiLookedFlag");
  r.flag(p->polarimetricProcessedFlag, f + "polarimetricProcessedFlag");
  r.flag(p->terrainCorrectedFlag, f + "terrainCorrectedFlag");
  r.flag(p->layoverShadowMaskGeneratedFlag, f + "layoverShadowMaskGeneratedFlag");
  r.flag(p->geocodedFlag, f + "geocodedFlag");
  r.flag(p->nominalProcessingPerformedFlag, f + "nominalProcessingPerformedFlag");
}

// Reads a single setting and all of its records. The records are a separate array hanging off the
// setting, so they must be released before the settings array.
void read_instrument(const Reader &r, iso_instrument *ins) {
  const std::string b = "level1Product.instrument.";
  r.enumeration(ins->instrumentInfoCoordinateType, b + "instrumentInfoCoordinateType", COORD_NAMES);
  ins->centerFrequency = r.real(b + "radarParameters.centerFrequency");
  // Must equal the number of entries allocated on the next line, because iso_meta_free walks the
  // settings by this count.
  ins->numSettings = 1;
  ins->settings = new_array<iso_setting>(1);
  iso_setting &s = ins->settings[0];
  const std::string p = b + "settings[0].";
  s.polLayer = UNDEF_POL_LAYER;
  r.enumeration(s.polLayer, p + "polLayer", POL_NAMES);
  r.text(s.beamID, p + "beamID");
  s.rxBandwidth = r.real(p + "rxBandwidth");
  s.RSF = r.real(p + "RSF");
  s.numberOfPRFChanges = r.integer(p + "numberOfPRFChanges");
  s.numberOfEchoWindowPositionChanges = r.integer(p + "numberOfEchoWindowPositionChanges");
  s.numberOfEchoWindowLengthChanges = r.integer(p + "numberOfEchoWindowLengthChanges");
  int declared = r.integer(p + "numberOfSettingRecords");
  int n = bounded_count(r, declared, p, "settingRecords");
  // A positive count is replaced by the number of elements found: 5 declared with 3 present stores
  // 3. Zero or a negative value is stored as read, so "none" and "not given" remain
  // distinguishable, and the array is then null.
  s.numberOfSettingRecords = declared > 0 ? n : declared;
  // Sized by n and not by the stored count, which may be negative.
  s.settingRecords = new_array<iso_settingRecord>(n);
  for (int k = 0; k < n; ++k) {
    iso_settingRecord &sr = s.settingRecords[k];
    const std::string q = p + "settingRecords[" + std::to_string(k) + "].";
    // Both times are preset because the records come zero-filled and Reader::date may write only
    // some parts.
    fresh_time(sr.startTimeUTC);
    fresh_time(sr.stopTimeUTC);
    r.date(sr.startTimeUTC, q + "dataSegment.startTimeUTC");
    r.date(sr.stopTimeUTC, q + "dataSegment.stopTimeUTC");
    sr.numberOfRows = r.integer(q + "dataSegment.numberOfRows");
    sr.PRF = r.real(q + "PRF");
    sr.echoWindowPosition = r.real(q + "echoWindowPosition");
    sr.echoWindowLength = r.real(q + "echoWindowLength");
    r.text(sr.pulseType, q + "pulseType");
  }
}

// Reads the orbit header and then the state vectors, which are children of the orbit element and
// not of its header.
void read_platform(const Reader &r, iso_platform *pl) {
  const std::string b = "level1Product.platform.orbit.";
  const std::string h = b + "orbitHeader.";
  r.enumeration(pl->sensor, h + "sensor",
                {"PREDICTED SENSOR", "SINGLE GPS", "DIFFERENTIAL GPS", "UNDEFINED"});
  r.enumeration(pl->accuracy, h + "accuracy", ORBACC_NAMES);
  r.text(pl->stateVectorRefFrame, h + "stateVectorRefFrame");
  int declared = r.integer(h + "numStateVectors");
  int n = bounded_count(r, declared, b, "stateVec");
  // The same rule as for the setting records: a positive count is cut to what is present, and
  // anything else is kept as read with a null array.
  pl->numStateVectors = declared > 0 ? n : declared;
  // The first and last times and the spacing come from the header. They are not recomputed, so
  // they can disagree with the vectors when fewer are present than were declared.
  r.date(pl->firstStateTimeUTC, h + "firstStateTimeUTC");
  r.date(pl->lastStateTimeUTC, h + "lastStateTimeUTC");
  pl->stateVectorTimeSpacing = r.real(h + "stateVectorTimeSpacing");
  pl->stateVec = new_array<iso_stateVec>(n);
  for (int i = 0; i < n; ++i) {
    iso_stateVec &v = pl->stateVec[i];
    const std::string p = b + "stateVec[" + std::to_string(i) + "].";
    // Without this default a vector whose time is cut short would keep zeros for month and day.
    fresh_time(v.timeUTC);
    r.date(v.timeUTC, p + "timeUTC");
    v.posX = r.real(p + "posX");
    v.posY = r.real(p + "posY");
    v.posZ = r.real(p + "posZ");
    v.velX = r.real(p + "velX");
    v.velY = r.real(p + "velY");
    v.velZ = r.real(p + "velZ");
  }
}

// Fills one raw data entry and one image data entry, both at index 0, then the limits and the
// remark. iso_meta_free releases the gap list of entry 0 to match.
void read_product_quality(const Reader &r, iso_productQuality *q) {
  const std::string b = "level1Product.productQuality.";
  q->rawDataQuality = new_array<iso_rawDataQuality>(1);
  iso_rawDataQuality &rd = q->rawDataQuality[0];
  const std::string p = b + "rawDataQuality[0].";
  rd.polLayer = UNDEF_POL_LAYER;
  r.enumeration(rd.polLayer, p + "polLayer", POL_NAMES);
  r.text(rd.beamID, p + "beamID");
  int declared = r.integer(p + "numGaps");
  int n = bounded_count(r, declared, p, "gap");
  // Keeps numGaps and the gap array in step when the count is positive; zero or negative counts
  // are kept as read and go with a null array.
  rd.numGaps = declared > 0 ? n : declared;
  rd.gap = new_array<iso_gap>(n);
  for (int j = 0; j < n; ++j) {
    const std::string g = p + "gap[" + std::to_string(j) + "].";
    long start = xml_text_to_long(r.lookup.text(g + "start"));
    rd.gap[j].start = static_cast<int>(start);
    rd.gap[j].length = r.integer(g + "length");
    // Set before the lookup, so a gap with unknown fill text gets the undefined code and not the 0
    // of the fresh array.
    rd.gap[j].fill = UNDEF_FILL;
    r.enumeration(rd.gap[j].fill, g + "fill", {"RANDOM", "ZERO", "UNDEFINED"});
  }
  rd.gapSignificanceFlag = 0;
  rd.missingLinesSignificanceFlag = 0;
  rd.bitErrorSignificanceFlag = 0;
  rd.timeReconstructionSignificanceFlag = 0;
  // These four pass true, so FALSE in the document writes 0 explicitly; any text other than TRUE
  // or FALSE keeps the 0 set just above.
  r.flag(rd.gapSignificanceFlag, p + "gapSignificanceFlag", true);
  r.flag(rd.missingLinesSignificanceFlag, p + "missingLinesSignificanceFlag", true);
  r.flag(rd.bitErrorSignificanceFlag, p + "bitErrorSignificanceFlag", true);
  r.flag(rd.timeReconstructionSignificanceFlag, p + "timeReconstructionSignificanceFlag", true);

  const std::string pq = b + "processingParameterQuality.";
  r.flag(q->dopplerAmbiguityNotZeroFlag, pq + "dopplerAmbiguityNotZeroFlag");
  r.flag(q->dopplerOutsideLimitsFlag, pq + "dopplerOutsideLimitsFlag");
  // The element name differs from the field: the document says geolocationQualityFlag, and TRUE
  // there sets geolocationQualityLowFlag.
  r.flag(q->geolocationQualityLowFlag, pq + "geolocationQualityFlag");

  q->imageDataQuality = new_array<iso_imageDataQuality>(1);
  iso_imageDataQuality &id = q->imageDataQuality[0];
  const std::string iq = b + "imageDataQuality[0].";
  // The image data entry is zero-filled like the raw data one, so its layer needs the undefined
  // code before the lookup.
  id.polLayer = UNDEF_POL_LAYER;
  r.enumeration(id.polLayer, iq + "polLayer", POL_NAMES);
  r.text(id.beamID, iq + "beamID");
  const std::string st = iq + "imageDataStatistics.";
  id.minValue = r.real(st + "minValue");
  id.maxValue = r.real(st + "maxValue");
  id.meanValue = r.real(st + "meanValue");
  id.standardDeviation = r.real(st + "standardDeviation");
  id.missingLines = r.integer(st + "missingLines");
  id.bitErrorRate = r.real(st + "bitErrorRate");
  id.noDataValue = r.real(st + "noDataValue");

  const std::string l = b + "limits.";
  q->gapDefinition = r.integer(l + "rawData.gapDefinition");
  q->gapPercentageLimit = r.real(l + "rawData.gapPercentageLimit");
  q->missingLinePercentageLimit = r.real(l + "rawData.missingLinePercentageLimit");
  q->bitErrorLimit = r.real(l + "rawData.bitErrorLimit");
  q->timeReconstructionPercentageLimit = r.real(l + "rawData.timeReconstructionPercentageLimit");
  q->dopplerCentroidLimit = r.real(l + "processing.dopplerCentroidLimit");
  q->geolocationQualityLimit = r.real(l + "processing.geolocationQualityLimit");
  // Null when the document has no remark, otherwise a heap copy of at most 1023 characters that
  // iso_meta_free releases.
  q->instrumentStateRemark = r.owned_text(b + "instrumentStateRemark", 1024);
}

} // namespace

// ---- constructors ---------------------------------------------------------------

iso_generalHeader *iso_generalHeader_init() {
  // Like the other constructors below, this returns a heap block holding defaults. Once attached
  // to an iso_meta it is released through iso_meta_free.
  auto *h = new_block<iso_generalHeader>();
  set_text(h->itemName, "???");
  set_text(h->mission, "???");
  set_text(h->source, "???");
  set_text(h->destination, "???");
  set_text(h->generationSystem, "???");
  fresh_time(h->generationTime);
  h->referenceDocument = nullptr;
  h->revision = nullptr;
  h->revisionComment = nullptr;
  return h;
}

iso_productComponents *iso_productComponents_init() {
  auto *c = new_block<iso_productComponents>();
  c->annotation = nullptr;
  c->imageData = nullptr;
  c->quicklooks = nullptr;
  // Zero counts go with the null arrays above; read_product_components sets both sides together.
  c->numAnnotations = 0;
  c->numLayers = 0;
  fresh_file(c->browseImage);
  fresh_file(c->mapPlot);
  return c;
}

iso_productInfo *iso_productInfo_init() {
  // The nested info structs are embedded in this one block, so only the few pointer members need
  // releasing on their own.
  auto *p = new_block<iso_productInfo>();
  auto &g = p->generationInfo;
  set_text(g.logicalProductID, "???");
  set_text(g.receivingStation, "???");
  set_text(g.level0ProcessingFacility, "???");
  set_text(g.level1ProcessingFacility, "???");
  g.groundOperationsType = UNDEF_OPS;
  set_text(g.deliveryInfo, "???");
  set_text(g.copyrightInfo, "???");
  g.qualityInspection = UNDEF_QUALITY;
  g.qualityRemark = nullptr;
  auto &m = p->missionInfo;
  set_text(m.mission, "???");
  m.orbitPhase = m.orbitCycle = m.absOrbit = m.relOrbit = m.numOrbitsInCycle = kUnsetInt;
  m.orbitDirection = UNDEF_ORBIT_DIR;
  auto &a = p->acquisitionInfo;
  set_text(a.sensor, "???");
  a.imagingMode = UNDEF_IMAGE_MODE;
  a.lookDirection = UNDEF_LOOK;
  a.polarizationMode = UNDEF_POL_MODE;
  a.polLayer = nullptr;
  set_text(a.elevationBeamConfiguration, "???");
  set_text(a.azimuthBeamID, "???");
  // The beam count is negative while beamID is null. Code that fills the list must set both,
  // because iso_meta_free uses the count to release the single entries.
  a.numberOfBeams = kUnsetInt;
  a.beamID = nullptr;
  a.numberOfBursts = kUnsetInt;
  a.numberOfAzimuthBeams = kUnsetInt;
  set_text(a.azimuthBeamIDFirst, "???");
  set_text(a.azimuthBeamIDLast, "???");
  a.azimuthSteeringAngleFirst = kNaN;
  a.azimuthSteeringAngleLast = kNaN;
  auto &v = p->productVariantInfo;
  set_text(v.productType, "???");
  v.productVariant = UNDEF_PRODUCT;
  v.projection = UNDEF_PROJ;
  v.mapProjection = UNDEF_MAP;
  v.resolutionVariant = UNDEF_RES;
  v.radiometricCorrection = UNDEF_RAD_CORR;
  auto &d = p->imageDataInfo;
  set_text(d.pixelValueID, "???");
  d.imageDataType = UNDEF_DATA_TYPE;
  d.imageDataFormat = UNDEF_DATA_FORMAT;
  d.numberOfLayers = kUnsetInt;
  d.imageDataDepth = kUnsetInt;
  d.imageStoreOrder = UNDEF_STORE_ORDER;
  set_text(d.rowContent, "???");
  set_text(d.columnContent, "???");
  auto &ir = d.imageRaster;
  ir.numberOfRows = ir.numberOfColumns = kUnsetInt;
  // Start 0 and scaling 1.0 are neutral values that can be used in arithmetic as they are, unlike
  // the markers around them.
  ir.startRow = ir.startColumn = 0;
  ir.rowScaling = ir.columnScaling = 1.0;
  ir.rowSpacing = ir.columnSpacing = kNaN;
  ir.groundRangeResolution = ir.azimuthResolution = kNaN;
  ir.azimuthLooks = ir.rangeLooks = kNaN;
  auto &s = p->sceneInfo;
  set_text(s.sceneID, "???");
  fresh_time(s.start);
  fresh_time(s.stop);
  s.rangeTime.firstPixel = s.rangeTime.lastPixel = kNaN;
  s.sceneAzimuthExtent = s.sceneRangeExtent = kNaN;
  fresh_coord(s.sceneCenterCoord);
  s.sceneAverageHeight = kNaN;
  // Iterating by reference is needed here; a copy would leave the corners zero-filled.
  for (auto &c : s.sceneCornerCoord)
    fresh_coord(c);
  s.yawAngle = s.pitchAngle = s.rollAngle = kNaN;
  s.earthRadius = s.satelliteHeight = s.headingAngle = kNaN;
  auto &pv = p->previewInfo;
  set_text(pv.quicklooks.imageDataFormat, "???");
  pv.quicklooks.imageDataDepth = kUnsetInt;
  pv.quicklooks.numberOfRows = pv.quicklooks.numberOfColumns = kUnsetInt;
  pv.quicklooks.columnBlockLength = pv.quicklooks.rowBlockLength = kNaN;
  pv.quicklooks.rowSpacing = pv.quicklooks.columnSpacing = kNaN;
  set_text(pv.browseImage.imageDataFormat, "???");
  pv.browseImage.imageDataDepth = kUnsetInt;
  set_text(pv.mapPlotFormat, "???");
  return p;
}

iso_productSpecific *iso_productSpecific_init() {
  auto *s = new_block<iso_productSpecific>();
  s->commonPRF = s->commonRSF = s->slantRangeResolution = kNaN;
  s->projectedSpacingAzimuth = s->groundNear = s->groundFar = s->slantRange = kNaN;
  // No shift is the neutral default, while the other reals in this block start as unset.
  s->slantRangeShift = 0.0;
  s->imageCoordinateType = UNDEF_COORD;
  s->imageDataStartWith = UNDEF_DATA_START;
  s->quicklookDataStartWith = UNDEF_DATA_START;
  return s;
}

iso_setup *iso_setup_init() {
  auto *s = new_block<iso_setup>();
  set_text(s->orderType, "???");
  set_text(s->processingPriority, "???");
  s->orbitAccuracy = UNDEF_ORBIT_ACC;
  s->sceneSpecification = UNDEF_SCENE_SPEC;
  // The default frame number is -1 here, not kUnsetInt, so a test for an unset frame has to allow
  // for that.
  s->frameID = -1;
  fresh_time(s->startTimeUTC);
  fresh_time(s->stopTimeUTC);
  s->lat = s->lon = kNaN;
  s->imagingMode = UNDEF_IMAGE_MODE;
  s->lookDirection = UNDEF_LOOK;
  s->polarizationMode = UNDEF_POL_MODE;
  s->polLayer = UNDEF_POL_LAYER;
  set_text(s->elevationBeamConfiguration, "???");
  s->productVariant = UNDEF_PRODUCT;
  s->resolutionVariant = UNDEF_RES;
  s->projection = UNDEF_PROJ;
  set_text(s->inputDataTakeID, "???");
  set_text(s->level0ProductID, "???");
  fresh_time(s->L0SARGenerationTimeUTC);
  s->numProcessingSteps = 0;
  s->processingSteps = nullptr;
  return s;
}

iso_processing *iso_processing_init() {
  auto *p = new_block<iso_processing>(); // flags 0, arrays null
  // Just these two fields need a non-zero default; the centroid and parameter arrays stay null
  // until read_processing allocates them.
  set_text(p->dopplerBasebandEstimationMethod, "???");
  p->dopplerCentroidCoordinateType = UNDEF_COORD;
  return p;
}

iso_instrument *iso_instrument_init() {
  auto *i = new_block<iso_instrument>();
  i->instrumentInfoCoordinateType = UNDEF_COORD;
  i->centerFrequency = kNaN;
  // The count and the pointer change together in read_instrument; iso_meta_free tests the pointer
  // before it uses the count.
  i->numSettings = 0;
  i->settings = nullptr;
  return i;
}

iso_platform *iso_platform_init() {
  auto *p = new_block<iso_platform>();
  p->sensor = UNDEF_ORBIT_SENSOR;
  p->accuracy = UNDEF_ORBIT_ACC;
  set_text(p->stateVectorRefFrame, "???");
  // No vectors and a null array, so a tree built by hand and never read can still be walked and
  // released.
  p->numStateVectors = 0;
  fresh_time(p->firstStateTimeUTC);
  fresh_time(p->lastStateTimeUTC);
  p->stateVectorTimeSpacing = kNaN;
  p->stateVec = nullptr;
  return p;
}

iso_productQuality *iso_productQuality_init() {
  auto *q = new_block<iso_productQuality>(); // flags 0, arrays null
  // The limits need explicit markers because the zero from the allocation would pass for a real
  // limit of 0.
  q->gapDefinition = kUnsetInt;
  q->gapPercentageLimit = q->missingLinePercentageLimit = q->bitErrorLimit = kNaN;
  q->timeReconstructionPercentageLimit = q->dopplerCentroidLimit = kNaN;
  q->geolocationQualityLimit = kNaN;
  q->instrumentStateRemark = nullptr;
  return q;
}

iso_meta *iso_meta_init() {
  // Builds all nine sub-blocks up front, so the read_ functions can write through these pointers
  // without testing them. A new sub-block needs a line here and a matching release in
  // iso_meta_free.
  auto *iso = new_block<iso_meta>();
  iso->generalHeader = iso_generalHeader_init();
  iso->productComponents = iso_productComponents_init();
  iso->productInfo = iso_productInfo_init();
  iso->productSpecific = iso_productSpecific_init();
  iso->setup = iso_setup_init();
  iso->processing = iso_processing_init();
  iso->instrument = iso_instrument_init();
  iso->platform = iso_platform_init();
  iso->productQuality = iso_productQuality_init();
  return iso;
}

// ---- release ----------------------------------------------------------------------

void iso_meta_free(iso_meta *iso) {
  // A null tree is accepted and ignored.
  if (!iso)
    return;
  // The pattern here is to release what a block points to before the block itself, since those
  // pointers are lost with it. Testing each sub-block lets a tree with some of them missing be
  // released too.
  if (auto *h = iso->generalHeader) {
    FREE(h->referenceDocument);
    FREE(h->revision);
    FREE(h->revisionComment);
    FREE(h);
  }
  if (auto *c = iso->productComponents) {
    // The annotation and layer entries hold their file texts inline, so releasing each array is
    // enough.
    FREE(c->annotation);
    FREE(c->imageData);
    FREE(c->quicklooks);
    FREE(c);
  }
  if (auto *p = iso->productInfo) {
    FREE(p->generationInfo.qualityRemark);
    auto &a = p->acquisitionInfo;
    FREE(a.polLayer);
    // An array of separately allocated entries: the entries go first, then the array.
    // numberOfBeams must not exceed the number of entries in it.
    if (a.beamID) {
      for (int i = 0; i < a.numberOfBeams; ++i)
        FREE(a.beamID[i]);
      FREE(a.beamID);
    }
    FREE(p);
  }
  // Freed without a look inside, so adding an owned pointer to this struct means adding its
  // release here.
  FREE(iso->productSpecific);
  if (auto *s = iso->setup) {
    FREE(s->processingSteps);
    FREE(s);
  }
  if (auto *p = iso->processing) {
    // The test guards the access to entry 0, which does not exist when the tree was built but not
    // read.
    if (p->dopplerCentroid)
      FREE(p->dopplerCentroid[0].coefficient);
    FREE(p->dopplerCentroid);
    FREE(p->processingParameter);
    FREE(p);
  }
  if (auto *i = iso->instrument) {
    if (i->settings) {
      // Each setting owns its record array; the count must be right, or record arrays are missed
      // or read past the end.
      for (int k = 0; k < i->numSettings; ++k)
        FREE(i->settings[k].settingRecords);
      FREE(i->settings);
    }
    FREE(i);
  }
  if (auto *p = iso->platform) {
    FREE(p->stateVec);
    FREE(p);
  }
  if (auto *q = iso->productQuality) {
    // Entry 0 is the single one that read_product_quality allocates; its gap list has to go before
    // the array that holds the pointer.
    if (q->rawDataQuality)
      FREE(q->rawDataQuality[0].gap);
    FREE(q->rawDataQuality);
    FREE(q->imageDataQuality);
    FREE(q->instrumentStateRemark);
    FREE(q);
  }
  // The pointer is passed by value, so the caller's copy still holds the old address afterwards
  // and must not be used again.
  FREE(iso);
}

// ---- reader -------------------------------------------------------------------------

iso_meta *iso_meta_read(const char *xmlFile) {
  // The function relies on qorPrintError not returning: no return follows it, and the code below
  // needs a usable file name and document.
  if (!xmlFile || !fileExists(xmlFile)) {
    qorPrintError("Metadata file (%s) does not exist!\n", xmlFile ? xmlFile : "");
  }
  xmlDoc *doc = xml_load_file(xmlFile);
  if (!doc)
    qorPrintError("Could not parse file (%s)\n", xmlFile);

  // Defaults come first because the readers leave a field alone when an enumeration, a flag or
  // part of a date cannot be read.
  iso_meta *iso = iso_meta_init();
  // One Reader serves all sections, so the index over the document is built once and not for each
  // section.
  Reader r(doc);
  // Each call fills its own sub-block from the document and takes nothing from another sub-block,
  // so their order does not affect the result.
  read_general_header(r, iso->generalHeader);
  read_product_components(r, iso->productComponents);
  read_product_info(r, iso->productInfo);
  read_product_specific(r, iso->productSpecific);
  read_setup(r, iso->setup);
  read_processing(r, iso->processing);
  read_instrument(r, iso->instrument);
  read_platform(r, iso->platform);
  read_product_quality(r, iso->productQuality);

  // libxml2's global state stays: tearing it down while another part of the
  // process (a worker thread reading product XML) uses the library is unsafe.
  xmlFreeDoc(doc);
  // The caller owns the tree and releases it with iso_meta_free. All texts were copied out of the
  // document, so the tree stays valid after the document is gone.
  return iso;
}

// ---- schema validation ----------------------------------------------------------

void validateXML(const char *xmlFile, const char *schemaFile) {
  // As in iso_meta_read, the steps after each error message depend on qorPrintError not coming
  // back.
  if (!xmlFile || !fileExists(xmlFile)) {
    qorPrintError("Metadata file (%s) does not exist!\n", xmlFile ? xmlFile : "");
  }
  xmlDoc *doc = xml_load_file(xmlFile);
  if (!doc)
    qorPrintError("Could not parse metadata file (%s)\n", xmlFile);

  // The schema and every schema it includes are read without network access.
  struct NoNetLoader {
    // The member initialiser runs before the constructor body, so the loader in use is saved
    // before it is replaced.
    xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    // libxml2 keeps one entity loader for the whole process, so the replacement applies to other
    // parsing as well until the destructor puts the saved one back.
    NoNetLoader() { xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader); }
    ~NoNetLoader() { xmlSetExternalEntityLoader(previous); }
  } noNet;
  // Loaded after noNet is in place. A null schema name takes the same error path as a file that
  // fails to load.
  xmlDoc *schemaDoc = schemaFile ? xml_load_file(schemaFile) : nullptr;
  if (!schemaDoc) {
    // Everything acquired so far is released before the error message, as nothing after that call
    // would do it; each later error branch adds the objects created since.
    xmlFreeDoc(doc);
    qorPrintError("Metadata file (%s) could not be validated\nXML schema file (%s) cannot be "
                  "loaded or is not well-formed\n",
                  xmlFile, schemaFile ? schemaFile : "");
  }
  // The context works on schemaDoc without taking it over, so the document still has to be freed
  // separately.
  xmlSchemaParserCtxt *pctx = xmlSchemaNewDocParserCtxt(schemaDoc);
  if (!pctx) {
    xmlFreeDoc(schemaDoc);
    xmlFreeDoc(doc);
    qorPrintError("Metadata file (%s) could not be validated\nUnable to create a parser "
                  "context for the XML schema (%s)\n",
                  xmlFile, schemaFile);
  }
  // Included and imported schemas are fetched during this call, so noNet has to be alive here and
  // not just while the main schema file is loaded.
  xmlSchema *schema = xmlSchemaParse(pctx);
  if (!schema) {
    xmlSchemaFreeParserCtxt(pctx);
    xmlFreeDoc(schemaDoc);
    xmlFreeDoc(doc);
    qorPrintError("Metadata file (%s) could not be validated\nXML schema (%s) is not valid\n",
                  xmlFile, schemaFile);
  }
  // The validation context refers to the schema, which must outlive it; the releases below
  // therefore run in the reverse order of creation.
  xmlSchemaValidCtxt *vctx = xmlSchemaNewValidCtxt(schema);
  if (!vctx) {
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pctx);
    xmlFreeDoc(schemaDoc);
    xmlFreeDoc(doc);
    qorPrintError("Metadata file (%s) could not be validated\nUnable to create validation "
                  "context for XML schema (%s)\n",
                  xmlFile, schemaFile);
  }
  // Returns 0 for a valid document, a positive error code for an invalid one and a negative value
  // for an internal failure.
  int rc = xmlSchemaValidateDoc(vctx, doc);
  // The result is already in rc, so everything can be released before it is judged, and the valid
  // and invalid outcomes share one clean-up.
  xmlSchemaFreeValidCtxt(vctx);
  xmlSchemaFree(schema);
  xmlSchemaFreeParserCtxt(pctx);
  xmlFreeDoc(schemaDoc);
  xmlFreeDoc(doc);
  // Testing for non-zero treats an internal failure of the validator like an invalid document, so
  // neither reaches the success message.
  if (rc != 0)
    qorPrintError("Metadata file (%s) does not validate\n", xmlFile);
  qorPrintStatus("Metadata file (%s) validates with schema (%s)\n", xmlFile, schemaFile);
}
