#ifndef QOR_ARCGIS_AUX_H
#define QOR_ARCGIS_AUX_H

// GeoTIFF file names and the ArcGIS / IMAGINE ".aux" side files that carry
// the map projection of some GeoTIFFs (a binary file in IMAGINE's
// hierarchical file architecture: a header, a tree of nodes and a data
// dictionary). The node readers read four node types by their fixed layout;
// all values in the file are little-endian.

#include <glib.h>

#include <cstdint>
#include <cstdio>

#include "qor_meta.h"

// Projection numbers of "Eprj_ProParameters" that the system reads.
#define ARCGIS_UTM 1
#define ARCGIS_ALBERS_EQUAL_AREA 3
#define ARCGIS_LAMBERT_CONFORMAL_CONIC 4
#define ARCGIS_POLAR_STEREOGRAPHIC 6
#define ARCGIS_LAMBERT_AZIMUTHAL_EQUAL_AREA 11

// Records filled by the node readers; every field starts unset ("???", NaN,
// -999999999 for the projection number and zone, 0 for the kinds).
struct arcgis_pro_parameters {
  int32_t proNumber;
  int32_t proZone;
  double proParams[15];
  int16_t proType; // projection kind
  char proExeName[64];
  char proName[70];
  char proSpheroidName[64];
  double a; // semi-major axis
  double b; // semi-minor axis
  double eSquared;
  double radius;
};

struct arcgis_datum {
  char datumname[64];
  char gridname[64];
  int32_t type; // datum kind
  double params[7];
};

struct arcgis_map_info {
  char proName[64];
  double upperLeftCenter_x;
  double upperLeftCenter_y;
  double lowerRightCenter_x;
  double lowerRightCenter_y;
  double pixelSize_width;
  double pixelSize_height;
  char units[64];
};

struct arcgis_eimg_map_information {
  char projection[64];
  char units[64];
};

// The first existing name among base + ".tif", ".tiff", ".TIF", ".TIFF" and
// base itself (a new string the caller frees with g_string_free(s, TRUE)),
// or null.
GString *find_geotiff_name(const char *basename);
// The first existing side file among base + ".tif.aux", ".tiff.aux", ".aux",
// ".TIF.AUX", ".TIFF.AUX", ".AUX", or null; base is a GeoTIFF name without
// its extension.
GString *find_arcgis_geotiff_aux_name(const char *basename);

// Central meridian (degrees) of a UTM zone: (zone - 1) * 6 - 177.
double utm_zone_to_central_meridian(int zone);
// Hemisphere and zone of a WGS 84 UTM code (326zz, 327zz); any code above
// 32660 outside 32701..32760 ends the process.
void utm_zone_and_hemisphere_from_projected_coordinate_system_type_geotiff_geokey(short pcs,
                                                                                  char *hem,
                                                                                  int *zone);

// 1 when the GeoTIFF's citation begins with "IMAGINE GeoTIFF Support" and its
// side file names a supported projection; 0 otherwise (never a message).
int isArcgisGeotiff(const char *inFile);
// Fills the projection block from the GeoTIFF's side file: 0 when filled,
// -1 when the side file is missing or incomplete (the block is then
// untouched). A GeoTIFF that cannot be found or opened ends the process.
int readArcgisAuxProjectionParameters(const char *inFile, meta_projection *proj);

// Node readers (each opens the side file, checks its header and dictionary,
// finds the node and reads it).
int getArcgisProjType(const char *auxFile);
void getArcgisProjParameters(const char *auxFile, arcgis_pro_parameters *proParams);
void getArcgisDatumParameters(const char *auxFile, arcgis_datum *datum);
void getArcgisMapInfo(const char *auxFile, arcgis_map_info *mapInfo);
void getArcgisEimg_MapInformation(const char *auxFile, arcgis_eimg_map_information *mapInfo);

// Spheroid of an IMAGINE spheroid name (by prefix); unknown names warn and
// give WGS84_SPHEROID.
spheroid_type_t arcgisSpheroidName2spheroid(const char *sphereName);

