// Helpers the satellite decoders share: STF frame streams, bit extraction,
// decibel conversion and sample rescaling.

#include "level0.h"

#include "caplib.h"

#include <cmath>
#include <cstdint>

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
