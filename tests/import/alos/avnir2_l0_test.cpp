// AVNIR-2 level-0 import: deliveries built by a python script from cjpeg
// frames, expected lines from djpeg rearranged by numpy; the record and
// frame readers on small streams in memory.

#include "import_avnir.h"

#include "../../../src/import/alos/avnir2_internal.h"
#include "import_test_util.h"
#include "qor_meta.h"
#include "test_temp_dir.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace qor_avnir;
using import_test::run_import;
using import_test::run_script;
namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A delivery of the script's scenario, imported in a child whose working
// directory and temporary directory are empty folders of their own.
struct Delivery {
  explicit Delivery(const std::string &scenario) {
    run_script("make_avnir.py", {fixture.path().string(), scenario});
    result = run_import({"avnir", fixture.file("delivery"), out.file("scene")},
                        {"TMPDIR=" + tmp.path().string()}, cwd.path());
  }
  std::string expected(int line) const {
    std::ifstream in(fixture.file("expected.txt"));
    std::string text;
    for (int i = 0; i <= line; ++i)
      std::getline(in, text);
    return text;
  }
  qor_test::TempDir fixture, out, tmp, cwd;
  qor_test::ChildResult result;
};

TEST(AvnirImport, DeliveryBecomesTheTimeSynchronisedBands) {
  // Chunks 1, 2 and 10 (a short record at the end of 2); green starts one
  // frame later than the others; a frame flagged unusable inside green's time
  // window; a skipped record counter inside a red frame; a blue frame of 8
  // rows, which the band keeps as 8 lines; near infrared one frame shorter.
  Delivery d("main");
  ASSERT_EQ(d.result.status, 0) << d.result.out << d.result.err;
  EXPECT_EQ(qor_test::slurp(d.out.file("scene.img")),
            qor_test::slurp(d.fixture.file("expected.img")));

  meta_parameters *meta = meta_read(d.out.file("scene.meta").c_str());
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->bands, "01,02,03,04");
  EXPECT_EQ(g->band_count, 4);
  EXPECT_EQ(std::to_string(g->line_count), d.expected(1));
  EXPECT_EQ(g->line_count, 88); // blue: five frames of 16 lines and one of 8
  EXPECT_EQ(g->sample_count, 7100);
  EXPECT_EQ(g->data_type, QOR_BYTE);
  EXPECT_STREQ(g->sensor, "ALOS");
  EXPECT_STREQ(g->sensor_name, "AVNIR");
  ASSERT_NE(meta->optical, nullptr);
  EXPECT_STREQ(meta->optical->pointing_direction, "Off-nadir");
  meta_free(meta);

  // Nothing is left in the working directory, the temporary directory or
  // beside the output.
  EXPECT_TRUE(fs::is_empty(d.cwd.path()));
  EXPECT_TRUE(fs::is_empty(d.tmp.path()));
  EXPECT_EQ(entries(d.out.path()), (std::vector<std::string>{"scene.img", "scene.meta"}));
}

TEST(AvnirImport, BandWithoutFramesIsLeftOutWithoutStoppingTheOthers) {
  Delivery d("nored");
  ASSERT_EQ(d.result.status, 0) << d.result.out << d.result.err;
  EXPECT_EQ(qor_test::slurp(d.out.file("scene.img")),
            qor_test::slurp(d.fixture.file("expected.img")));
  meta_parameters *meta = meta_read(d.out.file("scene.meta").c_str());
  EXPECT_STREQ(meta->general->bands, "01,02,04");
  EXPECT_EQ(d.expected(0), "01,02,04");
  EXPECT_EQ(meta->general->band_count, 3);
  EXPECT_EQ(meta->general->line_count, 88);
  meta_free(meta);
  EXPECT_TRUE(fs::is_empty(d.tmp.path()));
}