// Reads the "Eimg_MapInformation" node data at `data_offset` of an open side
// file: projection and units (each "???" when its pointer is empty).
void readArcgisEimg_MapInformation(FILE *fp, int32_t data_offset,
                                   arcgis_eimg_map_information *mapInfo);

// ---- the parts of a side file ---------------------------------------------------------------

// Header tag at offset 0: the label (15 characters kept, "EHFA_HEADER_TAG"
// in a valid file) and the offset of the data header.
struct hfa_header_tag {
  char label[16];
  int32_t header_offset;
};

// Data header at the tag's header offset.
struct hfa_data_header {
  int32_t version; // 1
  int32_t free_list_offset;
  int32_t root_node_offset;
  int16_t node_header_length;
  int32_t dictionary_offset;
};

// One node of the tree (124 bytes in the file); offsets of 0 mean none.
struct hfa_node {
  int32_t next;
  int32_t prev;
  int32_t parent;
  int32_t child;
  int32_t data_offset;
  int32_t data_size;
  char name[64];
  char type[32];
  int32_t time_stamp;
};

// One item of a data dictionary object.
struct hfa_dictionary_item {
  int32_t number;                   // element count
  char indirection;                 // ' ' (none), '*' or 'p'
  char name[64];                    // "???" when the dictionary gives none
  char dataType;                    // type character ("124CcSseLltfdmMbox")
  char definedTypeName[64];         // 'x': the nested object's name
  int numEnums;                     // 'e': the enumerators
  char (*enumNames)[64];            //      (owned; null when none)
  char predefinedTypeName[64];      // 'o': the name of an object defined elsewhere
  hfa_dictionary_item *nestedItems; // 'x': the nested items (owned; null when none)
  int numNestedItems;
};

// Limits of a parsed dictionary: objects and items of an object are refused
// from the 64th on.
#define HFA_MAX_DICTIONARY_OBJECTS 64
#define HFA_MAX_DICTIONARY_ITEMS 63
#define HFA_MAX_OBJECT_TEXT 4415

// One object of a data dictionary, in a table of objects linked in order;
// the slot after the last object has an empty text and name.
struct hfa_dictionary_object {
  hfa_dictionary_item items[HFA_MAX_DICTIONARY_ITEMS];
  int numItems;
  char objectString[HFA_MAX_OBJECT_TEXT + 1]; // the text between the outer braces (cut)
  char name[64];
  hfa_dictionary_object *prev;
  hfa_dictionary_object *next;
};

// Reads the header tag at offset 0 (a file shorter than the tag leaves the
// rest of the label empty and the offset 0).
void GetAuxHeader(FILE *fp, hfa_header_tag *tag);
// Reads the data header at the tag's header offset.
hfa_data_header GetDataHeader(FILE *fp, const hfa_header_tag *tag);
// Reads the node at `offset` (bytes past the end of the file read as zero).
void GetNode(FILE *fp, int32_t offset, hfa_node *node);
// Depth-first search from `start` (the node before its children, its
// children before its later siblings) for a node whose type begins with
// `type`: 1 and the node in *found, or 0 and *found cleared. A first child
// with a previous sibling draws a warning and its parent's later siblings
// are not searched; a node met a second time (a damaged file) is passed
// over.
int FindNode(FILE *fp, const hfa_node *start, const char *type, hfa_node *found);
// The data dictionary text at its offset, to the first zero byte or the end
// of the file and cut after its end mark ",."; a text without the mark draws
// a warning and is kept whole. A new text (FREE).
char *GetDataDictionary(FILE *fp, int32_t dictionary_offset);
// The first object of a dictionary text from `text` on: its text between
// the outer braces and its name, cut to the fields of `object` (items,
// count and links are left alone). Returns the position after the comma
// that ends the name, or null when no object is left. An object without a
// name ends the process.
const char *getObjectToken(const char *text, hfa_dictionary_object *object);
// Splits an object's text into its items (room for
// HFA_MAX_DICTIONARY_ITEMS), which then own their enumerator names and
// nested items (freeItems); returns their number. A missing item name
// becomes "???" with a warning; an empty text, a bad type character, an
// empty predefined type or enumerator, a 64th item or objects nested more
// than 32 levels deep end the process.
int Parse_ObjectString_to_Items(const char *objectString, hfa_dictionary_item *items);
// 1 for a data-type character of a dictionary ("124CcSseLltfdmMbox"), else 0.
int validDataType(char type);
// Splits a dictionary text into objects (their texts and names) in a table
// of `capacity` slots (at most HFA_MAX_DICTIONARY_OBJECTS count), linked in
// order; the slot after the last is emptied. Returns the number of objects.
// An object without a name, or as many objects as slots, ends the process.
int ParseDictionaryToObjectStrs(const char *dictionary, hfa_dictionary_object *objects,
                                int capacity);
