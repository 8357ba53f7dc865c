// JERS-1 level-0 echo lines (STF frames of 4660 bytes or CEOS records) and
// ALOS CEOS level-0 lines, which share the JERS-1 record layout and header.

#include "level0.h"

#include "level0_internal.h"

#include "caplib.h"
#include "ceos.h"
#include "get_stf_names.h"
#include "log.h"
#include "meta_translators.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace {

// Codes 5 to 7 have no rate here. Their negative entry is what makes jers_ceos_init turn to the
// summary record.
constexpr double kPrfTable[8] = {1505.8, 1530.1, 1555.2, 1581.1, 1606.0, -99.0, -99.0, -99.0};
// Gain j holds between times j and j + 1, so this table has one entry more than the gains.
constexpr double kStcTime[12] = {0, 50, 60, 80, 110, 150, 260, 300, 330, 350, 370, 500}; // us
constexpr double kStcGain[11] = {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0};                       // dB
constexpr int kJersSamples = 6144;

// Values that JERS-1 and ALOS share; each init function calls this first and then adds its own.
void jers_common(bin_state *s) {
  s->pulsesInAir = 7;
  s->nSamples = kJersSamples;
  s->dopplerEstimate = 0;
  s->fs = 17076000.0;
  s->azimuthResolution = 18.0;
  s->chirpSlope = -428571400000.0;
  s->frameSize = 4660;
  s->earthRadius = 6363490.0;
}

} // namespace

void JRS_init(bin_state *s) {
  jers_common(s);
  std::strcpy(s->satName, "JERS1");
  // Decoded JERS-1 samples lie between 125 and 132, and the biases fall in that span. They must
  // change together with the offset of 125 used in unpacking.
  s->iBias = 127.845;
  s->qBias = 127.557;
  s->skipDopplerEstimate = 1;
  s->nValidSamples = 5400;
  s->nLooks = 3;
  s->pulseLength = 3.5e-5;
  s->carrierFreq = 1274086000.0;
  s->velocity = 7576.869;
  s->height = 581089.875;
}

void ALOS_init(bin_state *s) {
  jers_common(s);
  std::strcpy(s->satName, "ALOS");
  // ALOS bytes are copied without the offset of 125, so their bias is on a different scale.
  s->iBias = s->qBias = 15.5;
  s->skipDopplerEstimate = 0;
  s->nValidSamples = 5040;
  s->nLooks = 2;
  s->pulseLength = 2.7e-5;
  s->carrierFreq = 1269999750.0604727;
  s->velocity = 7716.989;
  s->height = 714433.0;
}

// Keeps bits 6, 4, 2 and 0 of each byte and packs them into four bits, with those of the first
// byte on top: 0x55 and 0x10 give 0xF4.
unsigned char deInterlace(unsigned char a, unsigned char b) {
  auto even = [](unsigned char v) {
    return ((v >> 3) & 0x8) | ((v >> 2) & 0x4) | ((v >> 1) & 0x2) | (v & 0x1);
  };
  return static_cast<unsigned char>((even(a) << 4) | even(b));
}

// The low three bits of eight bytes make 24 bits, first byte on top: a 1 followed by seven zeros
// gives 0x20, 0, 0.
void threeOfEight(const unsigned char *values, unsigned char *out) {
  unsigned w = 0;
  for (int i = 0; i < 8; ++i)
    w = (w << 3) | (values[i] & 7u);
  out[0] = static_cast<unsigned char>(w >> 16);
  out[1] = static_cast<unsigned char>(w >> 8);
  out[2] = static_cast<unsigned char>(w);
}

// The header sits in two places in the frame and does not start on a byte boundary. Eighteen bytes
// from the first place and six from the second, taken in pairs, give the 12 header bytes that
// JRS_auxDecode expects.
void JRS_auxUnpack(const unsigned char *frame, unsigned char *aux) {
  unsigned char block[32], tail[6];
  extractBits(frame, 60, 32, block);
  extractBits(frame, 198, 6, tail);
  for (int i = 0; i < 9; ++i)
    aux[i] = deInterlace(block[2 * i], block[2 * i + 1]);
  for (int i = 0; i < 3; ++i)
    aux[9 + i] = deInterlace(tail[2 * i], tail[2 * i + 1]);
}

// Produces the same 12 header bytes as JRS_auxUnpack, so one decoder serves both formats. The last
// group covers bytes 131 to 138, which is why callers insist on 139 bytes.
void JRS_auxCeosUnpack(const unsigned char *line, unsigned char *aux) {
  threeOfEight(line + 108, aux);
  threeOfEight(line + 116, aux + 3);
  threeOfEight(line + 124, aux + 6);
  threeOfEight(line + 131, aux + 9);
}

