// The focusing processor's driver: parameters from the ".in" file (or the
// CEOS leader), the override laid over them, the Doppler estimate, the
// record of the output and the loop over the patches.

#include "tirvo.h"

#include "focus_internal.h"

#include "ceos.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace qor_focus;

// Two defaults are markers rather than values: a negative lines_per_patch and a dop_lin of -99
// both mean "work it out", in tirvo_setup and tirvo respectively.
void fill_default_tirvo_params(tirvo_params *p) {
  std::snprintf(p->ant_file, sizeof p->ant_file, "%s", "NO");
  p->debug_flag = 1;
  // An upper bound only: the patch loop stops earlier once the signal file runs out of lines.
  p->npatches = 100;
  // Negative makes tirvo_setup keep the 4096-line transform and take what the reference leaves,
  // rounded down to whole looks: with 1000 reference lines and 5 looks, (3096 / 5) * 5 = 3095
  // lines.
  p->lines_per_patch = -99;
  p->deskew_flag = 0;
  p->first_sample = 0;
  p->ham_flag = 0;
  p->kaiser_flag = 0;
  p->pwr_flag = p->sigma_flag = p->gamma_flag = p->beta_flag = 0;
  p->first_line = 0;
  p->iq_skip = 0;
  p->dop_const = 0.0f;
  // Compared exactly in tirvo, which works because -99 has an exact float form. Only dop_lin is
  // tested, so a source that sets it has to set dop_quad too.
  p->dop_lin = -99.0f;
  p->dop_quad = -99.0f;
  p->chirp_ext = 0.0f;
  p->bw_trunc_range = p->bw_trunc_az = 0.0f;
  p->slope_range = p->inter_range = p->slope_az = p->inter_az = 0.0f;
  p->dslope_range = p->dinter_range = p->dslope_az = p->dinter_az = 0.0f;
}

void get_params(const char *base, tirvo_params *p, meta_parameters **meta) {
  p->range_weight = 0.8f;
  p->nlooks = 5;
  // Replaced by the leader's wavelength further down; the weight, looks, chirp slope and azimuth
  // resolution set around it stay as they are.
  p->wavelength = 0.0565646f;
  p->chirp_slope = 419137486848.0f;
  p->az_res = 8.0f;

  *meta = meta_create(base);
  qor_facility_rec facdr{};
  IOF_VFDR iof{};
  dataset_sum_rec dssr{};
  get_qor_facdr(base, &facdr);
  get_ifiledr(base, &iof);
  get_dssr(base, &dssr);

  p->num_samples = iof.datgroup;
  // The processor works in metres, hertz and seconds, so the record values are scaled on the way
  // in: lengths by 1000, the sampling rate by 1e6, the pulse length by 1e-6.
  p->earth_radius = static_cast<float>(facdr.center_radius * 1000.0);
  p->height = static_cast<float>(facdr.altitude * 1000.0);
  p->range_first = static_cast<float>(facdr.slant_first * 1000.0);
  p->prf = static_cast<float>(facdr.prf);
  p->range_fs = static_cast<float>(dssr.rng_samp_rate * 1e6);
  p->pulse_length = static_cast<float>(dssr.rng_length / 1e6);
  p->wavelength = static_cast<float>(dssr.wave_length);

  const meta_state_vectors *sv = (*meta)->state_vectors;
  if (!sv || sv->vector_count < 1)
    qorPrintError("The leader of %s holds no state vectors: the spacecraft height and velocity "
                  "cannot be derived.\n",
                  base);
  // Supersedes the altitude of the facility record: the distance of the first state vector from
  // the Earth's centre, less the radius set above, so earth_radius must already be in metres here.
  p->height = static_cast<float>(vecMagnitude(sv->vecs[0].vec.pos) - p->earth_radius);
  p->velocity = static_cast<float>(vecMagnitude(sv->vecs[0].vec.vel));
  // An echo lasts a whole pulse, so targets in the last pulse length of the record are cut short
  // and dropped. For 10 us at 18.96 MHz that is 189.6 samples: 5616 would become 5426 after
  // truncation.
  p->num_samples = static_cast<int>(p->num_samples - double(p->pulse_length) * p->range_fs);
}

