// The focusing processor's positional parameter file.

#include "tirvo_params.h"

#include "qor.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <tuple>
#include <string>
#include <vector>

namespace {

// Numbers in the file are written and read in the "C" locale whatever the
// process's locale is.
class CLocaleScope {
public:
  // uselocale switches the calling thread only, so other threads keep their locale. The previous
  // one is kept for the destructor.
  CLocaleScope()
      : c_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))), old_(uselocale(c_)) {}
  // The old locale must be back in place before c_ is freed, as freeing a locale that is still in
  // use is undefined.
  ~CLocaleScope() {
    uselocale(old_);
    freelocale(c_);
  }
  // A copy would restore the locale and free the same handle a second time.
  CLocaleScope(const CLocaleScope &) = delete;
  CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
  // Must stay declared before old_: members are initialised in declaration order, and the
  // initialiser of old_ installs c_.
  locale_t c_;
  locale_t old_;
};

// The 8 extra bytes cover the three characters of ".in" and the terminator, with four to spare.
std::string in_file_name(const char *base) {
  std::vector<char> name(std::strlen(base ? base : "") + 8, '\0');
  create_name(name.data(), base, ".in");
  return name.data();
}

[[noreturn]] void err() {
  std::printf("Unexpected end-of-file, while reading TIRVO parameter file.\n\n");
  std::fflush(stdout);
  std::exit(1);
}

// The destination must have room for 1024 bytes; longer text is cut to 1023 characters, and a null
// source gives an empty string.
void copy_name(char *dest, const char *src) {
  std::snprintf(dest, 1024, "%s", src ? src : "");
}

// Reads the next line or ends the process.
std::string next_line(FILE *fp) {
  std::string line;
  if (!qor_read_line(fp, line))
    err();
  return line;
}

// A line that does not start with a number leaves *v as it was. "%i" also takes C prefixes, so
// 0x10 reads as 16 and 010 as 8. The label after the number is ignored.
void read_int(FILE *fp, int *v) {
  std::sscanf(next_line(fp).c_str(), "%i", v);
}
void read_float(FILE *fp, float *v) {
  std::sscanf(next_line(fp).c_str(), "%f", v);
}

// A line with several values sets them only when all of them parse.
template <class... T> void read_all(FILE *fp, const char *format, T *...v) {
  const std::string line = next_line(fp);
  // Values are parsed into a temporary first, since sscanf would otherwise already have stored the
  // leading ones when a later one fails. The format must match the pointer types in number, order
  // and kind.
  std::tuple<T...> tmp;
  const int got =
      std::apply([&](auto &...t) { return std::sscanf(line.c_str(), format, &t...); }, tmp);
  // For "3 x" and the format "%i %i" sscanf returns 1, not 2, so neither target changes.
  if (got == static_cast<int>(sizeof...(T))) {
    std::tuple<T *...> out(v...);
    std::apply([&](auto *...o) { std::apply([&](auto &...t) { ((*o = t), ...); }, tmp); }, out);
  }
}

} // namespace

