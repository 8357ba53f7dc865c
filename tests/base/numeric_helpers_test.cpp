// Byte order, heap vectors, complex numbers and matrices.

#include "qor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

// The "threadsafe" style runs the test again from its start in a new process, so whatever stands
// before a death statement is executed there too. The flag is set in SetUp because GoogleTest
// restores its flags after each test.
class NumericDeathTest : public testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Fatal messages may go to standard output; send them to standard error
// where the death test looks.
void stdout_to_stderr() {
  // Text already buffered is written out first, or it would end up on standard error as well. Call
  // this inside the death statement, so that only the dying process has its output redirected.
  std::fflush(stdout);
  dup2(2, 1);
}

TEST(ByteOrder, ReadAndWriteBothOrders) {
  const unsigned char b32[] = {0x00, 0x00, 0x01, 0x02};
  const unsigned char b16[] = {0x01, 0x02};
  // Big-endian 01 02 is 1 x 256 + 2 = 258; read the other way it is 2 x 256 + 1 = 513.
  EXPECT_EQ(bigInt32(b32), 258);
  EXPECT_EQ(lilInt32(b32), 0x02010000);
  EXPECT_EQ(bigInt16(b16), 258);
  EXPECT_EQ(lilInt16(b16), 513);
  const unsigned char high[] = {0xff, 0xfe};
  EXPECT_EQ(bigInt16(high), 0xfffe); // unsigned
  const unsigned char neg[] = {0xff, 0xff, 0xff, 0xfe};
  // The 32-bit reader is signed, so this pattern gives -2, while the 16-bit one above gives 65534
  // for ff fe.
  EXPECT_EQ(bigInt32(neg), -2);

  // Unaligned addresses inside a larger buffer.
  unsigned char buf[9] = {};
  bigInt32_out(0x01020304, buf + 1);
  EXPECT_EQ(std::memcmp(buf + 1, "\x01\x02\x03\x04", 4), 0);
  lilInt32_out(0x01020304, buf + 1);
  EXPECT_EQ(std::memcmp(buf + 1, "\x04\x03\x02\x01", 4), 0);
  // Only the low 16 bits are stored: 0x12345 leaves 23 45, and the leading 1 is dropped.
  bigInt16_out(0x12345, buf + 3);
  EXPECT_EQ(std::memcmp(buf + 3, "\x23\x45", 2), 0);
  lilInt16_out(0x0102, buf + 3);
  EXPECT_EQ(std::memcmp(buf + 3, "\x02\x01", 2), 0);

  unsigned char s[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  // The swaps overlap: bytes 1 2 become 2 1, then 2 1 3 4 is reversed to 4 3 1 2. The bytes on
  // either side, 0 and 5, must stay as they are.
  swap16(s + 1);
  swap32(s + 1);
  EXPECT_EQ(std::memcmp(s, "\x00\x04\x03\x01\x02\x05\x06\x07\x08", 9), 0);
  double d = 1.5, e = d;
  // The swapped value is compared as bytes, since it is no longer a meaningful double. A second
  // swap must bring back the original.
  swap64(&e);
  EXPECT_NE(std::memcmp(&d, &e, 8), 0);
  swap64(&e);
  EXPECT_EQ(e, 1.5);
}

TEST(Vectors, Operations) {
  vector *a = vector_new(1, 0, 0), *b = vector_new(0, 2, 0);
  // Returns a new vector and leaves a and b alone. The order matters: x cross y points along +z,
  // so swapping the arguments would give -2.
  vector *c = vector_cross(a, b);
  EXPECT_EQ(c->x, 0);
  EXPECT_EQ(c->y, 0);
  EXPECT_EQ(c->z, 2);
  EXPECT_DOUBLE_EQ(vector_angle(a, b), M_PI / 2);
  EXPECT_DOUBLE_EQ(vector_angle(a, a), 0.0); // exactly parallel: no NaN
  vector *d = vector_copy(b);
  // Multiply, subtract and add change their first argument. d goes from (0, 2, 0) to (0, -6, 0),
  // opposite to b, then to (0, -8, 0) and finally (1, -8, 0), whose dot product with a is 1.
  vector_multiply(d, -3);
  EXPECT_DOUBLE_EQ(vector_angle(b, d), M_PI);
  vector_subtract(d, b);
  EXPECT_DOUBLE_EQ(d->y, -8);
  vector_add(d, a);
  EXPECT_DOUBLE_EQ(vector_dot(d, a), 1);
  vector_set(d, 3, 4, 12);
  EXPECT_DOUBLE_EQ(vector_magnitude(d), 13);
  for (vector *v : {a, b, c, d})
    vector_free(v);
  vector_free(nullptr);
}

TEST_F(NumericDeathTest, AngleWithAZeroVectorAborts) {
  vector zero{0, 0, 0}, x{1, 0, 0};
  // The pattern is the text of the failed condition itself, spaces included, so rewording that
  // condition means changing this string too.
  EXPECT_DEATH(vector_angle(&zero, &x),
               "vector_magnitude \\(self\\) > 0.0 && vector_magnitude \\(other\\) > 0.0");
}

TEST(Complex, Arithmetic) {
  complexFloat a = complex_new(1, 2), b = complex_new(3, -1);
  auto expect = [](complexFloat c, float re, float im) {
    EXPECT_FLOAT_EQ(c.real, re);
    EXPECT_FLOAT_EQ(c.imag, im);
  };
  expect(complex_add(a, b), 4, 1);
  expect(complex_sub(a, b), -2, 3);
  // (1 + 2i)(3 - i) = 3 - i + 6i + 2 = 5 + 5i. Dividing by b on the next line must lead back to a.
  expect(complex_mul(a, b), 5, 5);
  expect(complex_div(complex_mul(a, b), b), 1, 2);
  expect(complex_scale(a, 2), 2, 4);
  expect(complex_conj(a), 1, -2);
  expect(complex_zero(), 0, 0);
  EXPECT_FLOAT_EQ(complex_new_polar(2, static_cast<float>(M_PI / 2)).imag, 2);
  // The float nearest to pi/2 is slightly off, so the cosine is tiny but not zero. An absolute
  // tolerance is needed, because EXPECT_FLOAT_EQ allows almost no distance from 0.
  EXPECT_NEAR(complex_new_polar(2, static_cast<float>(M_PI / 2)).real, 0, 1e-6);
  EXPECT_FLOAT_EQ(complex_amp(complex_new(3, 4)), 5);
  EXPECT_FLOAT_EQ(complex_amp_sqr(complex_new(3, 4)), 25);
  // The angle of -i is -pi/2 and not 3 pi/2, so angles below the real axis are negative.
  EXPECT_FLOAT_EQ(complex_arg(complex_new(0, -1)), static_cast<float>(-M_PI / 2));

  complexVector v = complex_vector_new(complex_new(3, 4), complex_new(0, 5), complex_new(-10, 0));
  // The divisor is the sum of the amplitudes, 5 + 5 + 10 = 20, and not the root of the summed
  // squares. A is therefore 3/20 + 4/20 i.
  complexVector n = complex_vector_normalize(v);
  EXPECT_FLOAT_EQ(complex_amp(n.A) + complex_amp(n.B) + complex_amp(n.C), 1);
  expect(n.A, 0.15f, 0.2f);
  complexVector cj = complex_vector_conj(v);
  expect(cj.B, 0, -5);
  expect(complex_vector_zero().C, 0, 0);
}

TEST(Complex, MatrixProducts) {
  complexMatrix *a = complex_matrix_new(2, 3), *b = complex_matrix_new(3, 2);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      complex_matrix_set(a, i, j, complex_new(float(i + j), 1));
      // b is filled with its indices exchanged, so row k, column j holds 1 + (j - k)i. The check
      // below relies on this form.
      complex_matrix_set(b, j, i, complex_new(1, float(i - j)));
    }
  complexMatrix *p = complex_matrix_mul(a, b);
  ASSERT_EQ(p->rows, 2);
  ASSERT_EQ(p->columns, 2);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      // Works out each element again from the fill formulas, in double and without reading a or b.
      // For row 1, column 0 the three terms are 1 + i, 3 - i and 5 - 5i, which add up to 9 - 5i.
      double re = 0, im = 0;
      for (int k = 0; k < 3; ++k) {
        double ar = i + k, ai = 1, br = 1, bi = j - k;
        re += ar * br - ai * bi;
        im += ar * bi + ai * br;
      }
      EXPECT_FLOAT_EQ(complex_matrix_get(p, i, j).real, float(re));
      EXPECT_FLOAT_EQ(complex_matrix_get(p, i, j).imag, float(im));
    }
  complexMatrix *id =
      complex_matrix_new22(complex_new(1, 0), complex_zero(), complex_zero(), complex_new(1, 0));
  // Scaling works in place and makes id twice the identity. Multiplying by it on both sides gives
  // 4p, so the element with real part 9 becomes 36.
  complex_matrix_scale(id, 2);
  complexMatrix *q = complex_matrix_mul3(id, p, id);
  EXPECT_FLOAT_EQ(complex_matrix_get(q, 1, 0).real, 4 * complex_matrix_get(p, 1, 0).real);
  for (complexMatrix *m : {a, b, p, id, q})
    complex_matrix_free(m);
}

