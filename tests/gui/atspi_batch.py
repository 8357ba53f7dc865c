#!/usr/bin/python3
"""Drives batch runs of the workbench as a user would: inputs on the command
line and by the browse dialog, saved settings loaded, Execute, Stop, the
overwrite question, a failing row, and Save and Load through their dialogs.
The driver is the real qor_quorvane beside the workbench. Run under
run_under_x.sh:

    run_under_x.sh /usr/bin/python3 atspi_batch.py <qor_convert_gui> [CASE,...]

CASE is one of execute, geographic, save_load, stop, close, terrain (all when none
given).

With QOR_GUI_SCREENSHOT_DIR set, screenshots of the lists before and after
a run go there. Prints "N passed, N failed"; exits 1 on any failure.
"""
import json
import os
import shutil
import subprocess
import sys
import time

import atspi_workbench as wb
from atspi_workbench import App, check, wait_for, write

SCRATCH = wb.SCRATCH
INPUTS = os.path.join(SCRATCH, 'batch_inputs')


def gdal_json(path):
    return json.loads(subprocess.run(['gdalinfo', '-json', path], capture_output=True,
                                     check=True).stdout)


def utm_tiff(name, size):
    path = os.path.join(INPUTS, name)
    subprocess.run(['gdal_create', '-q', '-outsize', str(size[0]), str(size[1]), '-ot',
                    'Float32', '-burn', '7', '-a_srs', 'EPSG:32633', '-a_ullr', '500000',
                    '4000000', str(500000 + 30 * size[0]), str(4000000 - 30 * size[1]), '-of',
                    'GTiff', path], check=True)
    return path


def settings_file(name, keep, geographic=False):
    """Saved settings: GeoTIFF export without byte scaling, and geocoding to
    geographic coordinates when asked for."""
    text = ('Saved settings\n\n[General]\nimport = 1\nexport = 1\nintermediates = %d\n'
            % (keep + 1))
    if geographic:
        text += 'geocoding = 1\n\n[Geocoding]\nprojection = geographic\n'
    return write(os.path.join(INPUTS, name),
                 text + '\n[Export]\nformat = geotiff\nbyte conversion = \n')


def row_status(texts, output_short, after=1):
    """The status of the input row whose short output name is given: the
    cell after its output name (both output columns draw the short name
    unless full paths are shown; the status column follows them, then the
    row's log); `after` 2 gives the log."""
    if output_short not in texts:
        return None
    at = texts.index(output_short)
    while at + 1 < len(texts) and texts[at + 1] == output_short:
        at += 1
    return texts[at + after] if at + after < len(texts) else None


def row_folders(stem):
    """The row folders of an output stem ("<stem>-<time stamp>")."""
    return sorted(os.path.join(INPUTS, n) for n in os.listdir(INPUTS)
                  if n.startswith(stem + '-') and os.path.isdir(os.path.join(INPUTS, n)))


def cells(app, ident):
    """The texts of a list's cells, row by row (the view's table children)."""
    obj = app.get(ident)
    texts = []
    if obj is None:
        return texts
    try:
        for child in obj:
            if child is not None and child.getRole() != pyatspi_header_role():
                texts.append(child.name or '')
    except Exception:
        pass
    return texts


def pyatspi_header_role():
    import pyatspi
    return pyatspi.ROLE_TABLE_COLUMN_HEADER


def xdotool(*args):
    return subprocess.run(['xdotool'] + list(args), capture_output=True, text=True, timeout=60)


def dialog_window(app, title):
    for window in app.app:
        try:
            if window is not None and window.name == title:
                return window
        except Exception:
            continue
    return None


def find_role(obj, role, predicate=lambda o: True):
    """The first descendant of a role that is showing and satisfies the
    predicate."""
    import pyatspi
    for child in obj:
        if child is None:
            continue
        try:
            if (child.getRole() == role and child.getState().contains(pyatspi.STATE_SHOWING)
                    and predicate(child)):
                return child
            found = find_role(child, role, predicate)
        except Exception:
            continue
        if found is not None:
            return found
    return None


