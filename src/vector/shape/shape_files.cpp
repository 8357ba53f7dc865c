// Opening, creating and closing shapefile layers, the fixed attribute
// layouts of the older per-format tables, and the checked attribute and
// shape writers.
//
// shapelib reports a failed write only to its error hook, and not at all
// when closing: every layer is opened with hooks that count failed writes,
// flushes and closes, and the callers here check the count after each call.

#include "shape_internal.h"

#include "qor.h"
#include "vector_internal.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>

using namespace vector_detail;

namespace {

// Shared by all layers, because the hooks are not told which layer a stream belongs to. The count
// only grows: a caller copies it before a shapelib call and hands the copy to check_io, so a
// failure is noticed even when the library's own return value reports success.
int g_io_failures = 0;
int g_io_errno = 0;
std::string g_library_message;

FILE *as_file(SAFile f) {
  return reinterpret_cast<FILE *>(f);
}

// Sets the error code next to the count. When errno is 0 the code becomes EIO, so the message
// built in check_io still names an error instead of success.
void note_failure() {
  ++g_io_failures;
  g_io_errno = errno ? errno : EIO;
}

SAFile hook_open(const char *name, const char *access) {
  return reinterpret_cast<SAFile>(std::fopen(name, access));
}
SAOffset hook_read(void *p, SAOffset size, SAOffset count, SAFile f) {
  if (size == 0 || count == 0)
    return 0;
  return std::fread(p, size, count, as_file(f));
}
SAOffset hook_write(void *p, SAOffset size, SAOffset count, SAFile f) {
  if (size == 0 || count == 0)
    return 0;
  // A short count is recorded at once, but stdio buffers: a full disk may let fwrite succeed and
  // show up at the flush or close, which is why those hooks count failures too.
  const SAOffset n = std::fwrite(p, size, count, as_file(f));
  if (n != count)
    note_failure();
  return n;
}
SAOffset hook_seek(SAFile f, SAOffset offset, int whence) {
  // fseeko and ftello work in off_t, which can be wider than the long of fseek and ftell, so large
  // files stay reachable where long is 32 bits.
  return static_cast<SAOffset>(fseeko(as_file(f), static_cast<off_t>(offset), whence));
}
SAOffset hook_tell(SAFile f) {
  return static_cast<SAOffset>(ftello(as_file(f)));
}
int hook_flush(SAFile f) {
  const int r = std::fflush(as_file(f));
  if (r != 0)
    note_failure();
  return r;
}
int hook_close(SAFile f) {
  // fclose writes out what is still buffered, so this can be where a failed write first appears.
  // The stream is gone even when the call fails and must not be closed again.
  const int r = std::fclose(as_file(f));
  if (r != 0)
    note_failure();
  return r;
}
int hook_remove(const char *name) {
  return std::remove(name);
}
void hook_error(const char *message) {
  // Copied into a string, so that the text can still be used after the library call has returned.
  g_library_message = message ? message : "";
}
// Numbers of the table are read in the "C" form whatever the locale is.
double hook_atof(const char *text) {
  return qor_strtod(text, nullptr);
}

SAHooks *hooks() {
  // Built once, on the first call. The defaults go in first so that any member not replaced below
  // keeps a usable function.
  static SAHooks h = [] {
    SAHooks x{};
    SASetupDefaultHooks(&x);
    x.FOpen = hook_open;
    x.FRead = hook_read;
    x.FWrite = hook_write;
    x.FSeek = hook_seek;
    x.FTell = hook_tell;
    x.FFlush = hook_flush;
    x.FClose = hook_close;
    x.Remove = hook_remove;
    x.Error = hook_error;
    x.Atof = hook_atof;
    return x;
  }();
  return &h;
}

// Ends the process when a write since `before` failed.
void check_io(int before, const char *what) {
  // Compares for a difference, not for zero, since earlier failures stay in the count: with
  // `before` at 3, one failed write makes it 4 and the process ends with the latest error code.
  if (g_io_failures != before)
    fail("Could not write %s: %s\n", what, std::strerror(g_io_errno));
}

std::string library_message() {
  // Brings its own leading space and brackets, so callers append it straight after their sentence
  // and get nothing extra when the library gave no message.
  return g_library_message.empty() ? std::string() : " (" + g_library_message + ")";
}

void track_layer(const LayerNames &n) {
  // The ".prj" is left out, as nothing in this file creates one.
  track_created(n.shp);
  track_created(n.shx);
  track_created(n.dbf);
  track_created(n.cpg);
}

void untrack_layer(const LayerNames &n) {
  untrack_created(n.shp);
  untrack_created(n.shx);
  untrack_created(n.dbf);
  untrack_created(n.cpg);
}

// A new table whose texts are UTF-8, as the ".cpg" beside it says.
DBFHandle create_table(const LayerNames &n) {
  DBFHandle dbase = DBFCreateLL(n.dbf.c_str(), "UTF-8", hooks());
  if (!dbase)
    fail("Could not create database file '%s'\n", n.dbf.c_str());
  track_created(n.dbf);
  // shapelib writes the ".cpg" itself when a code page name is passed to DBFCreateLL, so that file
  // is tracked along with the table.
  track_created(n.cpg);
  return dbase;
}

// Fields warned about once (table, field).
std::set<std::pair<DBFHandle, int>> &warned() {
  static std::set<std::pair<DBFHandle, int>> w;
  return w;
}

struct Field {
  const char *name;
  DBFFieldType type;
  int width, decimals;
};

// The fixed layouts of shape_init.
struct Layout {
  int code;
  int shape_type;
  // The list merely refers to its array. Initialising kLayouts with braces makes the arrays live
  // as long as the table; a Layout filled from a temporary list would not have that.
  std::initializer_list<Field> fields;
};

// Shared by layouts 14, 15 and 16. A name changed here must also change in is_corner_field, which
// picks the error message by it. Names have at most 10 characters, the limit of a dBASE field
// name.
#define CORNER_FIELDS                                                                              \
  {"NSTART_LAT", FTDouble, 10, 4}, {"NSTART_LON", FTDouble, 10, 4},                                \
      {"FSTART_LAT", FTDouble, 10, 4}, {"FSTART_LON", FTDouble, 10, 4},                            \
      {"N_END_LAT", FTDouble, 10, 4}, {"N_END_LON", FTDouble, 10, 4},                              \
      {"F_END_LAT", FTDouble, 10, 4}, {                                                            \
    "F_END_LON", FTDouble, 10, 4                                                                   \
  }

// The position of an entry in a list becomes its field index in the table, so reordering or
// inserting fields shifts the indexes that writers must pass. Code 6 has no attributes but still
// needs its entry: without it shape_init would create a polygon layer instead of a point layer.
const Layout kLayouts[] = {
    {9,
     SHPT_POLYGON,
     {{"Cell_ID", FTInteger, 6, 0},   {"Vertices", FTInteger, 2, 0}, {"Date", FTString, 25, 0},
      {"SrcImage", FTString, 25, 0},  {"TrgImage", FTString, 25, 0}, {"Stream", FTString, 3, 0},
      {"Area", FTDouble, 12, 3},      {"MY_ice", FTDouble, 12, 3},   {"OpenWater", FTDouble, 12, 3},
      {"IncidAngle", FTDouble, 9, 4}, {"Cell_x", FTDouble, 12, 3},   {"Cell_y", FTDouble, 12, 3},
      {"dudx", FTDouble, 12, 6},      {"dudy", FTDouble, 12, 6},     {"dvdx", FTDouble, 12, 6},
      {"dvdy", FTDouble, 12, 6},      {"dtp", FTDouble, 12, 6},      {"Temp", FTDouble, 12, 3},
      {"u_wind", FTDouble, 12, 6},    {"v_wind", FTDouble, 12, 6}}},
    {10,
     SHPT_POINT,
     {{"Grid_ID", FTInteger, 6, 0},
      {"Date", FTString, 12, 0},
      {"Day", FTDouble, 9, 4},
      {"Grid_x", FTDouble, 12, 3},
      {"Grid_y", FTDouble, 12, 3},
      {"SrcImage", FTString, 25, 0},
      {"TrgImage", FTString, 25, 0},
      {"Stream", FTString, 3, 0},
      {"Quality", FTInteger, 3, 0}}},
    {11,
     SHPT_POINT,
     {{"Date", FTString, 12, 0},
      {"Lat", FTDouble, 9, 4},
      {"Lon", FTDouble, 9, 4},
      {"Direction", FTDouble, 9, 4},
      {"Speed", FTDouble, 5, 1},
      {"Temp", FTDouble, 5, 1},
      {"Pressure", FTDouble, 6, 1}}},
    {12, SHPT_POLYGON, {{"FRAMES", FTInteger, 4, 0}}},
    {13,
     SHPT_POLYGON,
     {{"STACK_ID", FTInteger, 5, 0}, {"GRANULE", FTString, 20, 0}, {"FRAMES", FTInteger, 4, 0}}},
    {14,
     SHPT_POLYGON,
     {{"STACK_ID", FTInteger, 5, 0},
      {"GRANULE", FTString, 20, 0},
      {"SATELLITE", FTString, 5, 0},
      {"BEAM_MODE", FTString, 5, 0},
      {"OFF_NADIR", FTDouble, 5, 1},
      {"ORBIT", FTInteger, 5, 0},
      {"FRAME", FTInteger, 4, 0},
      {"DATE", FTString, 20, 0},
      CORNER_FIELDS}},
    {15,
     SHPT_POLYGON,
     {{"STACK_ID", FTInteger, 5, 0},
      {"GRANULE", FTString, 20, 0},
      {"SATELLITE", FTString, 5, 0},
      {"BEAM_MODE", FTString, 5, 0},
      {"ORBIT", FTInteger, 5, 0},
      {"FRAME", FTInteger, 4, 0},
      {"DATE", FTString, 20, 0},
      CORNER_FIELDS}},
    {16,
     SHPT_POLYGON,
     {{"STACK_ID", FTInteger, 5, 0},
      {"FRAME_CNT", FTInteger, 5, 0},
      {"GRANULE", FTString, 20, 0},
      {"SATELLITE", FTString, 5, 0},
      {"BEAM_MODE", FTString, 5, 0},
      {"OFF_NADIR", FTDouble, 5, 1},
      {"ORBIT", FTInteger, 5, 0},
      {"FRAME", FTInteger, 4, 0},
      {"DATE", FTString, 20, 0},
      {"ORBIT_DIR", FTString, 15, 0},
      {"PATH", FTInteger, 5, 0},
      {"CENTER_LAT", FTDouble, 10, 4},
      {"CENTER_LON", FTDouble, 10, 4},
      CORNER_FIELDS}},
    {17,
     SHPT_POINT,
     {{"Ref_x", FTDouble, 9, 2},
      {"Ref_y", FTDouble, 9, 2},
      {"Ref_z", FTDouble, 9, 2},
      {"Search_x", FTDouble, 9, 2},
      {"Search_y", FTDouble, 9, 2},
      {"Search_z", FTDouble, 9, 2},
      {"dx", FTDouble, 7, 2},
      {"dy", FTDouble, 7, 2},
      {"dh", FTDouble, 7, 3},
      {"Direction", FTDouble, 9, 4},
      {"Speed", FTDouble, 6, 1}}},
    {6, SHPT_POINT, {}},
};

#undef CORNER_FIELDS

bool is_corner_field(const char *name) {
  static const char *const corners[] = {"NSTART_LAT", "NSTART_LON", "FSTART_LAT", "FSTART_LON",
                                        "N_END_LAT",  "N_END_LON",  "F_END_LAT",  "F_END_LON"};
  for (const char *c : corners)
    if (std::strcmp(name, c) == 0)
      return true;
  return false;
}

struct FieldInfo {
  std::string name;
  int width = 0, decimals = 0;
};

FieldInfo field_info(DBFHandle dbase, int field) {
  // One byte longer than the longest name and zeroed, so the string is terminated in any case.
  char name[XBASE_FLDNAME_LEN_READ + 1] = {};
  FieldInfo f;
  DBFGetFieldInfo(dbase, field, name, &f.width, &f.decimals);
  f.name = name;
  return f;
}

void warn_once(DBFHandle dbase, int field, const char *format, const std::string &name, int record,
               const std::string &value) {
  // The insert fails when the pair is already present, so one field of one table warns for its
  // first bad record and stays silent for later ones. The format must take a string, an integer
  // and a string, in that order.
  if (!warned().insert({dbase, field}).second)
    return;
  qorPrintWarning(format, name.c_str(), record, value.c_str());
}

// A number written right-aligned in its field, or NULL with a warning when
// it does not fit.
void write_number(DBFHandle dbase, int record, int field, const std::string &text) {
  const FieldInfo f = field_info(dbase, field);
  const int before = g_io_failures;
  int ok;
  // The width counts sign and decimal point as well: in a field of width 5, "-12.3" fits exactly
  // while "1234.5" with 6 characters does not.
  if (static_cast<int>(text.size()) > f.width) {
    warn_once(dbase, field,
              "The value of field '%s' in record %d does not fit its field and is left empty: "
              "%s\n",
              f.name, record, text);
    // Cutting digits off would store a different number, so the field becomes NULL instead.
    ok = DBFWriteNULLAttribute(dbase, record, field);
  } else {
    // DBFWriteAttributeDirectly stores the text as it stands from the left edge of the field, so
    // the padding does the alignment: "42" in a field of width 6 gets four spaces in front.
    std::string padded = std::string(static_cast<std::size_t>(f.width) - text.size(), ' ') + text;
    ok = DBFWriteAttributeDirectly(dbase, record, field, padded.data());
  }
  if (!ok)
    fail("Could not write field '%s' of record %d to the database file%s\n", f.name.c_str(), record,
         library_message().c_str());
  // shapelib holds the current record in memory and writes it when another record is loaded or the
  // table is closed. A failure seen here can therefore belong to an earlier record, and the last
  // record is covered by the check in close_shape.
  check_io(before, "the database file");
}

void write_null(DBFHandle dbase, int record, int field) {
  const int before = g_io_failures;
  if (!DBFWriteNULLAttribute(dbase, record, field))
    fail("Could not write field '%s' of record %d to the database file%s\n",
         field_info(dbase, field).name.c_str(), record, library_message().c_str());
  check_io(before, "the database file");
}

} // namespace

