// RADARSAT-1 level-0 echo lines, from STF frames of 323 bytes or CEOS
// records, and the chirp replica (".replica") the focusing processor uses.

#include "level0.h"

#include "level0_internal.h"

#include "caplib.h"
#include "log.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned char RSAT_cvrt[16] = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr double kReplicaTime = 4.4559e-5; // s

// `pulses` is the number of pulses in the air for the beam; 0 marks an entry without timing, which
// RSAT_auxUpdate refuses.
struct BeamEntry {
  const char *name;
  int pulses;
};
// The index is the beam number from the timing header, so the order must not change.
constexpr BeamEntry kBeams[21] = {
    {"   ", 0},  {"ST1", 7},  {"ST2", 7}, {"ST3", 8}, {"ST4", 8},          {"ST5", 8},  {"ST6", 9},
    {"ST7", 9},  {"WD1", 7},  {"WD2", 8}, {"WD3", 9}, {"WD2_Recorded", 8}, {"EX1", 10}, {"EX2", 10},
    {"EH4", 11}, {"EX4", 11}, {"FN1", 8}, {"FN2", 8}, {"FN3", 9},          {"FN4", 9},  {"FN5", 9}};

// Beam numbers past the table (possible from the 5-bit single-beam field).
BeamEntry beam_entry(int beam) {
  if (beam < 0 || beam > 20)
    return {"???", 0};
  return kBeams[beam];
}

// Needs s->fs. At the highest rate, 32.317 MHz, this gives 1440 samples, the same as the replica
// length in RSAT_decodeAux.
int replica_count(const bin_state *s) {
  return static_cast<int>(s->fs * kReplicaTime);
}

// Writes the replica file: leading samples within 1 of the biases are
// dropped, every value written is (sample - bias) * scale.
void write_replica(const bin_state *s, const char *outName, const std::vector<unsigned char> &iq,
                   int count, float scale) {
  int first = 0;
  while (first < count && std::fabs(iq[2 * first] - s->iBias) < 1 &&
         std::fabs(iq[2 * first + 1] - s->qBias) < 1)
    ++first;
  char *name = appendExt(outName, ".replica");
  FILE *fp = FOPEN(name, "w");
  FREE(name);
  qor_level0::CNumericLocale c;
  std::fprintf(fp, "%d   ! Number of samples in reference function; I and Q data follow.\n",
               count - first);
  for (int i = first; i < count; ++i)
    std::fprintf(fp, "%f\t%f\n", (iq[2 * i] - s->iBias) * scale,
                 (iq[2 * i + 1] - s->qBias) * scale);
  FCLOSE(fp);
}

} // namespace

// Sets starting values only. RSAT_auxUpdate replaces the zeroed sampling and timing fields, and
// addStateVector the rough radius, velocity and height.
void RSAT_init(bin_state *s) {
  std::strcpy(s->satName, "RSAT1");
  s->iBias = s->qBias = 7.5;
  s->pulseLength = 4.2e-5;
  s->skipDopplerEstimate = 0;
  s->carrierFreq = 5300432000.0;
  s->frameSize = 323;
  s->earthRadius = 6370000.0;
  s->velocity = 7500.0;
  s->height = 795000.0;
  s->pulsesInAir = s->nSamples = s->nValidSamples = s->nLooks = 0;
  s->fs = s->azimuthResolution = s->prf = s->chirpSlope = s->dopplerEstimate = 0;
}

unsigned char *RSAT_convertSignalBytes(unsigned char b, unsigned char *out) {
  *out++ = RSAT_cvrt[b >> 4];
  *out++ = RSAT_cvrt[b & 0xF];
  return out;
}

// Writes twice `count` bytes and returns the position after them.
unsigned char *RSAT_unpackBytes(const unsigned char *b, int count, unsigned char *out) {
  for (int i = 0; i < count; ++i)
    out = RSAT_convertSignalBytes(b[i], out);
  return out;
}