def fill_file_dialog(app, title, path, button):
    """Puts a path into the name entry of the file dialog of that title and
    presses its button (Save or Open), through the accessibility interface:
    no typed keys to lose. An open dialog shows its name entry after
    Ctrl+L."""
    import pyatspi
    window = wait_for(lambda: dialog_window(app, title), timeout=60)
    if window is None:
        return False
    editable = lambda o: o.getState().contains(pyatspi.STATE_EDITABLE)
    entry = find_role(window, pyatspi.ROLE_TEXT, editable)
    if entry is None:
        found = xdotool('search', '--onlyvisible', '--name', title).stdout.split()
        if found:
            xdotool('windowfocus', '--sync', found[0])
            xdotool('key', '--window', found[0], 'ctrl+l')
        entry = wait_for(lambda: find_role(window, pyatspi.ROLE_TEXT, editable), timeout=20)
    if entry is None:
        return False
    entry.queryEditableText().setTextContents(path)
    push = wait_for(lambda: find_role(window, pyatspi.ROLE_PUSH_BUTTON,
                                      lambda o: o.name == button), timeout=20)
    if push is None:
        return False
    time.sleep(0.5)
    push.queryAction().doAction(0)
    return True


def type_into_dialog(title, text, done=None):
    """Types a path into the file dialog of that title and presses Return;
    types it again (over what is there) while `done` does not come true and
    the dialog is still up (a loaded machine may drop early keys)."""
    for attempt in range(3):
        found = wait_for(lambda: xdotool('search', '--onlyvisible', '--name',
                                         title).stdout.split(), timeout=30)
        if not found:
            return attempt > 0
        window = found[0]
        xdotool('windowfocus', '--sync', window)
        time.sleep(1.5)
        if attempt:
            xdotool('key', '--window', window, 'ctrl+a')
        xdotool('type', '--window', window, '--delay', '40', text)
        time.sleep(1.5)
        xdotool('key', '--window', window, 'Return')
        if done is None or wait_for(done, timeout=15):
            return True
    return True


def click(app, ident):
    """Clicks a widget found by its description; a missing one is a failure."""
    wait_for(lambda: app.refresh() and app.get(ident) is not None, timeout=30)
    obj = app.get(ident)
    check(obj is not None, '%s: %s found' % (app.name, ident))
    if obj is not None:
        obj.queryAction().doAction(0)


def shot(name):
    folder = os.environ.get('QOR_GUI_SCREENSHOT_DIR')
    if folder:
        time.sleep(1)
        wb.screenshot(os.path.join(folder, name))


def wait_cell(app, ident, predicate, timeout):
    return wait_for(lambda: app.refresh() and any(predicate(t) for t in cells(app, ident)),
                    timeout=timeout)


def case_execute():
    """Two rows with keep-none settings: a GeoTIFF and an internal-format
    product, both written as GeoTIFF beside their inputs, and no row folder
    left behind."""
    tif = utm_tiff('utm.tif', (40, 30))
    internal = os.path.join(wb.SCRATCH, 'inputs', 'internal.img')
    cfg = settings_file('keep_none.cfg', keep=0)
    app = App('batch_execute', [cfg, internal, tif])
    try:
        check(app.app is not None, 'execute: the window comes up')
        if not app.app:
            return
        wait_cell(app, 'files_list', lambda t: t == 'utm.tif', 60)
        texts = cells(app, 'files_list')
        check('utm.tif' in texts and 'internal.meta' in texts,
              'execute: both rows listed: %r' % texts)
        check('utm_out.tif' in texts, 'execute: GeoTIFF output named utm_out.tif: %r' % texts)
        # The driver reads an internal product from its .img/.meta pair and
        # writes the output's pair: the output is turned aside from the
        # input's base name.
        check('internal_out.tif' in texts,
              'execute: internal output internal_out.tif: %r' % texts)
        # The browse dialog hands the same file to the list, which keeps one
        # row and says so.
        click(app, 'browse_input_files_button')
        said = "File '%s' is already in the list, skipping." % tif
        if not fill_file_dialog(app, 'Select File', tif, 'Open'):
            check(type_into_dialog('Select File', tif, lambda: said in app.output()),
                  'execute: the browse dialog came up')
        check(wait_for(lambda: said in app.output(), timeout=60),
              'execute: the browsed file reached the list')
        app.refresh()
        check(cells(app, 'files_list').count('utm.tif') == 1, 'execute: no second row')
        label = app.text('input_formats_label') or ''
        check('GeoTIFF' in label and 'Internal' in label, 'execute: formats label %r' % label)
        click(app, 'show_full_path_names_checkbutton')
        wait_cell(app, 'files_list', lambda t: t == os.path.join(INPUTS, 'utm_out.tif'), 20)
        check(os.path.join(INPUTS, 'utm_out.tif') in cells(app, 'files_list'),
              'execute: full paths shown: %r' % cells(app, 'files_list'))
        click(app, 'show_full_path_names_checkbutton')
        shot('lists_before_run.png')

        click(app, 'execute_button')
        # The batch is over when Execute is back.
        wait_for(lambda: app.refresh() and not app.sensitive('execute_button'), timeout=20)
        wait_for(lambda: app.refresh() and app.sensitive('execute_button'), timeout=200)
        app.refresh()
        check(cells(app, 'completed_files_list').count('Done') == 2,
              'execute: both rows are Done: %r / %r'
              % (cells(app, 'completed_files_list'), cells(app, 'files_list')))
        check(app.sensitive('execute_button') and not app.sensitive('stop_button'),
              'execute: Execute sensitive again after the run')
        out = os.path.join(INPUTS, 'utm_out.tif')
        check(os.path.exists(out), 'execute: the output exists')
        if os.path.exists(out):
            a, b = gdal_json(tif), gdal_json(out)
            check(a['size'] == b['size'], 'execute: size %r vs %r' % (a['size'], b['size']))
            check(a['geoTransform'] == b['geoTransform'],
                  'execute: geotransform %r vs %r' % (a['geoTransform'], b['geoTransform']))
        internal_out = os.path.join(wb.SCRATCH, 'inputs', 'internal_out.tif')
        check(os.path.exists(internal_out), 'execute: the internal row\'s output exists')
        if os.path.exists(internal_out):
            check(gdal_json(internal_out)['size'] == [2, 2],
                  'execute: internal output size %r' % gdal_json(internal_out)['size'])
        left = row_folders('utm_out') + [
            n for n in os.listdir(os.path.dirname(internal)) if n.startswith('internal_out-')]
        check(not left, 'execute: keep none leaves no row folder: %r' % left)
        shot('lists_after_run.png')
        check(app.process.poll() is None, 'execute: the workbench lives on')
    finally:
        app.close()


