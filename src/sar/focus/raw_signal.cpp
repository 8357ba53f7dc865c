// Reading level-0 raw signal lines as complex floats: a CEOS CCSD signal
// file (".D") or a raw byte image (".img") described by its ".fmt" file.

#include "focus_internal.h"

#include "ceos.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace qor_focus {

namespace {

// The buffer has room for both strings plus eight characters, which covers the terminator; the
// returned string ends at the first null character.
std::string with_ext(const char *base, const char *ext) {
  std::vector<char> name(std::strlen(base) + std::strlen(ext) + 8, '\0');
  create_name(name.data(), base, ext);
  return name.data();
}

// Whitespace-separated numbers of a line, in the "C" notation.
std::vector<double> numbers(const std::string &line, std::size_t max) {
  // Reading stops at the first token that is not a number, and what came before is kept: "12 3.5
  // x" gives 12 and 3.5, while "12,5" gives just 12. from_chars ignores the locale, so the decimal
  // sign is always a point. Callers tell a missing value by the size of the result.
  std::vector<double> out;
  const char *p = line.c_str(), *end = p + line.size();
  while (p < end && out.size() < max) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
      ++p;
    double v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || next == p)
      break;
    out.push_back(v);
    p = next;
  }
  return out;
}

// Callers carry on as if their check had passed, so this must not return; it relies on
// qorPrintError ending the run.
[[noreturn]] void refuse_format(const std::string &name, const char *why) {
  qorPrintError("The raw-format file %s %s.\n", name.c_str(), why);
}

// Converting a double beyond the int range is undefined in C++, so values are tested here before
// their casts. NaN and infinities fail as well.
bool fits_int(double v) {
  return std::isfinite(v) && std::fabs(v) < 2147483647.0;
}

} // namespace

// Opens the raw data and returns a record that owns the open file; freeGetRec releases both. The
// ".D" file is preferred, and the ".img" file is used if the first is absent or is not in the
// expected format. Both branches must set the line layout before the line buffer is sized at the
// end.
getRec *fillOutGetRec(const char *base) {
  auto *r = new getRec;
  const std::string dName = with_ext(base, ".D");
  const std::string imgName = with_ext(base, ".img");
  FILE *fd = fopen_regular(dName.c_str(), "rb");
  FILE *fi = fopen_regular(imgName.c_str(), "rb");
  bool taken = false;
  if (fd) {
    IOF_VFDR iof{};
    get_ifiledr(base, &iof);
    if (loud())
      qorPrintStatus("Looking for %s...\n", dName.c_str());
    // Five bytes are compared, so the terminator counts too and a longer code with the same start
    // does not match.
    if (std::memcmp(iof.formcode, "CI*2", 5) == 0) {
      if (loud())
        qorPrintStatus("   Found QOR CCSD file '%s'...\n", dName.c_str());
      // The descriptor record's own length (bytes 8 to 11) opens the file; it
      // need not be as long as the signal records.
      unsigned char head[12] = {0};
      const bool have_head = std::fread(head, 1, 12, fd) == 12;
      // The length is stored with the high byte first; going through uint32_t keeps a value with
      // the top bit set from turning negative.
      const int64_t descLen = have_head ? static_cast<uint32_t>(bigInt32(head + 8)) : 0;
      const int64_t size = fileSize(dName.c_str());
      // The bytes of each record ahead of its samples. With records of 10412 bytes and 10000 bytes
      // of SAR data the prefix is 412; 5000 samples of two bytes then just fit, and 5001 are
      // refused by the test below.
      const int prefix = iof.reclen - iof.sardata;
      if (!have_head || iof.reclen <= 0 || iof.datgroup <= 0 || iof.sardata <= 0 || prefix < 0 ||
          int64_t(prefix) + 2 * int64_t(iof.datgroup) > iof.reclen || descLen <= 0 ||
          descLen > size)
        qorPrintError("The signal file %s has an inconsistent descriptor (record length %d, "
                      "SAR data bytes %d, %d samples per line).\n",
                      dName.c_str(), iof.reclen, iof.sardata, iof.datgroup);
      if ((size - descLen) / iof.reclen < 1)
        qorPrintError("The signal file %s holds no whole line: its records are %d bytes long, "
                      "and %lld bytes follow its descriptor.\n",
                      dName.c_str(), iof.reclen, static_cast<long long>(size - descLen));
      r->bytesPerLine = iof.reclen;
      r->sampleCount = iof.datgroup;
      // The division drops an incomplete record at the end of the file, so it is not counted as a
      // line.
      r->lineCount = (size - descLen) / iof.reclen;
      r->headerBytes = descLen + prefix;
      r->dcI = r->dcQ = 15.5f;
      r->flipIQ = 'y';
      r->sampleSize = 2;
      r->fp = fd;
      // The record owns the file from here on; clearing the pointer keeps the fclose below from
      // closing it.
      fd = nullptr;
      taken = true;
    } else {
      std::fprintf(stderr, "  %s is not a CCSD file.\n", dName.c_str());
      if (loud())
        qorPrintStatus("Looking for %s...\n", imgName.c_str());
    }
  }
  if (fd)
    std::fclose(fd);
  if (!taken && fi) {
    if (loud())
      qorPrintStatus("   Found Raw, manual file '%s'...\n", imgName.c_str());
    r->headerBytes = 0;
    r->dcI = r->dcQ = 15.5f;
    r->flipIQ = 'n';
    r->sampleSize = 2;
    r->fp = fi;
    fi = nullptr;
    // Called after the defaults are set, since getSignalFormat replaces just the values its file
    // gives and needs the sample size to work out the line.
    getSignalFormat(base, fileSize(imgName.c_str()), r);
    taken = true;
  }
  if (fi)
    std::fclose(fi);
  if (!taken) {
    delete r;
    qorPrintError("Cannot open the raw signal data: neither %s nor %s can be read.\n",
                  dName.c_str(), imgName.c_str());
  }
  // Room for one whole line of samples; getSignalLine clips its reads to sampleCount, so they stay
  // within it.
  r->buffer.assign(static_cast<std::size_t>(r->sampleCount * r->sampleSize), 0);
  return r;
}

