#ifndef QOR_HDF5_HANDLES_H
#define QOR_HDF5_HANDLES_H

// Closing every HDF5 object and file still open when the process ends. A
// fatal error in the middle of a read or a write ends the process with the
// file open; left to the library's own exit handler, such a file (its
// descriptor closed, or its writes failing) can crash it. The readers and
// writers call qor_close_hdf5_at_exit() once the file is open: the hook
// runs before the library's exit handler (see qor_add_exit_hook).

#include "exit_hooks.h"

#include <hdf5.h>

#include <vector>

inline void qor_close_open_hdf5_objects(void) {
  const ssize_t count = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL);
  if (count <= 0)
    return;
  // Failures are of no interest on the way out.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  std::vector<hid_t> ids(static_cast<std::size_t>(count));
  // Attributes, then the objects that hold them, then the files.
  for (unsigned types : {unsigned{H5F_OBJ_ATTR}, unsigned{H5F_OBJ_DATASET | H5F_OBJ_GROUP |
                                                          H5F_OBJ_DATATYPE},
                         unsigned{H5F_OBJ_FILE}}) {
    const ssize_t n = H5Fget_obj_ids(H5F_OBJ_ALL, types, ids.size(), ids.data());
    for (ssize_t i = 0; i < n; ++i) {
      const hid_t id = ids[static_cast<std::size_t>(i)];
      switch (H5Iget_type(id)) {
      case H5I_ATTR:
        H5Aclose(id);
        break;
      case H5I_FILE:
        H5Fclose(id);
        break;
      default:
        H5Oclose(id);
        break;
      }
    }
  }
}

// Keeps the library from registering its own exit handler: left to it, a
// file whose writes failed (a full disk, a file size limit) is flushed once
// more at exit and the library crashes inside its handler. The hook above
// closes what can be closed; what cannot is abandoned with the process.
// Call before the library's first call (netCDF's included); later calls
// change nothing.
inline void qor_hdf5_without_library_exit_handler(void) {
  static const bool once = (H5dont_atexit(), true);
  (void)once;
}

// Adds the hook above (once; call it after the library's first call).
inline void qor_close_hdf5_at_exit(void) {
  qor_add_exit_hook(qor_close_open_hdf5_objects);
}

#endif // QOR_HDF5_HANDLES_H
