#ifndef QOR_EXIT_LIST_INTERNAL_H
#define QOR_EXIT_LIST_INTERNAL_H

// The paths registered with cleanup_add, for the signal handlers of the base
// library: `visit` sees each path still registered. Reads the list without
// locking or allocating, so it may run inside a signal handler.
void cleanup_for_each_path(void (*visit)(const char *path));
// The same for the folders of cleanup_add_if_empty, in the order given.
void cleanup_for_each_empty_dir(void (*visit)(const char *dir));

#endif // QOR_EXIT_LIST_INTERNAL_H
