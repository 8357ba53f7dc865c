// HDF5 export from an ISO metadata document: "/data" sized by the
// document's image raster, with dimension scales, and the "/metadata" tree
// mirroring the document element by element.

#include "export_formats.h"

#include "date_time.h"
#include "export_formats_internal.h"
#include "hdf5_internal.h"
#include "iso_meta.h"
#include "qor.h"

#include <hdf5_hl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace export_detail;

namespace {

// Code texts of the enumerations; codes outside a table read "UNDEFINED".
struct Codes {
  // Position in the list is the code, counted from `first`, so a text inserted in the middle
  // shifts the code of every text after it. Each table ends in "UNDEFINED", which gives the code
  // just past the named ones the same reading as a code outside the table.
  std::vector<const char *> texts;
  int first; // code of the first text
  // Default "long_name" attribute of an element written with this table; Tree::code uses it when
  // the caller gives no text of its own.
  const char *long_name;
  // For example, kPolLayer(3) has index 3 - 1 = 2 and reads "VH", while kPolLayer(0) has index -1
  // and reads "UNDEFINED". The result is a new string, so a c_str() taken from the call holds only
  // until the end of the full expression.
  std::string operator()(int code) const {
    const int i = code - first;
    return i >= 0 && i < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(i)]
                                                        : "UNDEFINED";
  }
};

const Codes kAnnotation{
    {"MAIN", "GEOREF", "GEOCODE", "OTHER", "UNDEFINED"}, 1, "annotation file type"};
// These texts also become dataset names: iso_band_names returns them and initialize_h5_file_iso
// creates "/data/<text>" for each. Changing one renames the band in the file.
const Codes kPolLayer{{"HH", "HV", "VH", "VV", "UNDEFINED"}, 1, "HH, HV, VH or VV"};
const Codes kGroundOps{{"OPERATIONAL", "PRE-OPERATIONAL", "INSTRUMENT", "TEST", "UNDEFINED"},
                       1,
                       "OPERATIONAL, PRE-OPERATIONAL, INSTRUMENT or TEST"};
const Codes kQuality{{"AUTO APPROVED", "OPERATOR APPROVED", "NOT APPROVED", "UNDEFINED"},
                     1,
                     "AUTO APPROVED, OPERATOR APPROVED, NOT APPROVED or UNDEFINED"};
const Codes kOrbitDirection{{"ASCENDING", "DESCENDING", "UNDEFINED"}, 1, "ASCENDING or DESCENDING"};
// Indexed by the same codes that the switch in write_product_info compares with FINE_BEAM,
// STANDARD_BEAM and the others, so table and enumeration must keep one order. The title attribute
// of the root group takes its mode text from here too.
const Codes kImagingMode{
    {"FINE BEAM", "STANDARD BEAM", "STRIPMAP", "SCANSAR", "SPOTLIGHT", "UNDEFINED"},
    1,
    "FINE BEAM, STANDARD BEAM, STRIPMAP, SCANSAR or SPOTLIGHT"};
const Codes kLook{{"LEFT", "RIGHT", "UNDEFINED"}, 1, "LEFT or RIGHT"};
const Codes kPolMode{{"SINGLE", "DUAL", "QUAD", "UNDEFINED"}, 1, "SINGLE, DUAL or QUAD"};
const Codes kVariant{{"SLC", "STD", "TC", "RTC", "GEO", "SSC", "MGD", "GEC", "EEC", "UNDEFINED"},
                     1,
                     "SLC, STD, TC, RTC, GEO, SSC, MGD, GEC or EEC"};
// The only table whose codes start at 0: 0 reads "SLANTRANGE", 1 "GROUNDRANGE" and 2 "MAP". The
// long name lists the texts in another order, so the codes must not be read from it.
const Codes kProjection{
    {"SLANTRANGE", "GROUNDRANGE", "MAP", "UNDEFINED"}, 0, "GROUNDRANGE, SLANTRANGE or MAP"};
const Codes kMapProjection{{"UTM", "POLARSTEREOGRAPHIC", "GEOGRAPHIC", "UNDEFINED"},
                           1,
                           "for geocoding only: UTM, POLARSTEREOGRAPHIC or GEOGRAPHIC"};
const Codes kResolution{{"SE", "RE", "UNDEFINED"}, 1, "SE or RE"};
const Codes kRadiometric{{"CALIBRATED", "RELATIVE CALIBRATED", "NOT CALIBRATED", "UNDEFINED"},
                         1,
                         "CALIBRATED, RELATIVE CALIBRATED or NOT CALIBRATED"};
const Codes kDataType{{"DETECTED", "COMPLEX", "RAW", "UNDEFINED"}, 1, "DETECTED, COMPLEX or RAW"};
const Codes kDataFormat{
    {"CEOS", "GEOTIFF", "HDF5", "COSAR", "UNDEFINED"}, 1, "CEOS, GEOTIFF, HDF5 or COSAR"};
const Codes kStoreOrder{{"ROWBYROW", "COLBYCOL", "UNDEFINED"}, 1, "ROWBYROW or COLBYCOL"};
// Shared by the image coordinates, the doppler centroid, the processing parameters and the
// instrument section; a change here shows in all of them.
const Codes kCoordinate{{"RAW", "ZERODOPPLER", "UNDEFINED"}, 1, "RAW or ZERODOPPLER"};
const Codes kDataStart{
    {"EARLYAZNEARRG", "EARLYAZFARRG", "LATEAZNEARRG", "LATEAZFARRG", "UNDEFINED"},
    1,
    "EARLYAZNEARRG, EARLYAZFARRG, LATEAZNEARRG or LATEAZFARRG"};
// Used twice, for the accuracy asked for in the order and for that of the state vectors in the
// orbit header.
const Codes kOrbitAccuracy{{"PREDICTED", "RESTITUTED", "PRECISE", "TLE", "UNDEFINED"},
                           1,
                           "PREDICTED, RESTITUTED, PRECISE or TLE"};
// The codes must stay in step with FRAME_SPEC, TIME_SPEC and CENTERCOORDS_SPEC, which choose the
// elements of the ordered scene in write_specific_and_setup.
const Codes kSceneSpec{
    {"FRAME", "TIME", "CENTERCOORDS", "UNDEFINED"}, 1, "FRAME, TIME or CENTERCOORDS"};
const Codes kOrbitSensor{{"PREDICTED SENSOR", "SINGLE GPS", "DIFFERENTIAL GPS", "UNDEFINED"},
                         1,
                         "PREDICTED SENSOR, SINGLE GPS or DIFFERENTIAL GPS"};
const Codes kGapFill{{"RANDOM", "ZERO", "UNDEFINED"}, 1, "RANDOM or ZERO"};

// Gives a time as text with six decimals of a second: 7 March 2015, 04:05 and 6.5 s becomes
// "2015-03-07T04:05:06.500000". A time with an unusable field still gives a text of the same form,
// so the element is always written and lists of times keep their length.
std::string time_text(const iso_dateTime &t) {
  // The second is tested as not (second >= 0) because a NaN fails every comparison and would slip
  // through second < 0; isfinite then stops positive infinity. Only negative date and time fields
  // are rejected here, so zeros pass and are printed as zeros.
  if (t.year < 0 || t.month < 0 || t.day < 0 || t.hour < 0 || t.min < 0 || !(t.second >= 0.0) ||
      !std::isfinite(t.second))
    return "1900-01-01T00:00:00.000000";
  std::string sec = fixed_text(t.second, 6);
  // Nine characters are two digits, the point and six decimals: "6.500000" has eight and gets one
  // leading zero, "59.250000" is left as it is.
  while (sec.size() < 9)
    sec.insert(sec.begin(), '0');
  return strfmt("%4d-%02d-%02dT%02d:%02d:", t.year, t.month, t.day, t.hour, t.min) + sec;
}

