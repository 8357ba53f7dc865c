#!/usr/bin/python3
"""Drives what the user does to rows of the two lists: the context menus
(right click at a row's place on screen), the toolbar buttons, the viewers,
the metadata dialog and the KML overlays. The workbench runs from a scratch
installation folder that holds stand-ins for the image viewer, the metadata
viewer and the workflow driver; a stand-in desktop opener is first on PATH.
Every stand-in records its arguments (tests/programs/argv_dump). Run under
run_under_x.sh:

    run_under_x.sh /usr/bin/python3 atspi_rows.py <qor_convert_gui> <argv_dump>

With QOR_GUI_SCREENSHOT_DIR set, screenshots of a menu and of the metadata
dialog go there. Prints "N passed, N failed"; exits 1 on any failure.
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import time

import pyatspi

import atspi_workbench as wb
from atspi_workbench import App, check, wait_for, write

ARGV_DUMP = os.path.abspath(sys.argv[2])
SCRATCH = wb.SCRATCH
BIN = os.path.join(SCRATCH, 'install', 'bin')
PATH_BIN = os.path.join(SCRATCH, 'path_bin')
REC = os.path.join(SCRATCH, 'records')
DATA = os.path.join(SCRATCH, 'rows')
# When it exists, the stand-in driver gives it as the output's preview.
THUMB = os.path.join(SCRATCH, 'thumb_source.png')

INPUT_MENU = ['Remove', 'Process', 'Rename Output', 'View Log', 'Display CEOS Metadata',
              'View Input', 'View With Google Earth(tm)']
COMPLETED_MENU = ['Remove', 'Queue for Reprocessing', 'View Log', 'View Intermediates',
                  'Display QOR Metadata', 'View Output', 'View With Google Earth(tm)']
INTERMEDIATES = ['View Layover/Shadow Mask', 'View Clipped DEM', 'View Simulated SAR Image',
                 'View Faraday Rotations', 'View Cloude-Pottier Histogram',
                 'View Entropy/Alpha Class Map', 'View Incidence Angles']

CORNERS = {'lat_start_near_range': 64.1, 'lon_start_near_range': -148.2,
           'lat_start_far_range': 64.2, 'lon_start_far_range': -147.1,
           'lat_end_near_range': 64.9, 'lon_end_near_range': -148.4,
           'lat_end_far_range': 65.0, 'lon_end_far_range': -147.3}

META_TEXT = ('meta_version: 3.50\n\ngeneral {\n    basename: scene\n    sensor: TEST\n'
             '    data_type: REAL32\n    image_data_type: AMPLITUDE_IMAGE\n'
             '    band_count: 1\n    bands: AMP\n    line_count: 2\n    sample_count: 2\n'
             '    center_latitude: 64.55\n    center_longitude: -147.75\n}\n'
             'location {\n' + ''.join('    %s: %r\n' % kv for kv in CORNERS.items()) + '}\n')

# The stand-in viewers record their arguments and then stay open while the
# hold file exists, until their own release file appears.
VIEWER = '''#!/bin/sh
rec="{rec}/{name}.$$"
"{dump}" "$rec" 0 "$@"
while [ -e "{rec}/hold" ] && [ ! -e "$rec.release" ]; do sleep 0.1; done
'''

OPENER = '''#!/bin/sh
exec "{dump}" "{rec}/xdg-open.$$" 0 "$@"
'''

# The stand-in driver: a run that makes the intermediate products the
# workbench lists (some of them), the metadata, an overlay and an output
# under its "_HH" name only; it waits while the driver hold file exists.
DRIVER = '''#!/usr/bin/python3
import os, sys, time
args = sys.argv[1:]
log = args[args.index('-log') + 1]
config = args[-1]
values = {{}}
for line in open(config):
    if ' = ' in line:
        k, v = line.rstrip('\\n').split(' = ', 1)
        values.setdefault(k.strip(), v.strip())
out = values['output file']
base, ext = os.path.splitext(out)
if not ext:
    ext = '.tif'
    out = base + ext
tmp = os.path.dirname(config)
while os.path.exists('{rec}/driver_hold'):
    time.sleep(0.1)
def make(name, text='x'):
    p = os.path.join(tmp, name)
    with open(p, 'w') as f:
        f.write(text)
    return p
made = [('Clipped DEM', make('clipped_dem.img')),
        ('Simulated SAR', os.path.join(tmp, 'never_made_simsar.img')),
        ('Cloude-Pottier Histogram', make('hist.img')),
        ('Entropy-Alpha Class Map', make('class_map.img')),
        ('Meta', make('product.meta', open('{meta}').read())),
        ('KML File', make('made_by_driver.kml', '<kml/>')),
        ('Output', out)]
with open(base + '_HH' + ext, 'w') as f:
    f.write('hh')
if os.path.exists('{thumb}'):
    import shutil
    shutil.copy('{thumb}', os.path.join(tmp, os.path.basename(base) + '_thumb.png'))
with open(os.path.splitext(config)[0] + '.files', 'w') as f:
    f.write('List of useful intermediate files.\\n')
    for tag, path in made:
        f.write('%s: %s\\n' % (tag, path))
with open(log, 'a') as f:
    f.write('Stand-in run\\nSuccessful completion!\\n')
'''


T0 = time.time()


def step(what):
    print('[%6.1f] %s' % (time.time() - T0, what), flush=True)


def make_executable(path, text):
    write(path, text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path


def install():
    for d in (BIN, PATH_BIN, REC, DATA):
        os.makedirs(d, exist_ok=True)
    program = os.path.join(BIN, 'qor_convert_gui')
    try:
        os.link(wb.PROGRAM, program)
    except OSError:
        shutil.copy2(wb.PROGRAM, program)
    meta = write(os.path.join(DATA, 'scene.meta'), META_TEXT)
    write(os.path.join(DATA, 'scene.img'), b'\0' * 16)
    for name in ('qor_view', 'meta_viewer'):
        make_executable(os.path.join(BIN, name), VIEWER.format(rec=REC, name=name, dump=ARGV_DUMP))
    make_executable(os.path.join(BIN, 'qor_quorvane'), DRIVER.format(rec=REC, meta=meta, thumb=THUMB))
    make_executable(os.path.join(PATH_BIN, 'xdg-open'), OPENER.format(rec=REC, dump=ARGV_DUMP))
    wb.PROGRAM = program


def records(name):
    """The argument lists of the stand-in runs of that name, oldest first."""
    found = []
    for entry in os.listdir(REC):
        if entry.startswith(name + '.') and entry.count('.') == 1:
            path = os.path.join(REC, entry)
            with open(path, 'rb') as f:
                parts = f.read().split(b'\0')[:-1]
            found.append((os.path.getmtime(path), entry, [p.decode() for p in parts[1:]]))
    return [(e, a) for _, e, a in sorted(found)]


def clear_records():
    for entry in os.listdir(REC):
        os.remove(os.path.join(REC, entry))


def xdotool(*args):
    return subprocess.run(['xdotool'] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=60)


def shot(name):
    folder = os.environ.get('QOR_GUI_SCREENSHOT_DIR')
    if folder:
        os.makedirs(folder, exist_ok=True)
        time.sleep(1)
        wb.screenshot(os.path.join(folder, name))


def cell(app, ident, text):
    """The first cell of a list whose text is `text`."""
    view = app.get(ident)
    if view is None:
        return None
    for child in view:
        try:
            if child is not None and child.name == text:
                return child
        except Exception:
            continue
    return None


def cells(app, ident):
    view = app.get(ident)
    out = []
    if view is not None:
        for child in view:
            try:
                if child is not None and child.getRole() != pyatspi.ROLE_TABLE_COLUMN_HEADER:
                    out.append(child.name or '')
            except Exception:
                continue
    return out


def right_click(app, ident, text):
    """Right click on the screen place of the row that shows `text`."""
    c = cell(app, ident, text)
    if c is None:
        wait_for(lambda: app.refresh() and cell(app, ident, text) is not None, timeout=30)
        c = cell(app, ident, text)
    check(c is not None, 'a row shows %r in %s' % (text, ident))
    if c is None:
        return False
    x, y, w, h = c.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool('mousemove', '--sync', x + w // 2, y + h // 2)
    time.sleep(0.3)
    xdotool('click', 3)
    return True


def left_click(app, ident, text):
    """A left click on a row: it alone is selected."""
    app.refresh()
    c = cell(app, ident, text)
    if c is None:
        return
    x, y, w, h = c.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool('mousemove', '--sync', x + w // 2, y + h // 2)
    xdotool('click', 1)
    time.sleep(0.3)


def select_all(app, ident, text):
    """A left click on a row, then Ctrl+A in the list."""
    left_click(app, ident, text)
    xdotool('key', 'ctrl+a')
    time.sleep(0.5)


def menu_shown(app, menu):
    def shown():
        app.refresh()
        m = app.get(menu)
        return m is not None and m.getState().contains(pyatspi.STATE_SHOWING)
    up = wait_for(shown, timeout=10)
    check(up, '%s comes up' % menu)
    return up


def menu_items(app, menu):
    m = app.get(menu)
    return [(c.name, c.getState().contains(pyatspi.STATE_SENSITIVE)) for c in m] if m else []


def close_menu():
    xdotool('key', 'Escape')
    time.sleep(0.5)


def activate(app, ident, mouse=False):
    """Activates a widget through its action, or with a left click at its
    place on screen (what starts a batch must not run inside an accessibility
    call)."""
    app.refresh()
    obj = app.get(ident)
    check(obj is not None, '%s found' % ident)
    if obj is None:
        return
    if mouse:
        x, y, w, h = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        xdotool('mousemove', '--sync', x + w // 2, y + h // 2)
        time.sleep(0.2)
        xdotool('click', 1)
    else:
        obj.queryAction().doAction(0)


def menu_action(app, ident, text, menu, item, mouse=False):
    """Right click on a row and choose a menu item."""
    step('%s on %r' % (item, text))
    if app.process.poll() is not None:
        print(app.output()[-4000:])
        raise RuntimeError('the workbench ended')
    if right_click(app, ident, text) and menu_shown(app, menu):
        activate(app, item, mouse)
        time.sleep(0.5)
        return True
    check(False, '%s: the menu came up for %r' % (item, text))
    return False


def wait_records(name, count, timeout=30):
    return wait_for(lambda: len(records(name)) >= count, timeout=timeout)


def dismiss_message_boxes(app):
    for window in app.app:
        try:
            if window is not None and window.name == 'Message':
                for obj in find_all(window, pyatspi.ROLE_PUSH_BUTTON):
                    obj.queryAction().doAction(0)
        except Exception:
            continue
    time.sleep(0.5)


def find_all(obj, role):
    out = []
    for child in obj:
        if child is None:
            continue
        if child.getRole() == role:
            out.append(child)
        out.extend(find_all(child, role))
    return out


def wait_message(app, text, timeout=20):
    return wait_for(lambda: any(text in t for t in app.message_boxes()), timeout=timeout)


def settings(name, keep):
    """Saved settings: GeoTIFF export; `keep` 1 keeps the row folders."""
    return write(os.path.join(DATA, name),
                 'Saved settings\n\n[General]\nimport = 1\nexport = 1\nintermediates = %d\n\n'
                 '[Export]\nformat = geotiff\nbyte conversion = \n' % (keep + 1))


def start(name, args, env=None):
    env = dict(env or {}, PATH=PATH_BIN + ':' + os.environ.get('PATH', '/usr/bin:/bin'))
    return App(name, args, env=env)


def kml_polygon(path):
    """The polygon ring ogrinfo reads from a KML file, as (lon, lat) pairs."""
    run = subprocess.run(['ogrinfo', '-ro', '-al', '-q', path], capture_output=True, text=True)
    text = run.stdout
    at = text.find('POLYGON')
    if at < 0:
        return []
    ring = text[text.find('((', at) + 2:text.find('))', at)]
    return [tuple(float(v) for v in p.split()[:2]) for p in ring.split(',')]


# ---- cases --------------------------------------------------------------------------------

def case_input_menu_and_actions():
    scene = os.path.join(DATA, 'scene.img')
    tif = os.path.join(DATA, 'plain.tif')
    subprocess.run(['gdal_create', '-q', '-outsize', '4', '4', '-ot', 'Byte', '-of', 'GTiff',
                    tif], check=True)
    other = shutil.copy(tif, os.path.join(DATA, 'other.tif'))
    app = start('input_menu', [settings('plain.cfg', 0), scene, tif, other])
    try:
        check(app.app is not None, 'input menu: the window comes up')
        if not app.app:
            return
        wait_for(lambda: app.refresh() and cell(app, 'files_list', 'other.tif'), timeout=60)

        # One row: every item, in the table's order; the internal product's
        # metadata is there and it has no separate metadata file.
        if right_click(app, 'files_list', 'scene.meta') and menu_shown(app, 'files_popup_menu'):
            items = menu_items(app, 'files_popup_menu')
            check([n for n, _ in items] == INPUT_MENU, 'input menu: labels %r' % items)
            check(all(s for _, s in items), 'input menu: all sensitive for one row %r' % items)
            shot('input_menu.png')
        close_menu()

        # Three rows selected: only Remove, Process and View Input.
        select_all(app, 'files_list', 'scene.meta')
        if right_click(app, 'files_list', 'plain.tif') and menu_shown(app, 'files_popup_menu'):
            items = menu_items(app, 'files_popup_menu')
            check([n for n, s in items if s] == ['Remove', 'Process', 'View Input'],
                  'three rows: sensitive items %r' % items)
            shot('input_menu_three_rows.png')
        close_menu()
        left_click(app, 'files_list', 'scene.meta')

        # View Log: the log window names the input.
        menu_action(app, 'files_list', 'scene.meta', 'files_popup_menu', 'popup_menu_view_log')
        want = 'Processing Log For: ' + os.path.join(DATA, 'scene.meta')
        check(wait_for(lambda: app.refresh() and app.text('log_label') == want, timeout=20),
              'view log: %r' % app.text('log_label'))
        activate(app, 'log_dialog_ok_button')

        # Rename: a name with a blank and a question mark is made safe.
        menu_action(app, 'files_list', 'plain.tif', 'files_popup_menu', 'popup_menu_rename')
        wait_for(lambda: app.refresh() and app.showing('entry_new_output_filename'), timeout=20)
        entry = app.get('entry_new_output_filename')
        if entry is not None:
            entry.queryEditableText().setTextContents('my file?.tif')
            activate(app, 'change_output_name_button_ok')
        check(wait_for(lambda: app.refresh() and 'my_file_.tif' in cells(app, 'files_list'),
                       timeout=20), 'rename: %r' % cells(app, 'files_list'))

        # View Input of the internal product through the menu.
        clear_records()
        menu_action(app, 'files_list', 'scene.meta', 'files_popup_menu', 'popup_menu_view_input')
        check(wait_records('qor_view', 1), 'view input: the viewer ran')
        got = records('qor_view')
        check(got and got[0][1] == [os.path.join(DATA, 'scene.meta')],
              'view input: arguments %r' % got)

        # CEOS metadata: the metadata viewer gets the row's metadata file.
        clear_records()
        menu_action(app, 'files_list', 'scene.meta', 'files_popup_menu',
                    'popup_menu_ceos_metadata')
        check(wait_records('meta_viewer', 1), 'metadata viewer ran')
        got = records('meta_viewer')
        check(got and got[0][1] == [os.path.join(DATA, 'scene.meta')],
              'metadata viewer: arguments %r' % got)

        # Five quick requests: four viewers run, the fifth once one ends.
        clear_records()
        write(os.path.join(REC, 'hold'), 'x')
        for _ in range(5):
            menu_action(app, 'files_list', 'other.tif', 'files_popup_menu',
                        'popup_menu_view_input')
        check(wait_records('qor_view', 4), 'pool: four viewers start')
        time.sleep(3)
        first = records('qor_view')
        check(len(first) == 4, 'pool: no fifth while four run: %d' % len(first))
        if first:
            write(os.path.join(REC, first[0][0] + '.release'), 'x')
        check(wait_records('qor_view', 5), 'pool: the fifth starts when one ends')
        os.remove(os.path.join(REC, 'hold'))

        # KML overlay of the internal input: written next to its output name.
        clear_records()
        menu_action(app, 'files_list', 'scene.meta', 'files_popup_menu',
                    'popup_menu_google_earth')
        check(wait_records('xdg-open', 1), 'overlay: the opener ran')
        # (an internal input's output never takes its name: "scene_out")
        kml = os.path.join(DATA, 'scene_out.kml')
        got = records('xdg-open')
        check(got and got[0][1] == [kml], 'overlay: opener arguments %r' % got)
        check(os.path.exists(kml), 'overlay: %s written' % kml)
        if os.path.exists(kml):
            lint = subprocess.run(['xmllint', '--noout', kml], capture_output=True, text=True)
            check(lint.returncode == 0, 'overlay: xmllint %s' % lint.stderr)
            ring = kml_polygon(kml)
            want = [(CORNERS['lon_' + k], CORNERS['lat_' + k]) for k in
                    ('start_near_range', 'start_far_range', 'end_far_range', 'end_near_range')]
            check(len(ring) >= 4 and set(ring) == set(want),
                  'overlay: polygon %r vs corners %r' % (ring, want))
        check(not [n for n in os.listdir(DATA) if n.endswith('.part')],
              'overlay: no temporary file left')

        # Missing viewers: the message boxes say so.
        os.rename(os.path.join(BIN, 'qor_view'), os.path.join(BIN, 'qor_view.away'))
        menu_action(app, 'files_list', 'scene.meta', 'files_popup_menu', 'popup_menu_view_input')
        check(wait_message(app, 'Failed to open external viewer!'),
              'no viewer: %r' % app.message_boxes())
        dismiss_message_boxes(app)
        os.rename(os.path.join(BIN, 'qor_view.away'), os.path.join(BIN, 'qor_view'))
        os.rename(os.path.join(BIN, 'meta_viewer'), os.path.join(BIN, 'meta_viewer.away'))
        menu_action(app, 'files_list', 'scene.meta', 'files_popup_menu',
                    'popup_menu_ceos_metadata')
        check(wait_message(app, 'Failed to open external metadata viewer!'),
              'no metadata viewer: %r' % app.message_boxes())
        dismiss_message_boxes(app)
        os.rename(os.path.join(BIN, 'meta_viewer.away'), os.path.join(BIN, 'meta_viewer'))

        # Remove: the row goes.
        menu_action(app, 'files_list', 'other.tif', 'files_popup_menu', 'popup_menu_remove')
        check(wait_for(lambda: app.refresh() and 'other.tif' not in cells(app, 'files_list'),
                       timeout=20), 'remove: %r' % cells(app, 'files_list'))
        check(app.process.poll() is None, 'input menu: the workbench lives on')
    finally:
        if wb.failed:
            print(app.output()[-3000:])
        app.close()


def case_process_and_completed_menu():
    tif = os.path.join(DATA, 'run.tif')
    subprocess.run(['gdal_create', '-q', '-outsize', '4', '4', '-ot', 'Byte', '-of', 'GTiff',
                    tif], check=True)
    app = start('completed_menu', [settings('keep.cfg', 1), tif])
    try:
        check(app.app is not None, 'process: the window comes up')
        if not app.app:
            return
        wait_for(lambda: app.refresh() and cell(app, 'files_list', 'run.tif'), timeout=60)
        out_cell = [t for t in cells(app, 'files_list') if t.startswith('run') and t != 'run.tif']
        check(out_cell, 'process: an output name %r' % cells(app, 'files_list'))
        output = os.path.join(DATA, out_cell[0]) if out_cell else ''

        # An output that exists: Process asks first; Cancel runs nothing.
        write(output, 'mine')
        menu_action(app, 'files_list', 'run.tif', 'files_popup_menu', 'popup_menu_process')
        asked = wait_for(lambda: app.refresh() and
                         app.showing('dialog_confirm_overwrite_cancel_button'), timeout=30)
        check(asked, 'process: the overwrite question')
        if asked:
            activate(app, 'dialog_confirm_overwrite_cancel_button')
        time.sleep(2)
        check(open(output).read() == 'mine' and cell(app, 'files_list', 'run.tif') is not None,
              'process: Cancel runs nothing')

        # OK runs the row; while it runs it has no menu.
        write(os.path.join(REC, 'driver_hold'), 'x')
        menu_action(app, 'files_list', 'run.tif', 'files_popup_menu', 'popup_menu_process',
                    mouse=True)
        if wait_for(lambda: app.refresh() and
                    app.showing('dialog_confirm_overwrite_ok_button'), timeout=30):
            activate(app, 'dialog_confirm_overwrite_ok_button', mouse=True)
        # A batch answers the accessibility bus between its polls only: the
        # list and the menu found before are asked, not the whole tree.
        running = wait_for(lambda: 'Processing...' in cells(app, 'files_list'), timeout=60)
        check(running, 'process: the row runs %r' % cells(app, 'files_list'))
        if running:
            right_click(app, 'files_list', 'Processing...')
            time.sleep(1.5)
            m = app.get('files_popup_menu')
            check(m is None or not m.getState().contains(pyatspi.STATE_SHOWING),
                  'process: no menu on a running row')
            close_menu()
        os.remove(os.path.join(REC, 'driver_hold'))
        done = wait_for(lambda: app.refresh() and 'Done' in cells(app, 'completed_files_list'),
                        timeout=120)
        check(done, 'process: the row is done %r' % cells(app, 'completed_files_list'))
        if not done:
            return
        row = 'run.tif'
        # The completed list opens as the user opens it.
        app.refresh()
        if app.showing('completed_files_button_collapsed'):
            activate(app, 'completed_files_button_collapsed')
            time.sleep(1)
            app.refresh()

        # The completed menu, its submenu and the sensitivity of its items.
        if right_click(app, 'completed_files_list', row) and \
                menu_shown(app, 'completed_files_popup_menu'):
            items = menu_items(app, 'completed_files_popup_menu')
            check([n for n, _ in items] == COMPLETED_MENU, 'completed menu: labels %r' % items)
            check(all(s for _, s in items), 'completed menu: all sensitive %r' % items)
            activate(app, 'view_intermediates', mouse=True)
            time.sleep(1)
            app.refresh()
            sub = [(app.text(h), app.sensitive(h)) for h in
                   ('view_layover_mask', 'view_clipped_dem', 'view_simsar', 'view_faraday',
                    'view_hist', 'view_class_map', 'view_incid_angles')]
            check([n for n, _ in sub] == INTERMEDIATES, 'submenu: labels %r' % sub)
            check([s for _, s in sub] == [False, True, False, False, True, True, False],
                  'submenu: sensitive where the file exists %r' % sub)
            shot('completed_menu.png')
        close_menu()
        close_menu()

        tmp_files = {}
        # The viewer arguments of the intermediates.
        for item, name, words in (('view_class_map', 'class_map.img', ['-colormap', 'cloude16']),
                                  ('view_hist', 'hist.img', ['-colormap', 'polarimetry']),
                                  ('view_clipped_dem', 'clipped_dem.img', [])):
            clear_records()
            if right_click(app, 'completed_files_list', row) and \
                    menu_shown(app, 'completed_files_popup_menu'):
                activate(app, 'view_intermediates', mouse=True)
                time.sleep(1)
                activate(app, item, mouse=True)
            check(wait_records('qor_view', 1), '%s: the viewer ran' % item)
            got = records('qor_view')
            args = got[0][1] if got else []
            check(args[:-1] == words and args and args[-1].endswith('/' + name),
                  '%s: arguments %r' % (item, args))
            if args:
                tmp_files[name] = args[-1]
            close_menu()

        # View Output finds the "_HH" variant of the output name (the file
        # written before the run goes first).
        if os.path.exists(output):
            os.remove(output)
        clear_records()
        menu_action(app, 'completed_files_list', row, 'completed_files_popup_menu',
                    'popup_menu_view_output')
        check(wait_records('qor_view', 1), 'view output: the viewer ran')
        got = records('qor_view')
        base, ext = os.path.splitext(output)
        check(got and got[0][1] == [base + '_HH' + ext], 'view output: %r' % got)

        # Display QOR Metadata: the dialog shows the file as it is.
        menu_action(app, 'completed_files_list', row, 'completed_files_popup_menu',
                    'popup_menu_qor_metadata')
        shown = wait_for(lambda: app.refresh() and app.showing('metadata_text'), timeout=20)
        check(shown, 'metadata dialog shown')
        if shown:
            t = app.get('metadata_text').queryText()
            text = t.getText(0, t.characterCount)
            check(text == META_TEXT, 'metadata dialog text %r' % text[:200])
            label = app.text('metadata_label') or ''
            check(label.startswith('Meta Data File: ') and label.endswith('/product.meta'),
                  'metadata label %r' % label)
            shot('metadata_dialog.png')
            activate(app, 'metadata_dialog_ok_button')

        # The overlay of a completed row is the one the run listed.
        clear_records()
        menu_action(app, 'completed_files_list', row, 'completed_files_popup_menu',
                    'popup_menu_completed_files_google_earth')
        check(wait_records('xdg-open', 1), 'completed overlay: the opener ran')
        got = records('xdg-open')
        check(got and len(got[0][1]) == 1 and got[0][1][0].endswith('/made_by_driver.kml'),
              'completed overlay: %r' % got)

        # View Log of the completed row; then back to the input list.
        menu_action(app, 'completed_files_list', row, 'completed_files_popup_menu',
                    'popup_menu_view_log2')
        check(wait_for(lambda: app.refresh() and app.text('log_label') ==
                       'Processing Log For: ' + tif, timeout=20),
              'completed log: %r' % app.text('log_label'))
        activate(app, 'log_dialog_ok_button')
        menu_action(app, 'completed_files_list', row, 'completed_files_popup_menu',
                    'popup_menu_reprocess')
        check(wait_for(lambda: app.refresh() and cell(app, 'files_list', 'run.tif') is not None
                       and cell(app, 'completed_files_list', 'run.tif') is None, timeout=20),
              'reprocess: the row is back in the input list')
        check(app.process.poll() is None, 'completed menu: the workbench lives on')
    finally:
        app.close()


# A share folder like the source's, whose look-up tables are one JASC palette
# with a blank in its name.
PALETTE = 'my table'


def share_with_palette():
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'share')
    share = os.path.join(SCRATCH, 'share_with_palette')
    os.makedirs(os.path.join(share, 'look_up_tables'), exist_ok=True)
    for entry in os.listdir(source):
        if entry != 'look_up_tables' and not os.path.exists(os.path.join(share, entry)):
            os.symlink(os.path.join(os.path.abspath(source), entry), os.path.join(share, entry))
    write(os.path.join(share, 'look_up_tables', PALETTE + '.pal'),
          'JASC-PAL\n0100\n256\n' + ''.join('%d %d %d\n' % (i, i, i) for i in range(256)))
    return share


def pick_combo(app, ident, index):
    app.refresh()
    obj = app.get(ident)
    check(obj is not None, '%s found' % ident)
    if obj is not None:
        obj.querySelection().selectChild(index)
        time.sleep(0.5)


def case_polsarpro_view_input():
    """A PolSARpro segmentation with a look-up table, added through the
    add-with-ancillary dialog, then View Input."""
    image = write(os.path.join(DATA, 'seg ment.bin'), b'\0' * 16)
    write(image + '.hdr',
          'ENVI\nsamples = 2\nlines = 2\nbands = 1\nheader offset = 0\n'
          'file type = ENVI Standard\ndata type = 4\ninterleave = bsq\nbyte order = 0\n'
          'map info = {Geographic Lat/Lon, 1, 1, -148.0, 65.0, 0.001, 0.001, WGS-84}\n')
    app = start('polsarpro_view', [], env={'QOR_SHARE_DIR': share_with_palette()})
    try:
        check(app.app is not None, 'polsarpro: the window comes up')
        if not app.app:
            return
        step('the add-with-ancillary dialog')
        pick_combo(app, 'browse_format_combobox', 3)
        activate(app, 'browse_input_files_button')
        check(wait_for(lambda: app.refresh() and
                       app.showing('add_file_with_ancillary_polsarpro_image_entry'), timeout=20),
              'polsarpro: the dialog comes up')
        pick_combo(app, 'browse_select_image_data_type_optionmenu', 0)
        entry = app.get('add_file_with_ancillary_polsarpro_image_entry')
        if entry is not None:
            entry.queryEditableText().setTextContents(image)
        check(wait_for(lambda: app.refresh() and app.sensitive('add_file_with_ancillary_ok_button')
                       and app.sensitive('browse_select_colormap_optionmenu'), timeout=20),
              'polsarpro: OK and the table menu are sensitive (%r)'
              % app.text('add_with_ancillary_error_label'))
        # The table menu pops up with a click; its item is clicked where it
        # shows.
        activate(app, 'browse_select_colormap_optionmenu', mouse=True)
        time.sleep(1)

        def item():
            for window in app.app:
                for obj in find_all(window, pyatspi.ROLE_MENU_ITEM) if window else []:
                    if obj.name == PALETTE and obj.getState().contains(pyatspi.STATE_SHOWING):
                        return obj
            return None
        found = wait_for(item, timeout=10)
        check(found is not None, 'polsarpro: the table %r is offered' % PALETTE)
        if found is not None:
            x, y, w, h = found.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            xdotool('mousemove', '--sync', x + w // 2, y + h // 2)
            time.sleep(0.3)
            xdotool('click', 1)
            time.sleep(0.5)
        shot('polsarpro_dialog.png')
        activate(app, 'add_file_with_ancillary_ok_button')
        name = os.path.basename(image)
        check(wait_for(lambda: app.refresh() and cell(app, 'files_list', name) is not None,
                       timeout=30), 'polsarpro: the row is added %r' % cells(app, 'files_list'))

        # View Input: the option and the table name are words of their own,
        # the file name (with its blank) one word.
        clear_records()
        menu_action(app, 'files_list', name, 'files_popup_menu', 'popup_menu_view_input')
        check(wait_records('qor_view', 1), 'polsarpro view input: the viewer ran')
        got = records('qor_view')
        check(got and got[0][1] == ['-colormap', PALETTE, image],
              'polsarpro view input: arguments %r' % got)
        check(app.process.poll() is None, 'polsarpro: the workbench lives on')
    finally:
        if wb.failed:
            print(app.output()[-3000:])
        app.close()


def case_uavsar_view_input_and_overlay():
    """A PolSAR annotation added as its MLC and GRD products through the
    add-with-ancillary dialog: View Input shows the HHHH file the annotation
    names (beside it), the overlay is the product's KMZ."""
    folder = os.path.join(DATA, 'uavsar')
    os.makedirs(folder, exist_ok=True)
    ann = write(os.path.join(folder, 'flight.ann'),
                'Acquisition Mode = PolSAR ; mode\n'
                'mlcHHHH = flight_HHHH.mlc ; the first MLC file\n'
                'mlcVVVV = flight_VVVV.mlc\n'
                'grdHHHH = flight_HHHH.grd\n'
                'kmz = flight.kmz\n')
    for name in ('flight_HHHH.mlc', 'flight_VVVV.mlc', 'flight_HHHH.grd', 'flight.kmz'):
        write(os.path.join(folder, name), b'\0' * 16)
    app = start('uavsar_view', [])
    try:
        check(app.app is not None, 'uavsar: the window comes up')
        if not app.app:
            return
        step('the add-with-ancillary dialog, UAVSAR')
        pick_combo(app, 'browse_format_combobox', 2)
        activate(app, 'browse_input_files_button')
        check(wait_for(lambda: app.refresh() and
                       app.showing('add_file_with_ancillary_uavsar_annotation_file_entry'),
                       timeout=20), 'uavsar: the dialog comes up')
        entry = app.get('add_file_with_ancillary_uavsar_annotation_file_entry')
        if entry is not None:
            entry.queryEditableText().setTextContents(ann)
        for kind in ('MLC', 'GRD'):
            ident = 'uavsar_proc_type_' + kind
            check(wait_for(lambda: app.refresh() and app.sensitive(ident), timeout=20),
                  'uavsar: %s offered' % kind)
            if not app.checked(ident):
                activate(app, ident)
            time.sleep(0.3)
        check(wait_for(lambda: app.refresh() and app.sensitive('add_file_with_ancillary_ok_button'),
                       timeout=20), 'uavsar: OK sensitive')
        activate(app, 'add_file_with_ancillary_ok_button')
        rows = {'MLC': '(MLC) flight.ann', 'GRD': '(GRD) flight.ann'}
        check(wait_for(lambda: app.refresh() and
                       all(cell(app, 'files_list', r) is not None for r in rows.values()),
                       timeout=30), 'uavsar: both rows added %r' % cells(app, 'files_list'))

        # View Input: the annotation's HHHH file of the product, by its full
        # name (the annotation gives it without a folder).
        for kind, want in (('MLC', 'flight_HHHH.mlc'), ('GRD', 'flight_HHHH.grd')):
            clear_records()
            left_click(app, 'files_list', rows[kind])
            menu_action(app, 'files_list', rows[kind], 'files_popup_menu',
                        'popup_menu_view_input')
            check(wait_records('qor_view', 1), 'uavsar %s view input: the viewer ran' % kind)
            got = records('qor_view')
            check(got and got[0][1] == [os.path.join(folder, want)],
                  'uavsar %s view input: arguments %r' % (kind, got))

        # The overlay of a PolSAR product is its KMZ, opened as it is: no
        # footprint is written.
        clear_records()
        left_click(app, 'files_list', rows['MLC'])
        menu_action(app, 'files_list', rows['MLC'], 'files_popup_menu',
                    'popup_menu_google_earth')
        check(wait_records('xdg-open', 1), 'uavsar overlay: the opener ran')
        got = records('xdg-open')
        check(got and len(got[0][1]) == 1 and
              os.path.realpath(got[0][1][0]) == os.path.realpath(os.path.join(folder, 'flight.kmz')),
              'uavsar overlay: opener arguments %r' % got)
        check(not [n for n in os.listdir(folder) if n.endswith('.kml') or n.endswith('.part')],
              'uavsar overlay: nothing written %r' % os.listdir(folder))
        check(app.process.poll() is None, 'uavsar: the workbench lives on')
    finally:
        if wb.failed:
            print(app.output()[-3000:])
        app.close()


