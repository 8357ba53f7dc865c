// Polarimetric decompositions on small quad-pol products: entropy,
// anisotropy and alpha judged by numpy's eigh, Freeman-Durden by numpy's own
// solution of the model, Pauli and Sinclair by their definitions, the
// histograms by numpy.histogramdd, the classification tables and the
// feasible-region boundary by closed forms.

#include "sar_products.h"

#include "polarimetry.h"
#include "qor.h"
#include "sar_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cd = std::complex<double>;
using qor_test::MetaPtr;

// One scattering matrix per pixel, reciprocal (VH = HV).
struct Pixel {
  cd hh, hv, vv;
};
using Scene = std::vector<std::vector<Pixel>>; // [line][sample]

constexpr const char *kS2Bands = "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-VV";
constexpr const char *kC3Bands =
    "C11,C12_real,C12_imag,C13_real,C13_imag,C22,C23_real,C23_imag,C33";
constexpr const char *kT3Bands =
    "T11,T12_real,T12_imag,T13_real,T13_imag,T22,T23_real,T23_imag,T33";

// A record of the scene's size; sliding window unless `looks` is given.
MetaPtr record(const Scene &scene, int bands, image_data_type_t type, const char *names,
               int looks = 0) {
  MetaPtr meta = sar_test::sar_record(static_cast<int>(scene.size()),
                                      static_cast<int>(scene[0].size()), bands, REAL32, names);
  meta->general->image_data_type = type;
  meta->sar->multilook = looks ? 0 : 1;
  meta->sar->azimuth_look_count = looks ? looks : 1;
  meta->sar->range_look_count = 1;
  meta->sar->azimuth_time_per_pixel = 0.001;
  return meta;
}

// Writes the scene as an amplitude/phase (S2), C3 or T3 product.
void write_scene(const std::string &base, const Scene &scene, image_data_type_t type,
                 int looks = 0) {
  const std::size_t lines = scene.size(), samples = scene[0].size(), n = lines * samples;
  std::vector<float> v;
  if (type == POLARIMETRIC_S2_MATRIX) {
    v.resize(8 * n);
    for (std::size_t l = 0; l < lines; ++l)
      for (std::size_t s = 0; s < samples; ++s) {
        const Pixel &p = scene[l][s];
        const cd ch[4] = {p.hh, p.hv, p.hv, p.vv};
        for (int c = 0; c < 4; ++c) {
          v[(2 * c) * n + l * samples + s] = static_cast<float>(std::abs(ch[c]));
          v[(2 * c + 1) * n + l * samples + s] = static_cast<float>(std::arg(ch[c]));
        }
      }
  } else {
    v.resize(9 * n);
    const double r2 = std::sqrt(2.0);
    for (std::size_t l = 0; l < lines; ++l)
      for (std::size_t s = 0; s < samples; ++s) {
        const Pixel &p = scene[l][s];
        cd k[3];
        if (type == POLARIMETRIC_C3_MATRIX) {
          k[0] = p.hh, k[1] = r2 * p.hv, k[2] = p.vv;
        } else {
          k[0] = (p.hh + p.vv) / r2, k[1] = (p.hh - p.vv) / r2, k[2] = r2 * p.hv;
        }
        // M(i, j) = k_i conj(k_j).
        const auto m = [&](int i, int j) { return k[i] * std::conj(k[j]); };
        const double vals[9] = {m(0, 0).real(), m(0, 1).real(), m(0, 1).imag(),
                                m(0, 2).real(), m(0, 2).imag(), m(1, 1).real(),
                                m(1, 2).real(), m(1, 2).imag(), m(2, 2).real()};
        for (int b = 0; b < 9; ++b)
          v[b * n + l * samples + s] = static_cast<float>(vals[b]);
      }
  }
  MetaPtr meta = record(scene, type == POLARIMETRIC_S2_MATRIX ? 8 : 9, type,
                        type == POLARIMETRIC_S2_MATRIX   ? kS2Bands
                        : type == POLARIMETRIC_C3_MATRIX ? kC3Bands
                                                         : kT3Bands,
                        looks);
  qor_test::write_product(base, meta.get(), v);
}