// Writes the tree's elements: each a dataset "<group>/<name>".
class Tree {
public:
  // The identifier is borrowed: the tree neither opens nor closes the file, which must stay open
  // as long as the tree is used.
  explicit Tree(hid_t file) : f_(file) {}

  // Creates one group. With default link properties the library does not make missing parents and
  // refuses a path that exists, so callers create each parent first and each group once. A
  // layer_index of 0 means no "layerIndex" attribute; callers with layers pass their zero-based
  // index plus one.
  void group(const std::string &path, const char *long_name = nullptr, int layer_index = 0) {
    const hid_t g =
        h5_check(H5Gcreate2(f_, path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), path.c_str());
    if (long_name)
      h5_att_str(g, "long_name", long_name);
    if (layer_index > 0)
      h5_att_int(g, "layerIndex", layer_index);
    // The group is closed at once because every later write names it by its path. Code that needs
    // further attributes on it has to open it again, as write_header_and_components does.
    h5_check(H5Gclose(g), path.c_str());
  }
  // The methods time, code and location end here as well, so every single text element is written
  // the same way. Without a long name the element's own name is used, a fallback that the integer
  // and floating-point methods share.
  void text(const std::string &g, const char *name, const char *value,
            const char *long_name = nullptr) {
    h5_value_str(f_, g.c_str(), name, value, long_name ? long_name : name, nullptr);
  }
  void time(const std::string &g, const char *name, const iso_dateTime &t,
            const char *long_name = "time stamp in UTC") {
    // The temporary string from time_text lives until the end of this statement, so its pointer
    // stays valid for the whole call.
    text(g, name, time_text(t).c_str(), long_name);
  }
  void code(const std::string &g, const char *name, const Codes &codes, int value,
            const char *long_name = nullptr) {
    // The element holds the text and not the number, so a reader of the file needs no knowledge of
    // the enumeration. The caller's long name goes before the one of the table.
    text(g, name, codes(value).c_str(), long_name ? long_name : codes.long_name);
  }
  void integer(const std::string &g, const char *name, int value, const char *long_name = nullptr) {
    h5_value_int(f_, g.c_str(), name, value, long_name ? long_name : name, nullptr);
  }
  void dbl(const std::string &g, const char *name, double value, const char *units = nullptr,
           const char *long_name = nullptr) {
    // Units are passed on as they come; callers leave them null for values without a unit, such as
    // looks and scalings.
    h5_value_double(f_, g.c_str(), name, value, long_name ? long_name : name, units);
  }
  void flag(const std::string &g, const char *name, int value) {
    h5_value_boolean(f_, g.c_str(), name, value, name, nullptr);
  }
  void size(const std::string &g, long value) {
    h5_value_long(f_, g.c_str(), "size", value, "size of the file", "bytes");
  }
  void texts(const std::string &g, const char *name, const std::vector<std::string> &values,
             const char *long_name = nullptr) {
    // The array helper takes an array of char pointers, so one is built over the strings. The
    // pointers borrow from `values` and are good only during this call; the const_cast is there to
    // match the parameter type. An empty list is passed on with a count of 0.
    std::vector<char *> p;
    for (const auto &v : values)
      p.push_back(const_cast<char *>(v.c_str()));
    h5_value_str_array(f_, g.c_str(), name, p.data(), static_cast<int>(p.size()),
                       long_name ? long_name : name, nullptr);
  }
  void ints(const std::string &g, const char *name, const std::vector<int> &values,
            const char *long_name = nullptr) {
    h5_value_int_array(f_, g.c_str(), name, values.data(), static_cast<int>(values.size()),
                       long_name ? long_name : name, nullptr);
  }
  // Unlike the other list methods this one has no default for the long name or the units; a caller
  // without a unit passes a null pointer.
  void longs(const std::string &g, const char *name, const std::vector<long> &values,
             const char *long_name, const char *units) {
    h5_value_long_array(f_, g.c_str(), name, values.data(), static_cast<int>(values.size()),
                        long_name, units);
  }
  void doubles(const std::string &g, const char *name, const std::vector<double> &values,
               const char *units = nullptr, const char *long_name = nullptr) {
    h5_value_double_array(f_, g.c_str(), name, values.data(), static_cast<double>(values.size()),
                          long_name ? long_name : name, units);
  }
  // host, path and filename in <g>/file/location, then the size in <g>/file.
  void file(const std::string &g, const iso_file &file) {
    // The outer group has to come first, as creating "<g>/file/location" does not create
    // "<g>/file" on the way. The caller must already have made g itself.
    group(g + "/file");
    group(g + "/file/location");
    location(g + "/file/location", file.host, file.path, file.filename);
    size(g + "/file", file.size);
  }
  // Kept apart from file() by its plain text elements: the annotations write the same three names
  // as lists, one entry for each file, and so do not come through here.
  void location(const std::string &g, const char *host, const char *path, const char *name) {
    text(g, "host", host, "host where the file is located; default to: .");
    text(g, "path", path, "path where the file is located; default to: .");
    text(g, "filename", name, "name of the file");
  }

private:
  // Borrowed from the caller and never closed by this class.
  hid_t f_;
};

// Name of the group of a per-layer entry: the fixed name for the first
// layer, "<name>_<n>" for layer n after it.
std::string layer_group(const std::string &path, int layer) {
  // Layer 0 of ".../imageData" keeps that name and layer 1 becomes ".../imageData_2". The number
  // matches the "layerIndex" attribute of the group, since callers pass i + 1 there.
  return layer == 0 ? path : path + "_" + std::to_string(layer + 1);
}

