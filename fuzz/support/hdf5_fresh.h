#ifndef QOR_FUZZ_HDF5_FRESH_H
#define QOR_FUZZ_HDF5_FRESH_H

// The HDF5 library's state between two inputs of one fuzzing process.
//
// HDF5 keeps state from one file to the next beyond the objects a reader
// opens (its free lists of blocks, the caches behind them): after crafted
// files that a reader read and closed cleanly (every object closed), a later
// file could end in a use-after-free inside the library that none of the
// files gives alone, with HDF5 1.10.8. A reader of our own never reads a
// second file in such a state (a program reads one product), so each input
// starts from a fresh library: everything still open is closed and the
// library shut down, to start again at its next call.

#include <hdf5.h>

namespace qor_fuzz {

inline void fresh_hdf5_library() {
  H5close();
}

} // namespace qor_fuzz

#endif // QOR_FUZZ_HDF5_FRESH_H
