#!/usr/bin/python3
"""The input previews and their hover pop-ups, as a user meets them: starts
qor_convert_gui with 100 GeoTIFFs on its command line and asks the window
through the accessibility bus, again and again, while the previews come in:
each answer must come within a second, and every row must get its preview.
Then rests the pointer on a thumbnail (xdotool) and looks for the pop-up
among the screen's windows (xwininfo): borderless, its longer side 512
pixels, at the thumbnail's lower-right corner; it goes when the pointer
leaves. Run under tests/gui/run_under_x.sh:

    run_under_x.sh /usr/bin/python3 atspi_thumbnails.py <qor_convert_gui>

With QOR_GUI_SCREENSHOT set, a PNG of the screen with the pop-up goes there.
Prints "N passed, N failed" at the end; exits 1 on any failure.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_start import wait_registry

PROGRAM = os.path.abspath(sys.argv[1])
SCRATCH = tempfile.mkdtemp(prefix='atspi_thumbs_', dir=os.environ.get('QOR_GUI_SCRATCH'))
TIMEOUT = 120
ROWS = 100
THUMBNAIL_COLUMN = 1  # the visible columns: input, thumbnail, bands, output, status

passed = 0
failed = []


def check(condition, what):
    global passed
    if condition:
        passed += 1
    else:
        failed.append(what)
        print('FAILED:', what, flush=True)


def wait_for(predicate, timeout=TIMEOUT, step=0.1):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def find(obj, description):
    try:
        if obj.description == description:
            return obj
        for child in obj:
            if child is not None:
                found = find(child, description)
                if found is not None:
                    return found
    except Exception:
        return None
    return None


def make_geotiffs():
    """One 300 x 200 byte GeoTIFF (a gradient) written by gdal_translate from
    an ENVI file, copied ROWS times."""
    w, h = 300, 200
    raw = os.path.join(SCRATCH, 'g.raw')
    with open(raw, 'wb') as f:
        f.write(bytes(((x * 255) // w + 3 * y) % 256 for y in range(h) for x in range(w)))
    with open(os.path.join(SCRATCH, 'g.hdr'), 'w') as f:
        f.write('ENVI\nsamples = %d\nlines = %d\nbands = 1\nheader offset = 0\n'
                'file type = ENVI Standard\ndata type = 1\ninterleave = bsq\nbyte order = 0\n'
                % (w, h))
    first = os.path.join(SCRATCH, 'scene_000.tif')
    subprocess.run(['gdal_translate', '-q', '-of', 'GTiff', '-a_srs', 'EPSG:32610',
                    '-a_ullr', '500000', '4002000', '503000', '4000000', raw, first], check=True)
    names = [first]
    for i in range(1, ROWS):
        names.append(os.path.join(SCRATCH, 'scene_%03d.tif' % i))
        shutil.copy(first, names[-1])
    return names


def thumbnail_size(table, row):
    try:
        return table.getAccessibleAt(row, THUMBNAIL_COLUMN).queryImage().getImageSize()
    except Exception:
        return (0, 0)


def windows_on_screen():
    """(id, x, y, w, h) of the root window's children."""
    out = subprocess.run(['xwininfo', '-root', '-children'], capture_output=True, text=True).stdout
    found = []
    for m in re.finditer(r'^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', out, re.M):
        found.append((m.group(1), int(m.group(4)), int(m.group(5)), int(m.group(2)),
                      int(m.group(3))))
    return found


def popups():
    return [w for w in windows_on_screen() if max(w[3], w[4]) == 512]


def override_redirect(window_id):
    out = subprocess.run(['xwininfo', '-id', window_id], capture_output=True, text=True).stdout
    return re.search(r'Override Redirect State:\s*yes', out) is not None


def screenshot(path):
    xwd = subprocess.run(['xwd', '-root', '-silent'], capture_output=True, check=True)
    pnm = subprocess.run(['xwdtopnm'], input=xwd.stdout, capture_output=True, check=True)
    png = subprocess.run(['pnmtopng'], input=pnm.stdout, capture_output=True, check=True)
    with open(path, 'wb') as f:
        f.write(png.stdout)