// Known mixes: lines 0-4 pure surface (samples 0-4), surface and dihedral
// 3:2 (5-9), HH 1 / VV j (10-13); lines 5-6 a dipole; lines 7-11 random
// three-scatterer mixes.
Scene mixed_scene() {
  const int lines = 12, samples = 14;
  Scene scene(lines, std::vector<Pixel>(samples));
  std::mt19937 rng(7);
  std::normal_distribution<double> g;
  for (int l = 0; l < lines; ++l)
    for (int s = 0; s < samples; ++s) {
      Pixel &p = scene[l][s];
      if (l < 5 && s < 5) {
        p = {1.0, 0.0, 1.0};
      } else if (l < 5 && s < 10) {
        // 15 of 25 surface, 10 dihedral in the middle window.
        const bool dihedral = ((l * 5 + (s - 5)) % 5) >= 3;
        p = dihedral ? Pixel{1.0, 0.0, -1.0} : Pixel{1.0, 0.0, 1.0};
      } else if (l < 5) {
        p = {1.0, 0.0, cd(0, 1)};
      } else if (l < 7) {
        p = {1.0, 0.0, 0.0};
      } else {
        p = {cd(g(rng), g(rng)), 0.4 * cd(g(rng), g(rng)), cd(g(rng), g(rng))};
      }
    }
  return scene;
}

// numpy's H, A, alpha of the scene (textbook T = <k k^H>/2 and eigh),
// sliding 5 x 5 window with the rows and samples inside the image, or
// blocks of `looks` lines.
const char *kEntropyScript = R"(
import sys, numpy as np
path, L, S, looks = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
a = np.fromfile(path, '>f4').astype(np.float64).reshape(8, L, S)
hh, hv, vh, vv = (a[2*c] * np.exp(1j * a[2*c+1]) for c in range(4))
k = np.stack([hh + vv, hh - vv, hv + vh])
T = 0.5 * k[:, None] * k.conj()[None, :]
out = []
def analyse(t):
    w, v = np.linalg.eigh(t)
    w, v = w[::-1], v[:, ::-1]
    w = np.where(w < 1e-9 * w.sum(), 0.0, w)
    p = w / w.sum()
    nz = p > 0
    H = -(p[nz] * np.log(p[nz])).sum() / np.log(3)
    A = (w[1] - w[2]) / (w[1] + w[2]) if w[1] + w[2] > 0 else 0.0
    al = (p * np.degrees(np.arccos(np.minimum(np.abs(v[0]), 1)))).sum()
    return min(max(H, 0), 1), A, al
if looks == 0:
    for l in range(L):
        for s in range(S):
            t = T[:, :, max(0, l-2):l+3, max(0, s-2):s+3].mean(axis=(2, 3))
            out.append(analyse(t))
else:
    for l in range(L // looks):
        for s in range(S):
            out.append(analyse(T[:, :, l*looks:(l+1)*looks, s].mean(axis=2)))
o = np.array(out)
for band in range(3):
    print(' '.join(repr(x) for x in o[:, band]))
)";

class Polarimetry : public ::testing::Test {
protected:
  qor_test::TempDir dir;
  std::string path(const std::string &name) const { return dir / name; }

  static std::vector<float> band(const std::string &base, int b) {
    MetaPtr meta(meta_read((base + ".meta").c_str()));
    const std::vector<float> all = qor_test::read_product(base);
    const std::size_t n =
        static_cast<std::size_t>(meta->general->line_count) * meta->general->sample_count;
    return std::vector<float>(all.begin() + b * n, all.begin() + (b + 1) * n);
  }

  // numpy's H, A and alpha bands of an S2 product.
  std::vector<std::vector<float>> expected(const std::string &base, int lines, int samples,
                                           int looks) {
    const std::string out =
        sar_test::numpy(kEntropyScript, {base + ".img", std::to_string(lines),
                                         std::to_string(samples), std::to_string(looks)});
    std::vector<std::vector<float>> bands;
    std::size_t start = 0;
    for (int b = 0; b < 3; ++b) {
      const std::size_t end = out.find('\n', start);
      bands.push_back(sar_test::floats_of(out.substr(start, end - start)));
      start = end + 1;
    }
    return bands;
  }

  static void expect_near(const std::vector<float> &got, const std::vector<float> &want,
                          double tolerance, const char *what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], tolerance) << what << " at " << i;
  }
};

