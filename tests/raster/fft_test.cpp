// The FFT layer against naive DFTs in double precision: 1-D complex rows in
// both directions, the packed 2-D real spectrum in both directions, and the
// spectrum product as a cyclic convolution.

#include "qor_fft.h"

#include "../common/test_temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using cd = std::complex<double>;

std::vector<float> random_floats(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto &x : v)
    x = dist(gen);
  return v;
}

// Naive DFT of n complex points; sign -1 forward, +1 inverse (unscaled).
std::vector<cd> dft(const std::vector<cd> &x, int sign) {
  const std::size_t n = x.size();
  std::vector<cd> out(n);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < n; ++j)
      out[k] += x[j] * std::polar(1.0, sign * 2.0 * M_PI * double(j * k % n) / double(n));
  return out;
}

// Naive 2-D DFT of an h x w real array: F[v][u].
std::vector<std::vector<cd>> dft2(const std::vector<float> &x, long h, long w) {
  std::vector<std::vector<cd>> f(h, std::vector<cd>(w));
  for (long v = 0; v < h; ++v)
    for (long u = 0; u < w; ++u) {
      cd s;
      for (long r = 0; r < h; ++r)
        for (long c = 0; c < w; ++c)
          s += double(x[r * w + c]) *
               std::polar(1.0, -2.0 * M_PI * (double(u * c % w) / w + double(v * r % h) / h));
      f[v][u] = s;
    }
  return f;
}

// The packed layout of a full spectrum (see qor_fft.h).
std::vector<float> pack(const std::vector<std::vector<cd>> &f, long h, long w) {
  std::vector<float> p(h * w);
  for (long r = 0; r < h; ++r)
    for (long u = 1; u < w / 2; ++u) {
      p[r * w + 2 * u] = float(f[r][u].real());
      p[r * w + 2 * u + 1] = float(f[r][u].imag());
    }
  for (int c = 0; c < 2; ++c) {
    const long u = c * (w / 2), first = c * (h / 2);
    p[first * w] = float(f[0][u].real());
    p[first * w + 1] = float(f[h / 2][u].real());
    for (long v = 1; v < h / 2; ++v) {
      p[(first + v) * w] = float(f[v][u].real());
      p[(first + v) * w + 1] = float(f[v][u].imag());
    }
  }
  return p;
}

void expect_near_all(const std::vector<float> &got, const std::vector<float> &want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], tol) << "at float " << i;
}

TEST(Fft, ComplexRowsMatchTheNaiveDftBothWays) {
  for (long M : {1L, 3L, 6L}) {
    SCOPED_TRACE(M);
    const long n = 1L << M, rows = 3;
    // One float of padding in front, so that the rows start unaligned for
    // the second round.
    for (int offset : {0, 2}) {
      std::vector<float> buffer = random_floats(2 * n * rows + offset, unsigned(M + offset));
      float *data = buffer.data() + offset;
      const std::vector<float> input(data, data + 2 * n * rows);
      std::vector<float> fwd(2 * n * rows), inv(2 * n * rows);
      for (long r = 0; r < rows; ++r) {
        std::vector<cd> x(n);
        for (long j = 0; j < n; ++j)
          x[j] = cd(input[2 * (r * n + j)], input[2 * (r * n + j) + 1]);
        const auto f = dft(x, -1), b = dft(x, +1);
        for (long k = 0; k < n; ++k) {
          fwd[2 * (r * n + k)] = float(f[k].real());
          fwd[2 * (r * n + k) + 1] = float(f[k].imag());
          inv[2 * (r * n + k)] = float(b[k].real() / n);
          inv[2 * (r * n + k) + 1] = float(b[k].imag() / n);
        }
      }
      ASSERT_EQ(fftInit(M), 0);
      ffts(data, M, rows);
      expect_near_all(std::vector<float>(data, data + 2 * n * rows), fwd, 1e-4 * n);
      std::copy(input.begin(), input.end(), data);
      iffts(data, M, rows);
      expect_near_all(std::vector<float>(data, data + 2 * n * rows), inv, 1e-5);
      ffts(data, M, rows); // forward after inverse: the input again
      expect_near_all(std::vector<float>(data, data + 2 * n * rows), input, 1e-5);
    }
  }
  EXPECT_NE(fftInit(0), 0);
  EXPECT_NE(fftInit(40), 0);
  fftFree();
}

