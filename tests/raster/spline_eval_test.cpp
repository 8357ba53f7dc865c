// Spline evaluation clamped into the knot range.

#include "raster_test_util.h"

#include "spline_eval.h"

// Evaluates a four-knot spline inside and outside its range 0..3, capturing standard output around
// each call to see whether a warning was printed. Points beyond an end must give that end's value,
// 0 or 27, with or without the warning.
TEST(SplineEvalCheck, ClampsIntoTheKnotsAndWarnsWhenClearlyOutside) {
  const double x[] = {0.0, 1.0, 2.0, 3.0};
  const double y[] = {0.0, 1.0, 8.0, 27.0};
  gsl_spline *spline = gsl_spline_alloc(gsl_interp_cspline, 4);
  gsl_interp_accel *accel = gsl_interp_accel_alloc();
  gsl_spline_init(spline, x, y, 4);
  struct Case {
    double at;
    double expected;
    bool warns;
  };
  // The reference comes from GSL itself because a natural cubic spline through these cubes is not
  // x cubed: at 1.5 it gives 3.15, not 3.375.
  const double inside = gsl_spline_eval(spline, 1.5, accel);
  // Overshoots of 0.0005 and 0.0009 stay silent, while 0.01 and 5 warn.
  for (const Case c : {Case{1.5, inside, false}, Case{3.0005, 27.0, false}, Case{3.01, 27.0, true},
                       Case{-0.0009, 0.0, false}, Case{-5.0, 0.0, true}}) {
    testing::internal::CaptureStdout();
    const double value = gsl_spline_eval_check(spline, c.at, accel);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(value, c.expected) << c.at;
    EXPECT_EQ(out.find("Attempt to extrapolate with spline: ") != std::string::npos, c.warns)
        << c.at << ": " << out;
  }
  testing::internal::CaptureStdout();
  gsl_spline_eval_check(spline, 3.01, accel);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "Attempt to extrapolate with spline: 3.0100000000 (0.0000000000, 3.0000000000)"),
            std::string::npos);
  gsl_interp_accel_free(accel);
  gsl_spline_free(spline);
}