TEST_F(Polarimetry, EntropyAnisotropyAlphaMatchNumpyForEveryInputKind) {
  const Scene scene = mixed_scene();
  const int lines = 12, samples = 14;
  write_scene(path("s2"), scene, POLARIMETRIC_S2_MATRIX);
  const auto want = expected(path("s2"), lines, samples, 0);
  for (auto [name, type] :
       {std::pair{"s2", POLARIMETRIC_S2_MATRIX}, std::pair{"c3", POLARIMETRIC_C3_MATRIX},
        std::pair{"t3", POLARIMETRIC_T3_MATRIX}}) {
    SCOPED_TRACE(name);
    if (type != POLARIMETRIC_S2_MATRIX)
      write_scene(path(name), scene, type);
    cpx2entropy_anisotropy_alpha(path(name).c_str(), path(std::string(name) + "_haa").c_str(), 0);
    const std::string out = path(std::string(name) + "_haa");
    MetaPtr meta(meta_read((out + ".meta").c_str()));
    EXPECT_STREQ(meta->general->bands, "Entropy,Anisotropy,Alpha");
    EXPECT_EQ(meta->general->image_data_type, POLARIMETRIC_IMAGE);
    EXPECT_EQ(meta->general->line_count, lines);
    expect_near(band(out, 0), want[0], 1e-4, "entropy");
    expect_near(band(out, 1), want[1], 1e-4, "anisotropy");
    expect_near(band(out, 2), want[2], 2e-3, "alpha");
  }
  // Closed forms at window centres: pure surface (line 2, sample 2) H 0,
  // alpha 0; surface/dihedral 3:2 (line 2, sample 7) H 0.6126, A 1,
  // alpha 36; HH 1 / VV j (line 2, sample 12 sees only that mix) H 0,
  // alpha 45; a dipole (line 5, sample 12 sees 2 of 5 rows dipole and 3 of
  // HH 1 / VV j) is a mix of rank 2.
  const std::vector<float> h = band(path("s2_haa"), 0), a = band(path("s2_haa"), 1),
                           al = band(path("s2_haa"), 2);
  const auto at = [&](const std::vector<float> &v, int l, int s) { return v[l * samples + s]; };
  EXPECT_NEAR(at(h, 2, 2), 0.0, 1e-6);
  EXPECT_NEAR(at(al, 2, 2), 0.0, 1e-3);
  EXPECT_NEAR(at(h, 2, 7), 0.6126, 1e-4);
  EXPECT_NEAR(at(a, 2, 7), 1.0, 1e-6);
  EXPECT_NEAR(at(al, 2, 7), 36.0, 1e-3);
  EXPECT_NEAR(at(h, 2, 12), 0.0, 1e-6);
  EXPECT_NEAR(at(al, 2, 12), 45.0, 1e-3);
}

TEST_F(Polarimetry, BlockModeAveragesTheLooksOfEachSample) {
  Scene scene = mixed_scene();
  scene.resize(11); // 11 lines of 4 looks: 2 output lines
  write_scene(path("blk"), scene, POLARIMETRIC_S2_MATRIX, 4);
  cpx2entropy_anisotropy_alpha(path("blk").c_str(), path("blk_haa").c_str(), 0);
  const auto want = expected(path("blk"), 11, 14, 4);
  MetaPtr meta(meta_read(path("blk_haa.meta").c_str()));
  EXPECT_EQ(meta->general->line_count, 2);
  EXPECT_EQ(meta->general->sample_count, 14);
  EXPECT_EQ(meta->sar->multilook, 1);
  EXPECT_DOUBLE_EQ(meta->general->y_pixel_size, 40.0);
  EXPECT_DOUBLE_EQ(meta->general->x_pixel_size, sar_test::kDx);
  EXPECT_DOUBLE_EQ(meta->sar->azimuth_time_per_pixel, 0.004);
  expect_near(band(path("blk_haa"), 0), want[0], 1e-4, "entropy");
  expect_near(band(path("blk_haa"), 1), want[1], 1e-4, "anisotropy");
  expect_near(band(path("blk_haa"), 2), want[2], 2e-3, "alpha");
}

