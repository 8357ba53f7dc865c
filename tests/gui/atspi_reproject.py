#!/usr/bin/python3
"""Drives reproject_gui as a user would, through the accessibility bus: finds
its widgets by their accessible descriptions (the identifiers the program
uses), chooses projections and predefined files from the option menus, types
point lists, converts both ways, and loads and saves point lists through the
file choosers. reproject_cli's output for the same points is the reference.
Run under tests/gui/run_under_x.sh:

    run_under_x.sh /usr/bin/python3 atspi_reproject.py <reproject_gui> <reproject_cli>

With QOR_GUI_SCREENSHOT set, a PNG of the screen goes there. Prints
"N passed, N failed" at the end; exits 1 on any failure.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_start import started_app, wait_registry

PROGRAM = os.path.abspath(sys.argv[1])
CLI = os.path.abspath(sys.argv[2])
SHARE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), 'share')
SCRATCH = tempfile.mkdtemp(prefix='atspi_rg_', dir=os.environ.get('QOR_GUI_SCRATCH'))
TIMEOUT = 90

passed = 0
failed = []


def check(condition, what):
    global passed
    if condition:
        passed += 1
    else:
        failed.append(what)
        print('FAILED:', what, flush=True)


def wait_for(predicate, timeout=20, step=0.2):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def walk(obj, visit):
    try:
        children = list(obj)
    except Exception:
        return
    visit(obj)
    for child in children:
        if child is not None:
            walk(child, visit)


class App:
    def __init__(self, name, args=()):
        self.out_path = os.path.join(SCRATCH, name + '.out')
        wait_registry()
        with open(self.out_path, 'w') as out:
            self.process = subprocess.Popen([PROGRAM] + list(args), stdout=out,
                                            stderr=subprocess.STDOUT, cwd=SCRATCH)
        self.app = started_app(self, TIMEOUT)
        self.widgets = {}
        if self.app:
            wait_for(lambda: self.refresh() and 'target_textview' in self.widgets, TIMEOUT)

    def _find_app(self):
        if self.process.poll() is not None:
            return None
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def refresh(self):
        found = {}

        def visit(obj):
            try:
                if obj.description:
                    found[obj.description] = obj
            except Exception:
                pass

        for window in self.app:
            if window is not None:
                walk(window, visit)
        self.widgets = found
        return True

    def get(self, ident):
        return self.widgets.get(ident)

    def state(self, ident, which):
        obj = self.get(ident)
        return obj is not None and obj.getState().contains(which)

    def sensitive(self, ident):
        return self.state(ident, pyatspi.STATE_SENSITIVE)

    def showing(self, ident):
        return self.state(ident, pyatspi.STATE_SHOWING)

    def text(self, ident):
        obj = self.get(ident)
        if obj is None:
            return None
        t = obj.queryText()
        return t.getText(0, t.characterCount)

    def label(self, ident):
        obj = self.get(ident)
        return obj.name if obj is not None else None

    def set_text(self, ident, value):
        self.get(ident).queryEditableText().setTextContents(value)

    def click(self, ident):
        self.get(ident).queryAction().doAction(0)

    def choose(self, menu_ident, item_name):
        """Activates the item of an option menu's menu by its label."""
        items = []

        def visit(obj):
            try:
                if obj.getRole() == pyatspi.ROLE_MENU_ITEM and obj.name == item_name:
                    items.append(obj)
            except Exception:
                pass

        walk(self.get(menu_ident), visit)
        if not items:
            check(False, 'no item %r in %s' % (item_name, menu_ident))
            return
        items[0].queryAction().doAction(0)
        time.sleep(0.5)
        self.refresh()

    def windows(self, title):
        found = []
        for window in self.app:
            try:
                if window is not None and window.name == title:
                    found.append(window)
            except Exception:
                continue
        return found

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def cli(source, target, text):
    path = os.path.join(SCRATCH, 'cli_in.txt')
    with open(path, 'w') as f:
        f.write(text)
    r = subprocess.run([CLI, source, target, path, 'stdout'], capture_output=True, text=True)
    lines = [l for l in r.stdout.splitlines(True)
             if l[:1] in '-0123456789' and not l.startswith('Zone')]
    return ''.join(lines)


def screenshot(path):
    xwd = subprocess.run(['xwd', '-root', '-silent'], capture_output=True, check=True)
    pnm = subprocess.run(['xwdtopnm'], input=xwd.stdout, capture_output=True, check=True)
    png = subprocess.run(['pnmtopng'], input=pnm.stdout, capture_output=True, check=True)
    with open(path, 'wb') as f:
        f.write(png.stdout)