namespace vector_detail {

// For "a.1", where ".1" is no known extension, the files are "a.1.shp" and so on, and `library` is
// "a.1.dummy", which shapelib cuts back to "a.1". The string from stripExt is owned here and freed
// once copied; if it is null, the base name is used whole.
LayerNames layer_names(const char *base) {
  LayerNames n;
  char *stripped = stripExt(base);
  const std::string stem = stripped ? stripped : base;
  FREE(stripped);
  n.shp = stem + ".shp";
  n.shx = stem + ".shx";
  n.dbf = stem + ".dbf";
  n.prj = stem + ".prj";
  n.cpg = stem + ".cpg";
  // shapelib drops the last extension: keep a base name without a known one
  // whole.
  n.library = findExt(base) ? std::string(base) : std::string(base) + ".dummy";
  return n;
}

void create_layer(const char *base, int shape_type, const std::vector<FieldSpec> &fields) {
  const LayerNames n = layer_names(base);
  // One copy serves both checks: the first ends the process on any difference, so a difference at
  // the second can come only from the shapefile.
  const int before = g_io_failures;
  DBFHandle dbase = create_table(n);
  // Fields are added in the order of the vector, so the position of a spec is its field index.
  for (const FieldSpec &f : fields)
    if (DBFAddField(dbase, f.name.c_str(), f.type, f.width, f.decimals) == -1) {
      DBFClose(dbase);
      fail("%s", f.failure.c_str());
    }
  // Closing writes out what the table still holds and returns no status, so the check has to come
  // after it.
  DBFClose(dbase);
  check_io(before, "the database file");
  SHPHandle shape = SHPCreateLL(n.library.c_str(), shape_type, hooks());
  if (!shape)
    fail("Could not create shapefile '%s'\n", base);
  track_layer(n);
  SHPClose(shape);
  check_io(before, "the shapefile");
  // Outside a conversion scope the layer is complete at this point and its names are released;
  // inside one they stay tracked when this function returns.
  if (!in_conversion_scope())
    untrack_layer(n);
}

void shape_write_null(DBFHandle dbase, int record, int field) {
  write_null(dbase, record, field);
}

// Either pointer may be null to open just the other half of the layer. The files are opened
// read-only, unlike in open_shape.
void open_shape_for_reading(const char *base, DBFHandle *dbase, SHPHandle *shape) {
  const LayerNames n = layer_names(base);
  if (dbase) {
    *dbase = DBFOpenLL(n.dbf.c_str(), "rb", hooks());
    if (!*dbase)
      qorPrintError("Could not open database file '%s'\n", n.dbf.c_str());
  }
  if (shape) {
    *shape = SHPOpenLL(n.library.c_str(), "rb", hooks());
    if (!*shape) {
      if (dbase)
        DBFClose(*dbase);
      qorPrintError("Could not open shapefile '%s'\n", base);
    }
  }
}

} // namespace vector_detail

