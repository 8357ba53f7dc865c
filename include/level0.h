#ifndef QOR_LEVEL0_H
#define QOR_LEVEL0_H

// Level-0 signal ingest: the decoder state shared by the satellite decoders,
// sequential reading of CEOS level-0 records, the focusing processor's
// raw-format (".fmt") and parameter (".in") files, and the satellite frame
// and pulse decoders (ERS; JERS-1 and ALOS; RADARSAT-1).
//
// Raw image lines are nSamples interleaved unsigned bytes I, Q (no header).

#include "date_time.h"
#include "qor_meta.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The missing-line table: per bucket of 1024 output lines a default echo
// window code, the window-code changes (key: line, value1: code) and the
// lines reported missing (key: line, two values).
typedef struct link_node {
  int key;
  int value1;
  int value2;
  struct link_node *next;
} link_node;

typedef struct missing_bucket {
  int defaultCode;
  link_node *dwpChanges;
  link_node *missing;
} missing_bucket;

typedef struct missing_table {
  int count; // ceil(frames in the data file / 10) buckets
  missing_bucket *buckets;
} missing_table;

typedef struct bin_state {
  char satName[100]; // "ERS1", "ERS2", "JERS1", "RSAT1", "ALOS"
  char beamMode[16]; // "STD"; RADARSAT-1 beam names reach 12 characters
  int skipDopplerEstimate;
  int pulsesInAir;
  int nSamples; // complex samples per echo line
  int nBeams;
  double chirpSlope;  // Hz/s
  double carrierFreq; // Hz
  double fs;          // range sampling rate, Hz
  double prf;         // Hz
  int prfCode;
  double dwp; // data window position, s
  int dwpCode;
  double rangeGate; // two-way time to the first sample, s
  double binaryTime;
  FILE *inFile;
  int curFrame;
  int totalFrames;
  int frameSize;
  int64_t inFileSize;
  missing_table *missingTable;
  int moreData; // 0 once the frame readers hit the end of the data
  int nValidSamples;
  double dopplerEstimate; // in units of the PRF
  double iBias, qBias;
  double earthRadius, velocity, height; // m, m/s, m
  double pulseLength;                   // s
  char lookDir;
  double azimuthResolution; // m
  int nLooks;
  FILE *fmtFile;
  int linesWritten;
  void *workBuffers[4];
  // The line counter of the echo line decoded last (-1 when its format
  // carries none), the value at which that counter wraps to 0 (0: never),
  // and a routine that gives the counter of the line after it without
  // taking that line (-1 when it cannot tell; null: no such routine). The
  // pulse readers set them; the drivers put each line in its place by them.
  int64_t lineCounter;
  int64_t counterWrap;
  int64_t (*peekLineCounter)(struct bin_state *s);
} bin_state;

// Decodes the next echo line into `line` (2 * nSamples bytes). Returns 1 for
// a decoded line, 0 when the data ended first (the line is then not valid).
typedef int (*readPulseFunc)(bin_state *s, unsigned char *line, const char *prodName,
                             const char *outName);

// --- state and CEOS records ---
bin_state *new_bin_state(void);
void delete_bin_state(bin_state *s);
// Opens the product's data file and reads past its descriptor record: the
// file named by ceos_level0_use_data_file when it is one of the product's,
// else the first.
FILE *openCeos(const char *prodName, const char *outName, bin_state *s);
// The data file (one of the product's, as the CEOS names give it) that the
// next openCeos reads; null or "" goes back to the first.
void ceos_level0_use_data_file(const char *dataName);
// The line data (record byte 192) of the next record, or null at the end of
// the data (fewer than 12 header bytes). A record shorter than 12 bytes, or
// one longer than the record buffer, ends the process naming the record.
unsigned char *getNextCeosLine(FILE *f, bin_state *s, const char *prodName, const char *outName);
// Ends the process naming the last record unless it holds `bytes` bytes of
// line data (from record byte 192).
void requireCeosLineBytes(int bytes);
// The counter a decoder reads from a CEOS record's line data (`bytes` of
// them), with the value it wraps at; -1 when the line data are too short.
typedef int64_t (*ceosOwnCounter)(const unsigned char *line, int bytes, int64_t *wrap);
// Sets the state's line counter from the CEOS record read last: its CEOS
// line number (record bytes 12-15) when the record carries one, else the
// decoder's own counter of its line data (`own`; null when the decoder's
// records have none). The look-ahead reads the next record the same way.
void ceosLineCounter(bin_state *s, ceosOwnCounter own);
int ceosLen(const char *prodName);