// Writes the first two branches of the tree and needs "/metadata" to exist. The file identifier is
// taken beside the tree because the header group gets attributes that Tree::group has no parameter
// for.
void write_header_and_components(Tree &t, hid_t file, const iso_meta *iso, int layers) {
  const iso_generalHeader *h = iso->generalHeader;
  const iso_productComponents *pc = iso->productComponents;
  const std::string gh = "/metadata/generalHeader";
  t.group(gh, "ground segment general header structure");
  {
    // Tree::group has closed the new group, so it is opened a second time for these attributes.
    // The file name is that of the first annotation and is left out when there is none.
    const hid_t g = h5_check(H5Gopen2(file, gh.c_str(), H5P_DEFAULT), gh.c_str());
    if (pc->annotation && pc->numAnnotations > 0)
      h5_att_str(g, "file", pc->annotation[0].file.filename);
    h5_att_str(g, "fileVersion", "1.0");
    h5_att_str(g, "status", "PRELIMINARY");
    h5_check(H5Gclose(g), gh.c_str());
  }
  t.text(gh, "itemName", h->itemName);
  t.text(gh, "mission", h->mission);
  t.text(gh, "source", h->source);
  t.text(gh, "destination", h->destination);
  t.text(gh, "generationSystem", h->generationSystem);
  t.time(gh, "generationTime", h->generationTime);
  // The three elements from here on are optional: a null pointer leaves the element out of the
  // file. The texts above are handed over without such a test.
  if (h->referenceDocument)
    t.text(gh, "referenceDocument", h->referenceDocument);
  if (h->revision)
    t.text(gh, "revision", h->revision);
  if (h->revisionComment)
    t.text(gh, "revisionComment", h->revisionComment);

  const std::string c = "/metadata/productComponents";
  t.group(c, "lists and points to the product components");
  // The annotations share one group and are stored as parallel lists: entry i of type, host, path,
  // filename and size belongs to annotation i. With no annotation the whole group is missing.
  if (pc->annotation && pc->numAnnotations > 0) {
    const std::string a = c + "/annotation";
    t.group(a, "pointer to the annoation file(s)");
    std::vector<std::string> type, host, path, name;
    std::vector<long> size;
    for (int i = 0; i < pc->numAnnotations; ++i) {
      const iso_annotation &e = pc->annotation[i];
      // All five lists must grow by one in each pass, or the entries of one file would no longer
      // line up. Host, path and filename must be valid C strings, as a std::string is built from
      // each.
      type.push_back(kAnnotation(e.type));
      host.push_back(e.file.host);
      path.push_back(e.file.path);
      name.push_back(e.file.filename);
      size.push_back(e.file.size);
    }
    t.texts(a, "type", type, kAnnotation.long_name);
    t.group(a + "/file");
    t.group(a + "/file/location");
    t.texts(a + "/file/location", "host", host, "host where the file is located; default to: .");
    t.texts(a + "/file/location", "path", path, "path where the file is located; default to: .");
    t.texts(a + "/file/location", "filename", name, "name of the file");
    t.longs(a + "/file", "size", size, "size of the file", "bytes");
  }
  // The per-layer arrays are read up to the smaller of the band count and the number of layers in
  // the component record, so neither count can lead past the other. Zero or a negative number
  // gives no groups at all.
  const int component_layers = std::min(layers, pc->numLayers);
  // Testing the pointer in the loop condition makes a missing array behave like an empty one. Two
  // layers give the groups "imageData" and "imageData_2", with layerIndex 1 and 2.
  for (int i = 0; pc->imageData && i < component_layers; ++i) {
    const std::string g = layer_group(c + "/imageData", i);
    t.group(g, "containing one or more polarimetric channels in separate binary data matrices",
            i + 1);
    t.code(g, "polLayer", kPolLayer, pc->imageData[i].polLayer, "pointer to product components");
    t.file(g, pc->imageData[i].file);
  }
  for (int i = 0; pc->quicklooks && i < component_layers; ++i) {
    const std::string g = layer_group(c + "/quicklooks", i);
    t.group(g, "rescaled images for each image layer", i + 1);
    t.code(g, "polLayer", kPolLayer, pc->quicklooks[i].polLayer, "pointer to product components");
    t.file(g, pc->quicklooks[i].file);
  }
  // The browse image and the map plot belong to the product and not to a layer, so each has one
  // group with a fixed name, written whatever the layer count is.
  t.group(c + "/browseImage", "one low resolution quicklook");
  t.file(c + "/browseImage", pc->browseImage);
  t.group(c + "/mapPlot", "geographic map showing the image footprint");
  t.file(c + "/mapPlot", pc->mapPlot);
}

// Writes one point as single values into the existing group g. It serves the scene centre only;
// the corners are stored as lists by write_product_info.
void write_scene_coord(Tree &t, const std::string &g, const iso_sceneCoord &c) {
  // A reference row or column of 0 counts as not given and is left out. The corner lists keep
  // their zeros instead, since dropping one would shift the entries after it.
  if (c.refRow != 0)
    t.integer(g, "refRow", c.refRow, "reference row");
  if (c.refColumn != 0)
    t.integer(g, "refColumn", c.refColumn, "reference column");
  t.dbl(g, "lat", c.lat, "degrees", "latitude");
  t.dbl(g, "lon", c.lon, "degrees", "longitude");
  t.time(g, "azimuthTimeUTC", c.azimuthTimeUTC, "azimuth time in UTC");
  t.dbl(g, "rangeTime", c.rangeTime, "s", "two-way range time");
  t.dbl(g, "incidenceAngle", c.incidenceAngle, "degrees", "incidence angle");
}