// Block mode averages lines k*n .. k*n+n-1 (above): an output line is
// dated, ranged and given its Doppler at the middle of its looks, in a
// record cut from a larger image (start line and sample) and with Doppler
// polynomials in both directions.
TEST_F(Polarimetry, BlockModeLinesLieAtTheMiddleOfTheirLooks) {
  for (const int looks : {4, 5}) {
    SCOPED_TRACE(looks);
    Scene scene = mixed_scene();
    scene.resize(11);
    write_scene(path("blk"), scene, POLARIMETRIC_S2_MATRIX, looks);
    {
      MetaPtr in(meta_read(path("blk.meta").c_str()));
      in->general->start_line = 3;
      in->general->start_sample = 2;
      in->sar->time_shift = 0.25;
      const double range[3] = {120.0, -0.4, 2e-3}, azimuth[3] = {0.0, 0.6, -1e-3};
      std::copy(range, range + 3, in->sar->range_doppler_coefficients);
      std::copy(azimuth, azimuth + 3, in->sar->azimuth_doppler_coefficients);
      meta_write(in.get(), path("blk.meta").c_str());
    }
    cpx2pauli(path("blk").c_str(), path("blk_p").c_str(), 0);
    MetaPtr in(meta_read(path("blk.meta").c_str())), out(meta_read(path("blk_p.meta").c_str()));
    for (const int k : {0, 1})
      for (const double x : {0.0, 5.5}) {
        const double y = looks * k + 0.5 * (looks - 1);
        EXPECT_NEAR(meta_get_time(out.get(), k, x), meta_get_time(in.get(), y, x), 1e-9);
        EXPECT_NEAR(meta_get_slant(out.get(), k, x), meta_get_slant(in.get(), y, x), 1e-6);
        EXPECT_NEAR(meta_get_dop(out.get(), k, x), meta_get_dop(in.get(), y, x), 1e-9);
      }
  }
}

// HH 4 / VV 1 in an amplitude product is k = (5, 3, 0): alpha 30.96 degrees.
// A sigma-calibrated product holds powers: HH 16 / VV 1 is the same matrix.
TEST_F(Polarimetry, AmplitudeBandsAreModuliAndCalibratedBandsPowers) {
  for (const bool calibrated : {false, true}) {
    SCOPED_TRACE(calibrated);
    Scene scene(3, std::vector<Pixel>(3, Pixel{calibrated ? 16.0 : 4.0, 0.0, 1.0}));
    write_scene(path("hv"), scene, POLARIMETRIC_S2_MATRIX);
    if (calibrated) {
      MetaPtr meta(meta_read(path("hv.meta").c_str()));
      meta->general->radiometry = r_SIGMA;
      std::string names;
      for (const char *b :
           {"AMP-HH", "PHASE-HH", "AMP-HV", "PHASE-HV", "AMP-VH", "PHASE-VH", "AMP-VV", "PHASE-VV"})
        names += std::string(names.empty() ? "" : ",") + "SIGMA-" + b;
      std::snprintf(meta->general->bands, sizeof meta->general->bands, "%s", names.c_str());
      meta_write(meta.get(), path("hv.meta").c_str());
    }
    cpx2entropy_anisotropy_alpha(path("hv").c_str(), path("hv_haa").c_str(), 0);
    for (float v : band(path("hv_haa"), 2))
      EXPECT_NEAR(v, std::acos(5.0 / std::sqrt(34.0)) * 180.0 / M_PI, 1e-3);
  }
}