TEST(Fft, RowsOutOfPlaceMatchTheNaiveDftBothWays) {
  for (long M : {1L, 4L, 7L}) {
    SCOPED_TRACE(M);
    const long n = 1L << M;
    // aligned, then both rows one complex point off
    for (int offset : {0, 2}) {
      std::vector<float> a = random_floats(2 * n + offset, unsigned(M + 20));
      std::vector<float> b(2 * n + offset, 7.0f);
      const std::vector<float> input(a.begin() + offset, a.end());
      std::vector<cd> x(n);
      for (long j = 0; j < n; ++j)
        x[j] = cd(input[2 * j], input[2 * j + 1]);
      const auto f = dft(x, -1), back = dft(x, +1);
      std::vector<float> fwd(2 * n), inv(2 * n);
      for (long k = 0; k < n; ++k) {
        fwd[2 * k] = float(f[k].real());
        fwd[2 * k + 1] = float(f[k].imag());
        inv[2 * k] = float(back[k].real());
        inv[2 * k + 1] = float(back[k].imag());
      }
      fft_apart(a.data() + offset, b.data() + offset, M);
      expect_near_all(std::vector<float>(b.begin() + offset, b.end()), fwd, 1e-4 * n);
      std::copy(input.begin(), input.end(), a.begin() + offset);
      ifft_apart_unscaled(a.data() + offset, b.data() + offset, M); // without the 1/n
      expect_near_all(std::vector<float>(b.begin() + offset, b.end()), inv, 1e-4 * n);
      // and forward again: n times the input
      fft_apart(b.data() + offset, a.data() + offset, M);
      for (long j = 0; j < 2 * n; ++j)
        ASSERT_NEAR(a[offset + j], n * input[j], 1e-4 * n) << j;
    }
  }
}

TEST(Fft, PackedRealSpectrumMatchesTheNaiveDftBothWays) {
  const std::pair<long, long> orders[] = {{1, 1}, {3, 4}, {4, 2}, {5, 5}};
  for (auto [M2, M] : orders) {
    SCOPED_TRACE(testing::Message() << M2 << "x" << M);
    const long h = 1L << M2, w = 1L << M;
    const std::vector<float> x = random_floats(h * w, unsigned(10 * M2 + M));
    const std::vector<float> spectrum = pack(dft2(x, h, w), h, w);
    ASSERT_EQ(fft2dInit(M2, M), 0);
    std::vector<float> data = x;
    rfft2d(data.data(), M2, M);
    expect_near_all(data, spectrum, 2e-5 * h * w);
    data = spectrum; // the inverse on its own: the naive spectrum gives x back
    rifft2d(data.data(), M2, M);
    expect_near_all(data, x, 1e-5);
  }
  EXPECT_NE(fft2dInit(0, 4), 0);
  EXPECT_NE(fft2dInit(4, 16), 0);
  fft2dFree();
}

TEST(Fft, SpectrumProductIsACyclicConvolution) {
  const long M2 = 3, M = 4, h = 8, w = 16;
  const std::vector<float> a = random_floats(h * w, 7), b = random_floats(h * w, 8);
  std::vector<float> want(h * w, 0.0f);
  for (long r = 0; r < h; ++r)
    for (long c = 0; c < w; ++c) {
      double s = 0;
      for (long i = 0; i < h; ++i)
        for (long j = 0; j < w; ++j)
          s += double(a[i * w + j]) * b[((r - i + h) % h) * w + (c - j + w) % w];
      want[r * w + c] = float(s);
    }
  std::vector<float> fa = a, fb = b;
  rfft2d(fa.data(), M2, M);
  rfft2d(fb.data(), M2, M);
  rspect2dprod(fa.data(), fb.data(), fb.data(), h, w);
  rifft2d(fb.data(), M2, M);
  expect_near_all(fb, want, 1e-4);
}