def write_png(path, width, height):
    """A grey RGB picture."""
    import struct
    import zlib

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    rows = b''.join(b'\0' + bytes([128, 128, 128]) * width for _ in range(height))
    write(path, b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height,
                                                                   8, 2, 0, 0, 0)) +
          chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def popups():
    """The screen's windows whose longer side is 512 pixels: (id, x, y, w, h)."""
    out = subprocess.run(['xwininfo', '-root', '-children'], capture_output=True,
                         text=True).stdout
    found = []
    for m in re.finditer(r'^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', out, re.M):
        w, h = int(m.group(2)), int(m.group(3))
        if max(w, h) == 512:
            found.append((m.group(1), int(m.group(4)), int(m.group(5)), w, h))
    return found


def case_completed_hover_popup():
    """After a finished run the completed row's preview pops up, enlarged,
    when the pointer rests on it, 512 pixels above the thumbnail's lower
    right corner, and goes when the pointer leaves it."""
    tif = os.path.join(DATA, 'hover.tif')
    subprocess.run(['gdal_create', '-q', '-outsize', '4', '4', '-ot', 'Byte', '-of', 'GTiff',
                    tif], check=True)
    write_png(THUMB, 600, 300)
    app = start('completed_hover', [settings('keep_hover.cfg', 1), tif])
    try:
        check(app.app is not None, 'hover: the window comes up')
        if not app.app:
            return
        wait_for(lambda: app.refresh() and cell(app, 'files_list', 'hover.tif'), timeout=60)
        menu_action(app, 'files_list', 'hover.tif', 'files_popup_menu', 'popup_menu_process',
                    mouse=True)
        done = wait_for(lambda: app.refresh() and 'Done' in cells(app, 'completed_files_list'),
                        timeout=120)
        check(done, 'hover: the row is done %r' % cells(app, 'completed_files_list'))
        if not done:
            return
        app.refresh()
        if app.showing('completed_files_button_collapsed'):
            activate(app, 'completed_files_button_collapsed')
            time.sleep(1)
            app.refresh()
        table = app.get('completed_files_list').queryTable()
        thumb = None
        for column in range(table.nColumns):
            try:
                c = table.getAccessibleAt(0, column)
                if c.queryImage().getImageSize()[0] > 0:
                    thumb = c
                    break
            except Exception:
                continue
        check(thumb is not None, 'hover: the completed row shows a preview')
        if thumb is None:
            return
        ext = thumb.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        check(not popups(), 'hover: no pop-up before the pointer rests')
        # Into the list beside the preview, then to rest on it.
        xdotool('mousemove', ext.x + 12, ext.y + ext.height + 4)
        time.sleep(0.3)
        xdotool('mousemove', ext.x + 40, ext.y + 12)
        time.sleep(0.2)
        xdotool('mousemove', ext.x + 12, ext.y + 12)
        shown = wait_for(popups, timeout=10)
        check(bool(shown), 'hover: a pop-up appears on the completed row\'s preview')
        if shown:
            _, x, y, w, h = shown[0]
            check((w, h) == (512, 256), 'hover: the stored large preview %dx%d' % (w, h))
            corner = (ext.x + 1 + 48, ext.y + 1 + 48 - 512)
            check(abs(x - corner[0]) <= 2 and abs(y - corner[1]) <= 2,
                  'hover: the pop-up sits 512 pixels above the lower-right corner %s: at %s'
                  % (corner, (x, y)))
            shot('completed_hover.png')
            xdotool('mousemove', ext.x + 20, ext.y + 20)
            time.sleep(0.3)
            check(bool(popups()), 'hover: the pop-up stays while the pointer is on the preview')
            # Off the preview, to the row's input name.
            xdotool('mousemove', ext.x - 40, ext.y + 12)
            check(wait_for(lambda: not popups(), timeout=5),
                  'hover: the pop-up goes when the pointer leaves the preview')
        check(app.process.poll() is None, 'hover: the workbench lives on')
    finally:
        if os.path.exists(THUMB):
            os.remove(THUMB)
        if wb.failed:
            print(app.output()[-3000:])
        app.close()