// numpy solves the Freeman-Durden model on the block means: the volume
// from <|HV|^2>, then one surface and one double-bounce scatterer.
TEST_F(Polarimetry, FreemanDurdenMatchesNumpyAndSumsToTheSpan) {
  const int lines = 8, samples = 6;
  Scene scene(lines, std::vector<Pixel>(samples));
  std::mt19937 rng(11);
  std::normal_distribution<double> g;
  for (int l = 0; l < lines; ++l)
    for (int s = 0; s < samples; ++s) {
      // Surface (even lines) and dihedral (odd lines) looks, the surface
      // stronger in even samples, the dihedral in odd ones, and some volume.
      const double surface = s % 2 ? 1.0 : 2.0, dihedral = s % 2 ? 2.0 : 1.0;
      const cd n1(0.1 * g(rng), 0.1 * g(rng)), n2(0.1 * g(rng), 0.1 * g(rng));
      const cd hv = 0.15 * cd(g(rng), g(rng));
      scene[l][s] =
          l % 2 ? Pixel{dihedral + n1, hv, -dihedral + n2} : Pixel{surface + n1, hv, surface + n2};
    }
  write_scene(path("fd"), scene, POLARIMETRIC_S2_MATRIX, 4);
  cpx2freeman_durden(path("fd").c_str(), path("fd_out").c_str(), 0);
  MetaPtr meta(meta_read(path("fd_out.meta").c_str()));
  EXPECT_STREQ(meta->general->bands, "Ps,Pd,Pv");
  EXPECT_EQ(meta->general->line_count, 2);
  const std::string out = sar_test::numpy(R"(
import sys, numpy as np
a = np.fromfile(sys.argv[1], '>f4').astype(np.float64).reshape(8, 8, 6)
hh, hv, vh, vv = (a[2*c] * np.exp(1j * a[2*c+1]) for c in range(4))
res = []
for l in range(2):
    sl = slice(4*l, 4*l+4)
    A = (abs(hh[sl])**2).mean(0); B = (abs(vv[sl])**2).mean(0)
    C = (hh[sl] * vv[sl].conj()).mean(0); V = (abs(hv[sl])**2).mean(0)
    for s in range(6):
        fv = 3 * V[s]; a1 = A[s] - fv; b1 = B[s] - fv; c1 = C[s] - fv / 3
        if c1.real > 0:
            fd = (a1*b1 - abs(c1)**2) / (a1 + b1 + 2*c1.real); fs = b1 - fd
            beta = (c1 + fd) / fs; ps = fs * (1 + abs(beta)**2); pd = 2 * fd
        else:
            fs = (a1*b1 - abs(c1)**2) / (a1 + b1 - 2*c1.real); fd = b1 - fs
            al = (c1 - fs) / fd; ps = 2 * fs; pd = fd * (1 + abs(al)**2)
        res.append((10*np.log10(ps), 10*np.log10(pd), 10*np.log10(8*V[s]), A[s] + B[s] + 2*V[s]))
print(' '.join(repr(float(x)) for r in res for x in r))
)",
                                          {path("fd.img")});
  const std::vector<float> want = sar_test::floats_of(out);
  ASSERT_EQ(want.size(), 4u * 12);
  const std::vector<float> ps = band(path("fd_out"), 0), pd = band(path("fd_out"), 1),
                           pv = band(path("fd_out"), 2);
  bool both_kinds[2] = {false, false};
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(ps[i], want[4 * i], 1e-3) << i;
    EXPECT_NEAR(pd[i], want[4 * i + 1], 1e-3) << i;
    EXPECT_NEAR(pv[i], want[4 * i + 2], 1e-3) << i;
    const double sum =
        std::pow(10.0, ps[i] / 10) + std::pow(10.0, pd[i] / 10) + std::pow(10.0, pv[i] / 10);
    EXPECT_NEAR(sum / want[4 * i + 3], 1.0, 1e-4) << i;
    both_kinds[ps[i] > pd[i]] = true;
  }
  EXPECT_TRUE(both_kinds[0] && both_kinds[1]) << "surface and double bounce dominant";

  // The covariance and coherency matrices of the same looks give the same
  // moments, and so the same powers.
  for (auto [name, type] :
       {std::pair{"fd_c3", POLARIMETRIC_C3_MATRIX}, std::pair{"fd_t3", POLARIMETRIC_T3_MATRIX}}) {
    SCOPED_TRACE(name);
    write_scene(path(name), scene, type, 4);
    cpx2freeman_durden(path(name).c_str(), path(std::string(name) + "_out").c_str(), 0);
    for (int b = 0; b < 3; ++b)
      expect_near(band(path(std::string(name) + "_out"), b), band(path("fd_out"), b), 1e-3,
                  "power");
  }
}

