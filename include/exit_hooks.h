#ifndef QOR_EXIT_HOOKS_H
#define QOR_EXIT_HOOKS_H

// Hooks run on the way out of the process, before the exit handlers of the
// outside libraries: a reader or writer that holds an outside library's
// files open (HDF5, netCDF) adds one that closes or abandons them, so that
// a fatal error in the middle of a file does not leave the library's own
// exit handler working on a file in an unknown state; an import removes its
// scratch folder. Each hook is kept once and runs once at exit, the last
// added first; hooks must be harmless when there is nothing to do. Add a
// hook after the library's first call: every hook added registers the exit
// handler that runs them anew, after the library's own. The paths of
// cleanup_add (output_stage.h) are kept in the same list and removed after
// the hooks have run.
typedef void (*qor_exit_hook)(void);
void qor_add_exit_hook(qor_exit_hook hook);
// Runs the hooks now (the exit path does it by itself; the fuzzing support
// calls it where it replaces exit()).
void qor_run_exit_hooks(void);

#endif // QOR_EXIT_HOOKS_H