void getSignalFormat(const char *base, int64_t fileSize, getRec *r) {
  const std::string name = with_ext(base, ".fmt");
  FILE *fp = FOPEN(name.c_str(), "r");
  std::vector<std::string> lines;
  std::string line;
  while (qor_read_line(fp, line))
    lines.push_back(line);
  FCLOSE(fp);

  int bytesPerLine = r->bytesPerLine, header = static_cast<int>(r->headerBytes);
  if (!lines.empty()) {
    const std::vector<double> v = numbers(lines[0], 2);
    if (v.size() == 2) {
      if (!fits_int(v[0]) || !fits_int(v[1]))
        refuse_format(name, "gives a line length out of range");
      bytesPerLine = static_cast<int>(v[0]);
      header = static_cast<int>(v[1]);
    }
  }
  if (lines.size() > 1) {
    const std::vector<double> v = numbers(lines[1], 2);
    if (v.size() == 2) {
      r->dcI = static_cast<float>(v[0]);
      r->dcQ = static_cast<float>(v[1]);
    }
  }
  if (lines.size() > 2) {
    const std::size_t at = lines[2].find_first_not_of(" \t");
    if (at != std::string::npos)
      r->flipIQ = lines[2][at];
  }
  // At least one whole sample must follow the header. Lines of 1000 bytes with a 100-byte header
  // and two-byte samples hold 450 samples.
  if (header < 0 || bytesPerLine <= header || (bytesPerLine - header) / r->sampleSize < 1)
    refuse_format(name, "describes lines no longer than their header");
  // A line longer than the data would be read into a buffer of its
  // length and never filled: such a format describes no line of its file.
  if (fileSize / bytesPerLine < 1)
    refuse_format(name, ("gives lines of " + std::to_string(bytesPerLine) +
                         " bytes, but its signal data hold " + std::to_string(fileSize) +
                         " bytes: not one whole line")
                            .c_str());
  r->bytesPerLine = bytesPerLine;
  r->headerBytes = header;
  r->lineCount = fileSize / bytesPerLine;
  r->sampleCount = (bytesPerLine - header) / r->sampleSize;

  // Lines 5 onward: stretches of raw lines with their window position and gain.
  struct Stretch {
    int64_t first;
    double pos, gain;
  };
  std::vector<Stretch> stretches;
  for (std::size_t k = 4; k < lines.size(); ++k) {
    const std::vector<double> v = numbers(lines[k], 3);
    if (v.empty())
      continue;
    // The start must be a whole number. The position is tested as its distance from the first
    // stretch, because that difference is what gets cast to int further down.
    if (v.size() < 3 || !fits_int(v[0]) || v[0] != std::trunc(v[0]) || !std::isfinite(v[1]) ||
        !std::isfinite(v[2]) || !fits_int(v[1] - (stretches.empty() ? v[1] : stretches[0].pos)))
      refuse_format(name, ("has an unreadable window stretch: " + lines[k]).c_str());
    const Stretch s{static_cast<int64_t>(v[0]), v[1], v[2]};
    if (s.first < 0 || s.first >= r->lineCount)
      refuse_format(name, "lists a window stretch that starts outside the signal file");
    // Equal starts are accepted: the earlier of the two then covers no lines and the later one
    // takes effect.
    if (!stretches.empty() && s.first < stretches.back().first)
      refuse_format(name, "lists its window stretches out of order");
    stretches.push_back(s);
  }
  // Both window tables stay empty here, which getSignalLine takes as shift 0 and gain 1 for all
  // lines.
  if (stretches.empty())
    return;
  // Lines ahead of the first stretch keep these values, shift 0 and gain 1.
  r->windowShift.assign(static_cast<std::size_t>(r->lineCount), 0);
  r->windowGain.assign(static_cast<std::size_t>(r->lineCount), 1.0f);
  const double reference = stretches[0].pos;
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    const int64_t end = k + 1 < stretches.size() ? stretches[k + 1].first : r->lineCount;
    for (int64_t l = stretches[k].first; l < end; ++l) {
      // Shifts are relative to the first stretch, whose own shift is 0, and the fraction is cut
      // off: positions 800 and 812.7 give a shift of 12.
      r->windowShift[static_cast<std::size_t>(l)] = static_cast<int>(stretches[k].pos - reference);
      r->windowGain[static_cast<std::size_t>(l)] = static_cast<float>(stretches[k].gain);
    }
  }
}

