// Seasat import: the ISO XML of the metadata tests beside an h5py product.

#include "import_hdf5.h"

#include "../../metadata/formats/iso_fixture.h"
#include "import_test_util.h"
#include "qor_meta.h"
#include "test_temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using import_test::h5dump_values;
using import_test::read_be_floats;
using import_test::run_import;
using import_test::run_script;
using import_test::same_floats;

// The ISO document describes 100 lines of 80 samples.
std::string make_product(const qor_test::TempDir &dir, const std::string &shape) {
  // The stream is a temporary, so the XML is flushed and closed at the end of this statement. The
  // name returned has no extension, because the import finds both scene.xml and scene.h5 from it.
  std::ofstream(dir.file("scene.xml"), std::ios::binary) << iso_test::document();
  run_script("make_smap_seasat.py", {"seasat", dir.file("scene.h5"), shape});
  return dir.file("scene");
}

TEST(SeasatImport, DataAndMetadataOfAMatchingProduct) {
  qor_test::TempDir in, out;
  const std::string input = make_product(in, "100x80");
  const qor_test::ChildResult r = run_import({"seasat", input, out.file("hh")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Image is 100x80 LxS"), std::string::npos);
  // 100 lines of 80 samples make 8000 big-endian floats. The file size checked next, 32000 bytes,
  // shows that nothing follows them.
  EXPECT_TRUE(same_floats(read_be_floats(out.file("hh.img"), 0, 8000),
                          h5dump_values(in.file("scene.h5"), "/data/HH")));
  EXPECT_EQ(std::filesystem::file_size(out.file("hh.img")), 8000u * 4);
  // The metadata is read back from the written file, which also shows that it can be parsed.
  meta_parameters *meta = meta_read(out.file("hh.meta").c_str());
  EXPECT_EQ(meta->general->line_count, 100);
  EXPECT_EQ(meta->general->sample_count, 80);
  EXPECT_EQ(meta->general->data_type, REAL32);
  meta_free(meta);
}

// The first two shapes each differ from the XML in one respect, an added dimension or one line too
// few. Each case has its own directories, so the check for an empty output directory sees only its
// own import.
TEST(SeasatImport, DataThatDoesNotFitTheMetadataWritesNothing) {
  const struct {
    const char *shape, *message;
  } cases[] = {
      {"2x100x80", "Cannot ingest non-2D data (ndims=3)\n"},
      {"99x80", "Size mismatch between metadata and data:\n  xml: 100x80, h5: 99x80\n"},
      // A dataset whose data are not in the file is not read as fill values.
      {"100x80:empty", "its size is larger than the data its file holds.\n"},
      {"100x80:external", "its data lie outside the file.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shape);
    qor_test::TempDir in, out;
    const qor_test::ChildResult r =
        run_import({"seasat", make_product(in, c.shape), out.file("hh")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  }
}

// Only the XML is written. The import then fails with the message for a wrong number of
// dimensions, with -1 standing for a dataset that could not be had.
TEST(SeasatImport, MissingDataFileCountsAsNoDataset) {
  qor_test::TempDir in, out;
  std::ofstream(in.file("scene.xml"), std::ios::binary) << iso_test::document();
  const qor_test::ChildResult r = run_import({"seasat", in.file("scene"), out.file("hh")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("Cannot ingest non-2D data (ndims=-1)\n"), std::string::npos);
}

} // namespace
