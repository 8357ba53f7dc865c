// Helpers the satellite decoders share: STF frame streams, bit extraction,
// decibel conversion and sample rescaling, and the sync and bit-error
// diagnostics.

#include "level0.h"

#include "caplib.h"
#include "log.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

void openBinary(bin_state *s, const char *fileName) {
  s->inFile = FOPEN(fileName, "rb");
  FSEEK64(s->inFile, 0, SEEK_END);
  s->inFileSize = FTELL64(s->inFile);
  FSEEK64(s->inFile, 0, SEEK_SET);
  s->curFrame = 0;
}

void seekFrame(bin_state *s, int n) {
  FSEEK64(s->inFile, static_cast<int64_t>(n) * s->frameSize, SEEK_SET);
  s->curFrame = n;
}

void extractBits(const unsigned char *src, int bitOffset, int count, unsigned char *dest) {
  const unsigned char *b = src + bitOffset / 8;
  const int shift = bitOffset % 8;
  if (shift == 0) {
    for (int i = 0; i < count; ++i)
      dest[i] = b[i];
    return;
  }
  // the byte after the last is only read when its bits are needed
  for (int i = 0; i < count; ++i)
    dest[i] = static_cast<unsigned char>((b[i] << shift) | (b[i + 1] >> (8 - shift)));
}

float db2amp(float dB) {
  return static_cast<float>(std::sqrt(std::exp(double(dB) / 10.0 * 2.302585092994046)));
}

void scaleSamples(const bin_state *s, unsigned char *line, int first, int count, double factor) {
  for (int i = first; i < first + count; ++i) {
    const double iv = s->iBias + factor * (line[2 * i] - s->iBias);
    const double qv = s->qBias + factor * (line[2 * i + 1] - s->qBias);
    line[2 * i] = static_cast<unsigned char>(static_cast<int16_t>(iv) & 0xFF);
    line[2 * i + 1] = static_cast<unsigned char>(static_cast<int16_t>(qv) & 0xFF);
  }
}

namespace {
// Process-wide counts of check_sync: mismatching bytes and bytes checked.
long g_sync_errors = 0;
long g_sync_checked = 0;
} // namespace

int check_sync(const unsigned char *bytes, int count, const unsigned char *expected) {
  int errors = 0;
  for (int i = 0; i < count; ++i) {
    if (bytes[i] == expected[i])
      continue;
    ++errors;
    ++g_sync_errors;
    // the rate over the bytes checked before this call (this call's bytes
    // on the first call, which has none before it)
    const long checked = g_sync_checked > 0 ? g_sync_checked : count;
    qorPrintStatus("   Expected sync %x, got %x!  (%f error rate)\n", expected[i], bytes[i],
                   double(g_sync_errors) / double(checked));
  }
  g_sync_checked += count;
  return errors;
}

int determine_satellite(const char *fileName) {
  FILE *f = FOPEN(fileName, "rb");
  unsigned char sync[3] = {0, 0, 0};
  const size_t got = std::fread(sync, 1, 3, f);
  FCLOSE(f);
  if (got == 3) {
    if (sync[0] == 0xFA)
      return 11;
    if (sync[0] == 0xFF)
      return 12;
    if (sync[0] == 0x1A)
      return 13;
  }
  qorPrintStatus("   ERROR! Unknown satellite sync code %02x %02x %02x found!\n", sync[0], sync[1],
                 sync[2]);
  return 10;
}

double realRand(void) {
  return (std::rand() & 0x3FFF) / 16383.0;
}

int num_bit_errors(unsigned char a, unsigned char b) {
  return __builtin_popcount(static_cast<unsigned>(a ^ b));
}

unsigned char *createBitErrorTable(void) {
  unsigned char *table = static_cast<unsigned char *>(MALLOC(65536));
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j)
      table[i * 256 + j] = static_cast<unsigned char>(num_bit_errors(i, j));
  return table;
}