// The order of the lines is the file format: read_params goes by position and does not check the
// labels after '!'. A line added, dropped or moved here needs the same change there.
void print_params(const char *base, const tirvo_params *p, const char *source) {
  const std::string name = in_file_name(base);
  FILE *fp = FOPEN(name.c_str(), "w");
  {
    CLocaleScope c;
    // The first word carries the version that read_params parses. With 2.5 it expects neither the
    // file name lines nor the legacy lines, and none are written here.
    std::fprintf(fp, "TIRVO2.5 SAR Processing Parameter File (%s)\n", source ? source : "");
    std::fprintf(fp, "%i \t\t\t\t\t! Debug Flag                 \n", p->debug_flag);
    std::fprintf(fp, "%i \t\t\t\t\t! First line (from 0)        \n", p->first_line);
    std::fprintf(fp, "%i \t\t\t\t\t! Number of patches          \n", p->npatches);
    std::fprintf(fp, "%i \t\t\t\t\t! i,q byte samples to skip   \n", p->iq_skip);
    std::fprintf(fp, "%i \t\t\t\t\t! Output lines per patch     \n", p->lines_per_patch);
    std::fprintf(fp, "%i \t\t\t\t\t! Deskew flag            \n", p->deskew_flag);
    std::fprintf(fp, "%i %i \t\t\t\t\t! 1st range sample, num samples \n", p->first_sample,
                 p->num_samples);
    std::fprintf(fp, "%.8f %.10f %.10f\t\t\t! Dopp quad coefs(Hz/prf)\n", double(p->dop_const),
                 double(p->dop_lin), double(p->dop_quad));
    // The fixed formats round what is stored: the earth radius keeps one decimal, and the
    // velocity, height, first range and PRF keep three, so values read back can differ slightly
    // from those in memory.
    std::fprintf(fp, "%9.1f \t\t\t\t! Earth Radius              \n", double(p->earth_radius));
    std::fprintf(fp, "%8.3f \t\t\t\t! Body fixed S/C velocity(m/s)\n", double(p->velocity));
    std::fprintf(fp, "%8.3f \t\t\t\t! Spacecraft Height         \n", double(p->height));
    std::fprintf(fp, "%8.3f \t\t\t\t! Range of first sample     \n", double(p->range_first));
    std::fprintf(fp, "%8.3f \t\t\t\t! Pulse Repitition Freq.    \n", double(p->prf));
    std::fprintf(fp, "%f \t\t\t\t! Single look az. res.         \n", double(p->az_res));
    std::fprintf(fp, "%i \t\t\t\t\t! Number of azimuth looks     \n", p->nlooks);
    std::fprintf(fp, "%E \t\t\t\t! Range sampling frequency (Hz) \n", double(p->range_fs));
    std::fprintf(fp, "%E \t\t\t\t! Chirp Slope (Hz/s)            \n", double(p->chirp_slope));
    std::fprintf(fp, "%E \t\t\t\t! Pulse Length (s)              \n", double(p->pulse_length));
    std::fprintf(fp, "%3.1f \t\t\t\t\t! Chirp extension         \n", double(p->chirp_ext));
    std::fprintf(fp, "%f \t\t\t\t! Radar wavelength             \n", double(p->wavelength));
    std::fprintf(fp, "%f \t\t\t\t! Range spectrum weight        \n", double(p->range_weight));
    std::fprintf(fp, "%f %f \t\t\t! Bandwidth fractional trunc.\n", double(p->bw_trunc_range),
                 double(p->bw_trunc_az));
    std::fprintf(fp, "%f %f %f %f     ! First patch slope,inter range,az\n", double(p->slope_range),
                 double(p->inter_range), double(p->slope_az), double(p->inter_az));
    std::fprintf(fp, "%g %g %g %g     ! Delta per patch slope,inter range,az\n",
                 double(p->dslope_range), double(p->dinter_range), double(p->dslope_az),
                 double(p->dinter_az));
  }
  FCLOSE(fp);
}