def case_kept_folder_and_geographic():
    """Intermediates kept and geocoding to geographic coordinates: the row
    folder holds the configuration the driver ran and the log with the
    workbench's header; the output is in EPSG:4326."""
    tif = utm_tiff('geo.tif', (30, 20))
    cfg = settings_file('keep_geo.cfg', keep=1, geographic=True)
    app = App('batch_geographic', [cfg, tif])
    try:
        check(app.app is not None, 'geographic: the window comes up')
        if not app.app:
            return
        wait_cell(app, 'files_list', lambda t: t == 'geo_out.tif', 60)
        check(app.checked('geocode_checkbutton'), 'geographic: geocoding loaded on')
        summary = app.text('summary_label') or ''
        click(app, 'execute_button')
        done = wait_cell(app, 'completed_files_list', lambda t: t == 'Done', 300)
        check(done, 'geographic: the row is Done: %r / %r'
              % (cells(app, 'completed_files_list'), cells(app, 'files_list')))
        out = os.path.join(INPUTS, 'geo_out.tif')
        check(os.path.exists(out), 'geographic: the output exists')
        if os.path.exists(out):
            srs = subprocess.run(['gdalsrsinfo', '-e', out], capture_output=True, text=True)
            check('EPSG:4326' in srs.stdout, 'geographic: gdalsrsinfo says %r' % srs.stdout)
        folders = row_folders('geo_out')
        check(len(folders) == 1, 'geographic: one row folder kept: %r' % folders)
        if folders:
            cfg_path = os.path.join(folders[0], 'quorvane.cfg')
            text = open(cfg_path).read() if os.path.exists(cfg_path) else ''
            # The driver finds the GeoTIFF by its name without extension.
            for line in ['[General]\n', 'input file = %s\n' % tif[:-4],
                         'output file = %s\n' % out, '[Import]\nformat = geotiff\n',
                         'geocoding = 1\n', 'export = 1\n',
                         'status file = %s\n' % os.path.join(folders[0], 'quorvane.status'),
                         'tmp dir = %s\n' % folders[0],
                         '[Geocoding]\nprojection = geographic\n',
                         '[Export]\nformat = geotiff\n']:
                check(line in text, 'geographic: %r in quorvane.cfg' % line)
            check(not os.path.exists(os.path.join(folders[0], 'quorvane.proj')),
                  'geographic: no projection file for a geographic run')
            log_path = os.path.join(folders[0], 'quorvane.log')
            log = open(log_path).read() if os.path.exists(log_path) else ''
            check(log.startswith('Quorvane version 3.2.1\nRunning with settings:\n\n'),
                  'geographic: log header %r' % log[:120])
            check(summary and summary in log, 'geographic: the summary in the log header')
            check('Successful completion!' in log, 'geographic: the driver\'s log follows')
    finally:
        app.close()


