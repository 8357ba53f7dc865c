#!/usr/bin/python3
"""Drives batch runs of the workbench as a user would: inputs on the command
line and by the browse dialog, saved settings loaded, Execute, Stop, the
overwrite question, and Save and Load through their dialogs. The driver is
the real qor_quorvane beside the workbench. Run under run_under_x.sh:

    run_under_x.sh /usr/bin/python3 atspi_batch.py <qor_convert_gui>

With QOR_GUI_SCREENSHOT_DIR set, screenshots of the lists before and after
a run go there. QOR_GUI_SLOW=1 adds Save and Load through their dialogs and the Stop and
overwrite-question case.
Prints "N passed, N failed"; exits 1 on any failure.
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


def settings_file(name, keep):
    """Saved settings: GeoTIFF export without byte scaling."""
    return write(os.path.join(INPUTS, name),
                 'Saved settings\n\n[General]\nimport = 1\nexport = 1\nintermediates = %d\n\n'
                 '[Export]\nformat = geotiff\nbyte conversion = \n' % (keep + 1))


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
        check('internal.tif' in texts, 'execute: internal output internal.tif: %r' % texts)
        # The browse dialog hands the same file to the list, which keeps one
        # row and says so.
        click(app, 'browse_input_files_button')
        check(type_into_dialog('Select File', tif, lambda: ("File '%s' is already in the list" % tif)
                               in app.output()), 'execute: the browse dialog came up')
        said = wait_for(lambda: "File '%s' is already in the list, skipping." % tif
                        in app.output(), timeout=60)
        check(said, 'execute: the browsed file reached the list')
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
        done = wait_cell(app, 'completed_files_list', lambda t: t == 'Done', 300)
        check(done, 'execute: a row is Done: %r' % cells(app, 'completed_files_list'))
        wait_for(lambda: app.refresh() and app.sensitive('execute_button'), timeout=300)
        check(app.sensitive('execute_button') and not app.sensitive('stop_button'),
              'execute: Execute sensitive again after the run')
        out = os.path.join(INPUTS, 'utm_out.tif')
        check(os.path.exists(out), 'execute: the output exists')
        if os.path.exists(out):
            a, b = gdal_json(tif), gdal_json(out)
            check(a['size'] == b['size'], 'execute: size %r vs %r' % (a['size'], b['size']))
            check(a['geoTransform'] == b['geoTransform'],
                  'execute: geotransform %r vs %r' % (a['geoTransform'], b['geoTransform']))
        left = [n for n in os.listdir(INPUTS) if n.startswith('utm_out-')]
        check(not left, 'execute: keep none leaves no row folder: %r' % left)
        shot('lists_after_run.png')
        check(app.process.poll() is None, 'execute: the workbench lives on')
    finally:
        app.close()


def case_stop_and_overwrite():
    small = utm_tiff('first.tif', (20, 20))
    big = utm_tiff('second.tif', (6000, 6000))
    third = utm_tiff('third.tif', (20, 20))
    cfg = settings_file('keep_temp.cfg', keep=1)
    app = App('batch_stop', [cfg, small, big, third])
    try:
        check(app.app is not None, 'stop: the window comes up')
        if not app.app:
            return
        wait_cell(app, 'files_list', lambda t: t == 'third.tif', 30)
        click(app, 'execute_button')

        def second_running():
            app.refresh()
            texts = cells(app, 'files_list')
            return 'first.tif' not in texts and 'Processing...' in texts

        running = wait_for(second_running, timeout=300, step=0.1)
        check(running, 'stop: the second row runs: %r' % cells(app, 'files_list'))
        check(app.sensitive('stop_button') and not app.sensitive('execute_button'),
              'stop: Stop sensitive while running')
        click(app, 'stop_button')
        stopped = wait_cell(app, 'files_list', lambda t: t == 'Error: Interrupted by user.', 120)
        check(stopped, 'stop: the second row says so: %r' % cells(app, 'files_list'))
        wait_for(lambda: app.refresh() and app.sensitive('execute_button'), timeout=60)
        texts = cells(app, 'files_list')
        check(app.sensitive('execute_button'), 'stop: Execute sensitive again')
        check('-' in texts, 'stop: the third row was not started: %r' % texts)
        check(not os.path.exists(os.path.join(INPUTS, 'third_out.tif')),
              'stop: no output of the third row')

        # An existing output asks before overwriting; Cancel runs nothing.
        write(os.path.join(INPUTS, 'third_out.tif'), 'mine')
        click(app, 'execute_button')
        asked = wait_for(lambda: app.refresh() and app.showing('dialog_confirm_overwrite_cancel_button'),
                         timeout=30)
        check(asked, 'overwrite: the question is asked')
        if asked:
            click(app, 'dialog_confirm_overwrite_cancel_button')
        time.sleep(2)
        app.refresh()
        with open(os.path.join(INPUTS, 'third_out.tif')) as f:
            check(f.read() == 'mine', 'overwrite: Cancel leaves the file')
        check('Processing...' not in cells(app, 'files_list'), 'overwrite: Cancel runs nothing')
        check(app.sensitive('execute_button'), 'overwrite: Execute sensitive')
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
        check(type_into_dialog('Select Output QOR Configuration File', saved,
                               lambda: os.path.exists(saved)),
              'save: the dialog came up')
        boxes = wait_for(lambda: app.message_boxes(), timeout=30) or []
        check(any('Settings saved to:' in t and saved in t for t in boxes),
              'save: message %r' % boxes)
        text = open(saved).read() if os.path.exists(saved) else ''
        check('[Export]\nformat = geotiff\n' in text, 'save: saved text %r' % text[-200:])
        check('intermediates = 1\n' in text and 'input file = \n' in text,
              'save: no file names in the saved text')
    finally:
        app.close()
    app = App('load', [])
    try:
        if not app.app:
            check(False, 'load: the window comes up')
            return
        click(app, 'load_button')
        check(type_into_dialog('Select Input QOR Configuration File', saved,
                               lambda: app.refresh() and app.text('summary_label') == summary),
              'load: the dialog came up')
        same = wait_for(lambda: app.refresh() and app.text('summary_label') == summary,
                        timeout=30)
        check(same, 'load: the settings come back: %r vs %r'
              % (app.text('summary_label'), summary))
    finally:
        app.close()


def main():
    os.makedirs(INPUTS)
    wb.make_inputs()
    try:
        case_execute()
        # A run long enough to be stopped by hand takes minutes under the
        # sanitizers (the driver's stop file is tested without a window in
        # the workflow suite), and typing into the save dialog loses keys on
        # a loaded display: both are asked for with QOR_GUI_SLOW=1.
        if os.environ.get('QOR_GUI_SLOW') == '1':
            case_save_and_load()
            case_stop_and_overwrite()
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    print('%d passed, %d failed' % (wb.passed, len(wb.failed)))
    sys.exit(1 if wb.failed else 0)


if __name__ == '__main__':
    main()