// Here each input byte carries one value in its low four bits, so `count` is in bytes: callers
// pass two for each sample.
void RSAT_unpackCeosBytes(const unsigned char *b, int count, unsigned char *out) {
  for (int i = 0; i < count; ++i)
    out[i] = RSAT_cvrt[b[i] & 0xF];
}

// Takes the 50 header bytes apart, reading as far as a[49]. The caller must set h->period
// beforehand, since an unknown ADC rate leaves it as it was.
void RSAT_decodeAux(const unsigned char *a, RSAT_aux *h) {
  h->replicaAGC = a[10] >> 2;
  h->beamSeq = (a[18] << 8) | a[19];
  h->nBeams = (a[22] >> 6) + 1;
  h->adcRate = (a[22] >> 4) & 3;
  h->priCode = a[25] * 32 + (a[26] >> 3);
  h->beamPos = (a[26] >> 1) & 3;
  h->winStartCode = a[27] * 16 + (a[28] >> 4);
  h->winLenCode = a[29] * 16 + (a[30] >> 4);
  h->day = a[43] * 8 + (a[44] >> 5);
  // Seventeen bits over three bytes: low bits of 10, then 140, then 0 make 10 * 4096 + 140 * 16 =
  // 43200, which is noon.
  h->seconds = (a[44] & 0x1F) * 4096 + a[45] * 16 + (a[46] >> 4);
  h->milliseconds = (a[46] & 0xF) * 64 + (a[47] >> 2);
  h->fraction = (a[47] & 3) * 256 + a[48];
  h->hasReplica = (a[49] >> 6) & 1;
  h->rxAGC = a[49] & 0x3F;
  h->imaging = (a[8] >> 5) == 4;
  switch (h->adcRate) {
  case 0:
    h->period = 3.09433944749022e-08;
    h->replicaLen = 1440;
    break;
  case 1:
    h->period = 5.415094033107885e-08;
    h->replicaLen = 822;
    break;
  case 2:
    h->period = 7.735848618725549e-08;
    h->replicaLen = 576;
    break;
  default:
    qorPrintStatus("Error! Unrecognized ADC conversion rate %d!\n", h->adcRate);
    // The length follows from the period the caller supplied, or is 0 when it supplied none.
    h->replicaLen = h->period > 0 ? static_cast<int>(kReplicaTime / h->period) : 0;
  }
  // The pulse interval is 6 * code + 12 samples: code 4000 at the highest rate is 24012 samples,
  // or about 1346 Hz.
  h->prf = h->period > 0 ? 1.0 / ((6 * h->priCode + 12) * h->period) : 0;
  h->rxStart = (6 * h->winStartCode + 30) * h->period;
  h->rxLen = 6 * h->winLenCode + 6;
  h->rxDur = h->rxLen * h->period;
  // A single beam has a five-bit number; several beams have four bits each, the lowest first, so a
  // sequence of 0x21 starts with beams 1 and 2.
  if (h->nBeams == 1) {
    h->beams[0] = h->beamSeq & 0x1F;
    h->beams[1] = h->beams[2] = h->beams[3] = 0;
  } else {
    for (int k = 0; k < 4; ++k)
      h->beams[k] = (h->beamSeq >> (4 * k)) & 0xF;
  }
  // The fraction counts 1024ths of a millisecond.
  h->timeOfDay = h->seconds + (h->milliseconds + h->fraction / 1024.0) / 1000.0;
}

int RSAT_auxHasReplica(const RSAT_aux *h) {
  return h->hasReplica;
}
int RSAT_auxGetBeam(const RSAT_aux *h) {
  return h->beamPos;
}
int RSAT_auxIsImaging(const RSAT_aux *h) {
  if (!h->imaging)
    qorPrintWarning("Not imaging!!\n");
  return h->imaging;
}

