#!/usr/bin/python3
"""Writes share/reproject_gui.glade, the projection point converter's
interface description in libglade 2's format, with the building blocks of
make_quorvane_glade.py. Every widget that the program looks up carries its
identifier as its accessible description. Run it after changing the layout:
/usr/bin/python3 scripts/make_reproject_gui_glade.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_quorvane_glade as g  # noqa: E402

PROJECTIONS = [('utm', 'UTM'), ('polar_stereographic', 'Polar Stereographic'),
               ('albers_equal_area_conic', 'Albers Conical Equal Area'),
               ('lambert_azimuthal_equal_area', 'Lambert Azimuthal Equal Area'),
               ('lambert_conformal_conic', 'Lambert Conformal Conic'),
               ('latlon', 'Latitude/Longitude')]
# The first four choose their handler; the others are read back by position.
DATUMS = [('wgs84', 'WGS84', True), ('nad27', 'NAD27', True), ('nad83', 'NAD83', True),
          ('hughes', 'Hughes', True), ('itrf97', 'ITRF97', False), ('ed50', 'ED50', False),
          ('sad69', 'SAD69', False)]


def pane(p, title):
    P = p.capitalize()
    proj = g.option_menu(f'{p}_projection_option_menu', f'{P} projection',
                         [(f'{p}_{k}', text, f'on_{p}_{k}_activate') for k, text in PROJECTIONS],
                         changed=f'on_{p}_projection_option_menu_changed', history=5)
    predefined = g.option_menu(f'{p}_predefined_projection_option_menu',
                               f'{P} predefined projection',
                               [(f'{p}_user_defined', 'User Defined',
                                 f'on_{p}_user_defined_activate')],
                               changed=f'on_{p}_predefined_projection_option_menu_changed')

    def row(key, text):
        return [g.label(f'{p}_{key}_label', text),
                g.entry(f'{p}_{key}_entry', f'{P} {text.rstrip(":").lower()}', width=12)]

    utm = g.table(f'{p}_table_utm_projection_options', [row('utm_zone', 'Zone:')])
    nonutm = g.table(f'{p}_table_nonutm_projection_options', [
        row('central_meridian', 'Central Meridian:'),
        row('latitude_of_origin', 'Latitude of Origin:'),
        row('first_standard_parallel', 'First Standard Parallel:'),
        row('second_standard_parallel', 'Second Standard Parallel:')])
    datum = g.hbox(f'{p}_datum_hbox', [
        g.label(None, 'Datum:'),
        g.option_menu(f'{p}_datum_option_menu', f'{P} datum',
                      [(f'{p}_{k}', text, f'on_{p}_{k}_activate' if bound else None)
                       for k, text, bound in DATUMS])])
    view = g.W('GtkTextView', f'{p}_textview',
               {'visible': True, 'can_focus': True, 'editable': True,
                'wrap_mode': 'GTK_WRAP_NONE', 'cursor_visible': True},
               name=f'{P} points')
    buttons = g.hbox(None, [
        g.image_button(f'{p}_load_button', f'{p}_load_button_image',
                       f'on_{p}_load_button_clicked', f'Load {p} points',
                       tooltip='Load a point list'),
        g.image_button(f'{p}_save_button', f'{p}_save_button_image',
                       f'on_{p}_save_button_clicked', f'Save {p} points',
                       tooltip='Save the point list'),
        g.label(f'{p}_message_label', '')])
    body = g.vbox(None, [
        g.hbox(None, [g.label(None, 'Projection:'), proj]),
        g.hbox(None, [g.label(None, 'Predefined:'), predefined]),
        utm, nonutm, datum,
        g.fixed(g.scrolled(None, view, height=260), expand=True),
        buttons], spacing=4)
    return g.frame(f'{p}_frame', title, body)


def main_window():
    arrows = g.vbox(None, [
        g.button('forward_button', 'Forward  >>', 'on_forward_button_clicked',
                 name='Forward'),
        g.button('backward_button', '<<  Backward', 'on_backward_button_clicked',
                 name='Backward')], spacing=8)
    body = g.hbox(None, [g.fixed(pane('source', 'Source'), expand=True),
                         g.fixed(arrows, padding=4),
                         g.fixed(pane('target', 'Target'), expand=True)], spacing=6)
    body.props['border_width'] = 6
    return g.W('GtkWindow', 'reproject_gui_main_window',
               {'visible': True, 'title': 'Reproject Points',
                'window_position': 'GTK_WIN_POS_CENTER', 'default_width': 900},
               [('delete_event', 'on_reproject_gui_main_window_delete_event')], [body])


def main():
    lines = ['<?xml version="1.0" standalone="no"?> <!--*- mode: xml -*-->',
             '<!DOCTYPE glade-interface SYSTEM "http://glade.gnome.org/glade-2.0.dtd">',
             '<!-- Written by scripts/make_reproject_gui_glade.py: edit that script, '
             'not this file. -->',
             '', '<glade-interface>']
    lines.extend(g.xml(main_window(), 1))
    lines.append('</glade-interface>')
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'share',
                                                                 'reproject_gui.glade')
    tmp = target + '.tmp'
    with open(tmp, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    os.replace(tmp, target)


if __name__ == '__main__':
    main()