TEST_F(Polarimetry, PauliAndSinclairChannelsWithAndWithoutAmplitude) {
  // Sliding mode: the centre row's values.
  Scene scene(3, std::vector<Pixel>(2));
  scene[1][0] = {cd(3, 0), cd(0, 1), cd(1, 0)};
  scene[1][1] = {cd(0, 2), cd(0.5, 0), cd(0, -1)};
  write_scene(path("ps"), scene, POLARIMETRIC_S2_MATRIX);
  cpx2pauli(path("ps").c_str(), path("pauli").c_str(), 1);
  MetaPtr meta(meta_read(path("pauli.meta").c_str()));
  EXPECT_EQ(meta->general->band_count, 4);
  EXPECT_STREQ(meta->general->bands, "HH-AMP,HH-VV,HV+VH,HH+VV");
  const std::vector<float> amp = band(path("pauli"), 0), p1 = band(path("pauli"), 1),
                           p2 = band(path("pauli"), 2), p3 = band(path("pauli"), 3);
  EXPECT_FLOAT_EQ(amp[2], 3.0f);
  EXPECT_FLOAT_EQ(p1[2], 2.0f);
  EXPECT_FLOAT_EQ(p2[2], 2.0f);
  EXPECT_FLOAT_EQ(p3[2], 4.0f);
  EXPECT_FLOAT_EQ(p1[3], 3.0f);
  EXPECT_FLOAT_EQ(p3[3], 1.0f);
  EXPECT_NEAR(p2[3], 1.0f, 1e-6);

  cpx2sinclair(path("ps").c_str(), path("sinclair").c_str(), 0);
  MetaPtr smeta(meta_read(path("sinclair.meta").c_str()));
  EXPECT_STREQ(smeta->general->bands, "HH,HV+VH_2,VV");
  EXPECT_FLOAT_EQ(band(path("sinclair"), 0)[3], 2.0f);
  EXPECT_NEAR(band(path("sinclair"), 1)[3], 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(band(path("sinclair"), 2)[3], 1.0f);
}

// Powers in decibels: a pixel without power (all channels 0) is the
// product's no-data value, -40, which the product declares, in the Pauli
// channels of a covariance matrix and in Freeman-Durden; so is a pixel of a
// sigma-nought product in decibels at its no-data value -40 (no power, not
// the 1e-4 of -40 dB), whose other pixels give the powers of the linear
// product. numpy judges the bands: no infinity, no NaN, -40 exactly at the
// pixel without power (and wherever the model leaves a component without
// power, as on the pure surface pixels).
TEST_F(Polarimetry, NoPowerIsTheDecibelNoDataValue) {
  Scene scene = mixed_scene();
  const int lines = static_cast<int>(scene.size()), samples = static_cast<int>(scene[0].size());
  const int hole = 8 * samples + 3;
  scene[8][3] = {0.0, 0.0, 0.0};
  const auto judge = [&](const std::string &base, int bands) {
    MetaPtr meta(meta_read((base + ".meta").c_str()));
    EXPECT_EQ(meta->general->no_data, -40.0f) << base;
    const std::string said =
        sar_test::numpy(R"(import sys
import numpy as np
a = np.fromfile(sys.argv[1], ">f4").reshape(int(sys.argv[2]), -1)
hole = int(sys.argv[3])
print(int(np.isfinite(a).all()), int((a[:, hole] == -40).all()))
)",
                        {base + ".img", std::to_string(bands), std::to_string(hole)});
    EXPECT_EQ(said.substr(0, 3), "1 1") << base << ": " << said;
  };

  write_scene(path("c3"), scene, POLARIMETRIC_C3_MATRIX);
  cpx2pauli(path("c3").c_str(), path("c3_pauli").c_str(), 0);
  judge(path("c3_pauli"), 3);

  write_scene(path("s2"), scene, POLARIMETRIC_S2_MATRIX);
  cpx2freeman_durden(path("s2").c_str(), path("s2_fd").c_str(), 0);
  judge(path("s2_fd"), 3);

  // The same scene calibrated in decibels: 10 log10 |S|^2, -40 where there
  // is no power.
  MetaPtr meta(meta_read(path("s2.meta").c_str()));
  std::vector<float> v = qor_test::read_product(path("s2"));
  const std::size_t n = static_cast<std::size_t>(lines) * samples;
  for (int c = 0; c < 4; ++c)
    for (std::size_t i = 0; i < n; ++i) {
      float &a = v[2 * c * n + i];
      a = a > 0.0f ? 20.0f * std::log10(a) : -40.0f;
    }
  meta->general->radiometry = r_SIGMA_DB;
  meta->general->no_data = -40.0f;
  std::string names;
  for (const char *b :
       {"AMP-HH", "PHASE-HH", "AMP-HV", "PHASE-HV", "AMP-VH", "PHASE-VH", "AMP-VV", "PHASE-VV"})
    names += std::string(names.empty() ? "" : ",") + "SIGMA_DB-" + b;
  std::snprintf(meta->general->bands, sizeof meta->general->bands, "%s", names.c_str());
  qor_test::write_product(path("s2_db"), meta.get(), v);
  cpx2freeman_durden(path("s2_db").c_str(), path("s2_db_fd").c_str(), 0);
  judge(path("s2_db_fd"), 3);
  for (int b = 0; b < 3; ++b)
    expect_near(band(path("s2_db_fd"), b), band(path("s2_fd"), b), 1e-3, "power");
}