def case_stop_failure_and_overwrite():
    """A failing first row keeps its error and log; Stop in the second row
    interrupts it, leaves the third unstarted and Execute usable; with an
    existing output, Cancel in the overwrite question runs nothing."""
    bad = write(os.path.join(INPUTS, 'bad.tif'), 'not a TIFF at all\n')
    # Tall and narrow: seconds of work during which the driver looks for the
    # stop file every 640 lines.
    big = utm_tiff('second.tif', (2, 4000000))
    third = utm_tiff('third.tif', (20, 20))
    cfg = settings_file('keep_temp.cfg', keep=1)
    app = App('batch_stop', [cfg, bad, big, third])
    try:
        check(app.app is not None, 'stop: the window comes up')
        if not app.app:
            return
        wait_cell(app, 'files_list', lambda t: t == 'third.tif', 30)
        # While a row runs the window answers between polls of the driver:
        # the widgets found now are read again, the tree is not walked anew.
        app.refresh()
        click(app, 'execute_button')

        # The second row has started once its folder is there.
        running = wait_for(lambda: row_folders('second_out'), timeout=120, step=0.05)
        check(running, 'stop: the second row runs: %r' % os.listdir(INPUTS))
        check(app.sensitive('stop_button') and not app.sensitive('execute_button'),
              'stop: Stop sensitive while running')
        app.click('stop_button')
        stopped = wait_for(lambda: row_status(cells(app, 'files_list'), 'second_out.tif') ==
                           'Error: Interrupted by user.', timeout=120)
        check(stopped, 'stop: the second row says so: %r' % cells(app, 'files_list'))
        wait_for(lambda: app.sensitive('execute_button'), timeout=60)
        app.refresh()
        texts = cells(app, 'files_list')
        check(app.sensitive('execute_button'), 'stop: Execute sensitive again')
        check(row_status(texts, 'third_out.tif') == '-',
              'stop: the third row was not started: %r' % texts)
        check(not os.path.exists(os.path.join(INPUTS, 'third_out.tif')),
              'stop: no output of the third row')
        check(not row_folders('third_out'), 'stop: no folder of the third row')

        # The failing row: its status says "Error", its log (kept with the
        # row, and in the row folder) holds the driver's error frame.
        # The driver's message names the file on the line below its first:
        # the row shows both.
        status = row_status(texts, 'bad_out.tif') or ''
        check(status == 'Error: Error opening input TIFF file: %s: it is not a TIFF file, or '
              'its header is damaged' % bad,
              'failure: the row says %r' % status)
        row_log = row_status(texts, 'bad_out.tif', after=2) or ''
        check(row_log.startswith('Quorvane version 3.2.1\n') and '** Error: ********' in row_log,
              'failure: the row keeps the log to show: %r' % row_log[-300:])
        folders = row_folders('bad_out')
        check(len(folders) == 1, 'failure: its folder is kept: %r' % folders)
        if folders:
            log_path = os.path.join(folders[0], 'quorvane.log')
            log = open(log_path).read() if os.path.exists(log_path) else ''
            check('** Error: ********' in log and 'Successful completion!' not in log,
                  'failure: the log holds the error: %r' % log[-300:])
        check(not os.path.exists(os.path.join(INPUTS, 'bad_out.tif')),
              'failure: no output reported')

        # An existing output asks before overwriting; Cancel runs nothing.
        write(os.path.join(INPUTS, 'third_out.tif'), 'mine')
        click(app, 'execute_button')
        asked = wait_for(lambda: app.refresh() and
                         app.showing('dialog_confirm_overwrite_cancel_button'), timeout=30)
        check(asked, 'overwrite: the question is asked')
        if asked:
            click(app, 'dialog_confirm_overwrite_cancel_button')
        time.sleep(2)
        app.refresh()
        with open(os.path.join(INPUTS, 'third_out.tif')) as f:
            check(f.read() == 'mine', 'overwrite: Cancel leaves the file')
        check('Processing...' not in cells(app, 'files_list'), 'overwrite: Cancel runs nothing')
        check(len(row_folders('third_out')) == 0, 'overwrite: no row folder made')
        check(app.sensitive('execute_button'), 'overwrite: Execute sensitive')
    finally:
        app.close()