// Fills "/metadata/productInfo" section by section. The variable g is set to a new path at the
// start of each section, so an element moved across such a line lands in another group. The
// polarization names come from the caller, which keeps them equal to the names of the band
// datasets.
void write_product_info(Tree &t, const iso_meta *iso, const std::vector<std::string> &pols) {
  const iso_productInfo *p = iso->productInfo;
  const std::string pi = "/metadata/productInfo";
  t.group(pi, "general mission, scene, imaging mode related parameters");

  const iso_generationInfo &gi = p->generationInfo;
  std::string g = pi + "/generationInfo";
  t.group(g, "key parameters of the product generation and delivery");
  t.text(g, "logicalProductID", gi.logicalProductID);
  t.text(g, "receivingStation", gi.receivingStation);
  t.text(g, "level0ProcessingFacility", gi.level0ProcessingFacility);
  t.text(g, "level1ProcessingFacility", gi.level1ProcessingFacility);
  t.code(g, "groundOperationsType", kGroundOps, gi.groundOperationsType);
  t.text(g, "deliveryInfo", gi.deliveryInfo);
  t.text(g, "copyrightInfo", gi.copyrightInfo);
  t.group(g + "/qualityInfo");
  t.code(g + "/qualityInfo", "qualityInspection", kQuality, gi.qualityInspection);
  if (gi.qualityRemark)
    t.text(g, "qualityRemark", gi.qualityRemark);

  const iso_missionInfo &mi = p->missionInfo;
  g = pi + "/missionInfo";
  t.group(g, "mission and orbit parameters");
  t.text(g, "mission", mi.mission);
  t.integer(g, "orbitPhase", mi.orbitPhase,
            "orbit phase: 1 prelaunch phase, 0 launch phase, 1 nominal orbit");
  t.integer(g, "orbitCycle", mi.orbitCycle, "orbit cycle");
  t.integer(g, "absOrbit", mi.absOrbit, "absolute orbit number");
  t.integer(g, "relOrbit", mi.relOrbit, "relative orbit number");
  t.integer(g, "numOrbitsInCycle", mi.numOrbitsInCycle, "number of orbits in a cycle");
  t.code(g, "orbitDirection", kOrbitDirection, mi.orbitDirection);

  const iso_acquisitionInfo &ai = p->acquisitionInfo;
  g = pi + "/acquisitionInfo";
  t.group(g, "SAR sensor configuration and instrument modes during acquisition");
  t.text(g, "sensor", ai.sensor);
  t.code(g, "imagingMode", kImagingMode, ai.imagingMode);
  t.code(g, "lookDirection", kLook, ai.lookDirection);
  t.code(g, "polarizationMode", kPolMode, ai.polarizationMode);
  t.group(g + "/polarizationList");
  t.texts(g + "/polarizationList", "polLayer", pols, kPolLayer.long_name);
  t.text(g, "elevationBeamConfiguration", ai.elevationBeamConfiguration,
         "beam identification as taken from the order file");
  const std::string ms = g + "/imagingModeSpecificInfo";
  t.group(ms);
  // Exactly one subgroup is made under "imagingModeSpecificInfo", named after the mode. For a mode
  // without a case the parent group stays there but empty.
  switch (ai.imagingMode) {
  case FINE_BEAM:
  case STANDARD_BEAM:
  case STRIPMAP_IMAGE: {
    // The three modes differ only in the name of the subgroup, so they share one case.
    // STRIPMAP_IMAGE is what remains after the two tests; a mode added to these labels would need
    // its own test here.
    const char *sub = ai.imagingMode == FINE_BEAM       ? "/fineBeam"
                      : ai.imagingMode == STANDARD_BEAM ? "/standardBeam"
                                                        : "/stripMap";
    t.group(ms + sub);
    t.text(ms + sub, "azimuthBeamID", ai.azimuthBeamID, "azimuth beam identification");
    break;
  }
  case SCANSAR_IMAGE: {
    t.group(ms + "/scanSAR");
    t.integer(ms + "/scanSAR", "numberOfBeams", ai.numberOfBeams, "number of beams");
    t.group(ms + "/scanSAR/beamList");
    std::vector<std::string> beams;
    for (int i = 0; ai.beamID && i < ai.numberOfBeams; ++i)
      beams.push_back(ai.beamID[i] ? ai.beamID[i] : "???");
    t.texts(ms + "/scanSAR/beamList", "beamID", beams, "beam identification");
    t.text(g, "azimuthBeamID", ai.azimuthBeamID, "azimuth beam identification");
    t.integer(g, "numberOfBursts", ai.numberOfBursts, "number of bursts");
    break;
  }
  case SPOTLIGHT_IMAGE:
    t.group(ms + "/spotLight");
    t.integer(g, "numberOfAzimuthBeams", ai.numberOfAzimuthBeams, "number of azimuth beams");
    t.text(g, "azimuthBeamIDFirst", ai.azimuthBeamIDFirst, "first azimuth beam");
    t.text(g, "azimuthBeamIDLast", ai.azimuthBeamIDLast, "last azimuth beam");
    t.dbl(g, "azimuthSteeringAngleFirst", ai.azimuthSteeringAngleFirst, "degrees",
          "first azimuth steering angle");
    t.dbl(g, "azimuthSteeringAngleLast", ai.azimuthSteeringAngleLast, "degrees",
          "last azimuth steering angle");
    break;
  default:
    break;
  }

  const iso_productVariantInfo &pv = p->productVariantInfo;
  g = pi + "/productVariantInfo";
  t.group(g, "product variant description");
  t.text(g, "productType", pv.productType, "mnemonic");
  t.code(g, "productVariant", kVariant, pv.productVariant);
  t.code(g, "projection", kProjection, pv.projection);
  // The element exists only for map-projected products, so a reader has to allow for its absence.
  if (pv.projection == MAP_PROJ)
    t.code(g, "mapProjection", kMapProjection, pv.mapProjection);
  t.code(g, "resolutionVariant", kResolution, pv.resolutionVariant);
  t.code(g, "radiometricCorrection", kRadiometric, pv.radiometricCorrection);

  const iso_imageDataInfo &di = p->imageDataInfo;
  g = pi + "/imageDataInfo";
  t.group(g, "image layer format");
  t.text(g, "pixelValueID", di.pixelValueID, "pixel value identification");
  t.code(g, "imageDataType", kDataType, di.imageDataType);
  t.code(g, "imageDataFormat", kDataFormat, di.imageDataFormat);
  t.integer(g, "numberOfLayers", di.numberOfLayers, "number of polarizations + elevation beams");
  t.integer(g, "imageDataDepth", di.imageDataDepth, "bits per pixel");
  t.code(g, "imageStoreOrder", kStoreOrder, di.imageStoreOrder);
  t.text(g, "rowContent", di.rowContent, "row content");
  t.text(g, "columnContent", di.columnContent, "column content");
  const iso_imageRaster &ir = di.imageRaster;
  const std::string r = g + "/imageRaster";
  t.group(r);
  // The rows and columns written here are the ones initialize_h5_file_iso compared with the
  // product and used to size the datasets under "/data".
  t.integer(r, "numberOfRows", ir.numberOfRows, "line count");
  t.integer(r, "numberOfColumns", ir.numberOfColumns, "sample count");
  t.integer(r, "startRow", ir.startRow, "first row");
  t.integer(r, "startColumn", ir.startColumn, "first column");
  t.dbl(r, "rowScaling", ir.rowScaling, nullptr, "row scaling");
  t.dbl(r, "columnScaling", ir.columnScaling, nullptr, "column scaling");
  // Only the label depends on the projection: the spacings are given as metres for a map-projected
  // product and as seconds for any other, and the numbers are written unchanged. The two
  // resolutions below are in metres in both cases.
  const char *spacing = pv.projection == MAP_PROJ ? "m" : "s";
  t.dbl(r, "rowSpacing", ir.rowSpacing, spacing, "row spacing");
  t.dbl(r, "columnSpacing", ir.columnSpacing, spacing, "column spacing");
  t.dbl(r, "groundRangeResolution", ir.groundRangeResolution, "m", "ground range resolution");
  t.dbl(r, "azimuthResolution", ir.azimuthResolution, "m", "azimuth resolution");
  t.dbl(r, "azimuthLooks", ir.azimuthLooks, nullptr, "azimuth looks");
  t.dbl(r, "rangeLooks", ir.rangeLooks, nullptr, "range looks");

  const iso_sceneInfo &si = p->sceneInfo;
  g = pi + "/sceneInfo";
  t.group(g, "time and scene location information");
  t.text(g, "sceneID", si.sceneID, "scene identification");
  // Start and stop each get a group of their own around a single "timeUTC", because the tree
  // follows the nesting of the document.
  t.group(g + "/start");
  t.time(g + "/start", "timeUTC", si.start);
  t.group(g + "/stop");
  t.time(g + "/stop", "timeUTC", si.stop);
  t.group(g + "/rangeTime");
  t.dbl(g + "/rangeTime", "firstPixel", si.rangeTime.firstPixel, "s", "range time of first pixel");
  t.dbl(g + "/rangeTime", "lastPixel", si.rangeTime.lastPixel, "s", "range time of last pixel");
  t.dbl(g, "sceneAzimuthExtent", si.sceneAzimuthExtent, "m", "scene extent in azimuth");
  t.dbl(g, "sceneRangeExtent", si.sceneRangeExtent, "m", "scene extent in range");
  t.group(g + "/sceneCenterCoord");
  write_scene_coord(t, g + "/sceneCenterCoord", si.sceneCenterCoord);
  t.dbl(g, "sceneAverageHeight", si.sceneAverageHeight, "m", "average scene height");
  const std::string cc = g + "/sceneCornerCoord";
  t.group(cc);
  // The corners are turned from records into one list per quantity. Entry k of each list is the
  // k-th corner in the order of sceneCornerCoord, so every list must take one value in each pass.
  // Times are stored as text, with the placeholder of time_text for an unusable one.
  std::vector<int> rows, cols;
  std::vector<double> lat, lon, range, incidence;
  std::vector<std::string> times;
  for (const auto &c : si.sceneCornerCoord) {
    rows.push_back(c.refRow);
    cols.push_back(c.refColumn);
    lat.push_back(c.lat);
    lon.push_back(c.lon);
    times.push_back(time_text(c.azimuthTimeUTC));
    range.push_back(c.rangeTime);
    incidence.push_back(c.incidenceAngle);
  }
  t.ints(cc, "refRow", rows, "reference row");
  t.ints(cc, "refColumn", cols, "reference column");
  t.doubles(cc, "lat", lat, "degrees", "latitude");
  t.doubles(cc, "lon", lon, "degrees", "longitude");
  t.texts(cc, "azimuthTimeUTC", times, "azimuth time in UTC");
  t.doubles(cc, "rangeTime", range, "s", "two-way range time");
  t.doubles(cc, "incidenceAngle", incidence, "degrees", "incidence angle");
  t.dbl(g, "yaw", si.yawAngle, "degrees", "yaw angle");
  t.dbl(g, "pitch", si.pitchAngle, "degrees", "pitch angle");
  t.dbl(g, "roll", si.rollAngle, "degrees", "roll angle");
  t.dbl(g, "headingAngle", si.headingAngle, "degrees", "heading angle");
  t.dbl(g, "earthRadius", si.earthRadius, "m", "earth radius at scene center");
  t.dbl(g, "satelliteHeight", si.satelliteHeight, "m", "satellite height");

  const iso_previewInfo &pr = p->previewInfo;
  g = pi + "/previewInfo";
  t.group(g, "quicklook information");
  t.group(g + "/quicklooks");
  t.text(g + "/quicklooks", "imageDataFormat", pr.quicklooks.imageDataFormat, "image format");
  t.integer(g + "/quicklooks", "imageDataDepth", pr.quicklooks.imageDataDepth, "bits per pixel");
  // The record keeps the size, block lengths and spacings of the quicklook directly in its own
  // fields; the extra "imageRaster" level is made only here, in the file.
  const std::string qr = g + "/quicklooks/imageRaster";
  t.group(qr);
  t.integer(qr, "numberOfRows", pr.quicklooks.numberOfRows, "line count");
  t.integer(qr, "numberOfColumns", pr.quicklooks.numberOfColumns, "sample count");
  t.dbl(qr, "columnBlockLength", pr.quicklooks.columnBlockLength, "pixels", "column block length");
  t.dbl(qr, "rowBlockLength", pr.quicklooks.rowBlockLength, "pixels", "row block length");
  t.dbl(qr, "rowSpacing", pr.quicklooks.rowSpacing, "m", "row spacing");
  t.dbl(qr, "columnSpacing", pr.quicklooks.columnSpacing, "m", "column spacing");
  t.group(g + "/browseImage");
  t.text(g + "/browseImage", "imageDataFormat", pr.browseImage.imageDataFormat, "image format");
  t.integer(g + "/browseImage", "imageDataDepth", pr.browseImage.imageDataDepth, "bits per pixel");
  t.text(g, "mapPlotFormat", pr.mapPlotFormat, "map plot format");
}