ENTRIES = ['utm_zone', 'central_meridian', 'latitude_of_origin', 'first_standard_parallel',
           'second_standard_parallel']
ALBERS = os.path.join(SHARE, 'projections', 'albers_equal_area_conic',
                      'albers_equal_area_conic_conus.proj')
UTM = os.path.join(SHARE, 'projections', 'utm', 'utm.proj')


def chooser_file(app, title, path):
    """Types a path into the file chooser titled `title` and accepts it."""
    dialog = wait_for(lambda: app.windows(title))
    if not dialog:
        check(False, 'the %r chooser comes up' % title)
        return
    dialog = dialog[0]
    texts, buttons = [], {}

    def visit(obj):
        try:
            role = obj.getRole()
            if role == pyatspi.ROLE_TEXT and obj.getState().contains(pyatspi.STATE_EDITABLE):
                texts.append(obj)
            elif role in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON):
                buttons[obj.name] = obj
        except Exception:
            pass

    walk(dialog, visit)
    if not texts and 'Type a file name' in buttons:
        buttons['Type a file name'].queryAction().doAction(0)
        time.sleep(0.5)
        texts.clear()
        buttons.clear()
        walk(dialog, visit)
    check(bool(texts), '%s: a name entry' % title)
    if not texts:
        return
    texts[0].queryEditableText().setTextContents(path)
    time.sleep(0.3)
    for name in ('Open', 'Save'):
        if name in buttons:
            buttons[name].queryAction().doAction(0)
            break


def case_start_and_convert():
    app = App('convert')
    try:
        check(app.app is not None, 'the window comes up')
        if not app.app:
            return
        out = open(app.out_path).read()
        check('Found reproject_gui.glade: ' in out, 'start-up names the interface file')
        # Start-up: latitude/longitude source with the datum box sensitive and
        # no parameter entry sensitive.
        check(app.sensitive('source_datum_hbox'), 'start: datum box sensitive')
        for e in ENTRIES:
            check(not app.sensitive('source_%s_entry' % e), 'start: %s insensitive' % e)
        check(not app.showing('source_table_utm_projection_options'), 'start: UTM table hidden')

        # Target UTM, zone typed: forward gives reproject_cli's lines.
        app.choose('target_projection_option_menu', 'UTM')
        check(app.showing('target_table_utm_projection_options'), 'UTM: zone table shown')
        check(app.sensitive('target_utm_zone_entry'), 'UTM: zone entry sensitive')
        check(not app.sensitive('target_predefined_projection_option_menu'),
              'UTM: no predefined files')
        points = '64.5 -147.5\n\n64.8,-146.9,120\nletters\n'
        app.set_text('source_textview', points)
        app.set_text('target_utm_zone_entry', '0')
        app.click('forward_button')
        time.sleep(0.5)
        app.refresh()
        got = app.text('target_textview')
        want_points = cli('latlon', UTM, '64.5 -147.5\n64.8,-146.9,120\n').splitlines(True)
        want = want_points[0] + '\n' + want_points[1] + 'Invalid line 4 ignored.\n'
        check(got == want, 'forward: %r against %r' % (got, want))
        check(app.text('target_utm_zone_entry') == '6', 'forward: zone 6 filled in: %r'
              % app.text('target_utm_zone_entry'))

        # Backward: the UTM points back to latitude/longitude.
        app.set_text('target_textview', want_points[0])
        app.click('backward_button')
        time.sleep(0.5)
        app.refresh()
        check(app.text('source_textview') == '64.5000 -147.5000 0.00\n',
              'backward: %r' % app.text('source_textview'))

        # Albers in both panes: each pane has its own predefined menu; a
        # predefined file fills four entries with six decimals.
        app.choose('source_projection_option_menu', 'Albers Conical Equal Area')
        app.choose('target_projection_option_menu', 'Albers Conical Equal Area')
        for e in ENTRIES[1:]:
            check(app.sensitive('target_%s_entry' % e), 'Albers user defined: %s sensitive' % e)
            check(app.text('target_%s_entry' % e) == '', 'Albers: %s emptied' % e)
        app.choose('target_predefined_projection_option_menu', 'conus')
        want_values = {'first_standard_parallel': '29.500000',
                       'second_standard_parallel': '45.500000',
                       'central_meridian': '-96.000000', 'latitude_of_origin': '23.000000'}
        for e, v in want_values.items():
            check(app.text('target_%s_entry' % e) == v,
                  'predefined: %s is %r' % (e, app.text('target_%s_entry' % e)))
            check(not app.sensitive('target_%s_entry' % e), 'predefined: %s insensitive' % e)
        check(not app.sensitive('target_datum_hbox'), 'predefined: datum box insensitive')
        check(app.sensitive('source_first_standard_parallel_entry'),
              'the source pane keeps its own menu')
        # Converting into the predefined Albers (NAD83) as reproject_cli does.
        app.choose('source_projection_option_menu', 'Latitude/Longitude')
        app.set_text('source_textview', '40 -105 1500\n35.5,-80.25\n')
        app.click('forward_button')
        time.sleep(0.5)
        app.refresh()
        want = cli('latlon', ALBERS, '40 -105 1500\n35.5,-80.25\n')
        check(app.text('target_textview') == want,
              'Albers forward: %r against %r' % (app.text('target_textview'), want))
        if os.environ.get('QOR_GUI_SCREENSHOT'):
            time.sleep(1)
            screenshot(os.environ['QOR_GUI_SCREENSHOT'])

        # "User Defined" makes the entries editable and keeps their values.
        app.choose('target_predefined_projection_option_menu', 'User Defined')
        for e, v in want_values.items():
            check(app.sensitive('target_%s_entry' % e), 'user defined: %s sensitive' % e)
            check(app.text('target_%s_entry' % e) == v, 'user defined: %s kept' % e)
        check(app.sensitive('target_datum_hbox'), 'user defined: datum box sensitive')

        # Save through the chooser, then load it into the other pane.
        saved = os.path.join(SCRATCH, 'albers_points.txt')
        app.click('target_save_button')
        chooser_file(app, 'Save File', saved)
        wait_for(lambda: os.path.exists(saved))
        check(os.path.exists(saved) and open(saved).read() == want, 'save: the file holds the view')
        wait_for(lambda: app.refresh() and app.label('target_message_label')
                 == ' Saved: albers_points.txt')
        check(app.label('target_message_label') == ' Saved: albers_points.txt',
              'save: %r' % app.label('target_message_label'))
        app.set_text('source_textview', '')
        app.click('source_load_button')
        chooser_file(app, 'Select File', saved)
        wait_for(lambda: app.refresh() and app.text('source_textview'))
        check(app.text('source_textview') == want, 'load: %r' % app.text('source_textview'))

        # Cancelling the save chooser.
        app.click('source_save_button')
        dialog = wait_for(lambda: app.windows('Save File'))
        if dialog:
            buttons = []
            walk(dialog[0], lambda o: buttons.append(o)
                 if o.getRole() == pyatspi.ROLE_PUSH_BUTTON and o.name == 'Cancel' else None)
            if buttons:
                buttons[0].queryAction().doAction(0)
        message = wait_for(lambda: app.windows('Message'))
        labels = []
        if message:
            walk(message[0], lambda o: labels.append(o.name)
                 if o.getRole() == pyatspi.ROLE_LABEL else None)
        check(any('Zero length filename found!' in l for l in labels),
              'cancelled save: %r' % labels)
    finally:
        app.close()