void JRS_auxDecode(const unsigned char *aux, JRS_aux *h) {
  h->dwpCode = aux[2] & 0x1F;
  // Steps of 10 microseconds: code 5 gives 60 - 13 = 47 microseconds.
  h->dwp = (h->dwpCode + 1) * 1e-5 - 1.3e-5;
  h->prfCode = (aux[0] >> 1) & 0x7;
  // The three-bit mask keeps the index inside the table of eight.
  h->prf = kPrfTable[h->prfCode];
  h->stcOffset = (aux[2] >> 5) & 0x7;
  // Bit 0 of aux[3] tells which of two layouts holds the gain. When set, bits 2 to 6 of the same
  // byte are used; when clear, bit 7 counts as 16 and the low four bits of aux[4] are added. Thus
  // 0x4D gives 19, and so does 0x80 followed by 0x03.
  h->agc = (aux[3] & 1) ? (aux[3] >> 2) & 0x1F : ((aux[3] >> 7) & 1) * 16 + (aux[4] & 0xF);
  h->frameCounter = (aux[9] << 16) | (aux[10] << 8) | aux[11];
}

namespace {

// The counter is built from three bytes, so it starts again after 0xFFFFFF.
constexpr int64_t kFrameCounterWrap = int64_t{1} << 24;

// The frame counter of a header's packed bytes (CEOS line data or STF
// frame).
int64_t frame_counter(const unsigned char *from,
                      void (*unpack)(const unsigned char *, unsigned char *)) {
  unsigned char aux[12];
  JRS_aux h;
  unpack(from, aux);
  JRS_auxDecode(aux, &h);
  return h.frameCounter;
}

int64_t ceos_frame_counter(const unsigned char *line, int bytes, int64_t *wrap) {
  *wrap = kFrameCounterWrap;
  // A record too short to hold the header gives -1, meaning no counter, and is not read.
  return bytes < 139 ? -1 : frame_counter(line, JRS_auxCeosUnpack);
}

// The frame counter of the next STF frame (one frame a line).
int64_t peek_stf_frame_counter(bin_state *s) {
  unsigned char frame[4660];
  if (!s->inFile || !s->moreData ||
      qor_level0::peek_bytes(s->inFile, frame, sizeof frame) < sizeof frame)
    return -1;
  return frame_counter(frame, JRS_auxUnpack);
}

} // namespace

// In microseconds, the unit of kStcTime: a code of 3 is 30.
int JRS_auxStc(const JRS_aux *h) {
  return h->stcOffset * 10;
}

void JRS_auxUpdate(const JRS_aux *h, bin_state *s) {
  s->prfCode = h->prfCode;
  s->prf = h->prf;
  s->dwpCode = h->dwpCode;
  s->dwp = h->dwp;
  // Seven pulse intervals pass before the echo arrives. At 1555.2 Hz with a delay of 47
  // microseconds, the gate is 4501.0 + 47 - 13.75, about 4534.3 microseconds.
  s->rangeGate = s->dwp + 7 / s->prf - 1.375e-5;
}

void JRS_auxAGC_window(bin_state *s, const JRS_aux *h) {
  // The gain comes from this line's header in decibels, 20 dB being an amplitude of 10. The window
  // comes from the delay held in the state, so JRS_auxUpdate has to have run before.
  updateAGC_window(s, db2amp(static_cast<float>(h->agc)), static_cast<float>(s->dwp * s->fs));
}

unsigned char *JERS_unpackBytes(const unsigned char *b, int count, unsigned char *out) {
  if (count % 3 != 0)
    qorPrintError("Asked to convert %d bytes, which is not divisble by %d!\n", count, 3);
  for (int i = 0; i < count; i += 3) {
    const unsigned w = (unsigned(b[i]) << 16) | (unsigned(b[i + 1]) << 8) | b[i + 2];
    for (int k = 0; k < 4; ++k) {
      const unsigned g = (w >> (18 - 6 * k)) & 0x3F;
      const unsigned iv = ((g >> 3) & 4) | ((g >> 2) & 2) | ((g >> 1) & 1);
      const unsigned qv = ((g >> 2) & 4) | ((g >> 1) & 2) | (g & 1);
      *out++ = static_cast<unsigned char>(iv + 125);
      *out++ = static_cast<unsigned char>(qv + 125);
    }
  }
  return out;
}