void RSAT_auxPrint(const RSAT_aux *h, FILE *f) {
  std::fprintf(f, "\nReplica_AGC: %f\tRx_AGC: %f\tprf %f\n\trxStart %e\trxDur %e\n",
               double(h->replicaAGC), double(h->rxAGC), h->prf, h->rxStart, h->rxDur);
  std::fprintf(f, "fs=%e;timeBase=%e;rxLen=%d\n", 1.0 / h->period, h->period, h->rxLen);
  if (!h->imaging)
    qorPrintWarning("Not imaging!!\n");
  std::fprintf(f, "HasReplica %d; replicaLen %d; imaging=%d; nBeams %d; beam %d\n", h->hasReplica,
               h->replicaLen, h->imaging, h->nBeams, h->beamPos);
  std::fprintf(f, "Beams=%s/%s/%s/%s\n", beam_entry(h->beams[0]).name, beam_entry(h->beams[1]).name,
               beam_entry(h->beams[2]).name, beam_entry(h->beams[3]).name);
  std::fprintf(f, "Day %d; Second %f of day\n", h->day, h->timeOfDay);
}

// Carries the decoded header over into the state. The period and the beam are checked first,
// because the sampling rate and the range gate are worked out from them.
void RSAT_auxUpdate(const RSAT_aux *h, bin_state *s) {
  if (h->period <= 0)
    qorPrintError("The RADARSAT-1 timing header has an unknown ADC rate (%d).\n", h->adcRate);
  const BeamEntry beam0 = beam_entry(h->beams[0]);
  if (beam0.pulses == 0)
    qorPrintError("The RADARSAT-1 timing header names beam %d, which has no timing.\n",
                  h->beams[0]);
  s->nBeams = h->nBeams;
  s->pulsesInAir = beam0.pulses;
  s->nSamples = h->rxLen;
  // A pulse starting in the last replica length of the window is not received whole, so those
  // samples do not count as valid: 9006 received less 1440 leaves 7566.
  s->nValidSamples = h->rxLen - h->replicaLen;
  s->fs = 1.0 / h->period;
  // The three known ADC rates are about 32.3, 18.5 and 12.9 MHz; the first takes this branch, and
  // the other two differ only in chirp slope.
  if (s->fs > 30000000) {
    s->azimuthResolution = 9.0;
    s->nLooks = 1;
    s->chirpSlope = -721400000000.0;
  } else {
    s->azimuthResolution = 12.0;
    s->nLooks = 3;
    s->chirpSlope = s->fs > 15000000 ? -416190000000.0 : -279310000000.0;
  }
  s->prf = h->prf;
  s->prfCode = h->priCode;
  s->dwpCode = h->winStartCode;
  s->dwp = h->rxStart;
  // The echo belongs to a pulse sent several intervals before the window opens, so that time is
  // added: 8 pulses at 1346 Hz come to about 5.94 ms.
  s->rangeGate = h->rxStart + beam0.pulses / s->prf - 4.04e-6;
  s->binaryTime = h->timeOfDay;
  qorPrintStatus("%d pulses in air; beam %d\n", beam0.pulses, h->beams[0]);
  std::snprintf(s->beamMode, sizeof s->beamMode, "%s", beam_entry(h->beams[h->beamPos]).name);
  if (!quietflag)
    RSAT_auxPrint(h, stdout);
}

void RSAT_auxAGC_window(bin_state *s, const RSAT_aux *h) {
  // The window position is passed in samples, so the start time is multiplied by the sampling
  // rate.
  updateAGC_window(s, db2amp(static_cast<float>(h->rxAGC)), static_cast<float>(h->rxStart * s->fs));
}