// Writes two branches, "productSpecific" and "setup". The record pointers are used without a test,
// so both parts of the document must be present; only the list of processing steps may be missing.
void write_specific_and_setup(Tree &t, const iso_meta *iso, const std::vector<std::string> &pols) {
  const iso_productSpecific *ps = iso->productSpecific;
  std::string g = "/metadata/productSpecific";
  t.group(g, "specific information for product");
  // From here on g names the inner group, and the elements that follow go there. The group
  // "productSpecific" itself holds nothing but this one.
  g += "/complexImageInfo";
  t.group(g);
  t.dbl(g, "commonPRF", ps->commonPRF, "Hz", "common pulse repetition frequency");
  t.dbl(g, "commonRSF", ps->commonRSF, "Hz", "common range sampling frequency");
  t.dbl(g, "slantRangeResolution", ps->slantRangeResolution, "m", "slant range resolution");
  t.dbl(g, "projectedSpacingAzimuth", ps->projectedSpacingAzimuth, "m",
        "projected spacing in azimuth");
  t.group(g + "/projectedSpacingRange");
  t.dbl(g + "/projectedSpacingRange", "groundNear", ps->groundNear, "m", "ground range near");
  t.dbl(g + "/projectedSpacingRange", "groundFar", ps->groundFar, "m", "ground range far");
  t.dbl(g + "/projectedSpacingRange", "slantRange", ps->slantRange, "m", "slant range");
  t.dbl(g + "/projectedSpacingRange", "slantRangeShift", ps->slantRangeShift, "m",
        "slant range shift");
  t.code(g, "imageCoordinateType", kCoordinate, ps->imageCoordinateType);
  t.code(g, "imageDataStartWith", kDataStart, ps->imageDataStartWith);
  t.code(g, "quicklookDataStartWith", kDataStart, ps->quicklookDataStartWith);

  const iso_setup *s = iso->setup;
  const std::string su = "/metadata/setup";
  t.group(su, "screening and processing chain setup and control parameters etc. used");
  const std::string oi = su + "/orderInfo";
  t.group(oi);
  t.text(oi, "orderType", s->orderType, "order type");
  t.text(oi, "processingPriority", s->processingPriority, "processing priority");
  t.code(oi, "orbitAccuracy", kOrbitAccuracy, s->orbitAccuracy);
  t.code(oi, "sceneSpecification", kSceneSpec, s->sceneSpecification);
  const std::string os = oi + "/orderedScene";
  t.group(os);
  // The way the scene was ordered decides which elements appear: a frame number, a start and stop
  // time, or a centre point. A TIME_SPEC order, for example, gives "sceneExtent" with two times
  // and no "frameID". Any other code adds nothing, and the elements after the switch are written
  // in every case.
  switch (s->sceneSpecification) {
  case FRAME_SPEC:
    t.integer(os, "frameID", s->frameID, "frame identification");
    break;
  case TIME_SPEC:
    t.group(os + "/sceneExtent");
    t.time(os + "/sceneExtent", "startTimeUTC", s->startTimeUTC, "scene start time in UTC");
    t.time(os + "/sceneExtent", "stopTimeUTC", s->stopTimeUTC, "scene stop time in UTC");
    break;
  case CENTERCOORDS_SPEC:
    t.group(os + "/sceneCenterCoord");
    t.dbl(os + "/sceneCenterCoord", "lat", s->lat, "degrees",
          "scene geographical center latitude [degrees]");
    t.dbl(os + "/sceneCenterCoord", "lon", s->lon, "degrees",
          "scene geographical center longitude [degrees]");
    break;
  default:
    break;
  }
  t.code(os, "imagingMode", kImagingMode, s->imagingMode);
  t.code(os, "lookDirection", kLook, s->lookDirection);
  t.code(os, "polarizationMode", kPolMode, s->polarizationMode);
  t.group(os + "/polList");
  // The same list as in the acquisition section, so the ordered scene shows the polarizations of
  // the product's bands.
  t.texts(os + "/polList", "polLayer", pols, kPolLayer.long_name);
  t.text(os, "elevationBeamConfiguration", s->elevationBeamConfiguration, "beam identification");
  t.code(os, "productVariant", kVariant, s->productVariant);
  t.code(os, "resolutionVariant", kResolution, s->resolutionVariant);
  t.code(oi, "projection", kProjection, s->projection);

  t.group(su + "/inputData");
  t.text(su + "/inputData", "logicalDataTakeID", s->inputDataTakeID, "logical data take ID");
  t.text(su + "/inputData", "level0ProductID", s->level0ProductID, "level-0 product ID");
  t.time(su + "/inputData", "L0SARGenerationTimeUTC", s->L0SARGenerationTimeUTC,
         "level-0 generation time in UTC");
  // Both the count and the pointer are tested, and without steps even the "processingSteps" group
  // is left out. The path `sw` is only a string at first; its parent has to be created before it.
  if (s->numProcessingSteps > 0 && s->processingSteps) {
    const std::string sw = su + "/processingSteps/software";
    t.group(su + "/processingSteps");
    t.group(sw, "major components of processing chain");
    // One entry per step in each of the four lists, in the order of the record. The
    // identification, version and algorithm must be valid C strings, as they are copied into
    // std::string.
    std::vector<std::string> id, version, time, algorithm;
    for (int i = 0; i < s->numProcessingSteps; ++i) {
      const iso_processingStep &st = s->processingSteps[i];
      id.push_back(st.softwareID);
      version.push_back(st.softwareVersion);
      time.push_back(time_text(st.processingTimeUTC));
      algorithm.push_back(st.algorithm);
    }
    t.texts(sw, "softwareID", id, "software identification");
    t.texts(sw, "softwareVersion", version, "software version");
    t.texts(sw, "processingTimeUTC", time, "processing time in UTC");
    t.texts(sw, "algorithm", algorithm, "algorithm");
  }
}