TEST(AvnirImport, FatalDeliveriesWriteNothing) {
  const struct {
    const char *scenario, *message;
  } cases[] = {
      {"extra", "Not enough VCID file chunks found!\n"},
      {"empty", "No AVNIR-2 band with frames at the common start time was found"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.scenario);
    Delivery d(c.scenario);
    EXPECT_EQ(d.result.status, 1);
    EXPECT_NE((d.result.out + d.result.err).find(c.message), std::string::npos)
        << d.result.out << d.result.err;
    EXPECT_TRUE(fs::is_empty(d.out.path()));
    EXPECT_TRUE(fs::is_empty(d.tmp.path()));
    EXPECT_TRUE(fs::is_empty(d.cwd.path()));
  }
  qor_test::TempDir out;
  const qor_test::ChildResult r = run_import({"avnir", "", out.file("scene")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err)
                .find("failed assertion `inBaseName && strlen(inBaseName) > 0'\n"
                      "Invalid inBaseName\n"),
            std::string::npos);
}

// The chunk lists of a delivery's four band folders (red, green, blue, near
// infrared), released with the object.
struct ChunkLists {
  explicit ChunkLists(const std::string &delivery) {
    const std::string red = delivery + "/47", green = delivery + "/46", blue = delivery + "/45",
                      nir = delivery + "/48";
    get_avnir_chunk_names(red.c_str(), green.c_str(), blue.c_str(), nir.c_str(), &count[0],
                          &count[1], &count[2], &count[3], &list[0], &list[1], &list[2], &list[3]);
  }
  ~ChunkLists() { free_avnir_chunk_names(list[0], list[1], list[2], list[3]); }
  std::vector<std::string> names(int band) const {
    std::vector<std::string> out;
    for (char **p = list[band]; *p; ++p)
      out.push_back(fs::path(*p).filename().string());
    return out;
  }
  int count[4] = {0, 0, 0, 0};
  char **list[4] = {nullptr, nullptr, nullptr, nullptr};
};

TEST(AvnirChunks, ListsAreSortedByTheNumberAfterTheLastUnderscore) {
  qor_test::TempDir d;
  for (const char *band : {"45", "46", "47", "48"})
    fs::create_directory(d.file(band));
  for (const char *name :
       {"45/AL_AV2_45_20070401_10", "45/AL_AV2_45_20070401_2", "45/AL_AV2_45_20070401_1",
        "46/AL_AV2_46_x_7", "48/AL_AV2_48_b_3", "48/AL_AV2_48_a_3", "48/AL_AV2_48_c_2999999999"})
    std::ofstream(d.file(name)) << "x";
  fs::create_directory(d.file("46/AL_AV2_46_folder_1")); // not a regular file: not a chunk
  const ChunkLists chunks(d.path().string());
  // red (47) has none; green one; blue three in number order; near
  // infrared by number, one number's paths in text order.
  EXPECT_EQ(std::vector<int>(chunks.count, chunks.count + 4), (std::vector<int>{0, 1, 3, 3}));
  EXPECT_EQ(chunks.list[0][0], nullptr);
  EXPECT_EQ(chunks.names(1), (std::vector<std::string>{"AL_AV2_46_x_7"}));
  EXPECT_EQ(chunks.names(2),
            (std::vector<std::string>{"AL_AV2_45_20070401_1", "AL_AV2_45_20070401_2",
                                      "AL_AV2_45_20070401_10"}));
  EXPECT_EQ(chunks.names(3),
            (std::vector<std::string>{"AL_AV2_48_a_3", "AL_AV2_48_b_3", "AL_AV2_48_c_2999999999"}));
  EXPECT_EQ(std::string(chunks.list[2][0]), d.file("45/AL_AV2_45_20070401_1"));

  // The comparison itself, numbers beyond an int included.
  const struct {
    avnir_chunk_file a, b;
    int sign;
  } order[] = {{{"x_10", 10}, {"x_2", 2}, 1},
               {{"a_2", 2}, {"b_2", 2}, -1},
               {{"a_2", 2}, {"a_2", 2}, 0},
               {{"x_1", 1}, {"x_4000000000", 4000000000LL}, -1}};
  for (const auto &o : order) {
    const int c = compare_file_key(&o.a, &o.b);
    EXPECT_EQ((c > 0) - (c < 0), o.sign) << o.a.path << " " << o.b.path;
  }
}

