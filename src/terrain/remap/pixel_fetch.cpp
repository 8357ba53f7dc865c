// Block-cached pixel fetcher: the first band of an image copied once into a
// private store of 256 x 256 float blocks, read back block by block with at
// most 120 blocks held, evicted by a round-robin sweep over the table.

#include "pixel_fetch.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qor.h"
#include "raster_lines.h"

namespace {

// Has to stay 256: fetchPixelValue() and read_block() split coordinates with >> 8 and & 255, which
// match only blocks of that side.
constexpr int kSide = QOR_FETCH_BLOCK_SIDE;
constexpr size_t kBlockFloats = static_cast<size_t>(kSide) * kSide;
constexpr int64_t kBlockBytes = static_cast<int64_t>(kBlockFloats * sizeof(float));
// One block takes 256 * 256 * 4 = 262144 bytes, so 30 MiB holds exactly 120 of them.
constexpr int64_t kMaxResidentBytes = 30L * 1024 * 1024;

float backgroundFill = 0.0f;
// Tells the stores of one process apart; the process id in the name separates processes.
unsigned store_counter = 0;

// The base library's temporary directory when one was set, else the
// system's: never the working directory.
std::string store_directory() {
  const char *dir = get_qor_tmp_dir();
  if (dir && *dir && std::strcmp(dir, ".") != 0)
    return dir;
  const char *tmp = std::getenv("TMPDIR");
  if (tmp && *tmp)
    return tmp;
  return P_tmpdir;
}

// A new block store, created exclusively for this process and readable by
// the user only, open for writing and reading.
FILE *create_store(std::string *path) {
  const std::string dir = store_directory();
  for (;;) {
    *path = dir + "/remap_" + std::to_string(getpid()) + "_" + std::to_string(store_counter++) +
            ".blk";
    const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      FILE *fp = fdopen(fd, "w+b");
      if (!fp) {
        close(fd);
        qorPrintError("Cannot open the block store %s\n", path->c_str());
      }
      return fp;
    }
    if (errno != EEXIST)
      qorPrintError("Cannot create the block store %s: %s\n", path->c_str(),
                    std::strerror(errno));
  }
}

void createBlockingStore(FetchRec *r) {
  std::string path;
  FILE *store = create_store(&path);
  r->store_name = STRDUP(path.c_str());
  const int nl = r->meta->general->line_count;
  const int ns = r->meta->general->sample_count;
  const size_t width = static_cast<size_t>(r->blocks_x) * kSide;
  std::vector<float> buffer(width * kSide);
  for (int by = 0; by < r->blocks_y; ++by) {
    for (int l = 0; l < kSide; ++l) {
      float *row = buffer.data() + static_cast<size_t>(l) * width;
      const int y = by * kSide + l;
      if (y < nl) {
        get_float_line(r->image, r->meta, y, row);
        std::fill(row + ns, row + width, backgroundFill);
      } else {
        std::fill(row, row + width, backgroundFill);
      }
    }
    for (int bx = 0; bx < r->blocks_x; ++bx)
      for (int l = 0; l < kSide; ++l)
        FWRITE(buffer.data() + static_cast<size_t>(l) * width + static_cast<size_t>(bx) * kSide,
               sizeof(float), kSide, store);
  }
  FFLUSH(store);
  r->store = store;
}

// Reads the block holding (x, y) (inside the image) and evicts blocks until
// at most 120 are held besides the new one.
float *read_block(FetchRec *r, int x, int y) {
  float *block = static_cast<float *>(MALLOC(kBlockBytes));
  const int64_t index = static_cast<int64_t>(x >> 8) + static_cast<int64_t>(y >> 8) * r->blocks_x;
  FSEEK64(r->store, index * kBlockBytes, SEEK_SET);
  FREAD(block, sizeof(float), kBlockFloats, r->store);
  // The new block is counted before the sweep but is not in the table yet, so the sweep cannot
  // free it. The 121st block exceeds the limit and makes one older block go.
  r->resident++;
  const int slots = r->table_width * r->table_height;
  while (static_cast<int64_t>(r->resident) * kBlockBytes > kMaxResidentBytes) {
    float *&slot = r->table[r->cursor];
    // Many slots can point to the one background block; it is not part of the count and has to
    // outlive the sweep.
    if (slot && slot != r->background_block) {
      FREE(slot);
      // slot refers to the table entry itself, so the next fetch from this block finds null and
      // reads it from the store again.
      slot = nullptr;
      r->resident--;
    }
    r->cursor = (r->cursor + 1) % slots;
  }
  return block;
}

