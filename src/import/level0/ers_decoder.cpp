// ERS-1 and ERS-2 level-0 echo lines, from STF downlink frames of 256 bytes
// or from CEOS level-0 records.

#include "level0.h"

#include "level0_internal.h"

#include "caplib.h"
#include "log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kTimeBase = 2.1094e-7; // s, ERS window and PRI time unit

unsigned be16(const unsigned char *b) {
  return (unsigned(b[0]) << 8) | b[1];
}
// The casts come before the shifts so that a first byte of 0x80 or more does not shift into the
// sign bit of an int.
unsigned be32(const unsigned char *b) {
  return (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | b[3];
}

// One more than the largest 32-bit counter value, hence the 64-bit type.
constexpr int64_t kFormatCounterWrap = int64_t{1} << 32;

// The image format counter of a header (bytes 18 to 21).
uint32_t format_counter(const unsigned char *aux) {
  return be32(aux + 18);
}

// The image format counter of a CEOS record's line data.
int64_t ceos_format_counter(const unsigned char *line, int bytes, int64_t *wrap) {
  *wrap = kFormatCounterWrap;
  // The counter ends at byte 21, so 22 bytes are needed; -1 stands for no counter.
  return bytes >= 22 ? int64_t{format_counter(line)} : -1;
}

// The format counter of the next line of an STF file: its header frame is
// the next frame when no frame is missing.
int64_t peek_stf_format_counter(bin_state *s) {
  // Only a header frame (type 128) carries the counter. At the end of the data, or when another
  // frame type comes next, the answer is -1.
  unsigned char frame[256];
  if (!s->inFile || !s->moreData ||
      qor_level0::peek_bytes(s->inFile, frame, sizeof frame) < sizeof frame || frame[3] != 128)
    return -1;
  return int64_t{format_counter(frame + 6)};
}

} // namespace

void ERS_init(bin_state *s) {
  // A placeholder until ERS_auxUpdate tells the two satellites apart.
  std::strcpy(s->satName, "ERS-?");
  s->pulsesInAir = 9;
  // One line is 20 bytes from the header frame and 28 times 250 from the echo frames. These 7020
  // bytes unpack, 5 into 8, to 11232 values, or 5616 I/Q pairs.
  s->nSamples = 5616;
  // The middle of the range 0 to 31 that a five-bit sample can take.
  s->iBias = s->qBias = 15.5;
  s->dopplerEstimate = 0;
  s->skipDopplerEstimate = 1;
  s->fs = 18962468.0;
  s->nValidSamples = 4800;
  s->nLooks = 5;
  s->azimuthResolution = 8.0;
  s->chirpSlope = 419137500000.0;
  s->pulseLength = 3.71e-5;
  s->carrierFreq = 5299963899.938125;
  s->frameSize = 256;
}

// Offsets count from the start of the header, which is byte 6 of an STF frame but byte 0 of the
// CEOS line data. Bytes up to 27 are read, and the caller must have checked that they are there.
void ERS_decodeAux(const unsigned char *aux, ERS_aux *h) {
  h->binaryTime = double(be32(aux + 12));
  h->dwpCode = static_cast<int>(be16(aux + 22));
  h->dwp = h->dwpCode * kTimeBase;
  h->prfCode = static_cast<int>(be16(aux + 24));
  // The code is the pulse interval in time units, less 2: a code of 2820 gives 2822 units, or
  // about 1679.9 Hz. The added 2 also keeps a code of 0 from dividing by zero.
  h->prf = 1.0 / ((h->prfCode + 2) * kTimeBase);
  h->rfAtten = aux[27];
  h->formatCounter = format_counter(aux);
}

// The attenuation alone decides the satellite: 30 means ERS1, anything else ERS2, with a warning
// unless it is 36 or 38. The choice also sets the delay taken off the range gate.
void ERS_auxUpdate(const ERS_aux *h, bin_state *s) {
  double offset;
  if (h->rfAtten == 30) {
    std::strcpy(s->satName, "ERS1");
    offset = 7.8e-6;
  } else {
    if (h->rfAtten != 36 && h->rfAtten != 38)
      qorPrintWarning("Can't tell if this is ERS-1 or ERS-2!  RF Atten=%d\nERS-1 RF Atten: 30, "
                      "ERS-2 RF Atten: 36 or 38.\nAssuming ERS-2.\n",
                      h->rfAtten);
    std::strcpy(s->satName, "ERS2");
    offset = 6.4e-6;
  }
  s->prf = h->prf;
  s->prfCode = h->prfCode;
  s->dwp = h->dwp;
  s->dwpCode = h->dwpCode;
  // The echo arrives nine pulse intervals after its own pulse. At 1679.9 Hz with a window code of
  // 1000, that is 5357.5 + 210.9 - 6.4, about 5562 microseconds for ERS2.
  s->rangeGate = s->dwp + 9 / s->prf - offset;
  s->binaryTime = h->binaryTime;
}

void ERS_auxAGC_window(bin_state *s, const ERS_aux *h) {
  // The gain is fixed at 1 and the window delay is turned into samples: code 1000 gives about
  // 4000.
  updateAGC_window(s, 1.0f, static_cast<float>(h->dwpCode * kTimeBase * s->fs));
}