// Writes "processing" and "instrument". The doppler centroid and the processing parameters are
// optional records whose groups are left out when the pointer is null, while the flags and the
// instrument record are read in any case.
void write_processing_and_instrument(Tree &t, const iso_meta *iso, int layers) {
  const iso_processing *p = iso->processing;
  const std::string pr = "/metadata/processing";
  t.group(pr, "processor and product configuration parameters");
  const std::string d = pr + "/doppler";
  t.group(d);
  t.text(d, "dopplerBasebandEstimationMethod", p->dopplerBasebandEstimationMethod,
         "doppler baseband estimation method");
  t.code(d, "dopplerCentroidCoordinateType", kCoordinate, p->dopplerCentroidCoordinateType);
  if (const iso_dopplerCentroid *dc = p->dopplerCentroid) {
    const std::string c = d + "/dopplerCentroid";
    t.group(c);
    t.code(c, "polLayer", kPolLayer, dc->polLayer);
    t.integer(c, "numberOfBlocks", dc->numberOfBlocks, "number of blocks");
    t.integer(c, "numberOfRejectedBlocks", dc->numberOfRejectedBlocks, "number of rejected blocks");
    t.integer(c, "numberOfDopplerRecords", dc->numberOfDopplerRecords, "number of doppler records");
    const std::string e = c + "/dopplerEstimate";
    t.group(e);
    t.time(e, "timeUTC", dc->timeUTC);
    t.dbl(e, "dopplerAtMidRange", dc->dopplerAtMidRange, "Hz", "doppler at mid range");
    t.integer(e, "polynomialDegree", dc->polynomialDegree, "polynomial degree");
    t.group(e + "/basebandDoppler");
    std::vector<double> coef;
    // A polynomial of degree n has n + 1 coefficients, hence the <=: degree 2 writes entries 0, 1
    // and 2. The array must hold that many. A null pointer gives an empty list beside the stated
    // degree.
    for (int i = 0; dc->coefficient && i <= dc->polynomialDegree; ++i)
      coef.push_back(dc->coefficient[i]);
    t.doubles(e + "/basebandDoppler", "coefficient", coef, nullptr, "doppler coefficient");
  }
  if (const iso_processingParameter *pp = p->processingParameter) {
    const std::string g = pr + "/processingParameter";
    t.group(g, "range and azimuth processing parameters");
    t.code(g, "processingInfoCoordinateType", kCoordinate, pp->processingInfoCoordinateType);
    t.dbl(g, "rangeLooks", pp->rangeLooks, nullptr, "range looks");
    t.dbl(g, "azimuthLooks", pp->azimuthLooks, nullptr, "azimuth looks");
    t.dbl(g, "rangeLookBandwidth", pp->rangeLookBandwidth, "Hz", "range look bandwidth");
    t.dbl(g, "azimuthLookBandwidth", pp->azimuthLookBandwidth, "Hz", "azimuth look bandwidth");
    t.dbl(g, "totalProcessedRangeBandwidth", pp->totalProcessedRangeBandwidth, "Hz",
          "total processed range bandwidth");
    t.dbl(g, "totalProcessedAzimuthBandwidth", pp->totalProcessedAzimuthBandwidth, "Hz",
          "total processed azimuth bandwidth");
    t.dbl(g, "chirpRate", pp->chirpRate, "Hz/sec", "chirp rate");
    t.dbl(g, "pulseDuration", pp->pulseDuration, "s", "pulse duration [s]");
  }
  const std::string fl = pr + "/processingFlags";
  t.group(fl, "flags indicating which processing steps have been performed");
  t.flag(fl, "chirpReplicaUsedFlag", p->chirpReplicaUsedFlag);
  t.flag(fl, "geometricDopplerUsedFlag", p->geometricDopplerUsedFlag);
  t.flag(fl, "azimuthPatternCorrectedFlag", p->azimuthPatternCorrectedFlag);
  t.flag(fl, "elevationPatternCorrectedFlag", p->elevationPatternCorrectedFlag);
  t.flag(fl, "detectedFlag", p->detectedFlag);
  t.flag(fl, "multiLookedFlag", p->multiLookedFlag);
  t.flag(fl, "polarimetricProcessedFlag", p->polarimetricProcessedFlag);
  t.flag(fl, "terrainCorrectedFlag", p->terrainCorrectedFlag);
  t.flag(fl, "layoverShadowMaskGeneratedFlag", p->layoverShadowMaskGeneratedFlag);
  t.flag(fl, "geocodedFlag", p->geocodedFlag);
  t.flag(fl, "nominalProcessingPerformedFlag", p->nominalProcessingPerformedFlag);

  const iso_instrument *in = iso->instrument;
  const std::string ins = "/metadata/instrument";
  t.group(ins, "sensor specific parameters at the time of the data acquisition");
  t.code(ins, "instrumentInfoCoordinateType", kCoordinate, in->instrumentInfoCoordinateType);
  t.group(ins + "/radarParameters");
  t.dbl(ins + "/radarParameters", "centerFrequency", in->centerFrequency, "Hz", "center frequency");
  // The settings are clipped to the number of bands, and a null array counts as none, so no
  // "settings" group is made then.
  const int settings = in->settings ? std::min(layers, in->numSettings) : 0;
  for (int i = 0; i < settings; ++i) {
    const iso_setting &st = in->settings[i];
    const std::string g = layer_group(ins + "/settings", i);
    t.group(g);
    t.code(g, "polLayer", kPolLayer, st.polLayer);
    t.text(g, "beamID", st.beamID, "beam identification");
    t.dbl(g, "rxBandwidth", st.rxBandwidth, "Hz", "receiver bandwidth");
    t.dbl(g, "RSF", st.RSF, "Hz", "range sampling frequency");
    // The three counts of changes are written as 0 whatever the document says; only the number of
    // setting records is taken from it.
    t.integer(g, "numberOfPRFChanges", 0, "number of PRF changes");
    t.integer(g, "numberOfEchoWindowPositionChanges", 0, "number of echo window position changes");
    t.integer(g, "numberOfEchoWindowLengthChanges", 0, "number of echo window length changes");
    // At most the first record is stored, so the count written is 1 or 0 and agrees with what the
    // file holds: a setting with five records reports 1. Without a record the loop goes on to the
    // next setting and no "settingRecords" group exists.
    const bool record = st.settingRecords && st.numberOfSettingRecords > 0;
    t.integer(g, "numberOfSettingRecords", record ? 1 : 0, "number of setting records");
    if (!record)
      continue;
    const iso_settingRecord &r = st.settingRecords[0];
    const std::string sr = g + "/settingRecords";
    t.group(sr);
    t.group(sr + "/dataSegment");
    // The braces make lists of one entry, so the values of the record go through the list methods
    // and not through those for single values. A reader finds arrays of length one.
    t.texts(sr + "/dataSegment", "startTimeUTC", {time_text(r.startTimeUTC)}, "start time in UTC");
    t.texts(sr + "/dataSegment", "stopTimeUTC", {time_text(r.stopTimeUTC)}, "stop time in UTC");
    t.ints(sr + "/dataSegment", "numberOfRows", {r.numberOfRows}, "line count");
    t.doubles(sr, "PRF", {r.PRF}, "Hz", "pulse repetition frequency");
    t.doubles(sr, "echoWindowPosition", {r.echoWindowPosition}, nullptr,
              "sampling window start time");
    t.doubles(sr, "echoWindowLength", {r.echoWindowLength}, nullptr, "number of samples");
    t.texts(sr, "pulseType", {r.pulseType}, "pulse type");
  }
}