TEST_F(Polarimetry, BlockModeOutputSizeAndMeanOfTheLooks) {
  Scene scene(1001, std::vector<Pixel>(1, Pixel{1.0, 0.0, 1.0}));
  for (int l = 0; l < 4; ++l)
    scene[l][0].hh = 1.0 + l; // |HH + VV| = 2, 3, 4, 5: mean 3.5
  write_scene(path("tall"), scene, POLARIMETRIC_S2_MATRIX, 4);
  cpx2pauli(path("tall").c_str(), path("tall_p").c_str(), 0);
  MetaPtr meta(meta_read(path("tall_p.meta").c_str()));
  EXPECT_EQ(meta->general->line_count, 250);
  EXPECT_EQ(fs::file_size(path("tall_p.img")), 250u * 3 * 4);
  EXPECT_FLOAT_EQ(band(path("tall_p"), 2)[0], 3.5f);
  EXPECT_FLOAT_EQ(band(path("tall_p"), 2)[1], 2.0f);
}

// ---- refusals ----------------------------------------------------------------------

TEST_F(Polarimetry, RefusalsEndTheProcessWithoutAnOutput) {
  const Scene scene(4, std::vector<Pixel>(4, Pixel{1.0, 0.1, 0.5}));
  write_scene(path("uav"), scene, POLARIMETRIC_S2_MATRIX);
  MetaPtr meta(meta_read(path("uav.meta").c_str()));
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "UAVSAR");
  meta_write(meta.get(), path("uav.meta").c_str());
  write_scene(path("c3"), scene, POLARIMETRIC_C3_MATRIX);
  write_scene(path("s2"), scene, POLARIMETRIC_S2_MATRIX);
  meta.reset(meta_read(path("s2.meta").c_str()));
  std::snprintf(meta->general->bands, sizeof meta->general->bands, "%s",
                "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-XX");
  meta_write(meta.get(), path("missing.meta").c_str());
  fs::copy_file(path("s2.img"), path("missing.img"));
  struct Case {
    const char *name;
    void (*run)(const std::string &);
    const char *message;
  };
  const Case cases[] = {
      {"uav",
       [](const std::string &d) {
         cpx2freeman_durden((d + "/uav").c_str(), (d + "/o").c_str(), 0);
       },
       "Only the pauli polarimetric decomposition is supported for UAVSAR data"},
      {"c3", [](const std::string &d) { cpx2sinclair((d + "/c3").c_str(), (d + "/o").c_str(), 0); },
       "The Sinclair decomposition needs the scattering matrix"},
      {"missing",
       [](const std::string &d) { cpx2pauli((d + "/missing").c_str(), (d + "/o").c_str(), 0); },
       "Not all required bands found-- is this SLC quad-pol data?"},
      {"class file",
       [](const std::string &d) {
         cpx2classification((d + "/s2").c_str(), (d + "/o").c_str(), 0, "nowhere");
       },
       "Could not find classification file: nowhere"},
  };
  const std::string d = dir.path().string();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          c.run(d);
        },
        ::testing::ExitedWithCode(1), c.message);
    for (const char *left : {"o.img", "o.meta", "o.img.part"})
      EXPECT_FALSE(fs::exists(path(left))) << left;
  }
  // Pauli is what UAVSAR products get.
  cpx2pauli(path("uav").c_str(), path("uav_p").c_str(), 0);
  EXPECT_TRUE(fs::exists(path("uav_p.img")));
}

} // namespace
