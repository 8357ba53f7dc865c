#ifndef QOR_FUZZ_HDF5_FRESH_H
#define QOR_FUZZ_HDF5_FRESH_H

// The HDF5 library's state between two inputs of one fuzzing process.
//
// HDF5 keeps state from one file to the next beyond the objects a reader
// opens: its free lists hand blocks of one file's metadata to the next.
// After crafted files that a reader read and closed cleanly (every object
// closed), a later file ended in a use-after-free inside the library that
// none of the files gives alone (HDF5 1.10.8), and the fuzzer reported the
// last file, which is sound alone. A program reads one product; a target
// starts every input from a fresh library: everything still open is
// closed, the library is shut down and started again, and its free lists
// are off, so that a block the library misuses is freed at once and the
// sanitizer names the input that misused it.

#include "hdf5_handles.h"

#include <hdf5.h>

namespace qor_fuzz {

// Call before each input is read.
inline void fresh_hdf5_library() {
  qor_hdf5_without_library_exit_handler();
  H5close();
  H5set_free_list_limits(0, 0, 0, 0, 0, 0);
}

} // namespace qor_fuzz

#endif // QOR_FUZZ_HDF5_FRESH_H