// --- processor files and metadata ---
bin_state *convertMetadata_ceos(const char *prodName, const char *outName, int *nLines,
                                readPulseFunc *reader);
void createMeta_ceos(bin_state *s, const struct dataset_sum_rec *dssr, const char *prodName,
                     const char *outName);
void addStateVector(bin_state *s, const stateVector *vec);
// Fills the general and SAR blocks from the state; with stfFlag set, also
// what the STF product prodName's parameter file gives (processor, raw
// image type, orbit and its direction, error rate, missing lines, original
// size, the GEM6 ellipsoid). prodName is read only with stfFlag.
void updateMeta(bin_state *s, meta_parameters *meta, const char *prodName, int stfFlag);
void updateAGC_window(bin_state *s, float agc, float window);
void writeTIRVOformat(bin_state *s, const char *outName);
void writeTIRVOparams(bin_state *s, const char *outName, double c0, double c1, double c2);
// The Doppler terms handed to writeTIRVOparams from a summary record's
// cross-track terms (in Hz): the set-up rule (|c1| > 1 drops the linear and
// quadratic terms) when `setup` is set, the end-of-data rule otherwise.
void ceos_doppler_terms(const double crt[3], double prf, int setup, double out[3]);

// --- missing-line table (owned by the state; delete_bin_state frees it) ---
// Builds the state's table with empty lists (a table held before is freed).
missing_table *createMissing(bin_state *s);
// A window-code change at `line`; later buckets default to the new code.
void addDWP_code(bin_state *s, int line, int code);
// The window code expected at `line`; -100 without a table.
int expectedDWP_code(bin_state *s, int line);
void addMissing(bin_state *s, int line, int value1, int value2);
// The two values of the first entry of `line`, else 0 and 0.
void find1Missing(bin_state *s, int line, int *value1, int *value2);
// Sums of the values of the lines after firstLine up to and including lastLine.
void findMissing(bin_state *s, int firstLine, int lastLine, int *sum1, int *sum2);
void freeMissing(bin_state *s);
// List helpers: append (returns the new node), the first node of a key, the
// last node whose key is not above `key`, and freeing a whole list.
link_node *link_addToEnd(link_node **list, int key, int value1, int value2);
link_node *link_find(link_node *list, int key);
link_node *link_findBefore(link_node *list, int key);
void list_free(link_node *list);

// --- shared decoder helpers ---
void openBinary(bin_state *s, const char *fileName);
void seekFrame(bin_state *s, int n);
void extractBits(const unsigned char *src, int bitOffset, int count, unsigned char *dest);
float db2amp(float dB);
void scaleSamples(const bin_state *s, unsigned char *line, int first, int count, double factor);

// --- ERS ---
typedef struct {
  double binaryTime;
  int dwpCode;
  double dwp;
  int prfCode;
  double prf;
  int rfAtten;
  uint32_t formatCounter; // image format counter: one count per echo line
} ERS_aux;

typedef struct {
  unsigned char data[256];
  int is_aux, is_zero, is_echo;
  unsigned char aux[230];
  ERS_aux hdr;
} ERS_frame;

void ERS_init(bin_state *s);
bin_state *ERS_decoder_init(const char *fileName, const char *outName, readPulseFunc *reader);
bin_state *ERS_ceos_decoder_init(const char *prodName, const char *outName, readPulseFunc *reader);
int ERS_readNextPulse(bin_state *s, unsigned char *line, const char *prodName, const char *outName);
int ERS_readNextCeosPulse(bin_state *s, unsigned char *line, const char *prodName,
                          const char *outName);
