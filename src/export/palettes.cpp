// TIFF palettes from colour look-up tables and from the colour map of a
// record, and the temporary look-up table made from such a colour map.

#include "export.h"

#include "export_internal.h"
#include "look_up_table.h"
#include "qor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What an 8-bit TIFF colour map holds.
constexpr int kTiffPaletteSize = 256;

// Maps 0..255 linearly onto 0..65535, a factor of 257: 255 gives 65535 and 128 gives 32896. Adding
// 0.5 before the cast rounds to nearest, so a product that falls just short of a whole number does
// not lose one.
unsigned short component(int c) {
  return static_cast<unsigned short>(c / 255.0 * 65535.0 + 0.5);
}

} // namespace

// Returns the number of entries read, while the array holds map_size per colour; the caller takes
// over the CALLOC'ed array.
int lut_to_tiff_palette(unsigned short **colors, int map_size, const char *look_up_table_name) {
  QOR_REQUIRE(map_size >= 1, "TIFF palette color map size less than 1 element\n");
  QOR_REQUIRE(look_up_table_name != NULL && strlen(look_up_table_name) > 0,
              "Invalid look up table name\n");
  std::vector<unsigned char> table(3 * static_cast<std::size_t>(MAX_LUT_DN), 0);
  // The result of read_lut serves as the last index, hence one more for the count.
  const int entries = read_lut(look_up_table_name, table.data()) + 1;
  // More entries than map_size would run from one colour's plane into the next.
  if (entries > map_size)
    qorPrintError("Look-up table too large (%d) for TIFF.  Maximum TIFF\nlook-up table size for "
                  "the data type is %d elements long.\n",
                  entries, map_size);
  auto *pal = static_cast<unsigned short *>(
      CALLOC(3 * static_cast<std::size_t>(map_size), sizeof(unsigned short)));
  // The table interleaves red, green and blue; the palette holds three planes, one after the
  // other. With map_size 256, entry 5 goes to 5, 261 and 517. Entries past the last one read stay
  // zero, which is black.
  for (int i = 0; i < entries; ++i) {
    pal[i] = component(table[3 * i]);
    pal[map_size + i] = component(table[3 * i + 1]);
    pal[2 * map_size + i] = component(table[3 * i + 2]);
  }
  *colors = pal;
  return entries;
}

// Planes are spaced by the larger of the element count and 256, not by the returned count: 16
// elements return 16, yet green starts at 256 and blue at 512. A negative count is taken as 0, and
// a null rgb leaves the palette black.
int meta_colormap_to_tiff_palette(unsigned short **colors, int *, const meta_colormap *colormap) {
  QOR_REQUIRE(colormap != NULL, "Unallocated colormap.\n");
  const int n = std::max(colormap->num_elements, 0);
  // Never shorter than a byte image's colour map, which libtiff reads whole.
  const int size = std::max(n, kTiffPaletteSize);
  auto *pal = static_cast<unsigned short *>(
      CALLOC(3 * static_cast<std::size_t>(size), sizeof(unsigned short)));
  for (int i = 0; i < n && colormap->rgb; ++i) {
    pal[i] = component(colormap->rgb[i].red);
    pal[size + i] = component(colormap->rgb[i].green);
    pal[2 * size + i] = component(colormap->rgb[i].blue);
  }
  *colors = pal;
  return n;
}

// Here map_size is also the distance between the planes, so it must match the one the palette was
// laid out with.
void dump_palette_tiff_color_map(const unsigned short *colors, int map_size) {
  QOR_REQUIRE(map_size <= 256, "Map size too large.\n");
  std::fprintf(stderr, "\n\nColor Map (DN: red  green  blue):\n");
  // Inverse of component(): 32896 gives 128 again.
  auto back = [](unsigned short v) { return static_cast<int>(v * 255.0 / 65535.0 + 0.5); };
  for (int i = 0; i < map_size; ++i)
    std::fprintf(stderr, "%d:\t%d\t%d\t%d\n", i, back(colors[i]), back(colors[map_size + i]),
                 back(colors[2 * map_size + i]));
}

void colormap_to_lut_file(const meta_colormap *colormap, const char *lut_file) {
  FILE *f = FOPEN(lut_file, "wt");
  export_detail::output_begin(lut_file);
  std::string text = export_detail::strfmt(
      "# Temporary look-up table file for qor_export\n# Look-up table     : %s\n# Number of "
      "elements: %d\n# Index   Red   Green   Blue\n",
      colormap->look_up_table, colormap->num_elements);
  for (int i = 0; i < colormap->num_elements && colormap->rgb; ++i)
    text += export_detail::strfmt("%d %d %d %d\n", i, colormap->rgb[i].red, colormap->rgb[i].green,
                                  colormap->rgb[i].blue);
  // The text is written in one piece, and output_end() follows only after the write and the close
  // have been checked.
  export_detail::checked_write(text.data(), 1, text.size(), f);
  export_detail::checked_close(f);
  export_detail::output_end();
}
