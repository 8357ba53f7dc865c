// One patch through the stages, and its valid lines into the complex,
// amplitude, power and calibrated images with their metadata; the debug
// images of intermediate patch states with a colour quick-look.

#include "focus_internal.h"

#include "c2p.h"
#include "calibrate.h"
#include "export.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace qor_focus {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Records from meta_read and meta_copy are owned through this deleter, so they are released by
// meta_free, and not by delete, on each way out of a scope.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

struct FileClose {
  void operator()(FILE *fp) const {
    if (fp)
      FCLOSE(fp);
  }
};
using File = std::unique_ptr<FILE, FileClose>;

// The closing elapse(0) pairs with the elapse(1) that processPatch calls once the work of the
// stage is done, so a new stage needs both calls.
void stage(const char *status, const char *console) {
  update_status("%s", status);
  if (loud())
    qorPrintStatus("%s\n", console);
  elapse(0);
}

void set_centre(meta_parameters *m) {
  double lat = 0, lon = 0;
  if (meta_get_latLon(m, m->general->line_count / 2, m->general->sample_count / 2, 0.0, &lat,
                      &lon) == 0) {
    m->general->center_latitude = lat;
    m->general->center_longitude = lon;
  }
}

std::string debug_base(const char *name) {
  return std::string(g.out_file) + "_" + name;
}

// Turns a complex debug image already on disk into a PNG: c2p splits it into amplitude and phase,
// a first pass over the amplitude finds the stretch, and a second pass sets brightness from
// amplitude and hue from phase. The complex image must be closed before the call, because it is
// read back by name.
void patchToRGBImage(const char *name) {
  const std::string base = debug_base(name);
  update_status("Generating %s", name);
  if (loud())
    qorPrintStatus("   Outputting Debugging image '%s'...\n", name);
  const std::string polar = base + "_polar";
  c2p(base.c_str(), polar.c_str(), 0, 1);
  update_status("Gathering stats...\n");
  Meta meta(meta_read(polar.c_str()));
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  std::vector<float> amp(ns), phase(ns);
  File in(FOPEN((polar + ".img").c_str(), "rb"));
  double sum = 0, sum2 = 0;
  long count = 0;
  // Every third sample of every third line, about a ninth of the image, is enough for the mean and
  // deviation of the stretch.
  for (int l = 0; l < nl; l += 3) {
    get_band_float_line(in.get(), meta.get(), 0, l, amp.data());
    for (int i = 0; i < ns; i += 3) {
      sum += amp[i];
      sum2 += double(amp[i]) * amp[i];
      ++count;
    }
  }
  const double mean = count ? sum / count : 0.0;
  // Rounding can push the variance of a nearly constant image slightly below zero; the clamp keeps
  // the square root from giving NaN.
  const double sd = count ? std::sqrt(std::max(0.0, sum2 / count - mean * mean)) : 0.0;
  const double low = mean - 2 * sd, high = mean + 2 * sd;
  update_status("Generating debug image (PNG)...\n");
  FILE *png = nullptr;
  png_structp png_ptr = nullptr;
  png_infop info_ptr = nullptr;
  initialize_png_file((base + ".png").c_str(), meta.get(), &png, &png_ptr, &info_ptr, 1);
  std::vector<unsigned char> red(ns), green(ns), blue(ns);
  for (int l = 0; l < nl; ++l) {
    get_band_float_line(in.get(), meta.get(), 0, l, amp.data());
    get_band_float_line(in.get(), meta.get(), 1, l, phase.data());
    for (int i = 0; i < ns; ++i) {
      unsigned char b = 0;
      // Testing the upper limit first also covers a constant image: there low equals high, its
      // pixels get 255, and the division by (high - low) is not reached.
      if (amp[i] >= high)
        b = 255;
      else if (amp[i] > low)
        b = static_cast<unsigned char>(255.0 * (amp[i] - low) / (high - low));
      double p = phase[i];
      int sector = 6; // black: a phase that is not a number
      if (std::isfinite(p)) {
        // The phase is folded into -pi to pi, and pi itself is moved to -pi so that both ends
        // share a colour. A phase of 3.5 becomes about -2.78, which falls in sector 0 (red); a
        // phase of 0.5 gives (0.5 + 3.14) / 1.047 = 3.48, sector 3 (cyan).
        p = std::remainder(p, 2 * kPi);
        if (p >= kPi)
          p -= 2 * kPi;
        // The clamp guards against rounding at the ends of the range, where the quotient could
        // come out as 6 and pick the black entry.
        sector = std::min(5, std::max(0, static_cast<int>((p + kPi) / (kPi / 3))));
      }
      static const unsigned char kColours[7][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1},
                                                   {0, 0, 1}, {1, 0, 1}, {0, 0, 0}};
      red[i] = kColours[sector][0] ? b : 0;
      green[i] = kColours[sector][1] ? b : 0;
      blue[i] = kColours[sector][2] ? b : 0;
    }
    write_rgb_png_byte2byte(png, red.data(), green.data(), blue.data(), png_ptr, info_ptr, ns);
    qorPercentMeter(double(l + 1) / nl);
  }
  finalize_png_file(png, png_ptr, info_ptr);
  // The polar image is closed before it is deleted, since some platforms refuse to remove an open
  // file.
  in.reset();
  remove_file((polar + ".img").c_str());
  remove_file((polar + ".meta").c_str());
}

