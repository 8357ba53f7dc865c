// FloatImage from and to files: raw floats, reduced raw files, bands of
// internal products, and the serialised form.

#include "raster_test_util.h"

#include "float_image.h"

#include <sys/stat.h>

#include <csignal>
#include <cstring>

using raster_test::RasterTest;

class FloatImageFilesTest : public RasterTest {};

TEST_F(FloatImageFilesTest, RawFilesInBothByteOrdersAndAtAnOffset) {
  const std::vector<float> values = {1.5f, -2.0f, 3.25f, 4.0f, 5.0f, 1e30f};
  const std::vector<float> big = raster_test::big_endian_copy(values);
  // Both files hold the same six floats in 24 bytes, one in each byte order, so the two images
  // have to agree with a tolerance of 0.
  raster_test::write_bytes(path("le.raw"), values.data(), 24);
  raster_test::write_bytes(path("be.raw"), big.data(), 24);
  FloatImage *le = float_image_new_from_file(3, 2, path("le.raw").c_str(), 0,
                                             FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN);
  FloatImage *be =
      float_image_new_from_file(3, 2, path("be.raw").c_str(), 0, FLOAT_IMAGE_BYTE_ORDER_BIG_ENDIAN);
  EXPECT_EQ(float_image_get_pixel(le, 2, 1), 1e30f);
  EXPECT_EQ(float_image_equals(le, be, 0.0f), 1);

  // The offset counts from the stream's position: 100 + 28 = byte 128.
  std::vector<unsigned char> padded(128, 0xff);
  // The 128 bytes in front are 0xff, which read as NaN, so a read from a wrong offset cannot match
  // the values.
  padded.insert(padded.end(), reinterpret_cast<const unsigned char *>(values.data()),
                reinterpret_cast<const unsigned char *>(values.data()) + 24);
  // One byte too many: the reader has to stop at 128 + 24 = 152 and leave it unread.
  padded.push_back(7);
  raster_test::write_bytes(path("offset.raw"), padded.data(), padded.size());
  FILE *fp = std::fopen(path("offset.raw").c_str(), "rb");
  std::fseek(fp, 100, SEEK_SET);
  FloatImage *at =
      float_image_new_from_file_pointer(3, 2, fp, 28, FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN);
  EXPECT_EQ(std::ftell(fp), 152);
  std::fclose(fp);
  EXPECT_EQ(float_image_equals(at, le, 0.0f), 1);
  for (FloatImage *img : {le, be, at})
    float_image_free(img);
}

TEST_F(FloatImageFilesTest, TiledRawReadPadsTilesAndFillsTheTileFile) {
  // 2049 x 1: one strip of one row, tile columns 836, 836 and 377 wide.
  std::vector<float> row(2049);
  for (size_t i = 0; i < row.size(); i++)
    row[i] = static_cast<float>(i) + 0.5f;
  const std::vector<float> big = raster_test::big_endian_copy(row);
  raster_test::write_bytes(path("row.raw"), big.data(), big.size() * 4);
  FloatImage *img = float_image_new_from_file(2049, 1, path("row.raw").c_str(), 0,
                                              FLOAT_IMAGE_BYTE_ORDER_BIG_ENDIAN);
  struct stat info;
  ASSERT_EQ(stat(img->tile_file_name->c_str(), &info), 0);
  // Tiles are stored at full size even where the image covers one row of them: three tiles of 836
  // x 836 floats.
  EXPECT_EQ(info.st_size, 3 * 836 * 836 * 4);
  // The read writes the tiles straight to the file, so none is loaded yet.
  EXPECT_TRUE(img->tile_queue->empty());
  const auto tile_file = raster_test::read_bytes(*img->tile_file_name);
  float cell;
  // The third tile starts at column 2 * 836 = 1672, so pixel 2048 is its cell 376. The value is
  // copied without swapping: the tile file is in the machine's own order although the input was
  // big-endian.
  std::memcpy(&cell, tile_file.data() + (2 * 836 * 836 + 376) * 4, 4); // last pixel
  EXPECT_EQ(cell, 2048.5f);
  std::memcpy(&cell, tile_file.data() + (2 * 836 * 836 + 377) * 4, 4); // its padding
  EXPECT_EQ(cell, 0.0f);
  // The columns lie at both ends of the row and on both sides of the first tile border.
  for (ssize_t x : {0, 835, 836, 2048})
    EXPECT_EQ(float_image_get_pixel(img, x, 0), row[static_cast<size_t>(x)]);
  float_image_free(img);

  // Several strips, the last one short.
  std::vector<float> block(2100 * 900);
  // Whole numbers below 65536 are exact as floats, so the comparison can use a tolerance of 0. The
  // 900 rows make one strip of 836 and one of 64.
  for (size_t i = 0; i < block.size(); i++)
    block[i] = static_cast<float>(i % 65536);
  raster_test::write_bytes(path("block.raw"), block.data(), block.size() * 4);
  FloatImage *tiled = float_image_new_from_file(2100, 900, path("block.raw").c_str(), 0,
                                                FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN);
  // The reference is built from the array itself, without the raw file, and so checks how the file
  // reader places strips and tiles.
  FloatImage *reference = float_image_new_from_memory(2100, 900, block.data());
  EXPECT_EQ(float_image_equals(tiled, reference, 0.0f), 1);
  float_image_free(tiled);
  float_image_free(reference);
}

