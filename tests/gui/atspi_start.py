"""Starting a program under the accessibility bus, for the GUI scripts."""
import os
import time

import pyatspi


def registry_ready():
    """Whether the accessibility registry answers (asking starts it)."""
    try:
        return pyatspi.Registry.getDesktop(0).childCount >= 0
    except Exception:
        return False


def wait_registry(timeout=30):
    """Waits until the registry answers: a program whose accessibility bridge
    starts while the registry is still being activated may never show up."""
    end = time.time() + timeout
    while time.time() < end and not registry_ready():
        time.sleep(0.2)


def started_app(app, timeout):
    """The accessible application of app.process (just started), or None, said
    with the program's status and the end of its output (app.out_path), when
    the program ends or does not show up within timeout seconds."""
    end = time.time() + timeout
    while time.time() < end:
        found = app._find_app()
        if found:
            return found
        if app.process.poll() is not None:
            break
        time.sleep(0.2)
    state = app.process.poll()
    with open(app.out_path, errors='replace') as f:
        output = f.read()
    print('%s: no window; the program %s; its output:\n%s' %
          (os.path.basename(app.out_path),
           'still runs' if state is None else 'ended with status %d' % state, output[-3000:]),
          flush=True)
    return None