// Starts from the input image's metadata and replaces the size and the data types, so the other
// fields of a debug image still describe the input scene.
Meta debug_meta(int lines, int samples) {
  Meta m(meta_read(g.in_file));
  m->general->line_count = lines;
  m->general->sample_count = samples;
  m->general->data_type = COMPLEX_REAL32;
  m->general->image_data_type = COMPLEX_IMAGE;
  return m;
}

} // namespace

// Takes one patch from raw signal to focused image in place. The order is fixed: rciq fills the
// patch with range-compressed lines, the forward transform takes the columns to azimuth frequency,
// rmpatch works on them there, and acpatch finishes the compression and transforms back. The debug
// bits write the state between two stages, so each test has to stay right behind the stage it
// shows.
void processPatch(patch *p, const getRec *signal, const rangeRef *r, const satellite *s) {
  stage("Range compressing", "   RANGE COMPRESSING CHANNELS...");
  rciq(p, signal, r);
  elapse(1);
  if (s->debugFlags & 0x80)
    debugWritePatch(p, "az_raw_t");

  stage("Starting azimuth compression", "   TRANSFORMING LINES...");
  // Each column out of place into a line of its own and back: the plans
  // measure in about half the time of in-place ones and run a little faster.
  ComplexBuffer work(static_cast<std::size_t>(p->n_az));
  for (int j = 0; j < p->n_range; ++j) {
    fft_forward_apart(p->n_az, p->column(j), work.data());
    // The result goes back into the patch because the migration and azimuth stages read it from
    // there; the work line is reused for the next column.
    std::copy(work.begin(), work.end(), p->column(j));
  }
  elapse(1);
  if (s->debugFlags & 0x40)
    debugWritePatch(p, "az_raw_f");

  // This bit skips the migration correction together with its debug image; azimuth compression
  // then runs on the uncorrected spectrum.
  if (!(s->debugFlags & 0x8000)) {
    stage("Range cell migration", "   START RANGE MIGRATION CORRECTION...");
    rmpatch(p, s);
    elapse(1);
    if (s->debugFlags & 0x20)
      debugWritePatch(p, "az_mig_f");
  }

  stage("Finishing azimuth compression", "   INVERSE TRANSFORMING LINES...");
  acpatch(p, s);
  elapse(1);
}