TEST(AvnirChunks, TelemetryFileHoldsTheWholeRecordsOfItsChunksInOrder) {
  qor_test::TempDir d;
  auto record = [](int counter) {
    std::string r(kRecordSize, static_cast<char>(counter));
    r[4] = static_cast<char>(counter);
    return r;
  };
  const std::string a = d.file("AL_AV2_47_a_1"), b = d.file("AL_AV2_47_b_2"),
                    c = d.file("AL_AV2_47_c_3");
  std::ofstream(a, std::ios::binary) << record(1) << record(2) << std::string(500, 'z');
  std::ofstream(b, std::ios::binary) << std::string(300, 'y'); // less than one record
  std::ofstream(c, std::ios::binary) << record(3);
  char *paths[] = {const_cast<char *>(a.c_str()), const_cast<char *>(b.c_str()),
                   const_cast<char *>(c.c_str())};
  const std::string telemetry = d.file("all_chunks_band_03");
  testing::internal::CaptureStdout();
  concat_avnir_band_chunks(3, paths, telemetry.c_str(), "03");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Combining sub-files for band 03..."), std::string::npos);
  EXPECT_EQ(qor_test::slurp(telemetry), record(1) + record(2) + record(3));
  // No chunk at all gives an empty telemetry file.
  concat_avnir_band_chunks(0, paths, telemetry.c_str(), "03");
  EXPECT_EQ(fs::file_size(telemetry), 0u);
}

// The band import on its own, in this process: the common line count in
// every band's count, the list and count of the bands present, and nothing
// left in the temporary directory.
TEST(AvnirChunks, BandImportReturnsTheCommonLineCount) {
  qor_test::TempDir fixture, out, tmp;
  run_script("make_avnir.py", {fixture.path().string(), "nored"});
  const std::string saved_tmp = get_qor_tmp_dir();
  set_qor_tmp_dir(tmp.path().c_str());
  const int quiet = quietflag;
  quietflag = 2;
  const ChunkLists chunks(fixture.file("delivery"));
  int lines[4] = {-1, -1, -1, -1};
  char *band_list = nullptr;
  int band_count = -1;
  const std::string img = out.file("scene.img");
  const int common = import_jaxa_L0_avnir_bands(
      &lines[0], &lines[1], &lines[2], &lines[3], chunks.list[0], chunks.list[1], chunks.list[2],
      chunks.list[3], chunks.count[0], chunks.count[1], chunks.count[2], chunks.count[3],
      &band_list, &band_count, 0, img.c_str());
  quietflag = quiet;
  set_qor_tmp_dir(saved_tmp.c_str());
  EXPECT_EQ(common, 88); // blue's 8-line frame
  EXPECT_EQ(std::vector<int>(lines, lines + 4), std::vector<int>(4, 88));
  ASSERT_NE(band_list, nullptr);
  EXPECT_STREQ(band_list, "01,02,04"); // red has no frames
  EXPECT_EQ(band_count, 3);
  FREE(band_list);
  EXPECT_EQ(qor_test::slurp(img), qor_test::slurp(fixture.file("expected.img")));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  EXPECT_EQ(entries(out.path()), std::vector<std::string>{"scene.img"});
}

// ---- records and frames in memory -------------------------------------------------------

// Transfer records carrying `payload`, counters from `first`, one value
// skipped before record `skip_at`.
std::vector<std::uint8_t> records(const std::vector<std::uint8_t> &payload, std::uint32_t first,
                                  int skip_at = -1) {
  std::vector<std::uint8_t> out;
  const std::size_t n =
      (payload.size() + kRecordSize - kPayloadOffset - 1) / (kRecordSize - kPayloadOffset);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t c =
        (first + static_cast<std::uint32_t>(i) + (skip_at >= 0 && i >= std::size_t(skip_at))) &
        0xFFFFFF;
    out.insert(out.end(),
               {0x1A, 0xCF, std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 0});
    for (int k = 0; k < kRecordSize - kPayloadOffset; ++k) {
      const std::size_t at = i * (kRecordSize - kPayloadOffset) + k;
      out.push_back(at < payload.size() ? payload[at] : 0);
    }
  }
  return out;
}