TEST_F(FloatImageFilesTest, MissingOrShortRawFilesEndTheProcess) {
  RASTER_EXPECT_EXIT(float_image_new_from_file(3, 2, path("none.raw").c_str(), 0,
                                               FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN),
                     testing::ExitedWithCode(203), "Cannot Open File");
  // Five floats are 20 bytes where 3 x 2 pixels need 24. The file opens, so the status is 1 and
  // not the 203 of a file that cannot be opened.
  const float five[5] = {};
  raster_test::write_bytes(path("short.raw"), five, sizeof five);
  RASTER_EXPECT_EXIT(float_image_new_from_file(3, 2, path("short.raw").c_str(), 0,
                                               FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN),
                     testing::ExitedWithCode(1), "The raw data ends before 3x2 pixels");
  // A tiled image cut short leaves no tile file behind. The death test's
  // child runs this test again, so its tile files go to a folder that both
  // processes name after the parent's process id.
  std::vector<float> strip(2049 * 10);
  raster_test::write_bytes(path("cut.raw"), strip.data(), strip.size() * 4);
  const pid_t parent = qor_test::in_death_test_child() ? getppid() : getpid();
  const std::filesystem::path shared =
      std::filesystem::temp_directory_path() / ("qor_raster_cut_" + std::to_string(parent));
  // The child comes through this line too, and create_directories accepts a folder that exists.
  std::filesystem::create_directories(shared);
  RASTER_EXPECT_EXIT(
      {
        set_qor_tmp_dir(shared.c_str());
        float_image_new_from_file(2049, 900, path("cut.raw").c_str(), 0,
                                  FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN);
      },
      testing::ExitedWithCode(1), "The raw data ends before 2049x900 pixels");
  // Reached by the parent after the child has ended, so whatever the child failed to remove would
  // still be here.
  EXPECT_TRUE(std::filesystem::is_empty(shared));
  std::filesystem::remove_all(shared);
}

TEST_F(FloatImageFilesTest, ScaledReadInterpolatesBilinearly) {
  const std::vector<float> grid = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<float> big = raster_test::big_endian_copy(grid);
  raster_test::write_bytes(path("grid.raw"), big.data(), 36);
  // The new size comes first, then the size in the file. The step is (3 - 1) / (2 - 1) = 2, so the
  // samples fall on the corners of the grid and come out exact.
  FloatImage *corners = float_image_new_from_file_scaled(2, 2, 3, 3, path("grid.raw").c_str(), 0,
                                                         FLOAT_IMAGE_BYTE_ORDER_BIG_ENDIAN);
  EXPECT_EQ(float_image_get_pixel(corners, 0, 0), 1.0f);
  EXPECT_EQ(float_image_get_pixel(corners, 1, 0), 3.0f);
  EXPECT_EQ(float_image_get_pixel(corners, 0, 1), 7.0f);
  EXPECT_EQ(float_image_get_pixel(corners, 1, 1), 9.0f);
  float_image_free(corners);

  // 5 x 1 to 3 x 1 samples columns 0, 2 and 4; a width of 1 takes column 0.
  const std::vector<float> line = {0, 10, 20, 30, 40, 1, 11, 21, 31, 41};
  raster_test::write_bytes(path("line.raw"), line.data(), 40);
  // The step is (5 - 1) / (3 - 1) = 2. The file has two rows, and a height of 1 takes the first.
  FloatImage *three = float_image_new_from_file_scaled(3, 1, 5, 2, path("line.raw").c_str(), 0,
                                                       FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN);
  EXPECT_EQ(float_image_get_pixel(three, 1, 0), 20.0f);
  EXPECT_EQ(float_image_get_pixel(three, 2, 0), 40.0f);
  // With a single output column the divisor of that step would be 0, so this size needs a case of
  // its own.
  FloatImage *one = float_image_new_from_file_scaled(1, 1, 5, 2, path("line.raw").c_str(), 0,
                                                     FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN);
  EXPECT_EQ(float_image_get_pixel(one, 0, 0), 0.0f);
  float_image_free(three);
  float_image_free(one);

  // The width stays at 3 here, so this is no reduction in both directions, and it ends in an
  // abort. A file too small for its stated size, 36 bytes where 4 x 4 pixels need 64, gives a
  // message and status 1 instead.
  RASTER_EXPECT_ABORT(float_image_new_from_file_scaled(3, 2, 3, 3, path("grid.raw").c_str(), 0,
                                                       FLOAT_IMAGE_BYTE_ORDER_BIG_ENDIAN),
                      "check failed");
  RASTER_EXPECT_EXIT(float_image_new_from_file_scaled(2, 2, 4, 4, path("grid.raw").c_str(), 0,
                                                      FLOAT_IMAGE_BYTE_ORDER_BIG_ENDIAN),
                     testing::ExitedWithCode(1), "too small");
}

