// Translation between the ISO-style metadata tree and the metadata record.

#include "qor_meta.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Converts a product's metadata both ways between two in-memory forms: iso2meta reads a tree of
// sections into a newly made flat record, and meta2iso builds a new tree from a record. Both start
// from an initialised result and overwrite the fields they can fill, so a value with no
// counterpart keeps its initial setting. Time links the two: the record keeps one reference date
// in its state vector block, iso2meta sets it from the scene start, and dateTimeStamp adds line
// offsets to it to give meta2iso its UTC stamps. Small helpers handle bounded text copies, unset
// values and date conversion.
constexpr double kSpeedOfLight = 299792456.2;
// Degrees per radian, applied to the results of meta_incid before they are stored in the tree.
constexpr double kR2D = 57.29577951308232;
// WGS84 axes.
constexpr double kWgs84Major = 6378137.0;
constexpr double kWgs84Minor = 6356752.314245;

// Copies at most max characters of src (cut to the field's capacity).
void copy_text(char *dst, size_t capacity, const char *src, size_t max = SIZE_MAX) {
  // One byte is held back for the terminator, so capacity must be at least 1 or the subtraction
  // wraps round. With capacity 8 a 12-character source gives n = 7; with capacity 64 and max 20 at
  // most 20 characters are taken. A null source counts as empty.
  size_t n = src ? strnlen(src, std::min(capacity - 1, max)) : 0;
  // Skipping the empty case keeps a null src away from memcpy, which may not be given a null
  // pointer even for zero bytes.
  if (n)
    memcpy(dst, src, n);
  // n is at most capacity - 1, so the terminator stays inside the field even when the text was
  // cut.
  dst[n] = '\0';
}

// N is deduced from the array itself, so the limit cannot drift from the field's declared size. It
// does not accept a plain char pointer; heap buffers such as the revision text need their own
// bounded write.
template <size_t N> void set_text(char (&dst)[N], const char *src) {
  copy_text(dst, N, src);
}

bool is_finite(double v) {
  return std::isfinite(v);
}

// Gate for the calendar helpers: callers test this before to_calendar. The month check also keeps
// the later lookup in kMonths meaningful. The day is tested against 1 to 31 without regard to the
// month, and hour and minute are tested for being set, not for range.
bool date_is_set(const iso_dateTime &t) {
  return t.year != META_UNSET_INT && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
         t.hour != META_UNSET_INT && t.min != META_UNSET_INT && std::isfinite(t.second);
}

// Copies field by field with no checking, and keeps the fraction of the second. The caller must
// have passed t through date_is_set first.
void to_calendar(const iso_dateTime &t, calendar_date &d, clock_time &c) {
  d.year = t.year;
  d.month = t.month;
  d.day = t.day;
  c.hour = t.hour;
  c.minute = t.min;
  c.second = t.second;
}

// Counterpart of to_calendar, used to write a date back after add_time has moved it.
void from_calendar(const calendar_date &d, const clock_time &c, iso_dateTime &t) {
  t.year = d.year;
  t.month = d.month;
  t.day = d.day;
  t.hour = c.hour;
  t.min = c.minute;
  t.second = c.second;
}

// Writes the pattern that date_is_set rejects, so a time cleared here is skipped by later date
// arithmetic.
void unset_time(iso_dateTime &t) {
  t.year = t.month = t.day = t.hour = t.min = META_UNSET_INT;
  t.second = NAN;
}

// Drops the fraction towards zero, so 3.9 becomes 3 and -3.9 becomes -3. The range is tested
// before the cast because converting NaN or an out-of-range double to int is undefined behaviour;
// those inputs give META_UNSET_INT.
int truncate_int(double v) {
  if (!is_finite(v) || v > 2147483647.0 || v < -2147483648.0)
    return META_UNSET_INT;
  return static_cast<int>(v);
}

// Fixes the height argument at 0.0 and passes on the status. Callers take 0 as success and
// otherwise leave the stored coordinates as they were.
int lat_lon(const meta_parameters *meta, double line, double sample, double *lat, double *lon) {
  return meta_get_latLon(meta, line, sample, 0.0, lat, lon);
}

// Indexed by month minus one, so month 1 is JAN.
const char *const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A range test, so it relies on the complex types having consecutive enum values from COMPLEX_BYTE
// to COMPLEX_REAL64. A new complex type must be placed inside that range to be recognised.
bool is_complex(int dt) {
  return dt >= COMPLEX_BYTE && dt <= COMPLEX_REAL64;
}

// Gives the bits of one component, so COMPLEX_REAL32 yields 32 and not 64. iso2meta reads the
// depth in the same sense. Integer and real types of 32 bits share a depth, so INTEGER32 written
// by meta2iso is read back as REAL32.
int sample_depth(int dt) {
  switch (dt) {
  case QOR_BYTE:
  case COMPLEX_BYTE:
    return 8;
  case INTEGER16:
  case COMPLEX_INTEGER16:
    return 16;
  case INTEGER32:
  case REAL32:
  case COMPLEX_INTEGER32:
  case COMPLEX_REAL32:
    return 32;
  case REAL64:
  case COMPLEX_REAL64:
    return 64;
  default:
    return META_UNSET_INT;
  }
}