def case_view_dem():
    """View beside the DEM entry: the DEM named there goes to the image
    viewer as its only argument; without a viewer, the viewers' message."""
    dem = write(os.path.join(DATA, 'my dem.tif'), b'II*\0')
    app = start('view_dem', [])
    viewer = os.path.join(BIN, 'qor_view')
    aside = viewer + '.aside'
    try:
        check(app.app is not None, 'view DEM: the window comes up')
        if not app.app:
            return
        clear_records()
        # The DEM's widgets are live once terrain correction is on, on its
        # page of the settings.
        notebook = app.get('settings_notebook')
        check(notebook is not None, 'view DEM: the settings found')
        if notebook is not None:
            notebook.querySelection().selectChild(3)
        activate(app, 'dem_checkbutton')
        check(wait_for(lambda: app.refresh() and app.sensitive('view_dem_button'), timeout=20),
              'view DEM: the button is sensitive with terrain correction on')
        entry = app.get('dem_entry')
        check(entry is not None, 'view DEM: the DEM entry found')
        if entry is None:
            return
        entry.queryEditableText().setTextContents(dem)
        activate(app, 'view_dem_button')
        check(wait_records('qor_view', 1), 'view DEM: the viewer ran')
        got = records('qor_view')
        check(got and got[0][1] == [dem], 'view DEM: arguments %r' % got)
        os.rename(viewer, aside)
        activate(app, 'view_dem_button')
        check(wait_message(app, 'Failed to open external viewer!'),
              'view DEM without a viewer: message %r' % app.message_boxes())
        dismiss_message_boxes(app)
        check(len(records('qor_view')) == 1, 'view DEM without a viewer: nothing ran')
        check(app.process.poll() is None, 'view DEM: the workbench lives on')
    finally:
        if os.path.exists(aside):
            os.rename(aside, viewer)
        app.close()


def main():
    install()
    cases = [case_input_menu_and_actions, case_process_and_completed_menu,
             case_polsarpro_view_input, case_uavsar_view_input_and_overlay,
             case_completed_hover_popup, case_view_dem]
    only = os.environ.get('QOR_GUI_CASE')
    for case in cases:
        if only and only not in case.__name__:
            continue
        try:
            case()
        except Exception as e:  # a broken case is a failure, the others still run
            import traceback
            traceback.print_exc()
            check(False, '%s raised %r' % (case.__name__, e))
    print('%d passed, %d failed' % (wb.passed, len(wb.failed)))
    shutil.rmtree(SCRATCH, ignore_errors=True)
    sys.exit(1 if wb.failed else 0)


if __name__ == '__main__':
    main()