TEST_F(FloatImageFilesTest, BandsOfInternalProductsLoadAndStore) {
  // Two bands of INTEGER16 and one of REAL32 decibels.
  qor_test::MetaPtr meta_record = qor_test::make_record(2, 3, 2, INTEGER16);
  meta_parameters *meta = meta_record.get();
  const std::string img = path("two.img");
  meta_write(meta, img.c_str());
  FloatImage *band0 = float_image_new_with_value(3, 2, 7.0f);
  FloatImage *band1 = float_image_new_with_value(3, 2, -300.0f);
  float_image_set_pixel(band1, 2, 1, 13.0f);
  EXPECT_EQ(float_image_band_store(band0, img.c_str(), meta, 0), 0);
  // Storing the second band must leave the first as it is: the bytes are checked after both calls,
  // and byte 1 still has to be 7.
  EXPECT_EQ(float_image_band_store(band1, img.c_str(), meta, 1), 0);
  const auto bytes = raster_test::read_bytes(img);
  // Two bands of six pixels at 2 bytes each. Band 1 starts at byte 12, so its last pixel, set to
  // 13, fills bytes 22 and 23.
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 7); // big-endian 7
  EXPECT_EQ(bytes[22], 0);
  EXPECT_EQ(bytes[23], 13);
  FloatImage *back = float_image_band_new_from_metadata(meta, 1, img.c_str());
  // A negative value shows that the 16 bits are read back with their sign.
  EXPECT_EQ(float_image_get_pixel(back, 0, 0), -300.0f);
  EXPECT_EQ(float_image_get_pixel(back, 2, 1), 13.0f);
  float_image_free(back);

  qor_test::MetaPtr db_record = qor_test::make_record(1, 1, 1, REAL32);
  meta_parameters *db = db_record.get();
  db->general->radiometry = r_SIGMA_DB;
  const std::string db_img = path("db.img");
  meta_write(db, db_img.c_str());
  FloatImage *minus_ten = float_image_new_with_value(1, 1, -10.0f);
  EXPECT_EQ(float_image_store(minus_ten, db_img.c_str()), 0);
  // Decibels become power on loading: 10^(-10 / 10) = 0.1.
  FloatImage *power = float_image_new_from_metadata(db, db_img.c_str());
  EXPECT_FLOAT_EQ(float_image_get_pixel(power, 0, 0), 0.1f);
  // Changed in memory alone, while the file stays as it was. That the same file now loads as -10
  // shows that storing kept the decibels, and that the record passed in decides on the conversion.
  db->general->radiometry = r_SIGMA;
  FloatImage *plain = float_image_new_from_metadata(db, db_img.c_str());
  EXPECT_EQ(float_image_get_pixel(plain, 0, 0), -10.0f);
  for (FloatImage *i : {band0, band1, minus_ten, power, plain})
    float_image_free(i);
}

TEST_F(FloatImageFilesTest, StoringIntoARecordOfAnotherSizeFailsAndKeepsTheFile) {
  qor_test::MetaPtr meta_record = qor_test::make_record(50, 99, 1, REAL32);
  meta_parameters *meta = meta_record.get();
  const std::string img = path("keep.img");
  // Four bytes stand in for an earlier image. The size check has to come before the file is opened
  // for writing, or a truncating open would already have emptied it.
  raster_test::write_bytes(img, "data", 4);
  // 100 wide and 50 high, against 99 samples in the record: a difference of one column is enough
  // to refuse.
  FloatImage *image = float_image_new(100, 50);
  RASTER_EXPECT_EXIT(float_image_band_store(image, img.c_str(), meta, 0),
                     testing::ExitedWithCode(1),
                     "Inconsistency between metadata and image!\nMetadata says: 50x99 LxS, image "
                     "has 50x100\nPossibly did not write metadata before storing image.");
  EXPECT_EQ(raster_test::read_bytes(img).size(), 4u);
  float_image_free(image);
}