TEST(Fft, TransformsRunInSeveralThreadsAtOnce) {
  // Every thread plans sizes of its own while the others transform.
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &ok] {
      const long M = 5 + t;
      const long n = 1L << M;
      const std::vector<float> x = random_floats(2 * n, unsigned(t));
      const std::vector<float> img = random_floats(64 * 32, unsigned(t));
      std::vector<float> y = x, z = img;
      for (int round = 0; round < 20; ++round) {
        ffts(y.data(), M, 1);
        iffts(y.data(), M, 1);
        rfft2d(z.data(), 6 - t % 2, 5);
        rifft2d(z.data(), 6 - t % 2, 5);
      }
      double err = 0;
      for (long i = 0; i < 2 * n; ++i)
        err = std::max(err, double(std::fabs(x[i] - y[i])));
      for (std::size_t i = 0; i < img.size(); ++i)
        err = std::max(err, double(std::fabs(img[i] - z[i])));
      ok[t] = err < 1e-4;
    });
  for (auto &th : threads)
    th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 1));
}

// In a child process of its own (the plans are kept per process): with
// the environment entries set (an empty value unsets), rows of 2^10 and
// 2^11 points (lengths the other tests do not plan, so that the child plans
// them itself) transformed both ways; exit status 0 when every result
// matches the naive DFT.
int transform_in_child(const std::vector<std::pair<std::string, std::string>> &env) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto &[name, value] : env) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    bool ok = true;
    for (long M = 10; M <= 11; ++M) {
      const long n = 1L << M;
      const std::vector<float> input = random_floats(2 * n, unsigned(M));
      std::vector<cd> x(n);
      for (long j = 0; j < n; ++j)
        x[j] = cd(input[2 * j], input[2 * j + 1]);
      const auto f = dft(x, -1);
      std::vector<float> data = input;
      ffts(data.data(), M, 1);
      for (long k = 0; k < n; ++k)
        ok = ok && std::fabs(data[2 * k] - f[k].real()) < 1e-4 * n &&
             std::fabs(data[2 * k + 1] - f[k].imag()) < 1e-4 * n;
      iffts(data.data(), M, 1);
      for (long j = 0; j < 2 * n; ++j)
        ok = ok && std::fabs(data[j] - input[j]) < 1e-5;
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Only the given file in its folder: no temporary file left behind.
std::vector<std::string> names_in(const std::filesystem::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

TEST(FftWisdom, PlansAreKeptInTheCacheFolderAndReadBack) {
  namespace fs = std::filesystem;
  qor_test::TempDir dir{"qor_wisdom_"};
  const fs::path xdg = dir.path() / "xdg";
  const fs::path file = xdg / "quorvane" / "fftwf-wisdom";
  ASSERT_EQ(transform_in_child({{"QOR_FFTW_WISDOM", ""}, {"XDG_CACHE_HOME", xdg.string()}}), 0);
  ASSERT_TRUE(fs::exists(file));
  const std::string first = read_file(file);
  // FFTW's own text behind a line with its length and checksum
  EXPECT_EQ(first.rfind("quorvane-fftw-wisdom ", 0), 0u) << first.substr(0, 40);
  EXPECT_EQ(first.find("\n(fftw-3"), first.find('\n')) << first.substr(0, 80);
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"fftwf-wisdom"});
  // A second run finds every plan there and leaves the file as it was.
  const auto written = fs::last_write_time(file);
  ASSERT_EQ(transform_in_child({{"QOR_FFTW_WISDOM", ""}, {"XDG_CACHE_HOME", xdg.string()}}), 0);
  EXPECT_EQ(read_file(file), first);
  EXPECT_EQ(fs::last_write_time(file), written);
  // Without XDG_CACHE_HOME: ~/.cache.
  const fs::path home = dir.path() / "home";
  ASSERT_EQ(transform_in_child(
                {{"QOR_FFTW_WISDOM", ""}, {"XDG_CACHE_HOME", ""}, {"HOME", home.string()}}),
            0);
  EXPECT_TRUE(fs::exists(home / ".cache" / "quorvane" / "fftwf-wisdom"));
}