// Reads one frame and sets its flags. Only the first frame of a line carries a timing header, so
// f->hdr keeps the last one decoded while the following frames are read. At the end of the data
// moreData drops to 0 and later calls read nothing until it is set again.
RSAT_frame *RSAT_readNextFrame(bin_state *s, RSAT_frame *f) {
  f->is_first = f->is_last = f->is_nonData = 0;
  f->beam = -1;
  f->hasReplica = 0;
  if (!s->moreData || FREAD_CHECKED(f->data, 1, 323, s->inFile, 1) < 323) {
    s->moreData = 0;
    return f;
  }
  s->curFrame++;
  if (!(f->data[9] & 1)) {
    f->is_nonData = 1;
  } else {
    const int pos = (f->data[5] >> 1) & 3;
    if (pos == 0)
      f->is_first = 1;
    else if (pos == 1)
      f->is_last = 1;
  }
  if (f->is_first) {
    std::memcpy(f->aux, f->data + 10, 50);
    // Gives RSAT_decodeAux the known sampling period to fall back on.
    f->hdr.period = s->fs > 0 ? 1.0 / s->fs : 0;
    RSAT_decodeAux(f->aux, &f->hdr);
    f->beam = f->hdr.beamPos;
    f->hasReplica = f->hdr.hasReplica;
  }
  return f;
}

namespace {

// Allocates the frame on first use and keeps it in the state, where delete_bin_state frees it.
RSAT_frame *frame_of(bin_state *s) {
  if (!s->workBuffers[0])
    s->workBuffers[0] = CALLOC(1, sizeof(RSAT_frame));
  return static_cast<RSAT_frame *>(s->workBuffers[0]);
}

} // namespace

void RSAT_writeReplica(bin_state *s, const char *fileName, const char *outName, float scale) {
  RSAT_frame *f = frame_of(s);
  const int count = replica_count(s);
  std::vector<unsigned char> rep(2 * static_cast<size_t>(count) + 2 * 311, 0);
  // Only the first frame of a line can announce a replica, so the others are passed over.
  do {
    RSAT_readNextFrame(s, f);
    if (!s->moreData)
      qorPrintError("The RADARSAT-1 data file %s holds no replica.\n", fileName);
  } while (!(f->is_first && f->hasReplica));
  // The first frame holds 311 bytes of line data, 50 of them header, which leaves 261; a replica
  // of 1440 samples goes on with three frames of 311 and 246 bytes of a fifth.
  int done = count < 261 ? count : 261;
  RSAT_unpackBytes(f->data + 60, done, rep.data());
  while (done < count) {
    RSAT_readNextFrame(s, f);
    if (!s->moreData)
      qorPrintError("The RADARSAT-1 data file %s ends inside the replica.\n", fileName);
    const int n = count - done < 311 ? count - done : 311;
    RSAT_unpackBytes(f->data + 10, n, rep.data() + 2 * done);
    done += n;
  }
  write_replica(s, outName, rep, count, scale);
}

void RSAT_writeCeosReplica(bin_state *s, const char *prodName, const char *outName, float scale) {
  RSAT_aux h{};
  const unsigned char *line = nullptr;
  const int count = replica_count(s);
  for (;;) {
    line = getNextCeosLine(s->inFile, s, prodName, outName);
    if (!line)
      qorPrintError("No signal record of %s carries a replica.\n", prodName);
    requireCeosLineBytes(50);
    // The header struct is local, so the period has to be supplied here for an unknown ADC rate.
    h.period = 1.0 / s->fs;
    RSAT_decodeAux(line, &h);
    if (h.hasReplica)
      break;
  }
  // Two bytes a sample here: 1440 samples need 2930 bytes with the header.
  requireCeosLineBytes(50 + 2 * count);
  std::vector<unsigned char> rep(2 * static_cast<size_t>(count));
  RSAT_unpackCeosBytes(line + 50, 2 * count, rep.data());
  write_replica(s, outName, rep, count, scale);
}

