// Classification tables: reading, the search in the share directory, and
// the lookup of a class from entropy, anisotropy and alpha.

#include "polarimetry_internal.h"

#include "qor.h"

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

namespace {

// FREE-owned text as a string.
std::string owned(char *text) {
  std::string s = text ? text : "";
  FREE(text);
  return s;
}

FILE *open_file(const std::string &name, const char *mode) {
  if (name.empty() || is_dir(name.c_str()))
    return nullptr;
  return std::fopen(name.c_str(), mode);
}

// The numbers of a table line; false when one of the first seven is missing
// or not a number.
bool parse_entry(const std::string &line, classifier_class *e) {
  double v[6];
  int n = 0, cls = 0;
  const char *p = line.c_str(), *end = p + line.size();
  while (n < 7) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
      ++p;
    if (p == end)
      return false;
    const char *q = p;
    while (q < end && !std::isspace(static_cast<unsigned char>(*q)))
      ++q;
    // A leading '+' is a number to scanf; from_chars wants none.
    const char *from = (*p == '+' && q - p > 1) ? p + 1 : p;
    std::from_chars_result r =
        n < 6 ? std::from_chars(from, q, v[n]) : std::from_chars(from, q, cls);
    if (r.ec != std::errc() || r.ptr != q)
      return false;
    ++n;
    p = q;
  }
  // Columns: entropy min/max, alpha min/max, anisotropy min/max, class.
  *e = classifier_class{v[0], v[1], v[4], v[5], v[2], v[3], cls};
  return true;
}

bool blank(const std::string &line) {
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c)))
      return false;
  return true;
}

void report_miss(const classifier *c, float entropy, float anisotropy, float alpha) {
  qorPrintStatus("Value not classified: E:%f An:%f Al:%f\n", entropy, anisotropy, alpha);
  for (int k = 0; k < c->n_classes; ++k) {
    const classifier_class &e = c->classes[k];
    qorPrintStatus("%d: E: %f %f An:%f %f Al:%f %f --> %d\n", k, e.entropy_min, e.entropy_max,
                   e.anisotropy_min, e.anisotropy_max, e.alpha_min, e.alpha_max, e.class_number);
  }
}

} // namespace

FILE *fopen_cla_file(const char *file, const char *mode) {
  const std::string name = file;
  const std::string with_ext = owned(appendExt(file, ".cla"));
  const std::string share = std::string(get_qor_share_dir()) + "/classifications/";
  for (const std::string &candidate : {name, with_ext, share + name, share + with_ext})
    if (FILE *fp = open_file(candidate, mode))
      return fp;
  qorPrintError("Could not find classification file: %s\n", file);
}

classifier *read_classifier(const char *file) {
  FILE *fp = fopen_cla_file(file, "r");
  std::vector<classifier_class> entries;
  std::string line;
  int number = 0;
  while (qor_read_line(fp, line)) {
    ++number;
    if (line.empty() || line[0] == '#' || blank(line))
      continue;
    classifier_class e{};
    if (parse_entry(line, &e))
      entries.push_back(e);
    else
      qorPrintWarning("Classification file '%s': line %d, too few values.\n", file, number);
  }
  std::fclose(fp);
  auto *c = static_cast<classifier *>(MALLOC(sizeof(classifier)));
  c->n_classes = static_cast<int>(entries.size());
  c->classes = static_cast<classifier_class *>(
      MALLOC(sizeof(classifier_class) * (entries.empty() ? 1 : entries.size())));
  std::copy(entries.begin(), entries.end(), c->classes);
  c->unclassified = 0;
  return c;
}

void free_classifier(classifier *c) {
  if (!c)
    return;
  FREE(c->classes);
  FREE(c);
}

namespace qor_pol {

int class_of(const classifier *c, double entropy, double anisotropy, double alpha) {
  if (!c)
    return 0;
  for (int k = 0; k < c->n_classes; ++k) {
    const classifier_class &e = c->classes[k];
    if (entropy >= e.entropy_min && entropy <= e.entropy_max && anisotropy >= e.anisotropy_min &&
        anisotropy <= e.anisotropy_max && alpha >= e.alpha_min && alpha <= e.alpha_max)
      return e.class_number;
  }
  return 0;
}

} // namespace qor_pol

int classify(classifier *c, float entropy, float anisotropy, float alpha) {
  if (!c)
    return 0;
  const int cls = qor_pol::class_of(c, entropy, anisotropy, alpha);
  if (cls == 0 && c->unclassified++ == 0)
    report_miss(c, entropy, anisotropy, alpha);
  return cls;
}