// A frame header: start of frame (code `sof`), a comment to 21, the
// application segment with `flags` and time S + N lines, a comment segment,
// start of scan; then coded bytes and the end-of-image marker.
std::vector<std::uint8_t> frame(unsigned seconds, unsigned lines, std::uint8_t flags = 0,
                                std::uint8_t sof = 0xC0) {
  std::vector<std::uint8_t> f = {0xFF, 0xD8, 0xFF, sof, 0,    11,   8, 0, 16,  0x1B, 0xF0,
                                 1,    1,    0x11, 0,   0xFF, 0xFE, 0, 5, 'a', 'b',  'c'};
  f.insert(f.end(),
           {0xFF, 0xE0, 0, 10, flags, 0, 0, std::uint8_t(seconds >> 16), std::uint8_t(seconds >> 8),
            std::uint8_t(seconds), std::uint8_t(lines >> 8), std::uint8_t(lines)});
  f.insert(f.end(), {0xFF, 0xFE, 0, 4,  'x', 'y',  0xFF, 0xDA, 0,    8,    1,
                     1,    0,    0, 63, 0,   0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9});
  return f;
}

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all = {0x00, 0x11};
  for (const auto &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(AvnirFrames, SearchSkipsFramesThatAreNotUsable) {
  // The band's last frame was at 1000 s; the next usable one must lie
  // within [-0.01184, +0.0744399744] s of it and carry a clear flag bit 1.
  const struct {
    const char *name;
    std::vector<std::uint8_t> bad;
  } cases[] = {
      {"flags bit 1", frame(1000, 16, 0x02)},
      {"start-of-frame code", frame(1000, 16, 0, 0xC1)},
      {"too late", frame(1000, 16 * 4)}, // +0.0947 s
      {"too early", frame(999, 667)},    // -0.01284 s
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = records(joined({c.bad, frame(1000, 16)}), 7);
    RecordSource source(bytes);
    BandReader reader(source);
    reader.last_accepted = 1000.0;
    reader.last_counter = 6;
    EXPECT_FALSE(find_next_avnir_SOI(reader, 0, 0, false, false));
    ASSERT_TRUE(reader.valid);
    EXPECT_DOUBLE_EQ(reader.frame_time, 1000 + 16 * 0.00148);
    EXPECT_EQ(reader.header_length, 42); // up to and with the start-of-scan marker
  }
}

TEST(AvnirFrames, TargetSearchTakesTheFrameInItsWindow) {
  // Frames 0.02368 s apart; the target is the third one. Times above 2^20 s
  // stay exact to the line.
  const unsigned s = (1u << 23) + 5;
  const std::vector<std::uint8_t> bytes =
      records(joined({frame(s, 0), frame(s, 16), frame(s, 32), frame(s, 48)}), 1);
  RecordSource source(bytes);
  BandReader reader(source);
  reader.last_accepted = s;
  find_next_avnir_SOI(reader, s + 32 * 0.00148, 2, true, false);
  ASSERT_TRUE(reader.valid);
  EXPECT_DOUBLE_EQ(reader.frame_time, s + 32 * 0.00148);

  // Frames past the window count against the limit: with a limit of one the
  // search gives up at the first of them, without one it reads to the end.
  for (int limit : {1, 0}) {
    reader.restart();
    reader.last_accepted = s;
    EXPECT_EQ(find_next_avnir_SOI(reader, s - 0.2, limit, true, false), limit == 0);
    EXPECT_FALSE(reader.valid);
  }
}

TEST(AvnirFrames, ExtractionDropsTheTimeStampAndNeedsAnUnbrokenStream) {
  const std::vector<std::uint8_t> f = frame(1000, 16);
  std::vector<std::uint8_t> expected(f.begin(), f.begin() + 22); // no application segment
  expected.insert(expected.end(), f.begin() + 34, f.end());
  // Counters wrap from 0xFFFFFF to 0 without a break.
  const std::vector<std::uint8_t> bytes = records(joined({f}), 0xFFFFFF);
  RecordSource source(bytes);
  BandReader reader(source);
  reader.last_counter = 0xFFFFFE;
  find_next_avnir_SOI(reader, 0, 0, false, true);
  ASSERT_TRUE(reader.valid);
  std::vector<std::uint8_t> jpeg;
  ASSERT_TRUE(read_write_avnir_jpeg_frame(reader, jpeg));
  EXPECT_EQ(jpeg, expected);

  // A skipped counter inside the coded data rejects the frame; the records
  // after it continue the stream.
  std::vector<std::uint8_t> payload(1094 - 2, 0x00);
  payload.insert(payload.begin(), f.begin(), f.end() - 2); // coded data runs on
  payload.resize(2 * 1094, 0x00);
  payload.push_back(0xFF);
  payload.push_back(0xD9);
  const std::vector<std::uint8_t> broken = records(payload, 40, 1);
  RecordSource broken_source(broken);
  BandReader broken_reader(broken_source);
  broken_reader.last_counter = 39;
  find_next_avnir_SOI(broken_reader, 0, 0, false, true);
  ASSERT_TRUE(broken_reader.valid);
  EXPECT_FALSE(read_write_avnir_jpeg_frame(broken_reader, jpeg));
  std::uint8_t byte = 0;
  EXPECT_TRUE(fread_avnir_tstream(broken_reader, false, &byte));
}

TEST(AvnirFrames, HeaderSegmentsMustEndInsideTheHeader) {
  std::vector<std::uint8_t> f = frame(1000, 16);
  f[36] = 0x7F; // the comment after the time stamp now runs past the header
  const std::vector<std::uint8_t> bytes = records(joined({f}), 3);
  RecordSource source(bytes);
  BandReader reader(source);
  reader.last_counter = 2;
  find_next_avnir_SOI(reader, 0, 0, false, true);
  ASSERT_TRUE(reader.valid);
  std::vector<std::uint8_t> jpeg;
  EXPECT_FALSE(read_write_avnir_jpeg_frame(reader, jpeg));
}

TEST(AvnirRecords, DataLinesReportTheirCountersAndTheBytesMissing) {
  std::vector<std::uint8_t> payload(3 * 1094);
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<std::uint8_t>(i % 251);
  // Counters 5, 6 and then 9 (7 and 8 lost), and half a record at the end.
  std::vector<std::uint8_t> bytes = records(payload, 5, 2);
  bytes[2 * kRecordSize + 4] = 9;
  bytes.resize(bytes.size() + kRecordSize / 2, 0x55);
  qor_test::TempDir dir;
  const std::string name = dir.file("telemetry");
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  FILE *fp = std::fopen(name.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  const struct {
    std::uint32_t counter;
    int continues;
    std::int64_t missing;
  } expected[] = {{5, 1, 0}, {6, 1, 0}, {9, 0, 2 * 1094}};
  std::uint32_t previous = 4;
  for (int i = 0; i < 3; ++i) {
    int length = 0, continues = -1;
    std::uint32_t counter = 0;
    std::int64_t missing = -1;
    unsigned char *line =
        get_avnir_data_line(fp, previous, &length, &counter, &continues, &missing);
    ASSERT_NE(line, nullptr) << i;
    EXPECT_EQ(length, 1094);
    EXPECT_EQ(counter, expected[i].counter);
    EXPECT_EQ(continues, expected[i].continues);
    EXPECT_EQ(missing, expected[i].missing);
    EXPECT_TRUE(std::equal(line, line + 1094, payload.begin() + 1094 * i)) << i;
    FREE(line);
    previous = counter;
  }
  int length = -1, continues = -1;
  std::uint32_t counter = 0;
  std::int64_t missing = -1;
  EXPECT_EQ(get_avnir_data_line(fp, previous, &length, &counter, &continues, &missing), nullptr);
  EXPECT_EQ(length, 0);
  std::fclose(fp);

  // The counter wraps from 0xFFFFFF to 0; a step back counts the records of
  // a whole turn less the step.
  const std::vector<std::uint8_t> wrap = records(std::vector<std::uint8_t>(1094, 1), 0);
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char *>(wrap.data()), std::streamsize(wrap.size()));
  for (const auto &[prev, cont, lost] :
       {std::tuple<std::uint32_t, int, std::int64_t>{0xFFFFFF, 1, 0},
        {1, 0, std::int64_t{0xFFFFFE} * 1094}}) {
    fp = std::fopen(name.c_str(), "rb");
    FREE(get_avnir_data_line(fp, prev, &length, &counter, &continues, &missing));
    EXPECT_EQ(continues, cont) << prev;
    EXPECT_EQ(missing, lost) << prev;
    std::fclose(fp);
  }
}

TEST(AvnirFrames, WriteFrameCutsItToItsFileOrWritesZeroLines) {
  qor_test::TempDir dir;
  const std::string frame_file = dir.file("frame.jpg"), raster = dir.file("band.img");
  const std::vector<std::uint8_t> f = frame(1000, 16);
  std::vector<std::uint8_t> expected(f.begin(), f.begin() + 22); // no application segment
  expected.insert(expected.end(), f.begin() + 34, f.end());
  // The frame's coded data runs over a skipped record counter.
  std::vector<std::uint8_t> payload(f.begin(), f.end() - 2);
  payload.resize(1094 + 10, 0x00);
  payload.push_back(0xFF);
  payload.push_back(0xD9);
  const std::vector<std::uint8_t> bytes = records(payload, 40, 1);
  std::vector<std::uint8_t> whole(f.begin(), f.end() - 2);
  whole.insert(whole.end(), payload.begin() + static_cast<long>(f.size()) - 2, payload.end());
  std::vector<std::uint8_t> expected_whole(expected.begin(), expected.end() - 2);
  expected_whole.insert(expected_whole.end(), payload.begin() + static_cast<long>(f.size()) - 2,
                        payload.end());

  FILE *out = std::fopen(raster.c_str(), "wb");
  DecodeState state;
  for (const auto &[found, continues, ignore, lines, errors, written] :
       {std::tuple{0, 1, 0, 16, 0, false}, std::tuple{1, 0, 0, 16, 0, false},
        // Continuity required: the skipped counter breaks the frame.
        std::tuple{1, 1, 0, 16, 0, false},
        // Continuity ignored: the frame is cut out whole; its coded bytes are
        // no JPEG, so decoding fails and appends nothing.
        std::tuple{1, 1, 1, 0, 1, true}}) {
    SCOPED_TRACE(testing::Message() << found << continues << ignore);
    std::filesystem::remove(frame_file);
    RecordSource source(bytes);
    BandReader reader(source);
    reader.last_counter = 39;
    find_next_avnir_SOI(reader, 0, 0, false, true);
    ASSERT_TRUE(reader.valid);
    EXPECT_EQ(write_avnir_frame(reader, state, found, continues, ignore, frame_file.c_str(), out),
              lines);
    EXPECT_EQ(state.error_count, errors);
    EXPECT_EQ(std::filesystem::exists(frame_file), written);
    if (written) {
      const std::string got = qor_test::slurp(frame_file);
      EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), expected_whole);
    }
  }
  std::fclose(out);
  EXPECT_EQ(qor_test::slurp(raster), std::string(3 * 16 * 7100, '\0'));
}