TEST_F(NumericDeathTest, MismatchedComplexMatricesEndTheProcess) {
  complexMatrix *a = complex_matrix_new(2, 3), *b = complex_matrix_new(2, 3);
  // 2x3 times 2x3 does not fit: 3 columns meet 2 rows. The message is printed on standard output,
  // so it has to be redirected before the call.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        complex_matrix_mul(a, b);
      },
      testing::ExitedWithCode(1), "complex_matrix_mul: Mismatched matrices.");
  complex_matrix_free(a);
  complex_matrix_free(b);
}

// The first row fixes the width. The list needs at least one row, and no row may be longer than
// the first, since the copy does not check. The caller frees the result with matrix_free.
matrix *from_rows(std::initializer_list<std::initializer_list<double>> rows) {
  matrix *m = matrix_alloc(int(rows.size()), int(rows.begin()->size()));
  int i = 0;
  for (auto &r : rows) {
    int j = 0;
    for (double v : r)
      m->coeff[i][j++] = v;
    ++i;
  }
  return m;
}

TEST(Matrix, ProductAndRowOperations) {
  matrix *a = from_rows({{1, 2, 3}, {4, 5, 6}});
  matrix *b = from_rows({{1, 0}, {0, 1}, {1, 1}});
  matrix *r = matrix_alloc(2, 2);
  // The result comes first and must already have the right size, here 2x2. Its first element is 1
  // x 1 + 2 x 0 + 3 x 1 = 4.
  matrix_mult(r, a, b);
  EXPECT_EQ(r->coeff[0][0], 4);
  EXPECT_EQ(r->coeff[0][1], 5);
  EXPECT_EQ(r->coeff[1][0], 10);
  EXPECT_EQ(r->coeff[1][1], 11);

  matrix *d = matrix_dup(a);
  // The rows become (4, 5, 6) and (1, 2, 3), then row 0 is halved to (2, 2.5, 3). The last call
  // adds -2 times row 0 to row 1, giving (-3, -3, -3); its arguments are target, factor, source.
  matrix_rowSwap(d, 0, 1);
  matrix_rowScale(d, 0, 0.5);
  matrix_rowAddScale(d, 1, -2, 0);
  EXPECT_EQ(d->coeff[0][0], 2);
  EXPECT_EQ(d->coeff[1][2], 3 - 2 * 3);
  EXPECT_EQ(a->coeff[0][0], 1); // the copy is independent

  char *text = nullptr;
  std::size_t size = 0;
  FILE *mem = open_memstream(&text, &size);
  matrix_print(r, "R", mem);
  // The text and its size are only valid once the stream is flushed or closed, so this must come
  // before the comparison. The buffer then belongs to the caller, who releases it with free.
  std::fclose(mem);
  EXPECT_STREQ(text, "R (2 rows/2 columns)\n4.000000\t5.000000\t\n10.000000\t11.000000\t\n");
  std::free(text);
  for (matrix *m : {a, b, r, d})
    matrix_free(m);
}

