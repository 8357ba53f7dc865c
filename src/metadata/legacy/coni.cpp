// CONI text: nested named blocks of "key: value" lines (the old-style
// metadata layout).  Fields are found by their full path, scanning forward
// from where the previous read stopped, so repeated paths read in file order.

#include "qor_meta.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Applied before trailing blanks are trimmed, so a long value may come out shorter still.
constexpr size_t kMaxValue = 254;

// Deepest block nesting read or written; the texts nest a few levels.
constexpr size_t kMaxNesting = 64;

// Callers rely on this not returning: the readers write through `err` right after the branch that
// ends here when `err` is null.
[[noreturn]] void coni_fatal(const std::string &msg) {
  fputs(msg.c_str(), stdout);
  fflush(stdout);
  exit(1);
}

// `fmt` must hold a single "%s". The buffer then has room for the format, the argument and the
// terminator, and the string is cut to the length actually written.
std::string fmt1(const char *fmt, const std::string &a) {
  std::string out(strlen(fmt) + a.size() + 16, '\0');
  int n = snprintf(out.data(), out.size(), fmt, a.c_str());
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Opening for writing empties an existing file. The old handle is overwritten without being
// closed, so `coniReopen` closes it first. Position, nesting and line number start afresh
// together, because `scan` needs them to agree.
void open_file(coniStruct *coni) {
  coni->file = fopen(coni->fileName.c_str(), coni->direction == CONI_WRITE ? "w" : "r");
  if (!coni->file)
    coni_fatal(fmt1("ERROR!  Couldn't open CONI file '%s'!\n", coni->fileName));
  coni->level = 0;
  coni->prefix.clear();
  coni->prefix_ends.clear();
  coni->lineNo = 0;
}

std::string first_token(const std::string &s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return std::string();
  size_t e = s.find_first_of(" \t", b);
  return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// Remembers the prefix length before adding the name, so that leaving can cut back to it. With
// prefix "a.", entering "b" stores 2 and gives "a.b.".
void enter_level(coniStruct *coni, const std::string &name) {
  if (coni->prefix_ends.size() >= kMaxNesting) {
    std::string msg(coni->fileName.size() + 96, '\0');
    int n = snprintf(msg.data(), msg.size(),
                     "ERROR!  Blocks nested more than %zu deep by line %d of file '%s'!\n",
                     kMaxNesting, coni->lineNo, coni->fileName.c_str());
    msg.resize(static_cast<size_t>(n));
    coni_fatal(msg);
  }
  coni->prefix_ends.push_back(coni->prefix.size());
  coni->prefix += name;
  coni->prefix += '.';
  ++coni->level;
}

void leave_level(coniStruct *coni) {
  if (coni->level <= 0) {
    std::string msg(coni->fileName.size() + 64, '\0');
    int n = snprintf(msg.data(), msg.size(), "ERROR!  Too many '}' by line %d of file '%s'!\n",
                     coni->lineNo, coni->fileName.c_str());
    msg.resize(static_cast<size_t>(n));
    coni_fatal(msg);
  }
  --coni->level;
  // `coniWrite` raises `level` without adding to `prefix_ends`, so the stack can be empty while
  // the level is above zero.
  if (!coni->prefix_ends.empty()) {
    coni->prefix.resize(coni->prefix_ends.back());
    coni->prefix_ends.pop_back();
  }
}

// Scans forward for the path; on a match returns true with the value.
bool scan(coniStruct *coni, const std::string &path, std::string &value) {
  std::string line;
  while (qor_read_line(coni->file, line)) {
    ++coni->lineNo;
    if (!line.empty() && line[0] == '#')
      continue;
    size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.resize(hash);
    std::string tok = first_token(line);
    if (tok.empty())
      continue;
    // Block lines change the prefix and are not compared with the path. The brace may stand
    // anywhere before a '#', and an opening one is tested first.
    if (line.find('{') != std::string::npos) {
      enter_level(coni, tok);
      continue;
    }
    if (line.find('}') != std::string::npos) {
      leave_level(coni);
      continue;
    }
    // Compares the path with prefix plus token without building the joined string. The token runs
    // up to the first blank and so keeps its colon: in block "state", the line "time: 5" answers
    // to the path "state.time:".
    if (path.size() != coni->prefix.size() + tok.size() ||
        path.compare(0, coni->prefix.size(), coni->prefix) != 0 ||
        path.compare(coni->prefix.size(), std::string::npos, tok) != 0)
      continue;
    size_t colon = line.find(':');
    // Skips the colon and the one separator after it. For "count: 3" the colon is at 5, so the
    // value starts at 7 and is "3". With no colon, or nothing after it, the value is empty.
    size_t start = colon == std::string::npos ? line.size() : colon + 2;
    value = start < line.size() ? line.substr(start, kMaxValue) : std::string();
    // Removes the padding that `coniWrite` puts before a comment and that `coniIO_double` adds to
    // short numbers.
    if (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
      size_t e = value.find_last_not_of(" \t");
      value.resize(e == std::string::npos ? 0 : e + 1);
    }
    return true;
  }
  return false;
}

// Finds the path from the current position, wrapping around once.
bool find_field(coniStruct *coni, const char *path, std::string &value) {
  if (coni->direction == CONI_WRITE) {
    coni_fatal(fmt1("ERROR!  You cannot read from the output file '%s'!\n", coni->fileName));
  }
  std::string p(path ? path : "");
  // Continues with the prefix and nesting left by the previous read, so asking for a repeated path
  // again gives its next occurrence. After the last one, the reopened file yields the first again.
  if (scan(coni, p, value))
    return true;
  coniReopen(coni);
  return scan(coni, p, value);
}

[[noreturn]] void missing_field(coniStruct *coni, const char *path) {
  std::string msg = "ERROR!\nCouldn't find field '" + std::string(path ? path : "") +
                    "' in\nconi file '" + coni->fileName + "'.\n";
  coni_fatal(msg);
}

bool to_int(const std::string &v, int *out) {
  // "%i" also accepts other bases: "0x10" gives 16 and "010" gives 8. Text after the number is
  // ignored.
  return sscanf(v.c_str(), "%i", out) == 1;
}

// "%lg"-style conversion that does not depend on the locale.
bool to_double(const std::string &v, double *out) {
  const char *b = v.c_str();
  const char *e = b + v.size();
  while (b < e && (*b == ' ' || *b == '\t'))
    ++b;
  // `from_chars` does not accept a leading plus, so it is skipped by hand.
  if (b < e && *b == '+')
    ++b;
  auto r = std::from_chars(b, e, *out);
  return r.ec == std::errc() || r.ec == std::errc::result_out_of_range;
}

std::string join(const char *prefix, const char *key) {
  return std::string(prefix ? prefix : "") + (key ? key : "");
}

} // namespace

coniStruct *coniOpen(const char *fileName, int direction) {
  auto *coni = new coniStruct;
  coniInit(coni, fileName, direction);
  return coni;
}

void coniInit(coniStruct *coni, const char *fileName, int direction) {
  coni->fileName = fileName ? fileName : "";
  coni->direction = direction;
  open_file(coni);
}

// Starts again at the top of the file with the nesting cleared. In write mode this discards what
// has been written so far.
void coniReopen(coniStruct *coni) {
  if (coni->file)
    fclose(coni->file);
  coni->file = nullptr;
  open_file(coni);
}

void coniClose(coniStruct *coni) {
  if (!coni)
    return;
  if (coni->file)
    fclose(coni->file);
  delete coni;
}

// Returns a copy that the caller must release with `free`. With a null `err` a missing field ends
// the program; otherwise `err` becomes 1 and the result is null.
char *coniStr(coniStruct *coni, const char *path, int *err) {
  std::string v;
  if (!find_field(coni, path, v)) {
    if (!err)
      missing_field(coni, path);
    *err = 1;
    return nullptr;
  }
  if (err)
    *err = 0;
  return strdup(v.c_str());
}

// `err` tells the outcomes apart: 0 for success, 1 for a missing field, 2 for text that is no
// integer. With a null `err` both failures end the program.
int coniInt(coniStruct *coni, const char *path, int *err) {
  std::string v;
  if (!find_field(coni, path, v)) {
    if (!err)
      missing_field(coni, path);
    *err = 1;
    return 0;
  }
  int out = 0;
  if (!to_int(v, &out)) {
    if (!err)
      coni_fatal(fmt1("ERROR! Couldn't convert '%s' to an integer.\n", v));
    *err = 2;
    return out;
  }
  if (err)
    *err = 0;
  return out;
}

double coniDouble(coniStruct *coni, const char *path, int *err) {
  std::string v;
  if (!find_field(coni, path, v)) {
    if (!err)
      missing_field(coni, path);
    *err = 1;
    return 0.0;
  }
  double out = 0.0;
  if (!to_double(v, &out)) {
    if (!err)
      coni_fatal(fmt1("ERROR! Couldn't convert '%s' to a float.\n", v));
    *err = 3;
    return out;
  }
  if (err)
    *err = 0;
  return out;
}

int coniIO_str(coniStruct *coni, const char *prefix, const char *key, char *value,
               size_t value_size, const char *comment) {
  // Writing uses the key alone, since the enclosing blocks already stand in the file; `prefix`
  // matters only for reading. The result is the length of the written line, against 0 after a
  // read.
  if (coni->direction == CONI_WRITE)
    return coniWrite(coni, key, value, comment);
  std::string path = join(prefix, key);
  std::string v;
  if (!find_field(coni, path.c_str(), v))
    missing_field(coni, path.c_str());
  // Cuts the text to `value_size` - 1 characters and terminates it.
  if (value && value_size > 0)
    snprintf(value, value_size, "%s", v.c_str());
  return 0;
}

int coniIO_int(coniStruct *coni, const char *prefix, const char *key, int *value,
               const char *comment) {
  if (coni->direction == CONI_WRITE) {
    char buf[32];
    snprintf(buf, sizeof buf, "%i", *value);
    coniWrite(coni, key, buf, comment);
    return 1;
  }
  std::string path = join(prefix, key);
  std::string v;
  if (!find_field(coni, path.c_str(), v))
    missing_field(coni, path.c_str());
  // A missing field is fatal, but one that does not convert returns 0 and leaves `*value` as it
  // was.
  return to_int(v, value) ? 1 : 0;
}

int coniIO_double(coniStruct *coni, const char *prefix, const char *key, double *value,
                  const char *comment) {
  if (coni->direction == CONI_WRITE) {
    char buf[64];
    // Eleven significant digits, padded on the right to 16 characters: 2.5 is followed by 13
    // blanks, which `scan` strips on reading.
    snprintf(buf, sizeof buf, "%-16.11g", *value);
    coniWrite(coni, key, buf, comment);
    return 1;
  }
  std::string path = join(prefix, key);
  std::string v;
  if (!find_field(coni, path.c_str(), v))
    missing_field(coni, path.c_str());
  return to_double(v, value) ? 1 : 0;
}

int coniIO_char(coniStruct *coni, const char *prefix, const char *key, char *value,
                const char *comment) {
  if (coni->direction == CONI_WRITE) {
    char buf[2] = {*value, '\0'};
    coniWrite(coni, key, buf, comment);
    return 1;
  }
  std::string path = join(prefix, key);
  std::string v;
  if (!find_field(coni, path.c_str(), v))
    missing_field(coni, path.c_str());
  if (v.empty())
    return 0;
  *value = v[0];
  return 1;
}

// Does nothing when reading, because `scan` follows the blocks itself. When writing, `block` must
// contain the '{', since `coniWrite` indents what follows only if it sees one in the key.
void coniIO_structOpen(coniStruct *coni, const char *block, const char *comment) {
  if (coni->direction == CONI_WRITE)
    coniWrite(coni, block, "", comment);
}

void coniIO_structClose(coniStruct *coni, const char *comment) {
  if (coni->direction == CONI_WRITE)
    coniWrite(coni, "}", "", comment);
}

int coniWrite(coniStruct *coni, const char *key, const char *value, const char *comment) {
  if (coni->direction != CONI_WRITE) {
    coni_fatal(fmt1("ERROR!  You cannot write to the input file '%s'!\n", coni->fileName));
  }
  std::string k(key ? key : "");
  // A closing brace lowers the level before the line is built, so it lines up with its opening
  // line; an opening brace raises it only afterwards.
  if (k.find('}') != std::string::npos && coni->level > 0)
    --coni->level;
  std::string line(static_cast<size_t>(4 * coni->level), ' ');
  line += k;
  line += ' ';
  line += value ? value : "";
  if (comment) {
    // Comments line up within a block: at level 1 the line is padded to column 36 before " # ". A
    // longer line gets its comment straight after the text.
    size_t col = static_cast<size_t>(4 * coni->level + 32);
    if (line.size() < col)
      line.append(col - line.size(), ' ');
    line += " # ";
    line += comment;
  }
  if (k.find('{') != std::string::npos)
    ++coni->level;
  line += '\n';
  fputs(line.c_str(), coni->file);
  ++coni->lineNo;
  return static_cast<int>(line.size());
}

void coniPush(coniStruct *coni, const char *name) {
  enter_level(coni, name ? name : "");
}

// The pointer refers to the live prefix and may become invalid once a push, pop or read changes
// it.
const char *coniPeek(coniStruct *coni) {
  return coni->prefix.c_str();
}

void coniPop(coniStruct *coni) {
  leave_level(coni);
}