// Overwrites the size on each call, so a caller that wants to keep an existing size has to pass it
// back in. Host and path are set to the current directory.
void file_entry(iso_file &f, const std::string &name, int size) {
  set_text(f.host, ".");
  set_text(f.path, ".");
  set_text(f.filename, name.c_str());
  f.size = size;
}

} // namespace

// Returns a fresh 20-byte buffer that the caller must release with FREE. A value outside the
// listed layers gives an empty string, not a null pointer.
char *polLayer2str(iso_polLayer_t pol) {
  char *s = static_cast<char *>(CALLOC(20, 1));
  const char *name = "";
  switch (pol) {
  case HH_POL:
    name = "HH";
    break;
  case HV_POL:
    name = "HV";
    break;
  case VH_POL:
    name = "VH";
    break;
  case VV_POL:
    name = "VV";
    break;
  case UNDEF_POL_LAYER:
    name = "UNDEFINED";
    break;
  default:
    break;
  }
  snprintf(s, 20, "%s", name);
  return s;
}

void dateTimeStamp(meta_parameters *meta, int line, iso_dateTime *dt) {
  const meta_state_vectors *sv = meta->state_vectors;
  // Without a complete reference date there is nothing to add the line offset to, so the result is
  // marked unset as a whole.
  if (!sv || !meta->sar || sv->year == META_UNSET_INT || sv->julDay == META_UNSET_INT ||
      !is_finite(sv->second)) {
    unset_time(*dt);
    return;
  }
  // The reference is held as year, day of year and seconds of the day, while add_time works on a
  // calendar date. Day 60 of 1978 becomes 1 March.
  ordinal_date od{sv->year, sv->julDay};
  calendar_date cd{};
  clock_time ct{};
  date_jd2ymd(&od, &cd);
  date_sec2hms(sv->second, &ct);
  double dtime = line * meta->sar->azimuth_time_per_pixel;
  // If the time per line is not finite, the stamp falls back to the reference date itself, the
  // same for each line.
  if (is_finite(dtime))
    add_time(dtime, &cd, &ct);
  from_calendar(cd, ct, *dt);
}

// ---- tree to record -------------------------------------------------------------------