// Fills n samples starting at range sample `first`, with zeros wherever the file has no data, so
// callers may ask beyond the ends of a line or of the file. The record's buffer and file position
// are shared by its calls, so one record can serve one call at a time.
void getSignalLine(const getRec *r, int64_t line, complexFloat *out, int first, int n) {
  for (int i = 0; i < n; ++i)
    out[i] = complexFloat{0.0f, 0.0f};
  if (line < 0 || line >= r->lineCount || n <= 0)
    return;
  int shift = 0;
  float gain = 1.0f;
  if (!r->windowShift.empty()) {
    shift = r->windowShift[static_cast<std::size_t>(line)];
    gain = r->windowGain[static_cast<std::size_t>(line)];
  }
  // Output sample i comes from raw sample a + i. With first = 10, a shift of 30 and n = 100, a is
  // -20: raw samples 0 to 79 are read and land at out + 20, and the first 20 outputs stay zero.
  const int64_t a = int64_t(first) - shift;
  const int64_t from = std::max<int64_t>(a, 0);
  const int64_t to = std::min<int64_t>(a + n, r->sampleCount);
  if (to <= from)
    return;
  const int64_t count = to - from;
  unsigned char *buf = const_cast<unsigned char *>(r->buffer.data());
  FSEEK64(r->fp, line * r->bytesPerLine + r->headerBytes + from * r->sampleSize, SEEK_SET);
  if (std::fread(buf, static_cast<std::size_t>(r->sampleSize), static_cast<std::size_t>(count),
                 r->fp) != static_cast<std::size_t>(count)) {
    std::snprintf(errbuf, sizeof errbuf,
                  "   ERROR: Problem reading signal data file on line %lld!\n",
                  static_cast<long long>(line));
    printErr(errbuf);
  }
  complexFloat *o = out + (from - a);
  const int size = r->sampleSize;
  const float dcI = r->dcI, dcQ = r->dcQ;
  // With 'y' the second byte of a pair is the real part; any other character, a capital Y
  // included, takes the first. Bytes 20 and 10 with offsets of 15.5 and gain 1 give (-5.5, 4.5)
  // here and (4.5, -5.5) below.
  if (r->flipIQ == 'y') {
    for (int64_t k = 0; k < count; ++k) {
      const float b0 = buf[k * size], b1 = buf[k * size + 1];
      o[k] = complexFloat{gain * (b1 - dcQ), gain * (b0 - dcI)};
    }
  } else {
    for (int64_t k = 0; k < count; ++k) {
      const float b0 = buf[k * size], b1 = buf[k * size + 1];
      o[k] = complexFloat{gain * (b0 - dcI), gain * (b1 - dcQ)};
    }
  }
}

// Accepts null, and closes the file before the record that holds it is deleted.
void freeGetRec(getRec *r) {
  if (!r)
    return;
  if (r->fp)
    FCLOSE(r->fp);
  delete r;
}

void fetchReferenceFunction(const char *base, complexFloat *out, int count) {
  const std::string name = with_ext(base, ".replica");
  FILE *fp = FOPEN(name.c_str(), "r");
  if (loud())
    qorPrintStatus("   Reading pulse replica from '%s'.\n", name.c_str());
  std::string line;
  // The first line of the replica file is read and dropped; the samples start on the second.
  qor_read_line(fp, line);
  for (int i = 0; i < count; ++i) {
    out[i] = complexFloat{0.0f, 0.0f};
    if (!qor_read_line(fp, line))
      break;
    const std::vector<double> v = numbers(line, 2);
    // A line with fewer than two readable numbers leaves its sample at zero but still takes up its
    // place, so later samples keep their positions.
    if (v.size() == 2)
      out[i] = complexFloat{static_cast<float>(v[0]), static_cast<float>(v[1])};
  }
  FCLOSE(fp);
}

} // namespace qor_focus