TEST(Matrix, SolvesAugmentedSystems) {
  // 2x + y - z = 8; -3x - y + 2z = -11; -2x + y + 2z = -3  ->  (2, 3, -1)
  matrix *m = from_rows({{2, 1, -1, 8}, {-3, -1, 2, -11}, {-2, 1, 2, -3}});
  // Solves in place: the left part is reduced to the identity, and the column after it then holds
  // the solution.
  matrix_solve(m);
  const double expected[] = {2, 3, -1};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(m->coeff[i][j], i == j ? 1 : 0, 1e-12);
    EXPECT_NEAR(m->coeff[i][3], expected[i], 1e-12);
  }
  matrix_free(m);

  // A zero first pivot: rows are exchanged. Two right-hand sides at once.
  matrix *s = from_rows({{0, 2, 4, 2}, {1, 1, 3, 0}});
  matrix_solve(s);
  // From 2y = 4 and x + y = 3 follows (1, 2); from 2y = 2 and x + y = 0 follows (-1, 1). Each
  // extra column is solved on its own.
  EXPECT_NEAR(s->coeff[0][2], 1, 1e-12);
  EXPECT_NEAR(s->coeff[1][2], 2, 1e-12);
  EXPECT_NEAR(s->coeff[0][3], -1, 1e-12);
  EXPECT_NEAR(s->coeff[1][3], 1, 1e-12);
  matrix_free(s);
}