// Writes the last two branches, "platform" and "productQuality". The per-layer quality groups are
// limited further than the caller's layer count.
void write_platform_and_quality(Tree &t, const iso_meta *iso, int layers) {
  const iso_platform *p = iso->platform;
  t.group("/metadata/platform", "state vectors and geometric layout of the platform");
  t.group("/metadata/platform/orbit");
  const std::string oh = "/metadata/platform/orbit/orbitHeader";
  t.group(oh);
  t.code(oh, "sensor", kOrbitSensor, p->sensor);
  t.code(oh, "accuracy", kOrbitAccuracy, p->accuracy);
  // A null pointer or a negative count becomes 0. The number in the header is therefore the length
  // of every list under "stateVec", also when the document claims vectors it does not hold.
  const int vectors = p->stateVec ? std::max(p->numStateVectors, 0) : 0;
  t.integer(oh, "numStateVectors", vectors, "number of state vectors");
  t.time(oh, "firstStateTimeUTC", p->firstStateTimeUTC, "time of the first state vector in UTC");
  t.time(oh, "lastStateTimeUTC", p->lastStateTimeUTC, "time of the last state vector in UTC");
  t.text(oh, "stateVectorRefFrame", p->stateVectorRefFrame, "reference frame of the state vectors");
  t.dbl(oh, "stateVectorTimeSpacing", p->stateVectorTimeSpacing, "s", "time between state vectors");
  const std::string sv = "/metadata/platform/orbit/stateVec";
  t.group(sv);
  std::vector<std::string> time;
  // One list per component, filled from records that hold all six values, so v[k][i] is component
  // k of state vector i.
  std::vector<double> v[6];
  for (int i = 0; i < vectors; ++i) {
    const iso_stateVec &s = p->stateVec[i];
    time.push_back(time_text(s.timeUTC));
    // This order is tied to `names` and `long_names` below and to the unit test k < 3, which takes
    // the first three as positions. With k = 4 the list is "velY", "y velocity", in m/s. A
    // component moved here has to be moved in all of them.
    const double values[6] = {s.posX, s.posY, s.posZ, s.velX, s.velY, s.velZ};
    for (int k = 0; k < 6; ++k)
      v[k].push_back(values[k]);
  }
  t.texts(sv, "timeUTC", time, "time stamp in UTC");
  static const char *const names[6] = {"posX", "posY", "posZ", "velX", "velY", "velZ"};
  static const char *const long_names[6] = {"x coordinate", "y coordinate", "z coordinate",
                                            "x velocity",   "y velocity",   "z velocity"};
  for (int k = 0; k < 6; ++k)
    t.doubles(sv, names[k], v[k], k < 3 ? "m" : "m/s", long_names[k]);

  const iso_productQuality *q = iso->productQuality;
  const std::string pq = "/metadata/productQuality";
  t.group(pq, "summarizes image and data quality");
  // The record holds one raw-data and one image-data quality entry.
  const int quality_layers = std::min(layers, 1);
  // The bound is 0 or 1, so a document without bands gets no quality group, and the name never
  // takes a layer number.
  for (int i = 0; q->rawDataQuality && i < quality_layers; ++i) {
    const iso_rawDataQuality &r = q->rawDataQuality[i];
    const std::string g = layer_group(pq + "/rawDataQuality", i);
    t.group(g, "assessment of raw data quality (per layer)");
    t.code(g, "polLayer", kPolLayer, r.polLayer);
    t.text(g, "beamID", r.beamID, "beam identification");
    // The count written is the number of gaps that can be read, 0 for a null list. The "gap" group
    // and its lists exist only when there is at least one.
    const int gaps = r.gap ? std::max(r.numGaps, 0) : 0;
    t.integer(g, "numGaps", gaps, "number of gaps");
    if (gaps > 0) {
      t.group(g + "/gap", "data gap information");
      std::vector<long> start;
      std::vector<int> length;
      std::vector<std::string> fill;
      for (int k = 0; k < gaps; ++k) {
        start.push_back(r.gap[k].start);
        length.push_back(r.gap[k].length);
        fill.push_back(kGapFill(r.gap[k].fill));
      }
      t.longs(g + "/gap", "start", start, "first line of the gap", nullptr);
      t.ints(g + "/gap", "length", length, "lines in the gap");
      t.texts(g + "/gap", "fill", fill, kGapFill.long_name);
    }
    t.flag(g, "gapSignificanceFlag", r.gapSignificanceFlag);
    t.flag(g, "missingLinesSignificanceFlag", r.missingLinesSignificanceFlag);
    t.flag(g, "bitErrorSignificanceFlag", r.bitErrorSignificanceFlag);
    t.flag(g, "timeReconstructionSignificanceFlag", r.timeReconstructionSignificanceFlag);
  }
  const std::string pp = pq + "/processingParameterQuality";
  t.group(pp, "quality of processing parameters");
  t.flag(pp, "dopplerAmbiguityNotZeroFlag", q->dopplerAmbiguityNotZeroFlag);
  t.flag(pp, "dopplerOutsideLimitsFlag", q->dopplerOutsideLimitsFlag);
  t.flag(pp, "geolocationQualityLowFlag", q->geolocationQualityLowFlag);
  for (int i = 0; q->imageDataQuality && i < quality_layers; ++i) {
    const iso_imageDataQuality &r = q->imageDataQuality[i];
    const std::string g = layer_group(pq + "/imageDataQuality", i);
    // This group carries layerIndex 1 and no long name, whereas the one for raw data has a long
    // name and no index.
    t.group(g, nullptr, i + 1);
    t.code(g, "polLayer", kPolLayer, r.polLayer);
    t.text(g, "beamID", r.beamID, "beam identification");
    const std::string st = g + "/imageDataStatistics";
    t.group(st, "image data statistics");
    t.dbl(st, "min", r.minValue, nullptr, "minimum value");
    t.dbl(st, "max", r.maxValue, nullptr, "maximum value");
    t.dbl(st, "mean", r.meanValue, nullptr, "mean value");
    t.dbl(st, "standardDeviation", r.standardDeviation, nullptr, "standard deviation");
    t.integer(st, "missingLines", r.missingLines, "number of missing lines");
    t.dbl(st, "bitErrorRate", r.bitErrorRate, nullptr, "bit error rate");
    t.dbl(st, "noData", r.noDataValue, nullptr, "no data value");
  }
  const std::string lim = pq + "/limits";
  t.group(lim);
  t.group(lim + "/raw");
  t.integer(lim + "/raw", "gapDefinition", q->gapDefinition, "gap definition");
  t.dbl(lim + "/raw", "gapPercentageLimit", q->gapPercentageLimit, nullptr, "gap percentage limit");
  t.dbl(lim + "/raw", "missingLinePercentageLimit", q->missingLinePercentageLimit, nullptr,
        "missing line percentage limit");
  t.dbl(lim + "/raw", "bitErrorLimit", q->bitErrorLimit, nullptr, "bit error limit");
  t.dbl(lim + "/raw", "timeReconstructionPercentageLimit", q->timeReconstructionPercentageLimit,
        nullptr, "time reconstruction percentage limit");
  t.group(lim + "/processing");
  t.dbl(lim + "/processing", "dopplerCentroidLimit", q->dopplerCentroidLimit, "Hz",
        "doppler centroid limit");
  t.dbl(lim + "/processing", "geolocationQualityLimit", q->geolocationQualityLimit, "arcsec",
        "geolocation quality limit");
  // Optional text: when the remark is null the element is missing from the file.
  if (q->instrumentStateRemark)
    t.text(pq, "instrumentStateRemark", q->instrumentStateRemark, "instrument state remark");
}

} // namespace

namespace export_detail {

// The band names of an ISO document: the polarization texts of its layers,
// clipped to the entries the document's record holds.
std::vector<std::string> iso_band_names(const iso_meta *iso) {
  // The smaller of the two layer counts bounds the list: 4 layers in the image information and 2
  // in the components give two names. A null polarization array gives an empty list, and the
  // export then has no band datasets. The texts should differ from each other, as each names a
  // dataset in the same group.
  std::vector<std::string> out;
  const iso_productInfo *p = iso->productInfo;
  const int layers = std::min(p->imageDataInfo.numberOfLayers, iso->productComponents->numLayers);
  for (int i = 0; p->acquisitionInfo.polLayer && i < layers; ++i)
    out.push_back(kPolLayer(p->acquisitionInfo.polLayer[i]));
  return out;
}

} // namespace export_detail

