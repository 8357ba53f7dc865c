#ifndef QOR_META_ALLOC_INTERNAL_H
#define QOR_META_ALLOC_INTERNAL_H

// Allocation of record blocks: checked (never returns null), zero-filled,
// released with FREE like every other block of a record.

#include <cstddef>
#include <cstring>

#include "qor.h"

namespace qor_meta_detail {

// A new zero-filled block of `size` bytes (at least one).
inline void *alloc_zeroed(std::size_t size) {
  return CALLOC(1, size ? size : 1);
}

template <typename T> T *alloc_block() {
  return static_cast<T *>(alloc_zeroed(sizeof(T)));
}

// Copies `text` into a fixed field of `size` bytes, cut to fit and always
// NUL-terminated; a null text leaves the field empty.
inline void copy_field(char *field, std::size_t size, const char *text) {
  if (size == 0)
    return;
  if (!text) {
    field[0] = '\0';
    return;
  }
  std::size_t n = strnlen(text, size - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

template <std::size_t N> void copy_field(char (&field)[N], const char *text) {
  copy_field(field, N, text);
}

} // namespace qor_meta_detail

#endif // QOR_META_ALLOC_INTERNAL_H