def close_window(title):
    """Asks the window of that title to close, as a window manager's close
    button does: a WM_DELETE_WINDOW message (the test display has no window
    manager to send it)."""
    import ctypes
    found = xdotool('search', '--onlyvisible', '--name', title).stdout.split()
    if not found:
        return False
    x11 = ctypes.cdll.LoadLibrary('libX11.so.6')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong),
                    ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),
                    ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                    ('format', ctypes.c_int), ('data', ctypes.c_long * 5),
                    ('pad', ctypes.c_long * 12)]

    display = x11.XOpenDisplay(None)
    if not display:
        return False
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = int(found[0])
    event.message_type = x11.XInternAtom(display, b'WM_PROTOCOLS', 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, event.window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    return True


def driver_processes(marker):
    """Process ids whose command line holds the marker (a row folder)."""
    found = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                if marker.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            continue
    return found


def case_close_while_running():
    """Closing the window while a row runs: the driver is stopped, the row's
    folder removed, and the workbench ends by itself with status 0."""
    slow = utm_tiff('slow.tif', (2, 4000000))
    cfg = settings_file('keep_temp_close.cfg', keep=1)
    app = App('batch_close', [cfg, slow])
    try:
        check(app.app is not None, 'close: the window comes up')
        if not app.app:
            return
        wait_cell(app, 'files_list', lambda t: t == 'slow_out.tif', 60)
        click(app, 'execute_button')
        running = wait_for(lambda: row_folders('slow_out'), timeout=120, step=0.05)
        check(running, 'close: the row runs: %r' % os.listdir(INPUTS))
        folder = running[0] if running else None
        # The driver is at work before the window goes.
        if folder:
            wait_for(lambda: driver_processes(folder), timeout=60, step=0.05)
            check(driver_processes(folder), 'close: the driver runs')
        check(close_window('QOR Quorvane: Version 3.2.1'), 'close: the window found')
        try:
            status = app.process.wait(timeout=90)
        except subprocess.TimeoutExpired:
            status = None
        out = app.output()
        check(status == 0, 'close: exit status %r; %r' % (status, out[-600:]))
        check('get_widget_checked() failed' not in out, 'close: no widget lookup after the window')
        check('CRITICAL' not in out and 'assertion' not in out,
              'close: no GLib or GTK complaint: %r' % out[-1500:])
        check(not row_folders('slow_out'), 'close: the row folder is gone: %r'
              % os.listdir(INPUTS))
        if folder:
            check(not driver_processes(folder), 'close: no driver left running')
        check(not os.path.exists(os.path.join(INPUTS, 'slow_out.tif')), 'close: no output')
    finally:
        app.close()


def case_save_and_load():
    cfg = settings_file('to_save.cfg', keep=2)
    app = App('save', [cfg])
    saved = os.path.join(INPUTS, 'saved_settings.cfg')
    summary = None
    try:
        check(app.app is not None, 'save: the window comes up')
        if not app.app:
            return
        summary = app.text('summary_label')
        click(app, 'save_button')
        check(fill_file_dialog(app, 'Select Output QOR Configuration File', saved, 'Save'),
              'save: the dialog came up')
        boxes = wait_for(lambda: app.message_boxes(), timeout=30) or []
        check(any('Settings saved to:' in t and saved in t for t in boxes),
              'save: message %r' % boxes)
        text = open(saved).read() if os.path.exists(saved) else ''
        check('[Export]\nformat = geotiff\n' in text, 'save: saved text %r' % text[-200:])
        check('input file = \n' in text, 'save: no file names in the saved text')
        # Keep all: one more than the choice, and "on" for the driver.
        check(app.checked('rb_keep_all'), 'save: the loaded choice keeps all files')
        check('intermediates = 3\n' in text, 'save: the keep-files choice saved: %r'
              % [l for l in text.splitlines() if 'intermediates' in l])
    finally:
        app.close()
    app = App('load', [])
    try:
        if not app.app:
            check(False, 'load: the window comes up')
            return
        check(app.text('summary_label') != summary, 'load: the defaults differ at first')
        click(app, 'load_button')
        check(fill_file_dialog(app, 'Select Input QOR Configuration File', saved, 'Open'),
              'load: the dialog came up')
        same = wait_for(lambda: app.refresh() and app.text('summary_label') == summary,
                        timeout=30)
        check(same, 'load: the settings come back: %r vs %r'
              % (app.text('summary_label'), summary))
        check(app.checked('rb_keep_all') and not app.checked('rb_keep_temp')
              and not app.checked('rb_keep_none'),
              'load: the keep-files choice comes back: all %s, temporary %s, none %s'
              % (app.checked('rb_keep_all'), app.checked('rb_keep_temp'),
                 app.checked('rb_keep_none')))
    finally:
        app.close()


def set_entry(app, ident, text):
    """Types into an entry through the accessibility interface."""
    obj = app.get(ident)
    check(obj is not None, '%s: %s found' % (app.name, ident))
    if obj is not None:
        obj.queryEditableText().setTextContents(text)


def error_frame_message(log):
    """The message of the first error frame of a log, its lines joined."""
    lines = log.split('\n')
    for at, line in enumerate(lines):
        if line.startswith('** Error'):
            words = []
            for follow in lines[at + 1:]:
                if follow.startswith('*'):
                    break
                if follow.strip():
                    words.append(follow.strip())
            return ' '.join(words)
    return None


def case_terrain():
    """The terrain pane's DEM typed, then browsed: the summary names it, and
    still does after a run that used it; that run fails, and its row shows
    the driver's whole message."""
    internal = os.path.join(wb.SCRATCH, 'inputs', 'internal.img')
    typed = utm_tiff('typed_dem.tif', (20, 20))
    browsed = utm_tiff('browsed_dem.tif', (20, 20))
    app = App('batch_terrain', [internal])
    try:
        check(app.app is not None, 'terrain: the window comes up')
        if not app.app:
            return
        wait_cell(app, 'files_list', lambda t: t == 'internal.meta', 60)
        # The terrain page of the settings, where the DEM's widgets are.
        notebook = app.get('settings_notebook')
        check(notebook is not None, 'terrain: the settings found')
        if notebook is not None:
            notebook.querySelection().selectChild(3)
        click(app, 'dem_checkbutton')
        summary = lambda: app.refresh() and app.text('summary_label') or ''
        check(wait_for(lambda: '\n   DEM: <none>\n' in summary(), timeout=20),
              'terrain: no DEM at first: %r' % summary())
        set_entry(app, 'dem_entry', typed)
        check(wait_for(lambda: '\n   DEM: typed_dem.tif\n' in summary(), timeout=20),
              'terrain: the summary names the typed DEM: %r' % summary())
        click(app, 'dem_browse_button')
        check(fill_file_dialog(app, 'Select File', browsed, 'Open'),
              'terrain: the DEM dialog came up')
        check(wait_for(lambda: '\n   DEM: browsed_dem.tif\n' in summary(), timeout=30),
              'terrain: the summary names the browsed DEM: %r' % summary())

        click(app, 'execute_button')
        wait_for(lambda: app.refresh() and not app.sensitive('execute_button'), timeout=20)
        wait_for(lambda: app.refresh() and app.sensitive('execute_button'), timeout=200)
        app.refresh()
        texts = cells(app, 'files_list')
        check('\n   DEM: browsed_dem.tif\n' in summary(),
              'terrain: after the run the summary still names the DEM: %r' % summary())
        row_log = row_status(texts, 'internal_out.jpg', after=2) or ''
        check('\n   DEM: browsed_dem.tif\n' in row_log,
              'terrain: the run\'s log header names the DEM: %r' % row_log[:400])
        status = row_status(texts, 'internal_out.jpg') or ''
        message = error_frame_message(row_log)
        check(message is not None and len(message) <= 255
              and status == 'Error: ' + message,
              'terrain: the row shows the driver\'s message %r: %r' % (message, status))
    finally:
        app.close()


def main():
    os.makedirs(INPUTS)
    wb.make_inputs()
    cases = {'execute': case_execute, 'geographic': case_kept_folder_and_geographic,
             'save_load': case_save_and_load, 'stop': case_stop_failure_and_overwrite,
             'close': case_close_while_running, 'terrain': case_terrain}
    chosen = sys.argv[2].split(',') if len(sys.argv) > 2 else list(cases)
    try:
        for name in chosen:
            cases[name]()
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    print('%d passed, %d failed' % (wb.passed, len(wb.failed)))
    sys.exit(1 if wb.failed else 0)


if __name__ == '__main__':
    main()