// Each gain step is moved earlier by the offset, turned into sample numbers and cut to the line.
// With an offset of 30, the step from 60 to 80 microseconds covers samples 512 to 852 and its 2 dB
// give a factor of about 12.59. Steps wholly before or after the line are skipped.
void JRS_stcCompensate(bin_state *s, int stcOffset, unsigned char *line, int nSamples) {
  for (int j = 0; j < 11; ++j) {
    int end = static_cast<int>(s->fs * (kStcTime[j + 1] - stcOffset) * 1e-6);
    if (end < 0)
      continue;
    int start = static_cast<int>(s->fs * (kStcTime[j] - stcOffset) * 1e-6);
    if (start > nSamples)
      continue;
    if (start < 0)
      start = 0;
    if (end > nSamples)
      end = nSamples;
    // Scaling works on the distance from the bias, so a sample at the bias level hardly moves.
    scaleSamples(s, line, start, end - start, 10 * db2amp(static_cast<float>(kStcGain[j])));
  }
}

void JRS_stcCompensate(bin_state *s, int stcOffset, unsigned char *line) {
  JRS_stcCompensate(s, stcOffset, line, kJersSamples);
}

// A frame holds 12 blocks of 3072 sample bits, each 3078 bits after the one before, so six bits
// between blocks are passed over. Every block unpacks from 384 to 1024 bytes, and together they
// fill the 12288 bytes of a line.
unsigned char *decodePulse(const unsigned char *frame, unsigned char *line) {
  unsigned char block[384];
  unsigned char *out = line;
  for (int k = 0; k < 12; ++k) {
    extractBits(frame, 252 + 3078 * k, 384, block);
    out = JERS_unpackBytes(block, 384, out);
  }
  return out;
}

void JRS_auxPrint(const JRS_aux *h, FILE *f) {
  qor_level0::CNumericLocale c;
  std::fprintf(f,
               "\ndwp_code=%d,prf_code=%d,dwp=%f,prf=%f\nstcOffset=%d, agc=%d, frame counter=%d\n",
               h->dwpCode, h->prfCode, h->dwp, h->prf, h->stcOffset, h->agc, h->frameCounter);
}

// On a short read moreData becomes 0 and the header in f is not updated, so callers must test
// moreData before using it.
JRS_frame *JRS_readNextFrame(bin_state *s, JRS_frame *f) {
  if (!s->moreData || FREAD_CHECKED(f->data, 1, 4660, s->inFile, 1) < 4660) {
    s->moreData = 0;
    return f;
  }
  s->curFrame++;
  JRS_auxUnpack(f->data, f->aux);
  JRS_auxDecode(f->aux, &f->hdr);
  return f;
}

bin_state *JRS_decoder_init(const char *fileName, const char *outName, readPulseFunc *reader) {
  (void)outName;
  bin_state *s = new_bin_state();
  qorPrintStatus("   Initializing JERS decoder...\n");
  *reader = JRS_readNextPulse;
  JRS_init(s);
  openBinary(s, fileName);
  JRS_frame *f = static_cast<JRS_frame *>(MALLOC(sizeof(JRS_frame)));
  JRS_readNextFrame(s, f);
  if (!s->moreData)
    qorPrintError("The JERS-1 data file %s holds no whole frame.\n", fileName);
  // Fills the state from the first header; the PRF and range gate are then replaced by those of
  // the .par file, so this has to come before those reads.
  JRS_auxUpdate(&f->hdr, s);
  FREE(f);
  char *parName = nullptr;
  if (!get_stf_metadata_name(fileName, &parName) || !parName)
    qorPrintError("Cannot find %s.par file\n", fileName);
  int status = 0;
  s->prf = lzDouble(parName, "prep_block.sensor.beam.PRF:", &status);
  s->rangeGate = lzDouble(parName, "prep_block.location[0].range_gate:", &status);
  FREE(parName);
  s->totalFrames = static_cast<int>(s->inFileSize / 4660);
  // The first frame was only read for its header and must be read again as the first line.
  seekFrame(s, 0);
  return s;
}