// Tests the extent padded to whole blocks, not the image's own size: the padding is in the store
// as background and can be read like any pixel.
bool inside_image(const FetchRec *r, int x, int y) {
  return x >= 0 && y >= 0 && x < r->blocks_x * kSide && y < r->blocks_y * kSide;
}

} // namespace

// Has to be called before createFetchRec(), which copies the value into the background block and
// the store's padding. A later change reaches only pixels beyond the table and the fills of
// read_line(), leaving an existing record with two backgrounds.
void set_background(float value) { backgroundFill = value; }

FetchRec *createFetchRec(FILE *image, meta_parameters *meta) {
  auto *r = static_cast<FetchRec *>(CALLOC(1, sizeof(FetchRec)));
  r->meta = meta;
  r->image = image;
  const int nl = meta->general->line_count;
  const int ns = meta->general->sample_count;
  if (nl < 1 || ns < 1)
    qorPrintError("createFetchRec: the image is empty (%d x %d pixels)\n", nl, ns);
  r->blocks_x = (ns + kSide - 1) / kSide;
  r->blocks_y = (nl + kSide - 1) / kSide;
  // The offset is half the table's reach, so coordinates may be negative. With 3 blocks across it
  // is 8192 and the table spans 64 blocks, which covers x from -8192 to 8191. Being a multiple of
  // 256, it shifts whole blocks and leaves the position inside a block unchanged.
  r->offset_x = (r->blocks_x + 5) * 1024;
  r->offset_y = (r->blocks_y + 5) * 1024;
  r->table_width = (r->blocks_x + 5) * 8;
  r->table_height = (r->blocks_y + 5) * 8;
  r->table = static_cast<float **>(CALLOC(static_cast<size_t>(r->table_width) * r->table_height,
                                          sizeof(float *)));
  r->resident = 0;
  r->cursor = 0;
  r->background_block = static_cast<float *>(MALLOC(kBlockBytes));
  std::fill(r->background_block, r->background_block + kBlockFloats, backgroundFill);
  createBlockingStore(r);
  return r;
}

float fetchPixelValue(FetchRec *r, int x, int y) {
  // Beyond the table's reach: the background, the table untouched.
  const int64_t gx = static_cast<int64_t>(x) + r->offset_x;
  const int64_t gy = static_cast<int64_t>(y) + r->offset_y;
  if (gx < 0 || gy < 0 || gx >= static_cast<int64_t>(r->table_width) * kSide ||
      gy >= static_cast<int64_t>(r->table_height) * kSide)
    return backgroundFill;
  const size_t slot = static_cast<size_t>(gy >> 8) * r->table_width + static_cast<size_t>(gx >> 8);
  float *block = r->table[slot];
  if (!block) {
    // A block off the image costs neither a read nor memory: its slot gets the shared background
    // block.
    block = inside_image(r, x, y) ? read_block(r, x, y) : r->background_block;
    r->table[slot] = block;
  }
  return block[static_cast<size_t>(y & 255) * kSide + static_cast<size_t>(x & 255)];
}

// Releases what the record owns and deletes the store file. The image and its metadata stay with
// the caller, and a null record is ignored.
void killFetchRec(FetchRec *r) {
  if (!r)
    return;
  const size_t slots = static_cast<size_t>(r->table_width) * r->table_height;
  for (size_t i = 0; i < slots; ++i)
    if (r->table[i] && r->table[i] != r->background_block)
      FREE(r->table[i]);
  FREE(r->table);
  FREE(r->background_block);
  FCLOSE(r->store);
  if (r->store_name && unlink(r->store_name) != 0 && errno != ENOENT)
    qorPrintWarning("Cannot remove the block store %s: %s\n", r->store_name, std::strerror(errno));
  FREE(r->store_name);
  FREE(r);
}

// Reads the image directly, without the block store. The whole line goes through a temporary
// because count may be smaller than the image width; with 600 samples and a count of 800, the last
// 200 values become background.
void read_line(FetchRec *r, int y, float *destBuf, int count) {
  const int nl = r->meta->general->line_count;
  const int ns = r->meta->general->sample_count;
  if (y < 0 || y >= nl) {
    std::fill(destBuf, destBuf + count, backgroundFill);
    return;
  }
  std::vector<float> line(static_cast<size_t>(ns));
  get_float_line(r->image, r->meta, y, line.data());
  const int n = std::min(ns, count);
  std::copy(line.begin(), line.begin() + n, destBuf);
  std::fill(destBuf + n, destBuf + count, backgroundFill);
}

float *cacheMiss(FetchRec *r, int x, int y) {
  if (!inside_image(r, x, y))
    return r->background_block;
  return read_block(r, x, y);
}