TEST(AvnirRecords, ConcatCutsEveryFileToTheShortest) {
  qor_test::TempDir dir;
  const std::string a = dir.file("a.img"), b = dir.file("b.img"), out = dir.file("out.img");
  std::ofstream(a, std::ios::binary) << "AAAAaaaaAAAAaa"; // 3 whole lines of 4 bytes
  std::ofstream(b, std::ios::binary) << "BBBBbbbb";       // 2 lines
  std::ofstream(out, std::ios::binary) << "old";
  const char *files[] = {a.c_str(), b.c_str()};
  testing::internal::CaptureStdout();
  EXPECT_EQ(concat_img_files(files, 2, 4, out.c_str()), 2);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(qor_test::slurp(out), "AAAAaaaaBBBBbbbb");
  for (const std::string &text :
       {"Determining line count in:\n  " + a + "\n", "\nProcessing file " + b + "...\n"})
    EXPECT_NE(printed.find(text), std::string::npos) << text;
  // Only the output is left beside the inputs.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a.img", "b.img", "out.img"}));
  // No file: an empty output and the largest line count.
  EXPECT_EQ(concat_img_files(nullptr, 0, 4, out.c_str()), 2147483647);
  EXPECT_EQ(qor_test::slurp(out), "");
}

// A band's first frame of a delivery made by the script, through its frame
// file: the lines the import writes for it.
TEST(AvnirFrames, WriteFrameDecodesARealFrame) {
  qor_test::TempDir fixture;
  run_script("make_avnir.py", {fixture.path().string(), "main"});
  const std::string telemetry = fixture.file("all_chunks_band_02");
  {
    const ChunkLists chunks(fixture.file("delivery"));
    concat_avnir_band_chunks(chunks.count[1], chunks.list[1], telemetry.c_str(), "02");
  }
  RecordSource source(std::vector<std::string>{telemetry});
  BandReader reader(source);
  find_next_avnir_SOI(reader, 0, 0, true, true);
  ASSERT_TRUE(reader.valid);
  const std::string frame_file = fixture.file("frame.jpg"), raster = fixture.file("green.img");
  FILE *out = std::fopen(raster.c_str(), "wb");
  DecodeState state;
  EXPECT_EQ(write_avnir_frame(reader, state, 1, 1, 1, frame_file.c_str(), out), 16);
  std::fclose(out);
  EXPECT_EQ(state.error_count, 0);
  // Green is the second band of the expected image, which starts at green's
  // first frame.
  const std::string expected = qor_test::slurp(fixture.file("expected.img"));
  const std::size_t band = expected.size() / 4;
  EXPECT_EQ(qor_test::slurp(raster), expected.substr(band, 16 * 7100));
}

} // namespace