// Opens an existing layer for update and creates nothing, so create_layer or shape_init has to
// come first for a new one. A null pointer skips that half. The caller owns the handles and passes
// them to close_shape, which also makes the final write check.
void open_shape(const char *base, DBFHandle *dbase, SHPHandle *shape) {
  const LayerNames n = layer_names(base);
  if (dbase) {
    *dbase = DBFOpenLL(n.dbf.c_str(), "r+b", hooks());
    if (!*dbase)
      fail("Could not open database file '%s'\n", n.dbf.c_str());
  }
  if (shape) {
    *shape = SHPOpenLL(n.library.c_str(), "r+b", hooks());
    if (!*shape)
      fail("Could not open shapefile '%s'\n", base);
  }
}

void close_shape(DBFHandle dbase, SHPHandle shape) {
  const int before = g_io_failures;
  if (dbase) {
    // A table opened later may get the same address as this one, and leftover entries would then
    // silence its first warnings. Erasing invalidates the iterator, so the loop goes on from the
    // one erase returns.
    for (auto it = warned().begin(); it != warned().end();)
      it = it->first == dbase ? warned().erase(it) : std::next(it);
    DBFClose(dbase);
  }
  if (shape)
    SHPClose(shape);
  // Checked after both closes, so that a failure in the table does not leave the shapefile
  // unclosed.
  check_io(before, "the shapefile");
}