// Appends the valid lines of one processed patch to the output images and rewrites their metadata
// to cover the patches so far. Patches are numbered from 1 and must come in rising order: the
// first creates the files, and later ones are opened for appending, where writes go to the end of
// the file.
void writePatch(const patch *p, const satellite *s, meta_parameters *meta, const file *f,
                int patchNo) {
  const int valid = f->validLines, looks = f->looks, ns = p->n_range;
  const int c = (patchNo - 1) * valid;
  const int d = c / looks;
  const char *mode = patchNo == 1 ? "wb" : "ab";
  // The noise and antenna tables are written once, with the first line of the first patch, and
  // only if there is a gain table.
  bool tables = patchNo == 1 && s->gainCount > 0;

  update_status("Range-doppler done");
  if (loud())
    qorPrintStatus("   WRITING PATCH OUT...\n");
  elapse(0);

  set_centre(meta);

  // The changes below go into a copy, so the caller's record keeps its own types and line count
  // for the next patch.
  Meta cpx(meta_copy(meta));
  cpx->general->data_type = COMPLEX_REAL32;
  cpx->general->image_data_type = COMPLEX_IMAGE;
  cpx->general->radiometry = r_AMP;
  // The count includes the earlier patches, so the metadata match the file after each patch; the
  // centre is worked out again below because it depends on this count.
  cpx->general->line_count = patchNo * valid;
  cpx->general->sample_count = ns;
  cpx->general->start_line = f->firstLineToProcess + s->precompPixels;
  cpx->general->start_sample = f->skipFile;
  cpx->general->x_pixel_size = f->rngpix;
  cpx->general->y_pixel_size = f->azpix;
  set_centre(cpx.get());
  meta_write(cpx.get(), f->cpxName.c_str());
  File cpxFile(fopenImage(f->cpxName.c_str(), mode));

  Meta amp(meta_copy(cpx.get()));
  amp->general->data_type = REAL32;
  amp->general->image_data_type = AMPLITUDE_IMAGE;
  amp->general->radiometry = r_AMP;
  amp->general->line_count = patchNo * (valid / looks);
  amp->general->y_pixel_size *= looks;
  // A multilooked line lies at the middle of its looks, and its lines count
  // from the first output line: the complex image's start line (in complex
  // lines) goes into the time shift.
  amp->sar->time_shift +=
      (cpx->general->start_line + 0.5 * (looks - 1)) * cpx->sar->azimuth_time_per_pixel;
  // For example, with a complex start line of 100 and 4 looks, the shift above grows by 100 + 1.5
  // = 101.5 complex line times, and the lines here count from 0.
  amp->general->start_line = 0;
  amp->sar->azimuth_time_per_pixel *= looks;
  meta_write(amp.get(), f->ampName.c_str());
  File ampFile(fopenImage(f->ampName.c_str(), mode));

  // The calibrated images hold dB values: their records say so.
  struct Extra {
    int flag;
    radiometry_t radiometry;
    const std::string *name;
    // 0 stores the multilooked power as it is. Other values are passed to calculateRCS, which
    // divides by the cosine of the incidence angle for 3, by its sine for 4, and by neither for 2.
    int kind;
    Meta meta;
    File fp;
  };
  Extra extras[] = {{s->powerFlag, r_POWER, &f->pwrName, 0, nullptr, nullptr},
                    {s->sigmaFlag, r_SIGMA_DB, &f->sigName, 2, nullptr, nullptr},
                    {s->gammaFlag, r_GAMMA_DB, &f->gamName, 3, nullptr, nullptr},
                    {s->betaFlag, r_BETA_DB, &f->betName, 4, nullptr, nullptr}};
  for (Extra &e : extras) {
    if (!e.flag)
      continue;
    e.meta.reset(meta_copy(amp.get()));
    e.meta->general->image_data_type = AMPLITUDE_IMAGE;
    e.meta->general->radiometry = e.radiometry;
    // calculateRCS writes this value where no power is left above the noise term, so the record
    // has to name it; the power image has no such marker.
    if (e.kind > 0)
      e.meta->general->no_data = QOR_DB_NO_DATA;
    meta_write(e.meta.get(), e.name->c_str());
    e.fp.reset(fopenImage(e.name->c_str(), mode));
  }

  // Rows are taken from the patch a few looks at a time; the lines of one
  // look group are then contiguous.
  const int tileRows = looks * std::max(1, 16 / looks);
  ComplexBuffer tile(static_cast<std::size_t>(tileRows) * ns);
  std::vector<float> power(ns), out(ns);
  for (int l0 = 0; l0 < valid; l0 += tileRows) {
    const int count = std::min(tileRows, valid - l0);
    // Row 0 of the valid lines is row firstOutputLine of the patch; the rows before it are not
    // written.
    gather_rows(p, l0 + f->firstOutputLine, count, tile.data());
    for (int t = 0; t < count; ++t) {
      const int l = l0 + t;
      if (l == 0 && tables && loud())
        qorPrintStatus("   Writing .noise and .ant files\n");
      if (l % 1024 == 0 && loud()) {
        if (s->gainCount > 0)
          qorPrintStatus("   ...Writing Line %i and applying Antenna Pattern Correction\n", l);
        else
          qorPrintStatus("   ...Writing Line %i\n", l);
      }
      if (s->gainCount > 0) {
        if (tables)
          writeTable(meta, s, ns);
        // The correction changes the tile in place, before the complex lines are written and
        // before multilooking, so the complex, amplitude, power and calibrated images all carry
        // it. The table flag is cleared after the first line so that writeTable does not run
        // again.
        antptn_correct(meta, tile.data() + static_cast<std::size_t>(t) * ns, c + l, ns, s);
        tables = false;
      }
    }
    put_complexFloat_lines(cpxFile.get(), cpx.get(), c + l0, count, tile.data());
    // whole look groups only: a last partial group is not written
    for (int g0 = 0; g0 + looks <= count; g0 += looks) {
      const int outLine = d + (l0 + g0) / looks;
      multilook(tile.data() + static_cast<std::size_t>(g0) * ns, ns, looks, power.data());
      intensity(ns, power.data(), out.data());
      // The amplitude line must be written before the loop below, which reuses `out` for the dB
      // values. `power` is left unchanged, so each calibrated image starts from the same
      // multilooked power.
      put_float_line(ampFile.get(), amp.get(), outLine, out.data());
      for (Extra &e : extras) {
        if (!e.flag)
          continue;
        if (e.kind == 0) {
          put_float_line(e.fp.get(), e.meta.get(), outLine, power.data());
        } else {
          // the geometry of the multilooked line in the amplitude image
          calculateRCS(e.kind, amp.get(), power.data(), out.data(), outLine, ns, s);
          put_float_line(e.fp.get(), e.meta.get(), outLine, out.data());
        }
      }
    }
  }
  cpxFile.reset();
  ampFile.reset();
  for (Extra &e : extras)
    e.fp.reset();
  if (loud())
    qorPrintStatus("\n");
  if (logflag)
    qorPrintToLogOnly("\n");
  if (loud()) {
    qorPrintStatus("   AMPLITUDE IMAGE FINISHED: Wrote %i lines and %i samples\n", valid / looks,
                   ns);
    qorPrintStatus("   PATCH FINISHED: Wrote %i lines of %i samples (float)\n\n", valid, ns);
  }
  elapse(1);
}