// Creates the file with everything except the band values: the datasets are laid out, the time,
// the geolocation and the metadata tree are written, and the file is left open. The returned
// structure is allocated here and passes to the caller together with the open file identifier.
h5_t *initialize_h5_file_iso(const char *output_file_name, const meta_parameters *meta,
                             const iso_meta *iso) {
  const iso_productInfo *p = iso->productInfo;
  const iso_imageRaster &raster = p->imageDataInfo.imageRaster;
  const int rows = raster.numberOfRows, cols = raster.numberOfColumns;
  // The sizes are compared before h5_create_file, because that call replaces a file of the same
  // name. The datasets are sized from the document while the geolocation and the fill value come
  // from `meta`, so the two descriptions must agree.
  if (rows != meta->general->line_count || cols != meta->general->sample_count)
    qorPrintError("The ISO metadata describe %d rows and %d columns; the product has %d lines "
                  "and %d samples.\n",
                  rows, cols, meta->general->line_count, meta->general->sample_count);
  const std::vector<std::string> pols = iso_band_names(iso);
  const int layers = static_cast<int>(pols.size());

  const hid_t file = h5_create_file(output_file_name);
  auto *h = static_cast<h5_t *>(CALLOC(1, sizeof(h5_t)));
  h->file_id = file;
  // A negative number is no valid identifier in the library; it marks that no data space is kept
  // open in this structure.
  h->space_id = -1;
  h->var_count = layers;
  // The array has at least one entry, so the allocation is never of size zero when there are no
  // bands. The entries stay zero here, since each band dataset is closed again right after it is
  // set up.
  h->var_ids =
      static_cast<hid_t *>(CALLOC(static_cast<std::size_t>(std::max(layers, 1)), sizeof(hid_t)));
  // Serves as the base of the band properties and directly for longitude and latitude, so it has
  // to stay open until the geolocation is written.
  const hid_t props = h5_image_properties(rows, cols);
  const hid_t data =
      h5_check(H5Gcreate2(file, "/data", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "/data");

  // Dimension scales, as a netCDF reader expects them.
  auto scale = [&](const char *path, int length) {
    // Makes a one-dimensional integer dataset as long as one image side and marks it as a
    // dimension scale; no values are written into it. It returns the dataset open, because
    // attaching it to other datasets needs the identifier, and the caller closes it.
    const hsize_t n = static_cast<hsize_t>(length);
    const hid_t space = h5_check(H5Screate_simple(1, &n, nullptr), path);
    const hid_t set = h5_check(
        H5Dcreate2(file, path, H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), path);
    // The dataset keeps its own copy of the data space, so this one can go at once.
    h5_check(H5Sclose(space), path);
    // A scale name of this form tells the netCDF library that the dataset is a bare dimension
    // without coordinate values. The wording and the length padded to ten characters belong to
    // that convention: 500 is written as seven blanks and "500".
    const std::string name =
        strfmt("%s%10d", "This is a netCDF dimension but not a netCDF variable.", length);
    h5_check(H5DSset_scale(set, name.c_str()), path);
    return set;
  };
  // "lat" stands for the rows and "lon" for the columns. They only name the two axes; the position
  // of each pixel is in the two-dimensional "longitude" and "latitude" datasets.
  const hid_t lat_scale = scale("/data/lat", rows);
  const hid_t lon_scale = scale("/data/lon", cols);
  auto attach = [&](hid_t set) {
    // Index 0 is the row dimension and index 1 the column dimension, so a dataset given to this
    // function must be rows x cols. It is also passed on to h5_write_geolocation, so both scales
    // must stay open until that call has returned.
    h5_check(H5DSattach_scale(set, lat_scale, 0), "a dimension scale");
    h5_check(H5DSattach_scale(set, lon_scale, 1), "a dimension scale");
  };

  // The bands hold the product's raster: its no-data value is their fill.
  const hid_t band_props = h5_band_properties(props, meta);
  for (int i = 0; i < layers; ++i) {
    const std::string path = "/data/" + pols[static_cast<std::size_t>(i)];
    // The dataset is only created and described in this loop. Its identifier is closed at the end
    // of each pass, and its path is what finds it again.
    const hid_t set =
        h5_image_dataset(file, path.c_str(), H5T_NATIVE_FLOAT, rows, cols, band_props);
    attach(set);
    h5_att_str(set, "long_name", p->imageDataInfo.pixelValueID);
    h5_att_str(set, "cell_methods", "area: backscatter value");
    h5_att_str(set, "units", "1");
    h5_att_str(set, "units_description", "unitless normalized radar cross-section");
    // The creation properties already give the dataset its fill value, but readers that follow the
    // netCDF conventions look for the attribute, so both are set from the same `meta`.
    h5_band_fill_attribute(set, meta);
    // By the CF conventions this attribute names the datasets that hold the position of each
    // pixel. They are created further down in the same group; the attribute is plain text and does
    // not need them to exist yet.
    h5_att_str(set, "coordinates", "longitude latitude");
    h5_check(H5Dclose(set), path.c_str());
  }
  // The datasets made with these properties hold their own copy, so the list can be closed before
  // any band values are written.
  h5_check(H5Pclose(band_props), "dataset properties");

  const iso_dateTime &t = p->sceneInfo.sceneCenterCoord.azimuthTimeUTC;
  // Stays in place when the scene centre has no usable time, so "/data/time" exists in every file.
  double seconds = -999.0;
  // Stricter than time_text, because this time is calculated with and not just printed: the year
  // must not be before 1900, where the count of seconds starts, and the month and day must be in
  // range. A record full of zeros fails here, although time_text would print it.
  if (t.year >= 1900 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 &&
      t.min >= 0 && std::isfinite(t.second) && t.second >= 0.0) {
    // The calendar date is first turned into an ordinal date, which date2sec needs together with
    // the time of day to count the seconds.
    const calendar_date ymd{t.year, t.month, t.day};
    ordinal_date jd{};
    date_ymd2jd(&ymd, &jd);
    const clock_time hms{t.hour, t.min, t.second};
    seconds = date2sec(&jd, &hms);
  } else {
    qorPrintWarning("The scene centre has no azimuth time; the time is stored as the fill value "
                    "-999.\n");
  }
  h5_write_time(file, seconds);
  // No encoder is passed, so the blocks are written and the datasets closed when this returns.
  // That is why the scales can be closed on the next lines; with an encoder the datasets would
  // stay open until it had written them.
  h5_write_geolocation(file, meta, rows, cols, props, attach);
  h5_check(H5Dclose(lat_scale), "/data/lat");
  h5_check(H5Dclose(lon_scale), "/data/lon");
  h5_check(H5Gclose(data), "/data");

  // The root group exists in every HDF5 file, so it is opened and not created.
  const hid_t root = h5_check(H5Gopen2(file, "/", H5P_DEFAULT), "the root group");
  const std::string title =
      strfmt("%s %s %s image", p->missionInfo.mission, p->acquisitionInfo.sensor,
             kImagingMode(p->acquisitionInfo.imagingMode).c_str());
  const int dt = p->imageDataInfo.imageDataType;
  h5_att_str(root, "institution", "QuellhavenRemoteSensingCo");
  h5_att_str(root, "title", title.c_str());
  // Detected and complex images get a fixed text; for raw or undefined data the title is repeated
  // as the source.
  h5_att_str(root, "source",
             dt == DETECTED_DATA_TYPE || dt == COMPLEX_DATA_TYPE ? "SAR backcatter image"
                                                                 : title.c_str());
  h5_att_str(root, "original_file", p->productVariantInfo.productType);
  h5_att_str(root, "comment", p->generationInfo.copyrightInfo);
  // Comes last among the root attributes, as the history and reference are meant to follow those
  // set above.
  h5_history_attributes(root);
  h5_check(H5Gclose(root), "the root group");

  Tree tree(file);
  // Must be made before the five calls below, each of which creates its groups directly under it.
  // Those calls do not depend on each other, but they share the band count or the names, so that
  // the tree lists the same layers as "/data".
  tree.group("/metadata");
  write_header_and_components(tree, file, iso, layers);
  write_product_info(tree, iso, pols);
  write_specific_and_setup(tree, iso, pols);
  write_processing_and_instrument(tree, iso, layers);
  write_platform_and_quality(tree, iso, layers);
  // The last identifier opened here apart from the file itself, which stays open in h->file_id for
  // the caller.
  h5_check(H5Pclose(props), "dataset properties");
  return h;
}