// Follows the same sequence as create_layer, with the fields taken from kLayouts. A code that is
// not in the table is no error: it gives a polygon layer to which no fields are added here.
void shape_init(const char *base, int layout) {
  const LayerNames n = layer_names(base);
  const Layout *chosen = nullptr;
  for (const Layout &l : kLayouts)
    if (l.code == layout)
      chosen = &l;
  const int before = g_io_failures;
  DBFHandle dbase = create_table(n);
  if (chosen)
    for (const Field &f : chosen->fields)
      if (DBFAddField(dbase, f.name, f.type, f.width, f.decimals) == -1) {
        DBFClose(dbase);
        if (is_corner_field(f.name))
          fail("Could not add %s field to database file\n", f.name);
        fail("Could not add '%s' field to database file\n", f.name);
      }
  DBFClose(dbase);
  check_io(before, "the database file");
  SHPHandle shape =
      SHPCreateLL(n.library.c_str(), chosen ? chosen->shape_type : SHPT_POLYGON, hooks());
  if (!shape)
    fail("Could not create shapefile '%s'\n", base);
  track_layer(n);
  SHPClose(shape);
  check_io(before, "the shapefile");
  if (!in_conversion_scope())
    untrack_layer(n);
}

void shape_write_string(DBFHandle dbase, int record, int field, const char *value) {
  const FieldInfo f = field_info(dbase, field);
  std::string text = value ? value : "";
  // Both sizes are bytes, not characters, so accented letters use up the width faster.
  if (static_cast<int>(text.size()) > f.width) {
    // Steps back while the first byte to be dropped is a continuation byte. With width 3, "abé" is
    // the bytes 61 62 C3 A9: the cut starts at 3, finds A9, moves to 2, finds the lead byte C3 and
    // stops, leaving "ab".
    std::size_t cut = static_cast<std::size_t>(f.width);
    // Never split a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    // Comes before the resize so that the warning shows the full text.
    warn_once(dbase, field, "The value of field '%s' in record %d was cut to fit its field: %s\n",
              f.name, record, text);
    text.resize(cut);
  }
  const int before = g_io_failures;
  if (!DBFWriteStringAttribute(dbase, record, field, text.c_str()))
    fail("Could not write field '%s' of record %d to the database file%s\n", f.name.c_str(), record,
         library_message().c_str());
  check_io(before, "the database file");
}