namespace {

// A JPEG made by cjpeg from a PGM (or PPM with `colour`) of width x height.
std::vector<std::uint8_t> cjpeg(int width, bool colour = false, int height = 16) {
  qor_test::TempDir dir;
  const std::string in = dir.file(colour ? "in.ppm" : "in.pgm"), out = dir.file("out.jpg");
  std::ofstream f(in, std::ios::binary);
  f << (colour ? "P6\n" : "P5\n") << width << " " << height << "\n255\n";
  for (int i = 0; i < width * height * (colour ? 3 : 1); ++i)
    f.put(static_cast<char>(i % 200));
  f.close();
  const qor_test::ChildResult r = qor_test::run_child({"/usr/bin/cjpeg", "-outfile", out, in});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string bytes = qor_test::slurp(out);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(AvnirDecode, BrokenAndNarrowFrames) {
  qor_test::TempDir dir;
  FILE *out = std::fopen(dir.file("band.img").c_str(), "wb");
  DecodeState state;
  // Not a JPEG at all: counted as an error, nothing appended.
  const std::vector<std::uint8_t> junk = {0xFF, 0xD8, 0x12, 0x34, 0x56};
  EXPECT_EQ(import_avnir_frame_jpeg_to_img(state, &junk, out), 0);
  EXPECT_EQ(state.error_count, 1);
  // Rows too short to rearrange: 16 zero lines.
  const std::vector<std::uint8_t> narrow = cjpeg(7100);
  EXPECT_EQ(import_avnir_frame_jpeg_to_img(state, &narrow, out), 16);
  EXPECT_EQ(state.error_count, 1);
  std::fclose(out);
  EXPECT_EQ(qor_test::slurp(dir.file("band.img")), std::string(16 * 7100, '\0'));
}

// The lines a frame must give: djpeg's rows, rearranged.
std::string djpeg_lines(const std::vector<std::uint8_t> &jpeg) {
  qor_test::TempDir dir;
  const std::string in = dir.file("in.jpg"), out = dir.file("out.pgm");
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char *>(jpeg.data()),
             static_cast<std::streamsize>(jpeg.size()));
  const qor_test::ChildResult r =
      qor_test::run_child({"/usr/bin/djpeg", "-pnm", "-outfile", out, in});
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream pgm(out, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  pgm >> magic >> width >> height >> maxval;
  pgm.get();
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  std::string lines;
  for (int y = 0; y < height; ++y) {
    pgm.read(reinterpret_cast<char *>(row.data()), width);
    for (int k = 0; k < 3550; ++k) {
      lines += static_cast<char>(row[12 + k]);
      lines += static_cast<char>(row[3588 + k]);
    }
  }
  return lines;
}

// A frame gives as many lines as it is high; a header that claims more
// lines than the frame's bytes can carry (an unchecked height would write
// gigabytes from a few kilobytes) is 16 zero lines with a warning, not an
// error, and nothing of it is decoded.
TEST(AvnirDecode, AFrameGivesTheLinesItHolds) {
  qor_test::TempDir dir;
  std::vector<std::uint8_t> claims_more = cjpeg(7152);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < claims_more.size(); ++i)
    if (claims_more[i] == 0xFF && claims_more[i + 1] == 0xC0) {
      at = i;
      break;
    }
  ASSERT_NE(at, 0u);
  claims_more[at + 5] = 63504 >> 8; // the frame height, big-endian
  claims_more[at + 6] = 63504 & 0xFF;
  struct Case {
    const char *name;
    std::vector<std::uint8_t> frame;
    int lines; // 0: 16 zero lines
  };
  const std::vector<Case> cases = {
      {"8 lines", cjpeg(7152, false, 8), 8},    {"1 line", cjpeg(7152, false, 1), 1},
      {"17 lines", cjpeg(7152, false, 17), 17}, {"16 lines", cjpeg(7152), 16},
      {"64 lines", cjpeg(7152, false, 64), 64}, {"header claims 63504 lines", claims_more, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("band.img");
    FILE *out = std::fopen(path.c_str(), "wb");
    DecodeState state;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(import_avnir_frame_jpeg_to_img(state, &c.frame, out), c.lines ? c.lines : 16);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string said = testing::internal::GetCapturedStdout() + err;
    std::fclose(out);
    EXPECT_EQ(state.error_count, 0);
    const std::string lines = qor_test::slurp(path);
    if (c.lines) {
      EXPECT_EQ(lines.size(), static_cast<std::size_t>(c.lines) * 7100);
      EXPECT_TRUE(lines == djpeg_lines(c.frame));
    } else {
      EXPECT_EQ(lines, std::string(16 * 7100, '\0'));
      EXPECT_NE(said.find("gives 63504 lines of 7152 samples in its header, more than its coded "
                          "data can hold"),
                std::string::npos)
          << said;
    }
  }
}

// Decodes `frame` `times` times into a fresh band raster, in a death test.
void decode_repeatedly(const std::vector<std::uint8_t> &frame, int times, const std::string &path) {
  fflush(stdout);
  dup2(2, 1);
  DecodeState state;
  FILE *out = std::fopen(path.c_str(), "wb");
  for (int i = 0; i < times; ++i)
    import_avnir_frame_jpeg_to_img(state, &frame, out);
}

TEST(AvnirDecodeDeathTest, ColourFramesAndTooManyErrorsEndTheImport) {
  qor_test::TempDir dir;
  const std::vector<std::uint8_t> colour = cjpeg(7152, true);
  EXPECT_EXIT(decode_repeatedly(colour, 1, dir.file("c.img")), ::testing::ExitedWithCode(1),
              "Multi-component jpegs not supported for JAXA Level 0 AVNIR-2 products\\.\\.\\.");
  const std::vector<std::uint8_t> junk = {0xFF, 0xD8, 0x00};
  EXPECT_EXIT(decode_repeatedly(junk, 2001, dir.file("e.img")), ::testing::ExitedWithCode(1),
              "Too many jpeg frame errors occurred \\(2001\\) \\.\\.\\.aborting");
}

} // namespace