TEST_F(NumericDeathTest, SolverAndProductFailuresEndWithStatusOne) {
  // The second row is twice the first, so eliminating column 0 leaves nothing but zeros in column
  // 1.
  matrix *singular = from_rows({{1, 2, 3}, {2, 4, 6}});
  EXPECT_EXIT(matrix_solve(singular), testing::ExitedWithCode(1),
              "   ERROR: Matrix passed to matrix_solve is singular--\n   Cannot find a pivot for "
              "column 1!\n");
  // Entries as small as 1e-12 count as zero when a pivot is sought, whatever their sign, so the
  // search already fails in column 0.
  matrix *tiny_aug = from_rows({{1e-12, 0, 1}, {-1e-12, 1, 1}});
  EXPECT_EXIT(matrix_solve(tiny_aug), testing::ExitedWithCode(1),
              "Cannot find a pivot for column 0!");
  // The matrix can be inverted, but it has no column for a right-hand side. The solver needs more
  // columns than rows.
  matrix *square = from_rows({{1, 0}, {0, 1}});
  EXPECT_EXIT(matrix_solve(square), testing::ExitedWithCode(1),
              "   ERROR: Matrix passed to matrix_solve doesn't have enough columns!\n");

  matrix *a = matrix_alloc(2, 3), *b = matrix_alloc(2, 2), *r = matrix_alloc(2, 2);
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        matrix_mult(r, a, b);
      },
      testing::ExitedWithCode(1), "matrix_multiply\\(\\): incompatible matrices.");
  // b32 fits a, so the first check passes, but their product is 2x2 and the result matrix is 3x3.
  // The messages say matrix_multiply although the function is matrix_mult.
  matrix *b32 = matrix_alloc(3, 2), *wrong = matrix_alloc(3, 3);
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        matrix_mult(wrong, a, b32);
      },
      testing::ExitedWithCode(1), "matrix_multiply\\(\\): result matrix has wrong size.");
  for (matrix *m : {singular, tiny_aug, square, a, b, r, b32, wrong})
    matrix_free(m);
}

} // namespace
