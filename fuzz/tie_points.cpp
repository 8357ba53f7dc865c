// Tie-point files through fit_poly (degree 2) and polynomial files through
// poly_read. The input holds both, cut at a line "--".

#include "fuzz_support.h"

#include "remap_poly.h"

#include <cstdio>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string tie = qor_fuzz::write_file("in.tie", parts[0]);
  const std::string poly_file = qor_fuzz::write_file("in.poly", parts[1]);
  qor_fuzz::guarded([&] {
    double err = 0;
    poly *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    fit_poly(tie.c_str(), 2, &err, &a, &b, &c, &d);
    poly_delete(a);
    poly_delete(b);
    poly_delete(c);
    poly_delete(d);
  });
  qor_fuzz::guarded([&] {
    FILE *fp = std::fopen(poly_file.c_str(), "r");
    if (!fp)
      return;
    poly *p = poly_read(fp);
    std::fclose(fp);
    if (p)
      poly_eval(p, 1.5, -2.5);
    poly_delete(p);
  });
  return 0;
}