namespace {

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};

// A parameter the processor divides by or takes a logarithm of must be a
// finite positive number.
void require_positive(const char *what, double v) {
  if (!(std::isfinite(v) && v > 0.0))
    qorPrintError("The focusing parameter \"%s\" (%g) must be a positive number.\n", what, v);
}

void check_params(const tirvo_params &p) {
  require_positive("Pulse Repitition Freq.", p.prf);
  require_positive("Range sampling frequency", p.range_fs);
  require_positive("Radar wavelength", p.wavelength);
  require_positive("Body fixed S/C velocity", p.velocity);
  require_positive("Earth Radius", p.earth_radius);
  require_positive("Single look az. res.", p.az_res);
  require_positive("Range of first sample", p.range_first);
  require_positive("Pulse Length", p.pulse_length);
  // The height itself may be zero or negative; only its sum with the radius has to be positive,
  // since the azimuth pixel size divides by that sum.
  if (!(std::isfinite(p.height) && p.earth_radius + p.height > 0))
    qorPrintError("The focusing parameter \"Spacecraft Height\" (%g) is not usable.\n",
                  double(p.height));
  if (p.nlooks < 1)
    qorPrintError("The number of azimuth looks (%d) must be at least 1.\n", p.nlooks);
  // Negative values pass, being the request for an automatic length, so zero is the one value
  // refused here.
  if (p.lines_per_patch >= 0 && p.lines_per_patch < 1)
    qorPrintError("The output lines per patch (%d) must be at least 1.\n", p.lines_per_patch);
  if (p.first_sample < 0 || p.first_line < 0 || p.iq_skip < 0)
    qorPrintError("The first line (%d), first sample (%d) and samples to skip (%d) must not be "
                  "negative.\n",
                  p.first_line, p.first_sample, p.iq_skip);
}

} // namespace

