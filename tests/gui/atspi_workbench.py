#!/usr/bin/python3
"""Drives the workbench as a user would, through the accessibility bus:
starts qor_convert_gui with inputs on its command line, finds its widgets by
their accessible descriptions (the identifiers the program uses) and reads
labels, sensitivity and visibility; clicks Help with a stand-in desktop
opener; checks the start-up failures. Run under tests/gui/run_under_x.sh:

    run_under_x.sh /usr/bin/python3 atspi_workbench.py <qor_convert_gui>

With QOR_GUI_SCREENSHOT set, a PNG of the screen with the main window goes
there. Prints "N passed, N failed" at the end; exits 1 on any failure.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_start import started_app, wait_registry

PROGRAM = os.path.abspath(sys.argv[1])
SCRATCH = tempfile.mkdtemp(prefix='atspi_', dir=os.environ.get('QOR_GUI_SCRATCH'))
TIMEOUT = 90  # seconds for a window to come up (sanitizer builds start slowly)

passed = 0
failed = []


def check(condition, what):
    global passed
    if condition:
        passed += 1
    else:
        failed.append(what)
        print('FAILED:', what, flush=True)


def wait_for(predicate, timeout=TIMEOUT, step=0.2):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


class App:
    """One run of the workbench and its accessible tree."""

    def __init__(self, name, args=(), env=None):
        self.name = name
        self.out_path = os.path.join(SCRATCH, name + '.out')
        environment = dict(os.environ)
        environment.update(env or {})
        wait_registry()
        with open(self.out_path, 'w') as out:
            self.process = subprocess.Popen([PROGRAM] + list(args), env=environment,
                                            stdout=out, stderr=subprocess.STDOUT,
                                            cwd=SCRATCH)
        self.app = started_app(self, TIMEOUT)
        self.widgets = {}
        if self.app:
            # The window is complete once its last start-up call has run.
            wait_for(lambda: self.refresh() and 'qor_convert' in self.widgets
                     and 'summary_label' in self.widgets
                     and self.text('summary_label'))

    def _find_app(self):
        if self.process.poll() is not None:
            return None
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def refresh(self):
        found = {}

        def walk(obj):
            try:
                description = obj.description
                children = list(obj)
            except Exception:
                return
            if description:
                found[description] = obj
            for child in children:
                if child is not None:
                    walk(child)

        for window in self.app:
            if window is not None:
                walk(window)
        self.widgets = found
        return True

    def get(self, ident):
        return self.widgets.get(ident)

    def text(self, ident):
        obj = self.get(ident)
        return obj.name if obj is not None else None

    def state(self, ident, which):
        obj = self.get(ident)
        return obj is not None and obj.getState().contains(which)

    def sensitive(self, ident):
        return self.state(ident, pyatspi.STATE_SENSITIVE)

    def checked(self, ident):
        return self.state(ident, pyatspi.STATE_CHECKED)

    def showing(self, ident):
        return self.state(ident, pyatspi.STATE_SHOWING)

    def click(self, ident):
        self.get(ident).queryAction().doAction(0)

    def message_boxes(self):
        """The texts of the "Message" dialogs on screen."""
        texts = []
        for window in self.app:
            try:
                if window is None or window.name != 'Message':
                    continue
            except Exception:
                continue

            def labels(obj):
                for child in obj:
                    if child is None:
                        continue
                    if child.getRole() == pyatspi.ROLE_LABEL:
                        texts.append(child.name)
                    labels(child)

            labels(window)
        return texts

    def output(self):
        with open(self.out_path) as f:
            return f.read()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def screenshot(path):
    xwd = subprocess.run(['xwd', '-root', '-silent'], capture_output=True, check=True)
    pnm = subprocess.run(['xwdtopnm'], input=xwd.stdout, capture_output=True, check=True)
    png = subprocess.run(['pnmtopng'], input=pnm.stdout, capture_output=True, check=True)
    with open(path, 'wb') as f:
        f.write(png.stdout)


def write(path, data=b'x'):
    with open(path, 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)
    return path


# ---- inputs made here ---------------------------------------------------------

def make_inputs():
    d = os.path.join(SCRATCH, 'inputs')
    os.makedirs(d)
    files = {}
    tif = os.path.join(d, 'scene.tif')
    subprocess.run(['gdal_create', '-q', '-outsize', '4', '4', '-ot', 'Byte', '-of', 'GTiff',
                    tif], check=True)
    files['geotiff'] = tif
    files['geotiff2'] = shutil.copy(tif, os.path.join(d, 'other.tif'))
    meta = write(os.path.join(d, 'internal.meta'),
                 'meta_version: 3.50\n\ngeneral {\n    data_type: REAL32\n'
                 '    image_data_type: AMPLITUDE_IMAGE\n    band_count: 1\n    bands: AMP\n'
                 '    line_count: 2\n    sample_count: 2\n}\n')
    write(os.path.join(d, 'internal.img'), b'\0' * 16)
    files['internal'] = os.path.join(d, 'internal.img')
    files['airsar'] = write(os.path.join(d, 'flight_meta.airsar'))
    files['ceos'] = write(os.path.join(d, 'orbit.D'), b'\0' * 720)
    write(os.path.join(d, 'orbit.L'), b'\0' * 720)
    files['polsarpro'] = write(os.path.join(d, 'entropy.bin'), b'\0' * 16)
    write(os.path.join(d, 'entropy.bin.hdr'),
          'ENVI\nsamples = 2\nlines = 2\nbands = 1\nheader offset = 0\n'
          'file type = ENVI Standard\ndata type = 4\ninterleave = bsq\nbyte order = 0\n')
    files['seasat'] = write(os.path.join(d, 'pass.h5'), b'\x89HDF\r\n\x1a\n')
    files['bad_meta'] = write(os.path.join(d, 'broken.meta'),
                              'meta_version: 3.50\ngeneral {\n    data_type: NOT_A_TYPE\n'
                              '    line_count: {{{\n')
    write(os.path.join(d, 'broken.img'), b'\0' * 16)
    files['bad_ann'] = write(os.path.join(d, 'flight.ann'), 'Site Description = nowhere\n')
    del meta
    return files


# ---- cases --------------------------------------------------------------------------

MAIN_WINDOW_WIDGETS = [
    'qor_convert', 'scaling_method_combobox', 'import_checkbutton', 'input_data_type_combobox',
    'resample_option_menu', 'output_format_combobox', 'geocode_checkbutton',
    'select_processing_steps_label', 'show_full_path_names_checkbutton', 'rb_fr_global']


def case_new_user():
    app = App('new_user')
    try:
        check(app.app is not None, 'new user: the window comes up')
        if not app.app:
            return
        check(app.text('qor_convert') == 'QOR Quorvane: Version 3.2.1',
              'new user: window title is %r' % app.text('qor_convert'))
        for ident in MAIN_WINDOW_WIDGETS:
            check(app.get(ident) is not None, 'new user: %s found by description' % ident)
        check(app.text('input_formats_label') == 'Input data formats: none',
              'new user: formats label %r' % app.text('input_formats_label'))
        want = ('Format: none  \nData type: Amplitude\nTerrain Correction: No\n'
                'Geocoding: <none>\nExport: JPEG (byte)\n   Scaling Method: Sigma')
        check(app.text('summary_label') == want,
              'new user: start summary %r' % app.text('summary_label'))
        check(app.sensitive('execute_button'), 'new user: Execute sensitive')
        check(not app.sensitive('stop_button'), 'new user: Stop insensitive')
        check(app.checked('export_checkbutton'), 'new user: export on')
        for step in ('external_checkbutton', 'polarimetry_checkbutton', 'dem_checkbutton',
                     'geocode_checkbutton'):
            check(not app.checked(step), 'new user: %s off' % step)
        check(app.checked('rb_keep_temp'), 'new user: temporary files kept while running')
        # Entries, option menus and picture-only buttons have readable names.
        for ident in ('dem_entry', 'output_format_combobox', 'remove_button'):
            obj = app.get(ident)
            check(obj is not None and obj.name not in ('', None),
                  'new user: %s has an accessible name' % ident)
        # Widgets with handlers keep the names the description gives them.
        for ident, name in (('dem_browse_button', 'Browse for the DEM'),
                            ('view_dem_button', 'View the DEM'),
                            ('settings_button_expanded', 'Hide the settings')):
            check(app.text(ident) == name,
                  'new user: %s is named %r, not %r' % (ident, name, app.text(ident)))
        # The interface loads without a word from libglade: every element in
        # its place, every handler found.
        said = [line for line in app.output().splitlines() if 'libglade' in line]
        check(not said, 'new user: libglade warned at start-up: %r' % said[:5])
        # The About box carries its two labels.
        app.click('about_button')
        wait_for(lambda: app.refresh() and app.get('about_dialog_quorvane_label'), timeout=20)
        for ident in ('about_dialog_quorvane_label', 'about_dialog_copyright_label'):
            check(app.get(ident) is not None, 'new user: %s found in the About box' % ident)
        check('QOR Quorvane' in (app.text('about_dialog_quorvane_label') or ''),
              'new user: About box names the product')
        app.click('about_dialog_ok_button')
        if os.environ.get('QOR_GUI_SCREENSHOT'):
            time.sleep(1)
            screenshot(os.environ['QOR_GUI_SCREENSHOT'])
    finally:
        app.close()


def extents(app, ident):
    obj = app.get(ident)
    return obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) if obj is not None else None


def case_fits_the_screen(files):
    """The main window fits a 1280 x 1024 screen with every list open: the
    Summary panel wholly on it, with AirSAR inputs (their choices shown) too."""
    app = App('fits', [files['airsar']])
    try:
        check(app.app is not None, 'fits: the window comes up')
        if not app.app:
            return
        wait_for(lambda: app.refresh() and app.showing('airsar_p_pol_checkbutton'), timeout=30)
        check(app.showing('airsar_p_pol_checkbutton'), 'fits: the AirSAR choices are shown')
        app.click('completed_files_button_collapsed')
        wait_for(lambda: app.refresh() and app.showing('completed_files_list'), timeout=20)
        check(app.showing('completed_files_list'), 'fits: the completed files are shown')
        time.sleep(0.5)
        app.refresh()
        window = extents(app, 'qor_convert')
        check(window is not None and window.width <= 1280 and window.height <= 1024,
              'fits: the window is %s' % (window and (window.width, window.height),))
        for ident in ('summary_label', 'airsar_p_pol_checkbutton', 'execute_button'):
            box = extents(app, ident)
            check(box is not None and box.x >= 0 and box.y >= 0 and box.width > 0
                  and box.x + box.width <= 1280 and box.y + box.height <= 1024,
                  'fits: %s lies on the screen: %s'
                  % (ident, box and (box.x, box.y, box.width, box.height)))
        if os.environ.get('QOR_GUI_SCREENSHOT'):
            screenshot(os.environ['QOR_GUI_SCREENSHOT'])
    finally:
        app.close()


def case_input_formats(files):
    # (name, inputs, label, expectations: identifier -> (sensitive, checked or
    # None), AirSAR choices shown, expectations once the polarimetry step is on)
    table = [
        ('one GeoTIFF', [files['geotiff']], 'Input data format: GeoTIFF',
         {'dem_checkbutton': (False, False), 'polarimetry_checkbutton': (False, False),
          'input_data_type_label': (False, None), 'input_data_type_combobox': (True, None)},
         False, None),
        ('two GeoTIFFs', [files['geotiff'], files['geotiff2']],
         'Input data formats: GeoTIFF', {'dem_checkbutton': (False, False)}, False, None),
        ('CEOS then AirSAR', [files['ceos'], files['airsar']],
         'Input data formats: CEOS L1, AirSAR',
         {'dem_checkbutton': (True, None), 'polarimetry_checkbutton': (True, None),
          'input_data_type_label': (True, None)}, True,
         {'faraday_fix_checkbutton': True, 'polarimetric_decomp_checkbutton': True}),
        ('internal', [files['internal']], 'Input data format: QOR Internal',
         {'dem_checkbutton': (True, None), 'polarimetry_checkbutton': (True, None),
          'input_data_type_label': (False, None)}, False,
         {'faraday_fix_checkbutton': True}),
        ('Seasat without metadata file', [files['seasat']], 'Input data format: CEOS L1',
         {'dem_checkbutton': (True, None), 'input_data_type_label': (True, None)}, False, None),
        ('PolSARpro', [files['polsarpro']], 'Input data format: PolSARpro',
         {'dem_checkbutton': (True, None), 'polarimetry_checkbutton': (True, None),
          'input_data_type_label': (True, None)}, False,
         {'faraday_fix_checkbutton': True}),
    ]
    for name, inputs, label, expect, airsar_shown, with_polarimetry in table:
        app = App('formats_' + name.replace(' ', '_'), inputs)
        try:
            if not app.app:
                check(False, '%s: the window comes up' % name)
                continue
            wait_for(lambda: app.refresh() and app.text('input_formats_label') == label,
                     timeout=20)
            check(app.text('input_formats_label') == label,
                  '%s: label %r' % (name, app.text('input_formats_label')))
            for ident, (sensitive, checked) in expect.items():
                check(app.sensitive(ident) == sensitive,
                      '%s: %s sensitive is %s' % (name, ident, app.sensitive(ident)))
                if checked is not None:
                    check(app.checked(ident) == checked,
                          '%s: %s checked is %s' % (name, ident, app.checked(ident)))
            for ident in ('airsar_label', 'airsar_p_pol_checkbutton', 'airsar_c_vv_checkbutton'):
                check(app.showing(ident) == airsar_shown,
                      '%s: %s showing is %s' % (name, ident, app.showing(ident)))
            if with_polarimetry:
                app.click('polarimetry_checkbutton')
                wait_for(lambda: app.refresh() and app.checked('polarimetry_checkbutton'),
                         timeout=20)
                for ident, sensitive in with_polarimetry.items():
                    check(app.sensitive(ident) == sensitive,
                          '%s, polarimetry on: %s sensitive is %s'
                          % (name, ident, app.sensitive(ident)))
                app.click('polarimetry_checkbutton')
            summary = app.text('summary_label') or ''
            check(summary.startswith(('Format: ' if ',' not in label else 'Formats: ')
                                     + label.split(': ', 1)[1]),
                  '%s: summary begins with the formats: %r' % (name, summary[:60]))
        finally:
            app.close()


def case_refused_files(files):
    """Files whose reading ends in a library's fatal error are refused with a
    message naming them; the workbench lives on."""
    for name, key in (('bad annotation', 'bad_ann'), ('bad metadata', 'bad_meta')):
        app = App(name.replace(' ', '_'), [files[key], files['geotiff']])
        try:
            check(app.app is not None, '%s: the window comes up' % name)
            if not app.app:
                continue
            boxes = wait_for(lambda: app.message_boxes(), timeout=20) or []
            check(any(files[key] in t for t in boxes),
                  '%s: a message box names the file: %r' % (name, boxes))
            check(app.text('input_formats_label') == 'Input data format: GeoTIFF',
                  '%s: only the good file is listed: %r'
                  % (name, app.text('input_formats_label')))
            check(app.process.poll() is None, '%s: the workbench lives on' % name)
        finally:
            app.close()


def make_stub_opener():
    bin_dir = os.path.join(SCRATCH, 'stub_bin')
    os.makedirs(bin_dir)
    record = os.path.join(SCRATCH, 'opened.txt')
    stub = os.path.join(bin_dir, 'xdg-open')
    write(stub, '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done > "%s.tmp"\n'
                'mv "%s.tmp" "%s"\n' % (record, record, record))
    os.chmod(stub, os.stat(stub).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return bin_dir, record


def share_dir_of(app):
    for line in app.output().splitlines():
        if line.startswith('Using share files directory: '):
            return line.split(': ', 1)[1].strip()
    return None


def case_help():
    bin_dir, record = make_stub_opener()
    path = bin_dir + ':' + os.environ.get('PATH', '/usr/bin:/bin')
    app = App('help', env={'PATH': path})
    try:
        check(app.app is not None, 'help: the window comes up')
        if not app.app:
            return
        app.click('help_button')
        opened = wait_for(lambda: os.path.exists(record), timeout=20)
        check(opened, 'help: the desktop opener ran')
        if opened:
            with open(record) as f:
                args = f.read().splitlines()
            manual = os.path.join(share_dir_of(app) or '', 'doc', 'quorvane_manual.pdf')
            check(args == [manual], 'help: opener given the manual alone: %r' % args)
        check(app.process.poll() is None, 'help: the workbench lives on')
    finally:
        app.close()

    # A share directory without the manual.
    share = os.path.join(SCRATCH, 'share_without_manual')
    os.makedirs(share)
    source_share = None
    probe = App('probe_share')
    source_share = share_dir_of(probe)
    probe.close()
    shutil.copy(os.path.join(source_share, 'quorvane.glade'), share)
    app = App('help_without_manual', env={'QOR_SHARE_DIR': share, 'PATH': path})
    try:
        check(app.app is not None, 'help without manual: the window comes up')
        if not app.app:
            return
        app.click('help_button')
        boxes = wait_for(lambda: app.message_boxes(), timeout=20) or []
        check(any("Couldn't find path to a PDF Viewer!" in t for t in boxes),
              'help without manual: message %r' % boxes)
    finally:
        app.close()


def case_startup_failures():
    empty = os.path.join(SCRATCH, 'share_empty')
    os.makedirs(empty)
    corrupt = os.path.join(SCRATCH, 'share_corrupt')
    os.makedirs(corrupt)
    write(os.path.join(corrupt, 'quorvane.glade'), '<glade-interface><widget class="GtkWin')
    foreign = os.path.join(SCRATCH, 'share_foreign')
    os.makedirs(foreign)
    write(os.path.join(foreign, 'quorvane.glade'),
          '<?xml version="1.0"?>\n<glade-interface>\n<widget class="GtkWindow" id="other">\n'
          '</widget>\n</glade-interface>\n')
    table = [
        ('missing interface file', empty,
         'Could not find the quorvane.glade file!\nIt should be in the share files directory, '
         'here:\n  ' + empty),
        ('corrupt interface file', corrupt,
         'Could not load the quorvane.glade file!\nThis file may be corrupt. quorvane.glade '
         'was found in:\n  ' + corrupt),
        ('interface file of another program', foreign,
         'Could not load the quorvane.glade file!'),
    ]
    for name, share, message in table:
        env = dict(os.environ, QOR_SHARE_DIR=share)
        run = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=120,
                             cwd=SCRATCH)
        check(run.returncode == 1, '%s: exit status %d' % (name, run.returncode))
        check(message in run.stdout, '%s: message in %r' % (name, run.stdout[-300:]))
        check('Using share files directory' not in run.stdout, '%s: no window' % name)


def main():
    files = make_inputs()
    try:
        case_new_user()
        case_fits_the_screen(files)
        case_input_formats(files)
        case_refused_files(files)
        case_help()
        case_startup_failures()
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    print('%d passed, %d failed' % (passed, len(failed)))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