def case_file_argument():
    points = os.path.join(SCRATCH, 'arg_points.txt')
    with open(points, 'wb') as f:
        f.write(b'10 20\n\xb1\n')  # 0xb1 shows as "1" with its top bit cleared
    app = App('argument', [points])
    try:
        check(app.app is not None, 'argument: the window comes up')
        if not app.app:
            return
        check(app.text('source_textview') == '10 20\n1\n',
              'argument: source view %r' % app.text('source_textview'))
        check(app.text('target_textview') == '10.0000 20.0000 0.00\n10.0000 1.0000 0.00\n'
              or app.text('target_textview') == '10.0000 20.0000 0.00\nInvalid line 2 ignored.\n',
              'argument: converted %r' % app.text('target_textview'))
    finally:
        app.close()


def case_long_point_list():
    """A point list longer than 32768 bytes is loaded whole."""
    points = os.path.join(SCRATCH, 'long_points.txt')
    lines = ['%d.5 %d.25\n' % (k % 80, k % 170) for k in range(4000)]
    with open(points, 'w') as f:
        f.write(''.join(lines))
    app = App('long', [points])
    try:
        check(app.app is not None, 'long list: the window comes up')
        if not app.app:
            return
        text = app.text('source_textview') or ''
        check(len(text) > 32768 and text == ''.join(lines), 'long list: %d bytes' % len(text))
        converted = (app.text('target_textview') or '').splitlines()
        check(len(converted) == 4000 and converted[-1] == '79.5000 89.2500 0.00',
              'long list: %d lines converted, last %r' % (len(converted), converted[-1:]))
    finally:
        app.close()


case_start_and_convert()
case_file_argument()
case_long_point_list()
print('%d passed, %d failed' % (passed, len(failed)))
sys.exit(1 if failed else 0)