// Five bytes form a 40-bit word, too wide for 32 bits, cut from the top into eight five-bit
// values. The returned pointer is just past them, so calls can be chained.
unsigned char *ERS_convertSignalBytes(const unsigned char *b, unsigned char *out) {
  const unsigned long long w = (static_cast<unsigned long long>(b[0]) << 32) |
                               (static_cast<unsigned long long>(b[1]) << 24) |
                               (static_cast<unsigned long long>(b[2]) << 16) |
                               (static_cast<unsigned long long>(b[3]) << 8) | b[4];
  for (int k = 0; k < 8; ++k)
    *out++ = static_cast<unsigned char>((w >> (35 - 5 * k)) & 0x1F);
  return out;
}

unsigned char *ERS_unpackBytes(const unsigned char *b, int count, unsigned char *out) {
  if (count % 5 != 0)
    qorPrintError("Asked to convert %d bytes, which is not divisble by %d!\n", count, 5);
  for (int i = 0; i < count; i += 5)
    out = ERS_convertSignalBytes(b + i, out);
  return out;
}

void ERS_auxPrint(const ERS_aux *, FILE *) {
  // The ERS header carries nothing worth a diagnostic line.
}

// At the end of the data, or on a short read, all three flags stay 0 and moreData drops to 0,
// which callers test.
ERS_frame *ERS_readNextFrame(bin_state *s, ERS_frame *f) {
  f->is_aux = f->is_zero = f->is_echo = 0;
  if (!s->moreData || std::feof(s->inFile)) {
    s->moreData = 0;
    return f;
  }
  if (FREAD_CHECKED(f->data, 1, 256, s->inFile, 1) < 256) {
    s->moreData = 0;
    return f;
  }
  s->curFrame++;
  const int type = f->data[3];
  if (type == 128) {
    f->is_aux = 1;
    std::memcpy(f->aux, f->data + 6, 230);
    ERS_decodeAux(f->aux, &f->hdr);
  } else if (type & 0x40) {
    f->is_zero = 1;
  } else {
    f->is_echo = 1;
    // The 28 echo frames of a line are numbered 129 to 156. Another type is reported but still
    // kept as an echo, so a flipped bit does not cost the line its samples.
    if (type < 129 || type > 156)
      printf("\n\n** Error at frame %i - Unknown frame type (%i); assumed to be bit error.\n\n",
             s->curFrame, type);
  }
  return f;
}

bin_state *ERS_decoder_init(const char *fileName, const char *outName, readPulseFunc *reader) {
  (void)outName;
  bin_state *s = new_bin_state();
  qorPrintStatus("   Initializing ERS decoder...\n");
  *reader = ERS_readNextPulse;
  ERS_init(s);
  openBinary(s, fileName);
  ERS_frame f;
  do
    ERS_readNextFrame(s, &f);
  while (!f.is_aux && s->moreData);
  if (!f.is_aux)
    qorPrintError("The ERS data file %s holds no header frame.\n", fileName);
  ERS_auxUpdate(&f.hdr, s);
  s->moreData = 1;
  // The search for a header used up frames; going back to the start lets the first pulse be read
  // again in full.
  seekFrame(s, 0);
  return s;
}

bin_state *ERS_ceos_decoder_init(const char *prodName, const char *outName, readPulseFunc *reader) {
  bin_state *s = new_bin_state();
  qorPrintStatus("   Initializing ERS decoder...\n");
  *reader = ERS_readNextCeosPulse;
  ERS_init(s);
  s->inFile = openCeos(prodName, outName, s);
  const unsigned char *line = getNextCeosLine(s->inFile, s, prodName, outName);
  if (!line)
    qorPrintError("The CEOS data of %s hold no signal record.\n", prodName);
  // Checked before decoding, which reads the header straight from the record.
  requireCeosLineBytes(230);
  ERS_aux h;
  ERS_decodeAux(line, &h);
  ERS_auxUpdate(&h, s);
  ERS_auxAGC_window(s, &h);
  FSEEK64(s->inFile, 0, SEEK_SET);
  return s;
}

// Frames are skipped up to the next header, whose last 20 bytes start the line, and the next 28
// frames complete it. If the data end part way, 0 is returned and the partly filled line must not
// be used.
int ERS_readNextPulse(bin_state *s, unsigned char *line, const char *, const char *) {
  ERS_frame f;
  do
    ERS_readNextFrame(s, &f);
  while (!f.is_aux && s->moreData);
  if (!s->moreData)
    return 0;
  ERS_auxAGC_window(s, &f.hdr);
  s->lineCounter = f.hdr.formatCounter;
  s->counterWrap = kFormatCounterWrap;
  s->peekLineCounter = peek_stf_format_counter;
  unsigned char *out = ERS_unpackBytes(f.data + 236, 20, line);
  for (int i = 0; i < 28; ++i) {
    ERS_readNextFrame(s, &f);
    if (!s->moreData)
      return 0;
    if (!f.is_echo)
      printf("   Error! Expected echo frame; got '%d' frame! Assuming bit error\n", f.data[3]);
    out = ERS_unpackBytes(f.data + 6, 250, out);
  }
  return 1;
}

int ERS_readNextCeosPulse(bin_state *s, unsigned char *line, const char *prodName,
                          const char *outName) {
  const unsigned char *data = getNextCeosLine(s->inFile, s, prodName, outName);
  if (!data)
    return 0;
  // CEOS samples already take a byte each, so they are copied without unpacking; the record needs
  // 220 + 11232 = 11452 bytes.
  requireCeosLineBytes(220 + 2 * s->nSamples);
  std::memcpy(line, data + 220, static_cast<size_t>(2 * s->nSamples));
  ERS_aux h;
  ERS_decodeAux(data, &h);
  ERS_auxAGC_window(s, &h);
  ceosLineCounter(s, ceos_format_counter);
  return 1;
}