// The same, and every object split into its items, which belong to the
// table (release them with freeItems per object). A dictionary the parser
// refuses ends the process with the cause.
int ParseDictionary(const char *dictionary, hfa_dictionary_object *objects, int capacity);
// Release what items own (enumerator names, nested items, recursively).
void freeOneItem(hfa_dictionary_item *item);
void freeItems(hfa_dictionary_item *items, int count);

// Diagnostic dumps on standard output.
// The raw dictionary text, then each parsed object with its items.
void PrintDictionary(const char *dictionary, const hfa_dictionary_object *objects);
// Each item under "ITEM DESCRIPTION:", indented by `indent` blanks (nested
// items by four more, at most 78).
void PrintItems(const hfa_dictionary_item *items, int count, int indent);
// One node (at its offset in the file) unless its name begins with "root".
void printDataNode(const hfa_node *node, int32_t offset);
// Every node of the tree from the node at `offset`, depth first, each
// printed by printDataNode; a child with a previous sibling ends the
// process. A node met a second time (a damaged file) is passed over; the
// walk needs no deeper stack for a deeper tree.
void traverseNodes(FILE *fp, int32_t offset);

// ---- little-endian values of a side file ------------------------------------------------------
// Each reads at the file's position (the FromOffset forms seek to the
// absolute offset first); bytes past the end of the file read as zero.

// Reads `length` bytes into dest.
void DHFAfread(void *dest, int length, FILE *fp);
// 1 on a little-endian host, whose order the side files share.
int local_machine_is_little_endian(void);
// Reverses the `length` bytes of a value (little-endian to a big-endian
// host's order).
void DHFAswab(void *value, int length);
// One integer of a dictionary type character: 'C' (1 byte, signed), 'c'
// (1, unsigned), 'S' (2, signed), 's' and 'e' (2, unsigned), 'L' (4,
// signed), 'l' and 't' (4, unsigned). Any other character gives 0 and reads
// nothing.
void DHFAGetIntegerVal(FILE *fp, int64_t *value, char type);
void DHFAGetIntegerValFromOffset(FILE *fp, int64_t offset, int64_t *value, char type);
void DHFAGetFloatVal(FILE *fp, float *value);
void DHFAGetFloatValFromOffset(FILE *fp, int64_t offset, float *value);
void DHFAGetDoubleVal(FILE *fp, double *value);
void DHFAGetDoubleValFromOffset(FILE *fp, int64_t offset, double *value);
// Reads `length` bytes and keeps at most length - 1 characters of them in
// buffer, zero-terminated (buffer holds `length` bytes).
void DHFAGetString(FILE *fp, int length, char *buffer);
void DHFAGetStringFromOffset(FILE *fp, int64_t offset, int length, char *buffer);
// Reads exactly `size` bytes into buffer and keeps them all (no terminator
// is added).
void DHFAGetStringVal(FILE *fp, int size, char *buffer);
void DHFAGetStringValFromOffset(FILE *fp, int64_t offset, int size, char *buffer);

#endif // QOR_ARCGIS_AUX_H