// A patch is stored by range bin, so the debug image is transposed: one image line per range bin,
// with azimuth running along it.
void debugWritePatch(const patch *p, const char *name) {
  const std::string base = debug_base(name);
  Meta m = debug_meta(p->n_range, p->n_az);
  meta_write(m.get(), base.c_str());
  File fp(fopenImage((base + ".img").c_str(), "wb"));
  for (int j = 0; j < p->n_range; ++j)
    put_complexFloat_line(fp.get(), m.get(), j, p->column(j));
  // Closing flushes the image, which patchToRGBImage then reads back from disk.
  fp.reset();
  patchToRGBImage(name);
}

void debugWritePatch_Line(int lineNo, const complexFloat *line, const char *name, int n_lines,
                          int n_samp) {
  const std::string base = debug_base(name);
  Meta m;
  File fp;
  if (lineNo == 0) {
    m = debug_meta(n_lines, n_samp);
    meta_write(m.get(), base.c_str());
    fp.reset(fopenImage((base + ".img").c_str(), "wb"));
  } else {
    m.reset(meta_read(base.c_str()));
    fp.reset(fopenImage((base + ".img").c_str(), "ab"));
  }
  put_complexFloat_line(fp.get(), m.get(), lineNo, line);
  fp.reset();
  if (n_lines == lineNo + 1)
    patchToRGBImage(name);
}

} // namespace qor_focus