TEST(FftWisdom, AFileThatCannotBeReadOrWrittenChangesNothingButTheTime) {
  namespace fs = std::filesystem;
  qor_test::TempDir dir{"qor_wisdom_"};
  // damaged: planned around, then replaced by wisdom that reads
  const fs::path damaged = dir.path() / "damaged";
  const std::string cut =
      "(fftw-3.3.10 fftwf_wisdom #x0 #x0 #x0 #x0\n  (fftwf_codelet_n1fv_64_avx 0 #x0";
  std::ofstream(damaged) << cut;
  ASSERT_EQ(transform_in_child({{"QOR_FFTW_WISDOM", damaged.string()}}), 0);
  const std::string replaced = read_file(damaged);
  EXPECT_NE(replaced, cut);
  EXPECT_EQ(replaced.rfind("quorvane-fftw-wisdom ", 0), 0u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"damaged"});
  // Wisdom cut short or changed after it was written, behind its old seal
  // or behind none, is never handed to FFTW (whose reader can stop the
  // process on such text: the fuzz regressions of fftw_wisdom hold some).
  const std::string good = replaced;
  const size_t eol = good.find('\n');
  const std::string text = good.substr(eol + 1);
  const std::string aborts = text.substr(0, text.size() * 2 / 9);
  ASSERT_NE(aborts.find("(fftwf_"), std::string::npos);
  std::string flipped = good;
  flipped[eol + 1 + text.find("#x", 40) + 2] ^= 0x01;
  for (const std::string &bad : {aborts, good.substr(0, eol + 1) + aborts, flipped,
                                 good.substr(0, good.size() - 3), good + "(junk)"}) {
    {
      std::ofstream out(damaged, std::ios::binary);
      out << bad;
    }
    EXPECT_EQ(transform_in_child({{"QOR_FFTW_WISDOM", damaged.string()}}), 0) << bad.substr(0, 60);
    EXPECT_EQ(read_file(damaged).rfind("quorvane-fftw-wisdom ", 0), 0u);
  }
  // not text at all
  {
    std::ofstream out(damaged, std::ios::binary);
    const char raw[] = "\0\1\2\3 not wisdom";
    out << std::string(raw, sizeof raw - 1);
  }
  ASSERT_EQ(transform_in_child({{"QOR_FFTW_WISDOM", damaged.string()}}), 0);
  // a folder that cannot be made (a file is in the way) and a file name
  // that is a folder: nothing written, the transforms as ever
  const fs::path blocker = dir.path() / "blocker";
  std::ofstream(blocker) << "x";
  ASSERT_EQ(transform_in_child({{"QOR_FFTW_WISDOM", (blocker / "sub" / "wisdom").string()}}), 0);
  EXPECT_TRUE(fs::is_regular_file(blocker));
  const fs::path folder = dir.path() / "folder";
  fs::create_directories(folder);
  ASSERT_EQ(transform_in_child({{"QOR_FFTW_WISDOM", folder.string()}}), 0);
  EXPECT_TRUE(fs::is_directory(folder));
  // switched off: no file in the cache folder
  const fs::path xdg = dir.path() / "xdg";
  ASSERT_EQ(transform_in_child({{"QOR_FFTW_WISDOM", "off"}, {"XDG_CACHE_HOME", xdg.string()}}), 0);
  EXPECT_FALSE(fs::exists(xdg));
}

} // namespace