def main():
    files = make_geotiffs()
    out = open(os.path.join(SCRATCH, 'workbench.out'), 'w')
    wait_registry()
    process = subprocess.Popen([PROGRAM] + files, stdout=out, stderr=subprocess.STDOUT,
                               cwd=SCRATCH)
    try:
        def app_of():
            if process.poll() is not None:
                return None
            for a in pyatspi.Registry.getDesktop(0):
                try:
                    if a is not None and a.get_process_id() == process.pid:
                        return a
                except Exception:
                    continue
            return None

        app = wait_for(app_of)
        check(app is not None, 'the workbench comes up with %d inputs' % ROWS)
        if app is None:
            return
        files_list = wait_for(lambda: find(app, 'files_list'))
        check(files_list is not None, 'the input list is found')
        if files_list is None:
            return
        table = files_list.queryTable()
        wait_for(lambda: table.nRows == ROWS)
        check(table.nRows == ROWS, 'every input is listed')

        # The window answers while the previews come in.
        slowest = 0.0
        done = False
        end = time.time() + TIMEOUT
        while time.time() < end:
            t0 = time.time()
            _ = table.nRows, files_list.name, app.childCount
            slowest = max(slowest, time.time() - t0)
            if all(thumbnail_size(table, r)[0] > 0 for r in range(ROWS)):
                done = True
                break
            time.sleep(0.05)
        check(done, 'every row gets its preview')
        check(slowest < 1.0, 'the window answers within a second (slowest %.3f s)' % slowest)
        sizes = {thumbnail_size(table, r) for r in range(ROWS)}
        check(sizes == {(48, 32)}, 'the previews fit the 48-pixel box: %s' % sizes)

        # Hover: rest on the first row's thumbnail.
        cell = table.getAccessibleAt(0, THUMBNAIL_COLUMN)
        ext = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        check(not popups(), 'no pop-up before the pointer rests')
        # Into the list (entering gives no motion), then to rest on the
        # thumbnail.
        subprocess.run(['xdotool', 'mousemove', str(ext.x + 12), str(ext.y + 40)], check=True)
        time.sleep(0.2)
        subprocess.run(['xdotool', 'mousemove', str(ext.x + 12), str(ext.y + 12)], check=True)
        shown = wait_for(popups, timeout=10)
        check(bool(shown), 'a pop-up appears when the pointer rests on a thumbnail')
        if shown:
            wid, x, y, w, h = shown[0]
            check((w, h) == (512, 341), 'the pop-up is 512 pixels on its longer side: %dx%d' % (w, h))
            check(override_redirect(wid), 'the pop-up is borderless (override-redirect)')
            # The thumbnail is the 48 x 48 square one pixel in from the
            # cell's corner; the accessible extents of a cell may differ from
            # the tree view's cell area by a pixel of padding.
            corner = (ext.x + 1 + 48, ext.y + 1 + 48)
            check(abs(x - corner[0]) <= 2 and abs(y - corner[1]) <= 2,
                  'the pop-up opens at the thumbnail\'s lower-right corner %s: at %s' %
                  (corner, (x, y)))
            shot = os.environ.get('QOR_GUI_SCREENSHOT')
            if shot:
                screenshot(shot)
            # Moving within the thumbnail keeps it.
            subprocess.run(['xdotool', 'mousemove', str(ext.x + 20), str(ext.y + 20)], check=True)
            time.sleep(0.3)
            check(bool(popups()), 'the pop-up stays while the pointer is on the thumbnail')
            # Leaving the thumbnail (to the row's input name) closes it.
            subprocess.run(['xdotool', 'mousemove', str(ext.x - 40), str(ext.y + 12)], check=True)
            check(wait_for(lambda: not popups(), timeout=5),
                  'the pop-up goes when the pointer leaves the thumbnail')
        check(process.poll() is None, 'the workbench is still running')
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        out.close()


if __name__ == '__main__':
    try:
        main()
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    print("%d passed, %d failed" % (passed, len(failed)))
    sys.exit(1 if failed else 0)