meta_parameters *iso2meta(iso_meta *iso) {
  // The tree is only read, and the record returned is newly made. The sections fetched below are
  // used without null checks, so the caller must supply a tree that has them; the optional arrays
  // inside them are tested where they are used.
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta_general *g = meta->general;
  meta_sar *sar = meta->sar;
  const iso_generalHeader *header = iso->generalHeader;
  const iso_productComponents *comps = iso->productComponents;
  const iso_productInfo *info = iso->productInfo;
  const iso_productSpecific *spec = iso->productSpecific;
  const iso_setup *setup = iso->setup;
  const iso_processing *proc = iso->processing;
  const iso_instrument *inst = iso->instrument;
  const iso_platform *platform = iso->platform;
  const iso_productQuality *quality = iso->productQuality;
  const iso_imageRaster &raster = info->imageDataInfo.imageRaster;
  const iso_sceneInfo &scene = info->sceneInfo;

  // The loop does not stop at the first match: with several main annotations the last one supplies
  // the basename.
  for (int i = 0; i < comps->numAnnotations && comps->annotation; ++i) {
    if (comps->annotation[i].type == MAIN_ANNOTATION) {
      set_text(g->basename, comps->annotation[i].file.filename);
    }
  }
  set_text(g->sensor, header->mission);
  set_text(g->sensor_name, info->acquisitionInfo.sensor);
  set_text(g->mode, info->acquisitionInfo.elevationBeamConfiguration);
  set_text(g->receiving_station, info->generationInfo.receivingStation);
  set_text(g->processor, header->generationSystem);

  const int depth = info->imageDataInfo.imageDataDepth;
  // The tree stores a kind and a bit depth, and the pair selects the record's data type: detected
  // with 16 gives INTEGER16, complex with 16 gives COMPLEX_INTEGER16. An unlisted depth leaves
  // data_type at its initial value.
  switch (info->imageDataInfo.imageDataType) {
  case DETECTED_DATA_TYPE:
    g->image_data_type = AMPLITUDE_IMAGE;
    if (depth == 8)
      g->data_type = QOR_BYTE;
    else if (depth == 16)
      g->data_type = INTEGER16;
    else if (depth == 32)
      g->data_type = REAL32;
    else if (depth == 64)
      g->data_type = REAL64;
    break;
  case COMPLEX_DATA_TYPE:
    g->image_data_type = COMPLEX_IMAGE;
    if (depth == 8)
      g->data_type = COMPLEX_BYTE;
    else if (depth == 16)
      g->data_type = COMPLEX_INTEGER16;
    else if (depth == 32)
      g->data_type = COMPLEX_REAL32;
    else if (depth == 64)
      g->data_type = COMPLEX_REAL64;
    break;
  // Raw data sets the image kind but leaves data_type alone, whatever the depth says.
  case RAW_DATA_TYPE:
    g->image_data_type = RAW_IMAGE;
    break;
  default:
    break;
  }
  if (strcmp_case(info->imageDataInfo.pixelValueID, "RADAR BRIGHTNESS") == 0)
    g->radiometry = r_AMP;

  // The acquisition date is the scene centre time rounded to whole seconds
  // (with the carry into minutes, hours and days).
  iso_dateTime center = scene.sceneCenterCoord.azimuthTimeUTC;
  // An unset centre time leaves acquisition_date as raw_init made it.
  if (date_is_set(center)) {
    calendar_date cd{};
    clock_time ct{};
    to_calendar(center, cd, ct);
    double whole = std::round(ct.second);
    // Rounding can produce 60, which is not a valid seconds value. The seconds are cleared and the
    // full amount is added as a duration: 12:59:59.7 rounds to 60, becomes 12:59:00 plus 60 s, and
    // ends as 13:00:00.
    if (whole >= 60.0) {
      ct.second = 0.0;
      add_time(whole, &cd, &ct);
    } else {
      ct.second = whole;
    }
    // snprintf cuts the text to the field. The modulo keeps the month index within the twelve
    // names.
    snprintf(g->acquisition_date, sizeof g->acquisition_date, "%02d-%s-%4d %02d:%02d:%02.0f",
             cd.day, kMonths[(cd.month - 1 + 12) % 12], cd.year, ct.hour, ct.minute, ct.second);
  }
  g->orbit = info->missionInfo.absOrbit;
  if (info->missionInfo.orbitDirection == ASC_ORBIT)
    g->orbit_direction = 'A';
  else if (info->missionInfo.orbitDirection == DESC_ORBIT)
    g->orbit_direction = 'D';
  g->frame = setup->frameID;
  g->band_count = comps->numLayers;
  // Builds a list such as "HH, HV" in layer order. set_text cuts it if it outgrows the field.
  if (comps->imageData && comps->numLayers > 0) {
    std::string bands;
    for (int i = 0; i < comps->numLayers; ++i) {
      // Each name is a separate allocation, so it is freed inside the loop once its text has been
      // appended.
      char *name = polLayer2str(comps->imageData[i].polLayer);
      if (i > 0)
        bands += ", ";
      bands += name;
      FREE(name);
    }
    set_text(g->bands, bands.c_str());
  }
  g->line_count = raster.numberOfRows;
  g->sample_count = raster.numberOfColumns;
  g->start_line = raster.startRow;
  g->start_sample = raster.startColumn;
  g->line_scaling = raster.rowScaling;
  g->sample_scaling = raster.columnScaling;
  g->x_pixel_size = raster.groundRangeResolution;
  g->y_pixel_size = raster.azimuthResolution;
  g->center_latitude = scene.sceneCenterCoord.lat;
  g->center_longitude = scene.sceneCenterCoord.lon;
  g->re_major = kWgs84Major;
  g->re_minor = kWgs84Minor;
  // The array is optional, and its first entry stands for the whole product.
  if (quality->imageDataQuality) {
    g->bit_error_rate = quality->imageDataQuality[0].bitErrorRate;
    g->missing_lines = quality->imageDataQuality[0].missingLines;
    g->no_data = static_cast<float>(quality->imageDataQuality[0].noDataValue);
  }

  switch (info->productVariantInfo.projection) {
  case SLANTRANGE_PROJ:
    sar->image_type = 'S';
    break;
  case GROUNDRANGE_PROJ:
    sar->image_type = 'G';
    break;
  case MAP_PROJ:
    sar->image_type = 'P';
    break;
  default:
    break;
  }
  if (setup->lookDirection == RIGHT_LOOK)
    sar->look_direction = 'R';
  else if (setup->lookDirection == LEFT_LOOK)
    sar->look_direction = 'L';
  // Look counts are held as floating point in the tree and as integers in the record, hence the
  // truncation.
  sar->azimuth_look_count = truncate_int(raster.azimuthLooks);
  sar->range_look_count = truncate_int(raster.rangeLooks);
  // Other coordinate types leave deskewed at its initial value.
  if (spec->imageCoordinateType == RAW_COORD)
    sar->deskewed = 0;
  else if (spec->imageCoordinateType == ZERODOPPLER_COORD)
    sar->deskewed = 1;
  // Row and column spacing carry times here, not distances: columns give the range time per
  // sample, rows the azimuth time per line. meta2iso writes them in the same sense.
  sar->range_time_per_pixel = raster.columnSpacing;
  sar->azimuth_time_per_pixel = raster.rowSpacing;
  sar->slant_shift = spec->slantRangeShift;
  sar->slant_range_first_pixel = spec->slantRange;
  // Wavelength is light speed over frequency: 1.275e9 Hz gives about 0.235 m. meta2iso applies the
  // inverse.
  sar->wavelength = kSpeedOfLight / inst->centerFrequency;
  sar->prf = spec->commonPRF;
  sar->range_sampling_rate = spec->commonRSF;
  sar->earth_radius = scene.earthRadius;
  sar->satellite_height = scene.satelliteHeight;
  // The first Doppler entry is used. A polynomial of degree d has d + 1 coefficients, so degree 1
  // fills two slots, while degree 4 is cut after the quadratic term.
  if (proc->dopplerCentroid && proc->dopplerCentroid[0].coefficient) {
    const iso_dopplerCentroid &dc = proc->dopplerCentroid[0];
    // The record holds a polynomial of at most degree 2.
    for (int j = 0; j <= dc.polynomialDegree && j < 3; ++j) {
      sar->range_doppler_coefficients[j] = dc.coefficient[j];
    }
    // The azimuth polynomial receives just the constant term; its other coefficients are not
    // touched.
    if (dc.polynomialDegree >= 0)
      sar->azimuth_doppler_coefficients[0] = dc.coefficient[0];
  }
  if (proc->processingParameter) {
    sar->chirp_rate = proc->processingParameter[0].chirpRate;
    sar->pulse_duration = proc->processingParameter[0].pulseDuration;
  }
  switch (info->acquisitionInfo.polarizationMode) {
  case SINGLE_POL:
    set_text(sar->polarization, "SINGLE");
    break;
  case DUAL_POL:
    set_text(sar->polarization, "DUAL");
    break;
  case QUAD_POL:
    set_text(sar->polarization, "QUAD");
    break;
  default:
    break;
  }
  sar->multilook = proc->multiLookedFlag;
  sar->pitch = scene.pitchAngle;
  sar->roll = scene.rollAngle;
  sar->yaw = scene.yawAngle;
  sar->heading_angle = scene.headingAngle;
  // Slot 0 takes the scene centre incidence angle, and meta2iso prefers this value over a computed
  // one when it is finite.
  sar->incid_a[0] = scene.sceneCenterCoord.incidenceAngle;

  // A positive count with no array, or an array with a count of zero or less, is treated as no
  // vectors. The block is still created, because the reference date is stored in it.
  int n = platform->numStateVectors > 0 && platform->stateVec ? platform->numStateVectors : 0;
  meta->state_vectors = meta_state_vectors_init(n);
  meta_state_vectors *sv = meta->state_vectors;
  calendar_date start_date{};
  clock_time start_time{};
  bool start_set = date_is_set(scene.start);
  // The scene start becomes the reference date that the vector times below, and dateTimeStamp
  // later, are measured against.
  if (start_set) {
    to_calendar(scene.start, start_date, start_time);
    ordinal_date od{};
    date_ymd2jd(&start_date, &od);
    sv->year = start_date.year;
    sv->julDay = od.day_of_year;
    sv->second = date_hms2sec(&start_time);
  }
  for (int i = 0; i < n; ++i) {
    const iso_stateVec &v = platform->stateVec[i];
    // A relative time needs both dates. If either is unset the vector keeps its initial time, but
    // its position and velocity are still copied.
    if (start_set && date_is_set(v.timeUTC)) {
      calendar_date vd{};
      clock_time vt{};
      to_calendar(v.timeUTC, vd, vt);
      sv->vecs[i].time = time_difference(&vd, &vt, &start_date, &start_time);
    }
    sv->vecs[i].vec.pos.x = v.posX;
    sv->vecs[i].vec.pos.y = v.posY;
    sv->vecs[i].vec.pos.z = v.posZ;
    sv->vecs[i].vec.vel.x = v.velX;
    sv->vecs[i].vec.vel.y = v.velY;
    sv->vecs[i].vec.vel.z = v.velZ;
  }
  // Zero, negative and NaN line times take the second branch, which uses the time of the last
  // state vector. With no vectors the shift stays at its initial value, and this has to run after
  // the loop that fills the times.
  if (sar->azimuth_time_per_pixel > 0)
    sar->time_shift = 0.0;
  else if (n > 0)
    sar->time_shift = sv->vecs[n - 1].time;

  meta->location = meta_location_init();
  meta_location *loc = meta->location;
  // Corners are recognised by their reference row and column, not by their order in the array. In
  // a 1000 by 800 image, row 1000 and column 0 is the near-range end corner. A corner with other
  // indices, such as row 999, is ignored and its location fields keep their initial values.
  for (const iso_sceneCoord &c : scene.sceneCornerCoord) {
    const int rows = raster.numberOfRows, cols = raster.numberOfColumns;
    if (c.refRow == 0 && c.refColumn == 0) {
      loc->lat_start_near_range = c.lat;
      loc->lon_start_near_range = c.lon;
    } else if (c.refRow == 0 && c.refColumn == cols) {
      loc->lat_start_far_range = c.lat;
      loc->lon_start_far_range = c.lon;
    } else if (c.refRow == rows && c.refColumn == 0) {
      loc->lat_end_near_range = c.lat;
      loc->lon_end_near_range = c.lon;
    } else if (c.refRow == rows && c.refColumn == cols) {
      loc->lat_end_far_range = c.lat;
      loc->lon_end_far_range = c.lon;
    }
  }
  return meta;
}