void shape_write_integer(DBFHandle dbase, int record, int field, int value) {
  // A value that the metadata code treats as not valid is stored as NULL, not as its digits. A
  // valid one can still end as NULL in write_number: 100 does not fit "Vertices" of layout 9,
  // which is 2 wide.
  if (!meta_is_valid_int(value))
    write_null(dbase, record, field);
  else
    write_number(dbase, record, field, std::to_string(value));
}

void shape_write_double(DBFHandle dbase, int record, int field, double value) {
  // NaN and infinity have no form in a numeric field, so they are stored as NULL without a
  // warning.
  if (!std::isfinite(value)) {
    write_null(dbase, record, field);
    return;
  }
  // The decimals come from the open table itself, so the text follows the field's declaration and
  // callers need not know it.
  const FieldInfo f = field_info(dbase, field);
  write_number(dbase, record, field, fixed(value, f.decimals));
}

int shape_write_object(SHPHandle shape, SHPObject *object) {
  const int type = object->nSHPType;
  // Shapefile polygons tell outer rings from holes by their direction: clockwise outside,
  // counter-clockwise for holes. The rewind may reverse vertices within the caller's object, so
  // their order can differ after this call.
  if (type == SHPT_POLYGON || type == SHPT_POLYGONZ || type == SHPT_POLYGONM)
    SHPRewindObject(shape, object);
  const int before = g_io_failures;
  // The -1 appends a new shape. The returned index counts from 0 and is the record number under
  // which its attributes belong. The object remains the caller's to destroy.
  const int index = SHPWriteObject(shape, -1, object);
  if (index < 0)
    fail("Could not write a shape to the shapefile%s\n", library_message().c_str());
  check_io(before, "the shapefile");
  return index;
}