namespace {

// Both satellites share the record and header layout; the flag picks the reader, the constants and
// whether the summary record may stand in for the header.
bin_state *jers_ceos_init(const char *prodName, const char *outName, readPulseFunc *reader,
                          bool alos) {
  bin_state *s = new_bin_state();
  if (alos) {
    qorPrintStatus("   Initializing ALOS CEOS decoder...\n");
    *reader = ALOS_readNextCeosPulse;
    ALOS_init(s);
  } else {
    qorPrintStatus("   Initializing JRS CEOS decoder...\n");
    *reader = JRS_readNextCeosPulse;
    JRS_init(s);
  }
  s->inFile = openCeos(prodName, outName, s);
  const unsigned char *line = getNextCeosLine(s->inFile, s, prodName, outName);
  if (!line)
    qorPrintError("The CEOS data of %s hold no signal record.\n", prodName);
  requireCeosLineBytes(139);
  unsigned char aux[12];
  JRS_aux h;
  JRS_auxCeosUnpack(line, aux);
  JRS_auxDecode(aux, &h);
  JRS_auxUpdate(&h, s);
  // Puts the file back at its very start, so a caller has to pass over the first record before it
  // asks for pulses.
  FSEEK64(s->inFile, 0, SEEK_SET);
  // A header code without a rate gives a PRF of -99, and both values then come from the summary
  // record, with the gate divided by a million to get seconds. ALOS keeps its header values.
  if (!alos && (s->prf <= 0 || s->prfCode < 0 || s->prfCode > 8)) {
    dataset_sum_rec dssr;
    std::memset(&dssr, 0, sizeof dssr);
    get_dssr(prodName, &dssr);
    s->prf = dssr.prf;
    s->rangeGate = dssr.rng_gate / 1000000;
  }
  return s;
}

// One CEOS record: JERS-1 lines get the sample offset and the STC gains,
// ALOS lines keep the record's sample bytes.
int jers_ceos_pulse(bin_state *s, unsigned char *line, const char *prodName, const char *outName,
                    bool alos) {
  const unsigned char *data = getNextCeosLine(s->inFile, s, prodName, outName);
  if (!data)
    return 0;
  // The samples start at byte 400, so the record needs 400 + 12288 = 12688 bytes.
  requireCeosLineBytes(400 + 2 * kJersSamples);
  // Adding 125 puts JERS-1 samples on the scale that JERS_unpackBytes also produces, which the
  // biases in JRS_init assume. It has to come before the gain correction, which works around those
  // biases.
  if (alos)
    std::memcpy(line, data + 400, 2 * kJersSamples);
  else
    for (int i = 0; i < 2 * kJersSamples; ++i)
      line[i] = static_cast<unsigned char>(data[400 + i] + 125);
  unsigned char aux[12];
  JRS_aux h;
  JRS_auxCeosUnpack(data, aux);
  JRS_auxDecode(aux, &h);
  JRS_auxAGC_window(s, &h);
  if (!alos)
    JRS_stcCompensate(s, JRS_auxStc(&h), line);
  ceosLineCounter(s, ceos_frame_counter);
  return 1;
}

} // namespace

bin_state *JRS_ceos_decoder_init(const char *prodName, const char *outName, readPulseFunc *reader) {
  return jers_ceos_init(prodName, outName, reader, false);
}

bin_state *ALOS_ceos_decoder_init(const char *prodName, const char *outName,
                                  readPulseFunc *reader) {
  return jers_ceos_init(prodName, outName, reader, true);
}

int JRS_readNextPulse(bin_state *s, unsigned char *line, const char *, const char *) {
  // The frame buffer is allocated on the first call and stays with the state for the later ones,
  // so a line costs no new allocation.
  JRS_frame *f = static_cast<JRS_frame *>(s->workBuffers[0]);
  if (!f)
    f = static_cast<JRS_frame *>(s->workBuffers[0] = MALLOC(sizeof(JRS_frame)));
  JRS_readNextFrame(s, f);
  if (!s->moreData)
    return 0;
  JRS_auxAGC_window(s, &f->hdr);
  decodePulse(f->data, line);
  JRS_stcCompensate(s, JRS_auxStc(&f->hdr), line);
  // Hands the caller what it needs to spot gaps: this line's counter, where it wraps, and a way to
  // look at the next frame's counter.
  s->lineCounter = f->hdr.frameCounter;
  s->counterWrap = kFrameCounterWrap;
  s->peekLineCounter = peek_stf_frame_counter;
  return 1;
}

int JRS_readNextCeosPulse(bin_state *s, unsigned char *line, const char *prodName,
                          const char *outName) {
  return jers_ceos_pulse(s, line, prodName, outName, false);
}

int ALOS_readNextCeosPulse(bin_state *s, unsigned char *line, const char *prodName,
                           const char *outName) {
  return jers_ceos_pulse(s, line, prodName, outName, true);
}