// Each source of parameters overwrites the one before: defaults, then the ".in" file or the
// leader, then the caller's override. The checks follow the last of them, so they see the values
// that are really used.
int tirvo(input_tirvo_params *in) {
  tirvo_params p{};
  fill_default_tirvo_params(&p);
  const char *base = in->in_file;
  std::unique_ptr<meta_parameters, MetaFree> meta;
  if (extExists(base, ".in")) {
    read_params(base, &p);
    meta.reset(extExists(base, ".meta") ? meta_read(base) : raw_init());
  } else {
    meta_parameters *m = nullptr;
    get_params(base, &p, &m);
    meta.reset(m);
  }
  apply_in_tirvo_params_to_tirvo_params(in, &p);
  if (p.spare_file[0])
    set_status_file(p.spare_file);
  check_params(p);

  // Runs only if no source has supplied a linear Doppler term.
  if (p.dop_lin == -99.0f) {
    const float old = p.dop_const;
    float fd = 0, fdd = 0, fddd = 0;
    if (estdop(&p, 1000, &fd, &fdd, &fddd) == 0) {
      // The estimate is a fraction of the PRF and leaves the whole number of PRFs open, so the
      // earlier constant is passed along to settle it.
      p.dop_const = resolve_ambiguity(old, fd);
      p.dop_lin = fdd;
      p.dop_quad = fddd;
    } else {
      // Without an estimate the Doppler is constant across range at the given dop_const; the -99
      // markers must not reach the Doppler polynomial.
      p.dop_lin = 0.0f;
      p.dop_quad = 0.0f;
    }
  }

  if (!meta->sar)
    meta->sar = meta_sar_init();
  meta_sar *sar = meta->sar;
  sar->image_type = 'S';
  sar->azimuth_look_count = p.nlooks;
  sar->range_look_count = 1;
  sar->deskewed = p.deskew_flag;
  sar->range_time_per_pixel = 1.0 / p.range_fs;
  sar->azimuth_time_per_pixel = 1.0 / p.prf;
  sar->slant_range_first_pixel = p.range_first;
  sar->wavelength = p.wavelength;
  sar->prf = p.prf;
  sar->earth_radius = p.earth_radius;
  sar->satellite_height = double(p.earth_radius) + p.height;
  // The parameters hold Doppler in units of the PRF, the metadata in hertz: 0.25 at a PRF of 1680
  // Hz is stored as 420.
  sar->range_doppler_coefficients[0] = double(p.dop_const) * p.prf;
  sar->range_doppler_coefficients[1] = double(p.dop_lin) * p.prf;
  sar->range_doppler_coefficients[2] = double(p.dop_quad) * p.prf;
  sar->azimuth_doppler_coefficients[0] = double(p.dop_const) * p.prf;
  sar->azimuth_doppler_coefficients[1] = 0.0;
  sar->azimuth_doppler_coefficients[2] = 0.0;
  meta->general->data_type = REAL32;
  meta->general->band_count = 1;
  // Half the speed of light over the sampling rate gives the slant range spacing: about 7.9 m at
  // 18.96 MHz.
  meta->general->x_pixel_size = 149896229.0 / p.range_fs;
  meta->general->y_pixel_size =
      double(p.velocity) / p.prf * p.earth_radius / (double(p.earth_radius) + p.height);

  int nAz = 0, nRange = 0;
  satellite *s = nullptr;
  rangeRef *r = nullptr;
  file *f = nullptr;
  getRec *signal = nullptr;
  // The metadata must be filled in by now, because the set-up writes them to disk. It resolves an
  // automatic patch length in its own copy of the parameters, not in p, so the loop below takes
  // the length from f->validLines.
  tirvo_setup(&p, meta.get(), &nAz, &nRange, &s, &r, &f, &signal);

  if (loud()) {
    qorPrintStatus("   Processing %dx %d az by %d range patches...\n", f->patchCount, nAz, nRange);
    qorPrintStatus("   Of the %d azimuth lines, only %d are valid.\n", nAz, f->validLines);
  }

  // One buffer serves all patches; setPatchLoc replaces its geolocation each time.
  patch *pt = newPatch(nAz, nRange);
  int processed = 0;
  for (int i = 1; i <= f->patchCount; ++i) {
    if (loud())
      qorPrintStatus("\n   *****    PROCESSING PATCH %i    *****\n\n", i);
    // Patches advance by their valid lines, not by nAz, so the outputs join while the inputs
    // overlap: with 4096 and 3095 lines, the second starts at 3095 and shares 1001 lines with the
    // first. The product is formed in 64 bits so that it cannot overflow an int.
    const int64_t first = int64_t(i - 1) * f->validLines + f->firstLineToProcess;
    // A patch needs all its nAz input lines; a shorter remainder at the end is not focused.
    if (first + nAz > signal->lineCount) {
      if (loud())
        qorPrintStatus("   Read all the patches in the input file.\n");
      else if (logflag)
        qorPrintToLogOnly("   Read all the patches in the input file.\n");
      break;
    }
    setPatchLoc(pt, s, meta.get(), f->skipFile, f->skipSamp, static_cast<int>(first));
    processPatch(pt, signal, r, s);
    writePatch(pt, s, meta.get(), f, i);
    ++processed;
  }
  destroyPatch(pt);
  if (processed == 0)
    qorPrintError("The signal file holds fewer than the %d lines of one patch (from line %d): "
                    "nothing was focused.\n",
                  nAz, f->firstLineToProcess);
  if (logflag) {
    if (processed == 1)
      qorPrintToLogOnly("\n   Processed 1 patch.\n\n");
    else
      qorPrintToLogOnly("\n   Processed %d patches.\n\n", processed);
  }
  freeGetRec(signal);
  delete s;
  delete r;
  delete f;
  if (loud())
    qorPrintStatus("Successful completion!\n");
  return 0;
}