ERS_frame *ERS_readNextFrame(bin_state *s, ERS_frame *f);
void ERS_decodeAux(const unsigned char *aux, ERS_aux *hdr);
void ERS_auxUpdate(const ERS_aux *hdr, bin_state *s);
void ERS_auxAGC_window(bin_state *s, const ERS_aux *hdr);
unsigned char *ERS_unpackBytes(const unsigned char *bytes, int count, unsigned char *out);
// One 5-byte group to its eight 5-bit values; returns the position after them.
unsigned char *ERS_convertSignalBytes(const unsigned char *group, unsigned char *out);
// The ERS header has no diagnostic print: writes nothing.
void ERS_auxPrint(const ERS_aux *hdr, FILE *f);

// Diagnostics the decoders offer besides their own paths. check_sync counts
// the bytes that differ from the expected synchronisation bytes (process-wide
// error and checked counts) and reports each; returns this call's errors.
int check_sync(const unsigned char *bytes, int count, const unsigned char *expected);
// The satellite by the file's first three sync bytes: 11 (0xFA), 12 (0xFF),
// 13 (0x1A), 10 for any other.
int determine_satellite(const char *fileName);
// A pseudo-random value in [0, 1] (rand() & 0x3FFF over 16383).
double realRand(void);
// Bits that differ between a and b.
int num_bit_errors(unsigned char a, unsigned char b);
// A new 65536-byte table: entry i * 256 + j = num_bit_errors(i, j) (FREE).
unsigned char *createBitErrorTable(void);

// --- JERS-1 and ALOS ---
typedef struct {
  int dwpCode;
  double dwp;
  int prfCode;
  double prf;    // -99 for codes 5 to 7
  int stcOffset; // STC start in units of 10 us
  int agc;       // dB
  int frameCounter;
} JRS_aux;

typedef struct {
  unsigned char data[4660];
  unsigned char aux[12];
  JRS_aux hdr;
} JRS_frame;

void JRS_init(bin_state *s);
void ALOS_init(bin_state *s);
bin_state *JRS_decoder_init(const char *fileName, const char *outName, readPulseFunc *reader);
bin_state *JRS_ceos_decoder_init(const char *prodName, const char *outName, readPulseFunc *reader);
bin_state *ALOS_ceos_decoder_init(const char *prodName, const char *outName, readPulseFunc *reader);
int JRS_readNextPulse(bin_state *s, unsigned char *line, const char *prodName, const char *outName);
int JRS_readNextCeosPulse(bin_state *s, unsigned char *line, const char *prodName,
                          const char *outName);
int ALOS_readNextCeosPulse(bin_state *s, unsigned char *line, const char *prodName,
                           const char *outName);
JRS_frame *JRS_readNextFrame(bin_state *s, JRS_frame *f);
// Header bytes from the interleaved bits of an STF frame / the 3-bit values
// of a CEOS record's line data.
unsigned char deInterlace(unsigned char a, unsigned char b);
void threeOfEight(const unsigned char *values, unsigned char *out);
void JRS_auxUnpack(const unsigned char *frame, unsigned char *aux);
void JRS_auxCeosUnpack(const unsigned char *line, unsigned char *aux);
void JRS_auxDecode(const unsigned char *aux, JRS_aux *h);
int JRS_auxStc(const JRS_aux *h);
void JRS_auxUpdate(const JRS_aux *h, bin_state *s);
void JRS_auxAGC_window(bin_state *s, const JRS_aux *h);
unsigned char *JERS_unpackBytes(const unsigned char *bytes, int count, unsigned char *out);
void JRS_stcCompensate(bin_state *s, int stcOffset, unsigned char *line);
// The same over a line of nSamples complex samples.
void JRS_stcCompensate(bin_state *s, int stcOffset, unsigned char *line, int nSamples);
// The twelve sample blocks of a 4660-byte STF frame into `line` (6144
// samples), without header, AGC or STC; returns the position after them.
unsigned char *decodePulse(const unsigned char *frame, unsigned char *line);
void JRS_auxPrint(const JRS_aux *h, FILE *f);

// --- RADARSAT-1 ---
typedef struct {
  int replicaAGC, beamSeq, nBeams, adcRate, priCode, beamPos;
  int winStartCode, winLenCode, day, seconds, milliseconds, fraction;
  int hasReplica, rxAGC, imaging;
  double period; // s; kept from before for an unknown ADC rate
  int replicaLen;
  double prf, rxStart, rxDur;
  int rxLen;
  int beams[4];
  double timeOfDay; // s
} RSAT_aux;