// ---- record to tree ---------------------------------------------------------------------

iso_meta *meta2iso(meta_parameters *meta) {
  // Both blocks are required, since the code below reads them without testing again.
  if (!meta->sar)
    qorPrintError("Missing SAR block. Can't generate ISO metadata\n");
  if (!meta->state_vectors) {
    qorPrintError("Missing state vector block. Cant't generate ISO metadata\n");
  }
  iso_meta *iso = iso_meta_init();
  const meta_general *g = meta->general;
  const meta_sar *sar = meta->sar;
  const meta_state_vectors *sv = meta->state_vectors;
  // L and S are counts, so line L and sample S used below mark the edge just past the last line
  // and sample, L - 1 and S - 1.
  const int L = g->line_count;
  const int S = g->sample_count;
  const bool seasat = strcmp_case(g->sensor, "SEASAT") == 0;
  const bool complexData = is_complex(g->data_type);
  const std::string base = g->basename;
  // Wraps dateTimeStamp so that a time can be taken by line number; it captures meta by reference
  // and is used only within this function.
  auto stamp = [&](int line) {
    iso_dateTime t;
    dateTimeStamp(meta, line, &t);
    return t;
  };

  // generalHeader
  iso_generalHeader *h = iso->generalHeader;
  set_text(h->itemName, "LEVEL 1 PRODUCT");
  if (seasat)
    set_text(h->mission, "SEASAT");
  set_text(h->source, "(seasat tape)");
  set_text(h->destination, "DATAPOOL");
  // The explicit limit of 20 characters applies even if the field is larger.
  copy_text(h->generationSystem, sizeof h->generationSystem, g->processor, 20);
  {
    time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    // struct tm counts years from 1900 and months from 0, hence the two offsets; January comes in
    // as 0 and is stored as 1.
    h->generationTime.year = utc.tm_year + 1900;
    h->generationTime.month = utc.tm_mon + 1;
    h->generationTime.day = utc.tm_mday;
    h->generationTime.hour = utc.tm_hour;
    h->generationTime.min = utc.tm_min;
    h->generationTime.second = utc.tm_sec;
  }
  // The revision is a heap string in the tree, not a fixed array, so it is allocated here and
  // filled with a bounded print.
  h->revision = static_cast<char *>(CALLOC(20, 1));
  snprintf(h->revision, 20, "%s", "OPERATIONAL");

  // productComponents
  const iso_polLayer_t layer = seasat ? HH_POL : UNDEF_POL_LAYER;
  iso_productComponents *comps = iso->productComponents;
  comps->numAnnotations = 1;
  comps->numLayers = 1;
  comps->annotation = static_cast<iso_annotation *>(CALLOC(1, sizeof(iso_annotation)));
  comps->annotation[0].type = MAIN_ANNOTATION;
  file_entry(comps->annotation[0].file, base + ".xml", -1);
  comps->imageData = static_cast<iso_layer *>(CALLOC(1, sizeof(iso_layer)));
  comps->imageData[0].polLayer = layer;
  if (seasat)
    file_entry(comps->imageData[0].file, base + ".h5", -1);
  else
    file_entry(comps->imageData[0].file, "???", META_UNSET_INT);
  comps->quicklooks = static_cast<iso_layer *>(CALLOC(1, sizeof(iso_layer)));
  comps->quicklooks[0].polLayer = layer;
  file_entry(comps->quicklooks[0].file, base + ".jpg", 0);
  // The size already in the tree is passed back in because file_entry would otherwise replace it.
  file_entry(comps->browseImage, base + ".jpg", comps->browseImage.size);
  file_entry(comps->mapPlot, base + ".kml", comps->mapPlot.size);

  // productInfo
  iso_productInfo *info = iso->productInfo;
  auto &gen = info->generationInfo;
  set_text(gen.logicalProductID, "not applicable");
  set_text(gen.receivingStation, g->receiving_station);
  if (seasat) {
    set_text(gen.level0ProcessingFacility, "QOR");
    set_text(gen.level1ProcessingFacility, "QOR");
    set_text(gen.copyrightInfo, "Copyright NASA (1978)");
  }
  gen.groundOperationsType = OPERATIONAL_OPS;
  set_text(gen.deliveryInfo, "NOMINAL");
  gen.qualityInspection = UNDEF_QUALITY;
  auto &mission = info->missionInfo;
  set_text(mission.mission, g->sensor);
  mission.orbitPhase = 1;
  if (seasat)
    mission.numOrbitsInCycle = 43;
  mission.absOrbit = g->orbit;
  // The divisor is tested because it is set here just for SEASAT, and an unset orbit number must
  // not enter the arithmetic.
  if (mission.numOrbitsInCycle > 0 && g->orbit != META_UNSET_INT) {
    // Cycles count from 1, and the remainder is the orbit within the cycle: with 43 orbits per
    // cycle, orbit 1000 gives cycle 24 and relative orbit 11.
    mission.orbitCycle = g->orbit / mission.numOrbitsInCycle + 1;
    mission.relOrbit = g->orbit % mission.numOrbitsInCycle;
  }
  if (g->orbit_direction == 'A')
    mission.orbitDirection = ASC_ORBIT;
  else if (g->orbit_direction == 'D')
    mission.orbitDirection = DESC_ORBIT;
  auto &acq = info->acquisitionInfo;
  copy_text(acq.sensor, sizeof acq.sensor, g->sensor_name, 20);
  acq.polLayer = static_cast<iso_polLayer_t *>(CALLOC(1, sizeof(iso_polLayer_t)));
  acq.polLayer[0] = layer;
  if (seasat) {
    acq.imagingMode = STANDARD_BEAM;
    acq.polarizationMode = SINGLE_POL;
    set_text(acq.elevationBeamConfiguration, g->mode);
  }
  if (sar->look_direction == 'R')
    acq.lookDirection = RIGHT_LOOK;
  else if (sar->look_direction == 'L')
    acq.lookDirection = LEFT_LOOK;
  set_text(acq.azimuthBeamID, "boresightAzimuth");
  auto &var = info->productVariantInfo;
  set_text(var.productType, "STANDARD PRODUCT");
  var.productVariant = complexData ? SLC_PRODUCT : STD_PRODUCT;
  var.projection = GROUNDRANGE_PROJ;
  var.mapProjection = UNDEF_MAP;
  var.resolutionVariant = UNDEF_RES;
  var.radiometricCorrection = NOTCALIBRATED_RAD;
  auto &idi = info->imageDataInfo;
  set_text(idi.pixelValueID, "RADAR BRIGHTNESS");
  idi.imageDataType = complexData ? COMPLEX_DATA_TYPE : DETECTED_DATA_TYPE;
  if (seasat)
    idi.imageDataFormat = HDF5_DATA_FORMAT;
  idi.numberOfLayers = g->band_count;
  idi.imageDataDepth = sample_depth(g->data_type);
  idi.imageStoreOrder = ROWBYROW_ORDER;
  set_text(idi.rowContent, "RANGELINES");
  set_text(idi.columnContent, "AZIMUTHLINES");
  auto &ir = idi.imageRaster;
  ir.numberOfRows = L;
  ir.numberOfColumns = S;
  ir.startRow = g->start_line;
  ir.startColumn = g->start_sample;
  ir.rowScaling = g->line_scaling;
  ir.columnScaling = g->sample_scaling;
  ir.rowSpacing = static_cast<float>(sar->azimuth_time_per_pixel);
  ir.columnSpacing = static_cast<float>(sar->range_time_per_pixel);
  // For image types other than slant and ground range the field is left at its initial value.
  if (sar->image_type == 'S' || sar->image_type == 'G')
    ir.groundRangeResolution = g->x_pixel_size;
  ir.azimuthResolution = g->y_pixel_size;
  ir.azimuthLooks = sar->azimuth_look_count;
  ir.rangeLooks = sar->range_look_count;
  auto &scene = info->sceneInfo;
  set_text(scene.sceneID, g->basename);

  // The stop time is the stamp for line L, so 1000 lines at 0.001 s span 1.0 s, not 0.999 s.
  iso_dateTime first = stamp(0), last = stamp(L);
  if (sar->azimuth_time_per_pixel < 0)
    std::swap(first, last);
  scene.start = first;
  scene.stop = last;
  scene.rangeTime.firstPixel = meta_get_slant(meta, 0, 0) / kSpeedOfLight;
  scene.rangeTime.lastPixel = meta_get_slant(meta, 0, S) / kSpeedOfLight;
  scene.sceneAzimuthExtent = L * g->y_pixel_size;
  scene.sceneRangeExtent = S * g->x_pixel_size;
  {
    iso_sceneCoord &c = scene.sceneCenterCoord;
    // Integer division rounds down, so 1001 lines give centre row 500. The calls below use these
    // rounded indices, which keeps the coordinates, time and angle tied to one pixel.
    c.refRow = L / 2;
    c.refColumn = S / 2;
    double lat = NAN, lon = NAN;
    if (lat_lon(meta, c.refRow, c.refColumn, &lat, &lon) == 0) {
      c.lat = lat;
      c.lon = lon;
    }
    c.azimuthTimeUTC = stamp(c.refRow);
    c.rangeTime = meta_get_slant(meta, c.refRow, c.refColumn) / kSpeedOfLight;
    // A stored centre angle wins, which preserves the value iso2meta placed there. Otherwise it is
    // computed and converted from radians to degrees.
    c.incidenceAngle = is_finite(sar->incid_a[0]) ? sar->incid_a[0]
                                                  : meta_incid(meta, c.refRow, c.refColumn) * kR2D;
  }
  // NaN marks the height as unknown; the record is not consulted for it.
  scene.sceneAverageHeight = NAN;
  // Read in pairs, these give the corners start-near, start-far, end-near and end-far. They use
  // the full counts L and S because iso2meta matches corners against exactly those values.
  const int rows[4] = {0, 0, L, L};
  const int cols[4] = {0, S, 0, S};
  for (int i = 0; i < 4; ++i) {
    iso_sceneCoord &c = scene.sceneCornerCoord[i];
    c.refRow = rows[i];
    c.refColumn = cols[i];
    double lat = NAN, lon = NAN;
    if (lat_lon(meta, rows[i], cols[i], &lat, &lon) == 0) {
      c.lat = static_cast<float>(lat);
      c.lon = static_cast<float>(lon);
    }
    c.azimuthTimeUTC = stamp(rows[i]);
    c.rangeTime = meta_get_slant(meta, rows[i], cols[i]) / kSpeedOfLight;
    c.incidenceAngle = meta_incid(meta, rows[i], cols[i]) * kR2D;
  }
  scene.yawAngle = sar->yaw;
  scene.pitchAngle = sar->pitch;
  scene.rollAngle = sar->roll;
  scene.earthRadius = sar->earth_radius;
  scene.satelliteHeight = sar->satellite_height;
  scene.headingAngle = sar->heading_angle;
  auto &pv = info->previewInfo;
  set_text(pv.quicklooks.imageDataFormat, "JPEG");
  pv.quicklooks.imageDataDepth = 8;
  pv.quicklooks.numberOfRows = 1000;
  pv.quicklooks.numberOfColumns = 1000;
  set_text(pv.browseImage.imageDataFormat, "JPEG");
  pv.browseImage.imageDataDepth = 8;
  set_text(pv.mapPlotFormat, "KML");

  // productSpecific
  iso_productSpecific *spec = iso->productSpecific;
  spec->commonPRF = sar->prf;
  spec->commonRSF = sar->range_sampling_rate;
  spec->slantRangeResolution = g->x_pixel_size;
  spec->projectedSpacingAzimuth = g->y_pixel_size;
  spec->groundNear = g->x_pixel_size;
  spec->groundFar = g->x_pixel_size;
  spec->slantRange = sar->slant_range_first_pixel;
  spec->slantRangeShift = sar->slant_shift;
  if (seasat) {
    spec->imageCoordinateType = RAW_COORD;
    spec->imageDataStartWith = EARLYAZNEARRG_START;
    spec->quicklookDataStartWith = EARLYAZNEARRG_START;
  }

  // setup
  iso_setup *setup = iso->setup;
  set_text(setup->orderType, "L1 STD");
  set_text(setup->processingPriority, "NOMINAL");
  if (seasat)
    setup->orbitAccuracy = RESTITUTED_ORBIT;
  setup->sceneSpecification = FRAME_SPEC;
  setup->frameID = g->frame;
  setup->startTimeUTC = stamp(0);
  setup->stopTimeUTC = stamp(L);
  if (seasat) {
    setup->imagingMode = STANDARD_BEAM;
    setup->lookDirection = RIGHT_LOOK;
    setup->polarizationMode = SINGLE_POL;
    setup->polLayer = HH_POL;
    set_text(setup->elevationBeamConfiguration, "STD");
  }
  setup->productVariant = var.productVariant;
  setup->resolutionVariant = UNDEF_RES;
  // Other image types leave the setup projection at its initial value.
  if (sar->image_type == 'S')
    setup->projection = SLANTRANGE_PROJ;
  else if (sar->image_type == 'G')
    setup->projection = GROUNDRANGE_PROJ;
  unset_time(setup->L0SARGenerationTimeUTC);
  if (seasat) {
    // The count must agree with the length of the array allocated next.
    setup->numProcessingSteps = 2;
    setup->processingSteps =
        static_cast<iso_processingStep *>(CALLOC(2, sizeof(iso_processingStep)));
    iso_processingStep *st = setup->processingSteps;
    set_text(st[0].softwareID, "prep_raw");
    set_text(st[0].softwareVersion, "1.2");
    set_text(st[0].description, "pre-processing of raw data");
    set_text(st[0].algorithm, "various level for cleaning up the header information");
    st[0].processingLevel = PRE_PROCESSING;
    set_text(st[1].softwareID, "Quorvane");
    set_text(st[1].softwareVersion, "3.2.1");
    set_text(st[1].description, "processing of raw data to detected imagery");
    set_text(st[1].algorithm,
             "customized ROI processing of raw data; conversion of data from ROI to QOR format; "
             "conversion of data from QOR to HDF5 format.");
    st[1].processingLevel = LEVEL_ONE;
    unset_time(st[0].processingTimeUTC);
    unset_time(st[1].processingTimeUTC);
  }

  // processing
  iso_processing *proc = iso->processing;
  set_text(proc->dopplerBasebandEstimationMethod, "azimuth cross correlation");
  if (seasat) {
    proc->dopplerCentroidCoordinateType = RAW_COORD;
    proc->dopplerCentroid =
        static_cast<iso_dopplerCentroid *>(CALLOC(1, sizeof(iso_dopplerCentroid)));
    iso_dopplerCentroid &dc = proc->dopplerCentroid[0];
    dc.polLayer = HH_POL;
    dc.numberOfBlocks = META_UNSET_INT;
    dc.numberOfRejectedBlocks = META_UNSET_INT;
    dc.numberOfDopplerRecords = 1;
    unset_time(dc.timeUTC);
    dc.dopplerAtMidRange = meta_get_dop(meta, L * 0.5, S * 0.5);
    // Degree 2 goes with the three coefficients allocated below; readers such as iso2meta take
    // degree + 1 entries, so the two must change together.
    dc.polynomialDegree = 2;
    dc.coefficient = static_cast<double *>(CALLOC(3, sizeof(double)));
    for (int j = 0; j < 3; ++j)
      dc.coefficient[j] = sar->range_doppler_coefficients[j];
  }
  proc->processingParameter =
      static_cast<iso_processingParameter *>(CALLOC(1, sizeof(iso_processingParameter)));
  iso_processingParameter &pp = proc->processingParameter[0];
  pp.processingInfoCoordinateType = RAW_COORD;
  pp.rangeLooks = static_cast<float>(sar->range_look_count);
  pp.azimuthLooks = static_cast<float>(sar->azimuth_look_count);
  pp.rangeLookBandwidth = 0.0;
  pp.totalProcessedRangeBandwidth = 0.0;
  pp.azimuthLookBandwidth = sar->azimuth_processing_bandwidth;
  pp.totalProcessedAzimuthBandwidth = sar->azimuth_processing_bandwidth;
  pp.chirpRate = sar->chirp_rate;
  pp.pulseDuration = sar->pulse_duration;
  proc->chirpReplicaUsedFlag = 1;
  // Detection is inferred from the image type: ground range counts as detected, and other types
  // give 0.
  proc->detectedFlag = sar->image_type == 'G' ? 1 : 0;
  proc->multiLookedFlag = sar->multilook;
  proc->nominalProcessingPerformedFlag = 1;

  // instrument
  iso_instrument *inst = iso->instrument;
  if (seasat)
    inst->instrumentInfoCoordinateType = RAW_COORD;
  // Inverse of the wavelength calculation in iso2meta, with the same constant so that the value
  // survives a round trip up to rounding.
  inst->centerFrequency = kSpeedOfLight / sar->wavelength;
  inst->numSettings = 1;
  inst->settings = static_cast<iso_setting *>(CALLOC(1, sizeof(iso_setting)));
  iso_setting &set = inst->settings[0];
  set.polLayer = layer;
  if (seasat)
    set_text(set.beamID, g->sensor_name);
  else
    set_text(set.beamID, "???");
  // Settings the record does not hold are marked as unknown from here on: NaN for real numbers,
  // META_UNSET_INT for counts and unset_time for dates.
  set.rxBandwidth = NAN;
  set.RSF = sar->range_sampling_rate;
  set.numberOfPRFChanges = META_UNSET_INT;
  set.numberOfEchoWindowPositionChanges = META_UNSET_INT;
  set.numberOfEchoWindowLengthChanges = META_UNSET_INT;
  set.numberOfSettingRecords = 1;
  set.settingRecords = static_cast<iso_settingRecord *>(CALLOC(1, sizeof(iso_settingRecord)));
  iso_settingRecord &sr = set.settingRecords[0];
  unset_time(sr.startTimeUTC);
  unset_time(sr.stopTimeUTC);
  sr.numberOfRows = META_UNSET_INT;
  sr.PRF = sr.echoWindowPosition = sr.echoWindowLength = NAN;
  set_text(sr.pulseType, "standard");

  // platform
  iso_platform *pl = iso->platform;
  pl->sensor = PREDICTED_SENSOR;
  pl->accuracy = RESTITUTED_ORBIT;
  set_text(pl->stateVectorRefFrame, "WGS84");
  // A negative count is treated as none, which keeps the allocation size and the loop below valid.
  const int n = sv->vector_count > 0 ? sv->vector_count : 0;
  // With fewer than two vectors there is no spacing, so NaN is stored.
  pl->stateVectorTimeSpacing = n > 1 ? sv->vecs[1].time : NAN;
  pl->numStateVectors = n;
  pl->firstStateTimeUTC = stamp(0);
  pl->lastStateTimeUTC = stamp(L);
  // The negated test is also true for zero and NaN, but then both stamps are equal and the swap
  // changes nothing.
  if (!(sar->azimuth_time_per_pixel > 0))
    std::swap(pl->firstStateTimeUTC, pl->lastStateTimeUTC);
  // An empty list is a null pointer with a count of zero, a combination iso2meta accepts.
  pl->stateVec = n > 0 ? static_cast<iso_stateVec *>(CALLOC(n, sizeof(iso_stateVec))) : nullptr;
  for (int i = 0; i < n; ++i) {
    iso_stateVec &v = pl->stateVec[i];
    // Vector times are rebuilt from the first state time and an even spacing, so the swap above
    // must already be done. With a first state time of 10:00:00, a first vector time of 0 and a
    // spacing of 60 s, vector 2 gets 10:02:00.
    v.timeUTC = pl->firstStateTimeUTC;
    if (date_is_set(v.timeUTC)) {
      calendar_date cd{};
      clock_time ct{};
      to_calendar(v.timeUTC, cd, ct);
      double offset = sv->vecs[0].time + i * pl->stateVectorTimeSpacing;
      // With a single vector the spacing is NaN, and 0 times NaN is still NaN. Taking the first
      // time directly keeps that vector's offset usable.
      if (i == 0)
        offset = sv->vecs[0].time;
      // A non-finite offset leaves the vector at the first state time.
      if (is_finite(offset))
        add_time(offset, &cd, &ct);
      from_calendar(cd, ct, v.timeUTC);
    }
    v.posX = sv->vecs[i].vec.pos.x;
    v.posY = sv->vecs[i].vec.pos.y;
    v.posZ = sv->vecs[i].vec.pos.z;
    v.velX = sv->vecs[i].vec.vel.x;
    v.velY = sv->vecs[i].vec.vel.y;
    v.velZ = sv->vecs[i].vec.vel.z;
  }

  // productQuality
  iso_productQuality *q = iso->productQuality;
  q->rawDataQuality = static_cast<iso_rawDataQuality *>(CALLOC(1, sizeof(iso_rawDataQuality)));
  q->rawDataQuality[0].polLayer = layer;
  if (seasat)
    set_text(q->rawDataQuality[0].beamID, g->sensor_name);
  else
    set_text(q->rawDataQuality[0].beamID, "???");
  q->rawDataQuality[0].numGaps = 0;
  q->rawDataQuality[0].gap = nullptr;
  q->imageDataQuality =
      static_cast<iso_imageDataQuality *>(CALLOC(1, sizeof(iso_imageDataQuality)));
  iso_imageDataQuality &idq = q->imageDataQuality[0];
  idq.polLayer = layer;
  if (seasat)
    set_text(idq.beamID, g->sensor_name);
  else
    set_text(idq.beamID, "???");
  // The record holds no image statistics, so they are marked as unknown instead of being given as
  // zero.
  idq.minValue = idq.maxValue = idq.meanValue = idq.standardDeviation = NAN;
  // These three values are the ones iso2meta reads back from the first quality entry.
  idq.missingLines = g->missing_lines;
  idq.bitErrorRate = g->bit_error_rate;
  idq.noDataValue = g->no_data;
  q->gapDefinition = 8;
  return iso;
}