// Fields whose line does not parse, and fields the version does not have, keep what the caller put
// in *p, so the record should hold defaults beforehand. A file that ends too early ends the
// process through next_line.
void read_params(const char *base, tirvo_params *p) {
  const std::string name = in_file_name(base);
  FILE *fp = FOPEN(name.c_str(), "r");
  // Stays in force until the function returns; in a locale with a decimal comma, "%f" would stop
  // at the point and read 0.5 as 0.
  CLocaleScope c;

  // Stands for files whose first word has no known prefix or no number after it; they are read in
  // the oldest layout. "TIRVO2.5" gives 2.5.
  float version = 1.0f;
  {
    const std::string first = next_line(fp);
    char word[256] = "";
    std::sscanf(first.c_str(), "%255s", word);
    if (std::strncmp(word, "TIRVO", 5) == 0)
      std::sscanf(word, "TIRVO%f", &version);
    else if (std::strncmp(word, "ULKO", 4) == 0)
      std::sscanf(word, "ULKO%f", &version);
  }
  // Layouts before 2.2 name the input and output files on two lines next. Only the first word of
  // each is taken, which drops a trailing label.
  if (version < 2.2f) {
    std::string line = next_line(fp);
    char text[1024];
    if (std::sscanf(line.c_str(), "%1023s", text) == 1)
      copy_name(p->in_file, text);
    line = next_line(fp);
    if (std::sscanf(line.c_str(), "%1023s", text) == 1)
      copy_name(p->out_file, text);
  }
  read_int(fp, &p->debug_flag);
  // The legacy lines must be consumed for versions below 2.0, or the following fields would be
  // read from the wrong lines.
  if (version < 2.0f) {
    read_int(fp, &p->legacy_int1);
    read_int(fp, &p->legacy_int2);
  }
  read_int(fp, &p->first_line);
  read_int(fp, &p->npatches);
  read_int(fp, &p->iq_skip);
  read_int(fp, &p->lines_per_patch);
  read_int(fp, &p->deskew_flag);
  if (version < 2.0f)
    read_float(fp, &p->legacy_float1);
  read_all(fp, "%i %i", &p->first_sample, &p->num_samples);
  read_all(fp, "%f %f %f", &p->dop_const, &p->dop_lin, &p->dop_quad);
  read_float(fp, &p->earth_radius);
  read_float(fp, &p->velocity);
  read_float(fp, &p->height);
  read_float(fp, &p->range_first);
  read_float(fp, &p->prf);
  if (version < 2.0f) {
    read_all(fp, "%f %f", &p->legacy_float2, &p->legacy_float3);
    const std::string line = next_line(fp);
    char word[4];
    if (std::sscanf(line.c_str(), "%3s", word) == 1)
      std::memcpy(p->legacy_word, word, sizeof word);
  }
  read_float(fp, &p->az_res);
  read_int(fp, &p->nlooks);
  read_float(fp, &p->range_fs);
  read_float(fp, &p->chirp_slope);
  read_float(fp, &p->pulse_length);
  read_float(fp, &p->chirp_ext);
  {
    // Some files have an additional line containing "Secondary" ahead of the wavelength; it is
    // skipped so that the positions after it still fit.
    std::string line = next_line(fp);
    if (line.find("Secondary") != std::string::npos)
      line = next_line(fp);
    std::sscanf(line.c_str(), "%f", &p->wavelength);
  }
  read_float(fp, &p->range_weight);
  read_all(fp, "%f %f", &p->bw_trunc_range, &p->bw_trunc_az);
  read_all(fp, "%f %f %f %f", &p->slope_range, &p->inter_range, &p->slope_az, &p->inter_az);
  read_all(fp, "%g %g %g %g", &p->dslope_range, &p->dinter_range, &p->dslope_az, &p->dinter_az);
  FCLOSE(fp);
}

// CALLOC leaves the option pointers null, which apply_in_tirvo_params_to_tirvo_params takes as not
// given. The caller owns the struct.
input_tirvo_params *get_input_tirvo_params_struct(const char *input, const char *output) {
  auto *in = static_cast<input_tirvo_params *>(CALLOC(1, sizeof(input_tirvo_params)));
  copy_name(in->in_file, input);
  copy_name(in->out_file, output);
  copy_name(in->spare_file, "");
  copy_name(in->ant_file, "NO");
  return in;
}

// File names are copied unconditionally, whereas the other members are pointers and override p
// only when set. That way an explicit 0 can be told from an option that was not given.
void apply_in_tirvo_params_to_tirvo_params(const input_tirvo_params *in, tirvo_params *p) {
  copy_name(p->in_file, in->in_file);
  copy_name(p->out_file, in->out_file);
  copy_name(p->spare_file, in->spare_file);
  copy_name(p->ant_file, in->ant_file);
// Expands to a bare if statement that the caller's semicolon closes, so it must not be placed
// directly before an else.
#define QOR_APPLY(member)                                                                          \
  if (in->member)                                                                                  \
  p->member = *in->member
  QOR_APPLY(pwr_flag);
  QOR_APPLY(sigma_flag);
  QOR_APPLY(gamma_flag);
  QOR_APPLY(beta_flag);
  QOR_APPLY(ham_flag);
  QOR_APPLY(kaiser_flag);
  QOR_APPLY(first_line);
  QOR_APPLY(npatches);
  QOR_APPLY(first_sample);
  QOR_APPLY(iq_skip);
  QOR_APPLY(num_samples);
  QOR_APPLY(az_res);
  QOR_APPLY(deskew_flag);
  QOR_APPLY(lines_per_patch);
  QOR_APPLY(slope_range);
  QOR_APPLY(inter_range);
  QOR_APPLY(slope_az);
  QOR_APPLY(inter_az);
  QOR_APPLY(dslope_range);
  QOR_APPLY(dinter_range);
  QOR_APPLY(dslope_az);
  QOR_APPLY(dinter_az);
  QOR_APPLY(dop_const);
  QOR_APPLY(dop_lin);
  QOR_APPLY(dop_quad);
  QOR_APPLY(debug_flag);
#undef QOR_APPLY
}