typedef struct {
  unsigned char data[323];
  int is_first, is_last, is_nonData;
  unsigned char aux[50];
  RSAT_aux hdr;
  int beam; // -1 when none
  int hasReplica;
} RSAT_frame;

void RSAT_init(bin_state *s);
bin_state *RSAT_decoder_init(const char *fileName, const char *outName, readPulseFunc *reader);
bin_state *RSAT_ceos_decoder_init(const char *prodName, const char *outName, readPulseFunc *reader);
int RSAT_readNextPulse(bin_state *s, unsigned char *line, const char *prodName,
                       const char *outName);
int RSAT_readNextCeosPulse(bin_state *s, unsigned char *line, const char *prodName,
                           const char *outName);
RSAT_frame *RSAT_readNextFrame(bin_state *s, RSAT_frame *f);
// Decodes the 50 header bytes; h->period must hold the period to keep for an
// unknown ADC rate (0 when there is none).
void RSAT_decodeAux(const unsigned char *bytes, RSAT_aux *h);
void RSAT_auxUpdate(const RSAT_aux *h, bin_state *s);
void RSAT_auxAGC_window(bin_state *s, const RSAT_aux *h);
int RSAT_auxHasReplica(const RSAT_aux *h);
int RSAT_auxGetBeam(const RSAT_aux *h);
int RSAT_auxIsImaging(const RSAT_aux *h);
void RSAT_auxPrint(const RSAT_aux *h, FILE *f);
unsigned char *RSAT_unpackBytes(const unsigned char *bytes, int count, unsigned char *out);
// One stream byte to its two table values (high nibble first).
unsigned char *RSAT_convertSignalBytes(unsigned char byte, unsigned char *out);
// The set-ups' replica search and ".replica" writing (outName's extension
// replaced): from the STF frames that follow the stream position, and from
// the CEOS records that follow; every value written is also multiplied by
// `scale`.
void RSAT_writeReplica(bin_state *s, const char *fileName, const char *outName, float scale);
void RSAT_writeCeosReplica(bin_state *s, const char *prodName, const char *outName, float scale);
// One value per byte; bytes above 15 use their low 4 bits.
void RSAT_unpackCeosBytes(const unsigned char *bytes, int count, unsigned char *out);

// --- STF ingest ---
void import_stf(const char *inBaseName, const char *outBaseName, radiometry_t radiometry,
                const char *inMetaName, int lat_constrained, double lowerLat, double upperLat,
                const char *prcPath);
meta_parameters *meta_read_stf(const char *fileName);
bin_state *convertMetadata_lz(const char *dataName, const char *outName, int *nLines,
                              readPulseFunc *reader);
void createMeta_lz(bin_state *s, const char *dataName, const char *outName, const char *dateText,
                   int svIndex, float c0, float c1, float c2, int prcFlag, const char *prcPath);
void estimateDoppler(const char *dataName, float *c0, float *c1, float *c2);
void time_range2Doppler(const char *dataName, double t, double r0, float *c0, float *c1, float *c2);
void get_spheroid_axes_lengths(const char *name, double *a, double *b);
// A level-zero processor's state-vector date, "DD-MON-YYYY hh:mm:ss.sss"
// (month "JAN" ... "DEC"); a text it cannot read ends the process.
void lzStateTime(const char *text, calendar_date *date, clock_time *time);
// The output line range of a latitude subset, the first line's date text (17
// digits), the state-vector index and the Doppler terms.
void createSubset(const char *dataName, double lower, double upper, int *first, int *last,
                  std::string *dateText, int *svIndex, float dop[3]);

// --- CEOS level-0 import pass and metadata ---
void import_ceos_raw(const char *inDataName, const char *inMetaName, const char *outBaseName,
                     const char *outMetaName, const char *bandExt, int band, int nBands,
                     radiometry_t radiometry, int line, int sample, int width, int height,
                     int import_single_band);
meta_parameters *meta_read_raw(const char *inName);

#endif // QOR_LEVEL0_H
