// Projection block copy and the ESRI header conversions.

#include "qor_meta.h"
#include "sar_annotation_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A projection block whose parameter union holds a distinct value in every
// double (and a zone), so that a copy of the wrong member shows.
meta_projection *filled_projection(projection_type_t type, double base) {
  // The block comes from meta_projection_init on the heap and passes to the caller, who releases
  // it with FREE.
  meta_projection *p = meta_projection_init();
  p->type = type;
  p->startX = base + 1;
  p->startY = base + 2;
  p->perX = base + 3;
  p->perY = -(base + 4);
  std::strcpy(p->units, "meters");
  p->hem = 'S';
  p->spheroid = WGS84_SPHEROID;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314245;
  p->datum = WGS84_DATUM;
  p->height = base + 5;
  // The union is filled through a double pointer, so no member has to be named: with base 100 its
  // doubles read 110, 111, 112 and so on.
  double *values = reinterpret_cast<double *>(&p->param);
  for (std::size_t i = 0; i < sizeof(p->param) / sizeof(double); ++i)
    values[i] = base + 10 + i;
  return p;
}

template <typename T> bool same_bytes(const T &a, const T &b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(CopyProjParms, CopiesCommonFieldsAndTheTypesParameters) {
  struct Case {
    projection_type_t type;
    // The size marks where the copied part of the union ends. Zero stands for a type without
    // parameters, for which the whole union of the destination has to survive.
    std::size_t member_size; // bytes of the member the type uses
  } cases[] = {
      {UNIVERSAL_TRANSVERSE_MERCATOR, sizeof(proj_utm)},
      {POLAR_STEREOGRAPHIC, sizeof(proj_ps)},
      {ALBERS_EQUAL_AREA, sizeof(proj_albers)},
      {LAMBERT_CONFORMAL_CONIC, sizeof(proj_lamcc)},
      {LAMBERT_AZIMUTHAL_EQUAL_AREA, sizeof(proj_lamaz)},
      {MERCATOR, sizeof(proj_mer)},
      {EQUI_RECTANGULAR, sizeof(proj_eqr)},
      {EQUIDISTANT, sizeof(proj_eqc)},
      {SINUSOIDAL, sizeof(proj_sin)},
      {STATE_PLANE, 0},
      {LAT_LONG_PSEUDO_PROJECTION, 0},
  };
  for (const Case &c : cases) {
    // The bases 100 and 5000 keep the numbers of the two blocks apart: startX is 101 in the source
    // and 5001 in the destination, so a coordinate left uncopied shows.
    meta_projection *src = filled_projection(c.type, 100.0);
    meta_projection *dest = filled_projection(UNKNOWN_PROJECTION, 5000.0);
    // Taken by value before the call, since the copy overwrites dest and the old union bytes are
    // needed for the comparison of the tail.
    const meta_projection before = *dest;
    copy_proj_parms(dest, src);
    EXPECT_EQ(dest->type, c.type);
    EXPECT_EQ(dest->startX, src->startX);
    EXPECT_EQ(dest->perY, src->perY);
    EXPECT_STREQ(dest->units, "meters");
    EXPECT_EQ(dest->hem, 'S');
    EXPECT_EQ(dest->spheroid, WGS84_SPHEROID);
    EXPECT_EQ(dest->datum, WGS84_DATUM);
    EXPECT_EQ(dest->re_minor, src->re_minor);
    EXPECT_EQ(dest->height, src->height);
    // Exactly the type's member is copied; the rest of the union is kept.
    const auto *d = reinterpret_cast<const unsigned char *>(&dest->param);
    // Union members share offset 0, so the first member_size bytes are the type's own member and
    // the bytes after them belong only to larger members.
    const auto *s = reinterpret_cast<const unsigned char *>(&src->param);
    const auto *b = reinterpret_cast<const unsigned char *>(&before.param);
    EXPECT_EQ(std::memcmp(d, s, c.member_size), 0) << c.type;
    EXPECT_EQ(
        std::memcmp(d + c.member_size, b + c.member_size, sizeof(dest->param) - c.member_size), 0)
        << c.type;
    FREE(src);
    FREE(dest);
  }
}

TEST(CopyProjParmsDeathTest, UnsupportedTypesEndTheProcess) {
  // The threadsafe style starts the test program anew for the child and runs this test again up to
  // the statement that should exit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The casts bring the enumerators and META_UNSET_INT, which is a plain int, to one type, as the
  // braced list requires.
  for (int type : {static_cast<int>(SCANSAR_PROJECTION), static_cast<int>(EASE_GRID_GLOBAL),
                   static_cast<int>(UNKNOWN_PROJECTION), META_UNSET_INT}) {
    meta_projection *src = filled_projection(static_cast<projection_type_t>(type), 1.0);
    meta_projection *dest = meta_projection_init();
    EXPECT_EXIT(QOR_BOTH_STREAMS(copy_proj_parms(dest, src)), ::testing::ExitedWithCode(1),
                "Unsupported projection type found.")
        << type;
    // The exit happens in the child process, so the parent still owns both blocks here.
    FREE(src);
    FREE(dest);
  }
}

TEST(Meta2Esri, HeaderFromTheRecord) {
  struct Case {
    data_type_t type;
    // Expected nbits for a whole sample: COMPLEX_REAL32 counts both of its 32-bit parts, hence 64.
    int bits;
  } cases[] = {{QOR_BYTE, 8}, {INTEGER16, 16}, {INTEGER32, 32},
               {REAL32, 32},  {REAL64, 64},    {COMPLEX_REAL32, 64}};
  for (const Case &c : cases) {
    meta_parameters *meta = raw_init();
    // Lines and samples differ, as do the two pixel sizes below, so that swapped axes would show.
    meta->general->line_count = 300;
    meta->general->sample_count = 200;
    meta->general->band_count = 2;
    meta->general->data_type = c.type;
    meta->general->x_pixel_size = 30.0;
    meta->general->y_pixel_size = 25.0;
    meta->projection = meta_projection_init();
    meta->projection->startX = 500000.0;
    meta->projection->startY = 7100000.0;
    esri_header *esri = meta2esri(meta);
    EXPECT_EQ(esri->nrows, 300);
    EXPECT_EQ(esri->ncols, 200);
    EXPECT_EQ(esri->nbands, 2);
    EXPECT_EQ(esri->nbits, c.bits) << c.type;
    EXPECT_EQ(esri->byteorder, 'M');
    EXPECT_STREQ(esri->layout, "BIL");
    EXPECT_EQ(esri->skipbytes, 0);
    EXPECT_DOUBLE_EQ(esri->ulxmap, 500000.0);
    EXPECT_DOUBLE_EQ(esri->ulymap, 7100000.0);
    EXPECT_DOUBLE_EQ(esri->xdim, 30.0);
    EXPECT_DOUBLE_EQ(esri->ydim, 25.0);
    // The three byte counts stay unset although the width and depth are known; a reader of the
    // header can't take them from here.
    EXPECT_EQ(esri->bandrowbytes, META_UNSET_INT);
    EXPECT_EQ(esri->totalrowbytes, META_UNSET_INT);
    EXPECT_EQ(esri->bandgapbytes, META_UNSET_INT);
    FREE(esri);
    meta_free(meta);
  }
  // Without a projection the map coordinates stay unset.
  meta_parameters *meta = raw_init();
  // meta2esri ends the process on a data type it doesn't support, so a supported one is set even
  // though only the coordinates matter here.
  meta->general->data_type = QOR_BYTE;
  esri_header *esri = meta2esri(meta);
  EXPECT_TRUE(std::isnan(esri->ulxmap));
  FREE(esri);
  meta_free(meta);
}

TEST(Esri2Meta, RecordFromTheHeader) {
  esri_header h{};
  h.nrows = 120;
  h.ncols = 90;
  h.nbands = 3;
  h.ulxmap = 300000.0;
  h.ulymap = 4500000.0;
  h.xdim = 12.5;
  h.ydim = 12.5;
  // The first element fixes the pair type for the bare braces after it. A depth of 32 comes back
  // as INTEGER32, so a REAL32 record, which meta2esri also writes as 32 bits, doesn't keep its
  // type on the way through a header.
  for (auto [bits, type] : {std::pair{8, QOR_BYTE}, {16, INTEGER16}, {32, INTEGER32}}) {
    h.nbits = bits;
    meta_parameters *meta = esri2meta(&h);
    EXPECT_EQ(meta->general->data_type, type);
    EXPECT_EQ(meta->general->line_count, 120);
    EXPECT_EQ(meta->general->sample_count, 90);
    EXPECT_EQ(meta->general->band_count, 3);
    EXPECT_DOUBLE_EQ(meta->general->x_pixel_size, 12.5);
    // An assertion that ends the test, because the next two lines dereference the projection.
    ASSERT_NE(meta->projection, nullptr);
    EXPECT_DOUBLE_EQ(meta->projection->startX, 300000.0);
    EXPECT_DOUBLE_EQ(meta->projection->startY, 4500000.0);
    meta_free(meta);
  }
}

TEST(EsriDeathTest, UnsupportedDepthsEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  esri_header h{};
  // 12 lies between the supported depths 8 and 16 and must be refused, not rounded to either.
  h.nbits = 12;
  EXPECT_EXIT(esri2meta(&h), ::testing::ExitedWithCode(1),
              "\n   ERROR: Unsupported data type: 12 bit\n");
  meta_parameters *meta = raw_init();
  // The complex integer type has no ESRI depth, unlike COMPLEX_REAL32 above, and the message gives
  // it by name.
  meta->general->data_type = COMPLEX_INTEGER16;
  EXPECT_EXIT(meta2esri(meta), ::testing::ExitedWithCode(1),
              "\n   ERROR: Unsupported data type: COMPLEX_INTEGER16\n");
  meta_free(meta);
}

} // namespace