TEST_F(FloatImageFilesTest, FrozenSingleTileLayout) {
  const float b[] = {1, 2, 3, 4, 5, 6};
  FloatImage *img = float_image_new_from_memory(3, 2, b);
  FILE *fp = std::tmpfile();
  float_image_freeze(img, fp);
  std::rewind(fp);
  // The header is eleven 32-bit words, 44 bytes in all. Words 8, 9 and 10 are the tile count, the
  // tile area and the tiled flag, here 1, 9 and 0. A change of order or width breaks the reading
  // of streams already frozen.
  uint32_t words[11];
  ASSERT_EQ(std::fread(words, 4, 11, fp), 11u);
  const uint32_t expected[] = {3, 2, 36, 9, 3, 1, 1, 1, 1, 9, 0};
  for (int i = 0; i < 11; i++)
    EXPECT_EQ(words[i], expected[i]) << "word " << i;
  // The single tile is a square with the longer side of the image, 3 x 3, so the 3 x 2 pixels are
  // followed by a row of zeros.
  float tile[9];
  ASSERT_EQ(std::fread(tile, 4, 9, fp), 9u);
  const float expected_tile[] = {1, 2, 3, 4, 5, 6, 0, 0, 0}; // padding row included
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(tile[i], expected_tile[i]);
  EXPECT_EQ(std::fgetc(fp), EOF);
  std::rewind(fp);
  FloatImage *thawed = float_image_thaw(fp);
  // A thawed image starts with a single reference, whatever the count of the image that was
  // frozen.
  EXPECT_EQ(thawed->reference_count, 1);
  EXPECT_EQ(float_image_equals(thawed, img, 0.0f), 1);
  std::fclose(fp);
  float_image_free(thawed);
  float_image_free(img);
}

TEST_F(FloatImageFilesTest, FrozenTiledImageKeepsValuesOfLoadedTiles) {
  FloatImage *img = float_image_new_with_value(2049, 900, 1.0f);
  // These are opposite corners, in the last and the first of the six tiles. Their new values are
  // in memory, so a freeze that copied the tile file alone would lose them.
  float_image_set_pixel(img, 2048, 899, 42.0f); // loaded, not yet written back
  float_image_set_pixel(img, 0, 0, -1.0f);
  FILE *fp = std::tmpfile();
  float_image_freeze(img, fp);
  EXPECT_EQ(img->tile_queue->size(), 2u); // still loaded
  // The 44 header bytes, then three columns by two rows of full tiles, padding included.
  EXPECT_EQ(std::ftell(fp), 44 + 6 * 836 * 836 * 4);
  std::rewind(fp);
  FloatImage *thawed = float_image_thaw(fp);
  std::fclose(fp);
  // Each image needs a tile file of its own, as both are read below and freed separately.
  EXPECT_NE(*thawed->tile_file_name, *img->tile_file_name);
  EXPECT_EQ(thawed->tile_size, img->tile_size);
  EXPECT_EQ(thawed->tile_count, img->tile_count);
  EXPECT_EQ(float_image_get_pixel(thawed, 2048, 899), 42.0f);
  EXPECT_EQ(float_image_equals(thawed, img, 0.0f), 1);
  float_image_free(thawed);
  float_image_free(img);
}

TEST_F(FloatImageFilesTest, ThawRefusesGeometryThatDoesNotBelongToTheSize) {
  const float b[] = {1, 2, 3, 4, 5, 6};
  FloatImage *img = float_image_new_from_memory(3, 2, b);
  FILE *fp = std::tmpfile();
  float_image_freeze(img, fp);
  // The frozen bytes are enough from here on; each case below works on them and not on the image.
  float_image_free(img);
  struct Case {
    long offset;
    uint32_t word;
  };
  // A tile area, a tile count and a tiled flag that lie; then a cut stream.
  for (const Case c : {Case{36, 1u << 30}, Case{32, 4}, Case{40, 1}}) {
    // A fresh copy for each case, so that one word at a time is wrong.
    FILE *copy = std::tmpfile();
    std::rewind(fp);
    int ch;
    while ((ch = std::fgetc(fp)) != EOF)
      std::fputc(ch, copy);
    std::fseek(copy, c.offset, SEEK_SET);
    std::fwrite(&c.word, 4, 1, copy);
    std::rewind(copy);
    RASTER_EXPECT_EXIT(float_image_thaw(copy), testing::ExitedWithCode(1),
                       "describes an image of 3x2 pixels\nwith a tiling that does not belong");
    std::fclose(copy);
  }
  FILE *cut = std::tmpfile();
  std::rewind(fp);
  // 50 bytes are the whole header of 44 and the first 6 bytes of the tile. The geometry is right
  // this time, and the failure comes while the pixels are read.
  char head[50];
  ASSERT_EQ(std::fread(head, 1, 50, fp), 50u);
  std::fwrite(head, 1, 50, cut);
  std::rewind(cut);
  RASTER_EXPECT_EXIT(float_image_thaw(cut), testing::ExitedWithCode(1),
                     "Premature end of file while trying to thaw FloatImage instance");
  std::fclose(cut);
  std::fclose(fp);
}