bin_state *RSAT_decoder_init(const char *fileName, const char *outName, readPulseFunc *reader) {
  bin_state *s = new_bin_state();
  qorPrintStatus("   Initializing RSAT decoder...\n");
  *reader = RSAT_readNextPulse;
  RSAT_init(s);
  openBinary(s, fileName);
  RSAT_frame *f = frame_of(s);
  for (;;) {
    RSAT_readNextFrame(s, f);
    if (!s->moreData)
      qorPrintError("The RADARSAT-1 data file %s holds no imaging line.\n", fileName);
    // The first imaging header supplies the timing for the whole product.
    if (f->is_first && RSAT_auxIsImaging(&f->hdr))
      break;
  }
  RSAT_auxUpdate(&f->hdr, s);
  RSAT_writeReplica(s, fileName, outName, 1.0f);
  // Finding the replica moved the stream forward, so reading is reset to frame 0 and the lines
  // passed over are not lost.
  s->moreData = 1;
  seekFrame(s, 0);
  return s;
}

bin_state *RSAT_ceos_decoder_init(const char *prodName, const char *outName,
                                  readPulseFunc *reader) {
  bin_state *s = new_bin_state();
  qorPrintStatus("   Initializing RSAT decoder...\n");
  *reader = RSAT_readNextCeosPulse;
  RSAT_init(s);
  s->inFile = openCeos(prodName, outName, s);
  const unsigned char *line = getNextCeosLine(s->inFile, s, prodName, outName);
  if (!line)
    qorPrintError("The CEOS data of %s hold no signal record.\n", prodName);
  requireCeosLineBytes(50);
  RSAT_aux h;
  // Zero lets an unknown ADC rate reach the check in RSAT_auxUpdate instead of an uninitialised
  // value.
  h.period = 0;
  RSAT_decodeAux(line, &h);
  RSAT_auxUpdate(&h, s);
  RSAT_writeCeosReplica(s, prodName, outName, 1.0f);
  FSEEK64(s->inFile, 0, SEEK_SET);
  return s;
}

// Fills `line` with nSamples pairs and returns 1, or returns 0 when the data end, even partway
// through a line.
int RSAT_readNextPulse(bin_state *s, unsigned char *line, const char *, const char *) {
  RSAT_frame *f = frame_of(s);
  do {
    RSAT_readNextFrame(s, f);
    if (!s->moreData)
      return 0;
  } while (!f->is_first);
  RSAT_auxAGC_window(s, &f->hdr);
  // Counts packed bytes, one a sample: with a 1440-sample replica, 1490 bytes are skipped, four
  // whole frames and 246 bytes of the fifth, whose last 65 bytes begin the echo.
  long skip = 50 + (f->hdr.hasReplica ? replica_count(s) : 0);
  int written = 0;
  for (;;) {
    const unsigned char *stream = f->data + 10;
    int avail = 311;
    if (skip >= avail) {
      skip -= avail;
    } else {
      stream += skip;
      avail -= static_cast<int>(skip);
      skip = 0;
      // The last frame usually holds more than the line still needs; the limit keeps the writes
      // inside `line`.
      const int n = s->nSamples - written < avail ? s->nSamples - written : avail;
      RSAT_unpackBytes(stream, n, line + 2 * written);
      written += n;
      if (written == s->nSamples)
        return 1;
    }
    RSAT_readNextFrame(s, f);
    if (!s->moreData)
      return 0;
  }
}

int RSAT_readNextCeosPulse(bin_state *s, unsigned char *line, const char *prodName,
                           const char *outName) {
  const unsigned char *data = getNextCeosLine(s->inFile, s, prodName, outName);
  if (!data)
    return 0;
  requireCeosLineBytes(50);
  RSAT_aux h;
  h.period = 1.0 / s->fs;
  RSAT_decodeAux(data, &h);
  RSAT_auxAGC_window(s, &h);
  // Unlike in the STF frames, the replica takes two bytes a sample here.
  const int start = 50 + (h.hasReplica ? 2 * replica_count(s) : 0);
  // Checked a second time because the length needed is known only once the header is decoded.
  requireCeosLineBytes(start + 2 * s->nSamples);
  RSAT_unpackCeosBytes(data + start, 2 * s->nSamples, line);
  ceosLineCounter(s, nullptr); // the echo header counts no lines: the CEOS line numbers
  return 1;
}
