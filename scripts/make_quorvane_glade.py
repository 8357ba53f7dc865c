#!/usr/bin/python3
"""Writes share/quorvane.glade, the workbench's interface description in
libglade 2's format, from the layout below.

Every widget that the program looks up carries its identifier as its
accessible description; entries, option menus, combo boxes and buttons that
show only a picture also carry a readable accessible name. Run it after
changing the layout:  /usr/bin/python3 scripts/make_quorvane_glade.py
"""
import os
import sys
from xml.sax.saxutils import escape

# ---------------------------------------------------------------- building --


class W:
    """One widget: class, identifier, properties, signals, children."""

    def __init__(self, cls, wid, props=None, signals=(), children=(), name=None,
                 internal=None, packing=None):
        self.cls, self.wid = cls, wid
        self.props = dict(props or {})
        self.signals = list(signals)
        self.children = list(children)
        self.name = name          # accessible name
        self.internal = internal  # internal-child name
        self.packing = dict(packing or {})


def xml(w, indent=0):
    pad = '  ' * indent
    out = [f'{pad}<widget class="{w.cls}" id="{w.wid}">']
    for k, v in w.props.items():
        if isinstance(v, bool):
            v = 'True' if v else 'False'
        tr = ' translatable="yes"' if k in ('label', 'title', 'text', 'items') else ''
        out.append(f'{pad}  <property name="{k}"{tr}>{escape(str(v))}</property>')
    # libglade takes a widget's parts in this order only: properties, the
    # accessibility block, signals, accelerators, children. An accessibility
    # block after a signal is dropped with a warning.
    if not w.wid.startswith('_'):
        out.append(f'{pad}  <accessibility>')
        if w.name:
            out.append(f'{pad}    <atkproperty name="AtkObject::accessible_name" '
                       f'translatable="yes">{escape(w.name)}</atkproperty>')
        out.append(f'{pad}    <atkproperty name="AtkObject::accessible_description" '
                   f'translatable="yes">{escape(w.wid)}</atkproperty>')
        out.append(f'{pad}  </accessibility>')
    for sig, handler in w.signals:
        out.append(f'{pad}  <signal name="{sig}" handler="{handler}"/>')
    for c in w.children:
        attr = f' internal-child="{c.internal}"' if c.internal else ''
        out.append(f'{pad}  <child{attr}>')
        out.extend(xml(c, indent + 2))
        if c.packing:
            out.append(f'{pad}    <packing>')
            for k, v in c.packing.items():
                if isinstance(v, bool):
                    v = 'True' if v else 'False'
                out.append(f'{pad}      <property name="{k}">{v}</property>')
            out.append(f'{pad}    </packing>')
        out.append(f'{pad}  </child>')
    out.append(f'{pad}</widget>')
    return out


def find(w, wid):
    if w.wid == wid:
        return w
    for c in w.children:
        r = find(c, wid)
        if r:
            return r
    return None


_anon = [0]


def anon(prefix):
    _anon[0] += 1
    return f'_{prefix}{_anon[0]}'


def fixed(w, expand=False, fill=True, padding=0):
    w.packing.update({'expand': expand, 'fill': fill, 'padding': padding})
    return w


def vbox(wid=None, children=(), spacing=2, visible=True, homogeneous=False):
    return W('GtkVBox', wid or anon('vbox'),
             {'visible': visible, 'homogeneous': homogeneous, 'spacing': spacing},
             children=[c if c.packing else fixed(c) for c in children])


def hbox(wid=None, children=(), spacing=4, visible=True):
    return W('GtkHBox', wid or anon('hbox'),
             {'visible': visible, 'homogeneous': False, 'spacing': spacing},
             children=[c if c.packing else fixed(c) for c in children])


def label(wid=None, text='', visible=True, xalign=0.0, markup=False, wrap=False):
    p = {'visible': visible, 'label': text, 'xalign': xalign, 'use_markup': markup}
    if wrap:
        p['wrap'] = True
    return W('GtkLabel', wid or anon('label'), p)


def check(wid, text, handler=None, active=False, visible=True, sensitive=True):
    sig = [('toggled', handler)] if handler else []
    return W('GtkCheckButton', wid, {'visible': visible, 'can_focus': True, 'label': text,
                                     'use_underline': True, 'active': active,
                                     'sensitive': sensitive, 'draw_indicator': True}, sig)


def radio(wid, text, group=None, handler=None, active=False, visible=True):
    p = {'visible': visible, 'can_focus': True, 'label': text, 'use_underline': True,
         'active': active, 'draw_indicator': True}
    if group:
        p['group'] = group
    return W('GtkRadioButton', wid, p, [('toggled', handler)] if handler else [])


def entry(wid, name, handler=None, width=None, visible=True, text=''):
    p = {'visible': visible, 'can_focus': True, 'editable': True, 'text': text}
    if width:
        p['width_chars'] = width
    return W('GtkEntry', wid, p, [('changed', handler)] if handler else [], name=name)


def button(wid, text, handler=None, name=None, response=None, stock=False, visible=True):
    p = {'visible': visible, 'can_focus': True, 'label': text,
         'use_underline': True, 'relief': 'GTK_RELIEF_NORMAL'}
    if stock:
        p['use_stock'] = True
    if response is not None:
        p['response_id'] = response
        p['can_default'] = True
    return W('GtkButton', wid, p, [('clicked', handler)] if handler else [], name=name)


def image_button(wid, image_id, handler, name, tooltip=None):
    b = W('GtkButton', wid, {'visible': True, 'can_focus': True,
                             'relief': 'GTK_RELIEF_NONE'},
          [('clicked', handler)],
          [W('GtkImage', image_id, {'visible': True, 'stock': 'gtk-missing-image',
                                    'icon_size': 4})], name=name)
    if tooltip:
        b.props['tooltip_text'] = tooltip
    return b


def option_menu(wid, name, items, changed=None, history=0, visible=True):
    """items: (identifier, label, activate handler or None); None = separator."""
    kids = []
    for it in items:
        if it is None:
            kids.append(W('GtkSeparatorMenuItem', anon('sep'), {'visible': True}))
            continue
        iid, text, handler = it
        kids.append(W('GtkMenuItem', iid, {'visible': True, 'label': text,
                                            'use_underline': True},
                      [('activate', handler)] if handler else []))
    menu = W('GtkMenu', anon('menu'), {}, children=kids)
    return W('GtkOptionMenu', wid, {'visible': visible, 'can_focus': True, 'history': history},
             [('changed', changed)] if changed else [], [menu], name=name)


def combo(wid, name, items, changed=None, with_entry=False):
    cls = 'GtkComboBoxEntry' if with_entry else 'GtkComboBox'
    return W(cls, wid, {'visible': True, 'items': '\n'.join(items)},
             [('changed', changed)] if changed else [], name=name)


def frame(wid, title, child, visible=True):
    lab = label(None, title)
    lab.internal = None
    lab.packing = {'type': 'label_item'}
    return W('GtkFrame', wid or anon('frame'),
             {'visible': visible, 'label_xalign': 0.0, 'shadow_type': 'GTK_SHADOW_ETCHED_IN'},
             children=[child, lab])


def table(wid, rows, visible=True):
    """rows: list of lists of widgets (None leaves a cell empty)."""
    kids = []
    ncols = max(len(r) for r in rows)
    for r, row in enumerate(rows):
        for c, w in enumerate(row):
            if w is None:
                continue
            w.packing = {'left_attach': c, 'right_attach': c + 1, 'top_attach': r,
                         'bottom_attach': r + 1, 'x_options': 'fill',
                         'y_options': ''}
            kids.append(w)
    return W('GtkTable', wid, {'visible': visible, 'n_rows': len(rows), 'n_columns': ncols,
                               'homogeneous': False, 'row_spacing': 2, 'column_spacing': 4},
             children=kids)


def scrolled(wid, child, height=None):
    p = {'visible': True, 'can_focus': True, 'hscrollbar_policy': 'GTK_POLICY_AUTOMATIC',
         'vscrollbar_policy': 'GTK_POLICY_AUTOMATIC', 'shadow_type': 'GTK_SHADOW_IN'}
    if height:
        p['height_request'] = height
    return W('GtkScrolledWindow', wid or anon('sw'), p, children=[child])


def text_view(wid, name):
    return W('GtkTextView', wid, {'visible': True, 'can_focus': True, 'editable': False,
                                  'wrap_mode': 'GTK_WRAP_NONE', 'cursor_visible': False},
             name=name)


def window_signals(prefix, with_close=False):
    s = [('delete_event', f'on_{prefix}_delete_event'),
         ('destroy_event', f'on_{prefix}_destroy_event'),
         ('destroy', f'on_{prefix}_destroy')]
    return s


def dialog(wid, title, body, buttons, signals=(), width=None, height=None):
    area = W('GtkHButtonBox', anon('action_area'),
             {'visible': True, 'layout_style': 'GTK_BUTTONBOX_END'}, children=buttons)
    area.internal = 'action_area'
    area.packing = {'expand': False, 'fill': True, 'pack_type': 'GTK_PACK_END'}
    inner = vbox(anon('dialog_vbox'), [fixed(body, expand=True), area], spacing=4)
    inner.internal = 'vbox'
    p = {'visible': False, 'title': title, 'modal': False, 'has_separator': True,
         'window_position': 'GTK_WIN_POS_CENTER'}
    if width:
        p['default_width'] = width
    if height:
        p['default_height'] = height
    return W('GtkDialog', wid, p, list(signals), [inner])


def file_selection(wid, title, ok_handler, cancel_handler, prefix):
    ok = W('GtkButton', f'{wid}_ok_button', {'visible': True, 'can_default': True,
                                            'can_focus': True, 'label': 'gtk-ok',
                                            'use_stock': True},
           [('clicked', ok_handler)])
    ok.internal = 'ok_button'
    cancel = W('GtkButton', f'{wid}_cancel_button', {'visible': True, 'can_default': True,
                                                    'can_focus': True, 'label': 'gtk-cancel',
                                                    'use_stock': True},
               [('clicked', cancel_handler)])
    cancel.internal = 'cancel_button'
    return W('GtkFileSelection', wid, {'visible': False, 'title': title,
                                       'show_fileops': True, 'modal': False},
             window_signals(prefix), [ok, cancel])


def file_chooser(wid, title, prefix):
    ok = button(f'{wid}_ok_button', 'gtk-open', f'on_{prefix}_ok_button_clicked',
                response=-5, stock=True)
    cancel = button(f'{wid}_cancel_button', 'gtk-cancel', f'on_{prefix}_cancel_button_clicked',
                    response=-6, stock=True)
    area = W('GtkHButtonBox', anon('action_area'),
             {'visible': True, 'layout_style': 'GTK_BUTTONBOX_END'}, children=[cancel, ok])
    area.internal = 'action_area'
    area.packing = {'expand': False, 'fill': True, 'pack_type': 'GTK_PACK_END'}
    inner = vbox(anon('dialog_vbox'), [area], spacing=4)
    inner.internal = 'vbox'
    return W('GtkFileChooserDialog', wid, {'visible': False, 'title': title,
                                           'action': 'GTK_FILE_CHOOSER_ACTION_OPEN',
                                           'select_multiple': True},
             window_signals(prefix), [inner])


def page_with_tab(page, tab):
    tab.packing = {'type': 'tab'}
    return [page, tab]


# ---------------------------------------------------------------- the window --

def input_pane():
    data_type = option_menu('input_data_type_combobox', 'Input data type', [
        ('input_data_type_sigma', 'Sigma', 'on_input_data_type_sigma_activate'),
        ('input_data_type_beta', 'Beta', 'on_input_data_type_beta_activate'),
        ('input_data_type_gamma', 'Gamma', 'on_input_data_type_gamma_activate'),
        ('input_data_type_amplitude', 'Amplitude', 'on_input_data_type_amplitude_activate'),
        ('input_data_type_power', 'Power', 'on_input_data_type_power_activate'),
    ], changed='on_input_data_type_combobox_changed', history=3)
    # The AirSAR choices in two rows, interferometric and polarimetric: in
    # one row they made the window wider than a 1280-pixel screen.
    airsar = hbox('_airsar_row', [
        label('airsar_label', 'AirSAR data:'),
        vbox(None, [
            hbox(None, [
                check('airsar_c_vv_checkbutton', 'C-band interferometric', None, active=True),
                check('airsar_l_vv_checkbutton', 'L-band interferometric', None, active=True),
            ]),
            hbox(None, [
                check('airsar_c_pol_checkbutton', 'C-band polarimetric', None, active=True),
                check('airsar_l_pol_checkbutton', 'L-band polarimetric', None, active=True),
                check('airsar_p_pol_checkbutton', 'P-band polarimetric', None, active=True),
            ]),
        ]),
    ])
    latitude = hbox(None, [
        check('latitude_checkbutton', 'Latitude constraint', 'on_latitude_checkbutton_toggled'),
        label('latitude_low_label', 'Low:'),
        entry('latitude_low_entry', 'Lowest latitude', width=8),
        label('latitude_hi_label', 'High:'),
        entry('latitude_hi_entry', 'Highest latitude', width=8),
    ])
    return vbox('_input_pane', [
        label('input_formats_label', 'Input data formats: none'),
        hbox(None, [label('input_data_type_label', 'Input data type:'), data_type,
                    check('checkbutton_db', 'Output in dB', 'on_checkbutton_db_toggled')]),
        check('ers2_gain_fix_checkbutton', 'Apply ERS-2 gain correction',
              'on_ers2_gain_fix_checkbutton_toggled', active=True),
        check('apply_metadata_fix_checkbutton', 'Apply metadata fix', None, active=True),
        check('process_to_level1_checkbutton', 'Process level 0 data to level 1',
              'on_process_to_level1_checkbutton_toggled'),
        airsar,
        latitude,
    ], spacing=4)


def external_pane():
    return vbox('vbox_external', [
        hbox(None, [label(None, 'External tool:'),
                    option_menu('external_optionmenu', 'External tool',
                                [('external_none_item', 'None', None)],
                                changed='on_external_optionmenu_changed')]),
        label('external_comment_label', '', wrap=True),
        vbox('vbox_external_params', []),
    ], spacing=4)


def polarimetry_pane():
    decomps = vbox('polarimetric_decomp_vbox', [
        radio('rb_pauli', 'Pauli', None, 'on_rb_pauli_toggled', active=True),
        radio('rb_sinclair', 'Sinclair', 'rb_pauli', 'on_rb_sinclair_toggled'),
        radio('rb_cloude8', 'Cloude-Pottier (8 classes)', 'rb_pauli', 'on_rb_cloude8_toggled'),
        radio('rb_cloude16', 'Cloude-Pottier (16 classes)', 'rb_pauli',
              'on_rb_cloude16_toggled'),
        radio('rb_cloude_noclassify', 'Entropy, Anisotropy, Alpha (no classification)',
              'rb_pauli', 'on_rb_cloude_noclassify_toggled'),
        radio('rb_freeman_durden', 'Freeman-Durden', 'rb_pauli', 'on_rb_freeman_durden_toggled'),
    ])
    faraday = vbox('faraday_fix_vbox', [
        radio('rb_fr_local', 'Use local averages of the rotation angle', None,
              'on_rb_fr_local_toggled'),
        radio('rb_fr_global', 'Use one global average rotation angle', 'rb_fr_local',
              'on_rb_fr_global_toggled', active=True),
        hbox(None, [label(None, 'Threshold (degrees):'),
                    entry('faraday_fix_threshold_entry', 'Faraday rotation threshold',
                          width=8)]),
    ])
    return vbox('vbox_polarimetry', [
        check('polarimetric_decomp_checkbutton', 'Polarimetric decomposition',
              'on_polarimetric_decomp_checkbutton_toggled'),
        decomps,
        check('faraday_fix_checkbutton', 'Faraday rotation correction',
              'on_faraday_fix_checkbutton_toggled'),
        faraday,
    ], spacing=4)


def terrcorr_pane():
    options = vbox('terrcorr_vbox', [
        hbox('hbox_terrcorr_items', [
            radio('rb_terrcorr', 'Terrain correction', None, 'on_rb_terrcorr_toggled',
                  active=True),
            radio('rb_geoloc_refine', 'Refine geolocation only', 'rb_terrcorr',
                  'on_rb_geoloc_refine_toggled'),
        ]),
        hbox(None, [label(None, 'DEM:'),
                    fixed(entry('dem_entry', 'DEM file', width=40), expand=True),
                    button('dem_browse_button', 'Browse...', 'on_dem_browse_button_clicked',
                           name='Browse for the DEM'),
                    button('view_dem_button', 'View', 'on_view_dem_button_clicked',
                           name='View the DEM')]),
        hbox(None, [check('tc_pixel_size_checkbutton', 'Pixel size:',
                          'on_tc_pixel_size_checkbutton_toggled'),
                    hbox('hbox_tc_pixel_size', [
                        entry('tc_pixel_size_entry', 'Terrain correction pixel size', width=8),
                        label(None, 'm')])]),
        check('tc_matching_checkbutton', 'Co-register with the DEM',
              'on_tc_matching_checkbutton_toggled', active=True),
        hbox('hbox_tc_matching', [
            label(None, 'Range offset:'), entry('offset_x_entry', 'Range offset', width=8),
            label(None, 'Azimuth offset:'), entry('offset_y_entry', 'Azimuth offset', width=8)]),
        check('interpolate_checkbutton', 'Interpolate layover regions', None, active=True),
        check('radiometric_checkbutton', 'Radiometric terrain correction',
              'on_radiometric_checkbutton_toggled'),
        check('save_incid_angles_checkbutton', 'Save incidence angles'),
        check('save_dem_checkbutton', 'Save the terrain-corrected DEM'),
        check('layover_mask_checkbutton', 'Save the layover/shadow mask'),
        check('interp_dem_holes_checkbutton', 'Fill holes in the DEM', None, active=True),
        check('geoid_correct_checkbutton', 'Geoid correction', None, active=True),
        check('mask_checkbutton', 'Mask', 'on_mask_checkbutton_toggled'),
        hbox(None, [
            radio('rb_auto_water_mask', 'Automatic water mask', None,
                  'on_rb_auto_water_mask_toggled', active=True),
            radio('rb_mask_file', 'Mask file:', 'rb_auto_water_mask', 'on_rb_mask_file_toggled'),
            fixed(entry('mask_entry', 'Mask file', width=30), expand=True),
            button('mask_browse_button', 'Browse...', 'on_mask_browse_button_clicked',
                   name='Browse for the mask')]),
    ])
    # The older name of the refinement switch's handler is bound too.
    find(options, 'rb_geoloc_refine').signals.append(
        ('toggled', 'on_geoloc_refine_checkbutton_toggled'))
    return vbox('top_vbox_terrcorr', [options])


def geocode_pane():
    projections = option_menu('projection_option_menu', 'Projection', [
        ('universal_transverse_mercator', 'Universal Transverse Mercator',
         'on_universal_transverse_mercator_activate'),
        ('polar_stereographic', 'Polar Stereographic', 'on_polar_stereographic_activate'),
        ('albers_conical_equal_area', 'Albers Conical Equal Area',
         'on_albers_conical_equal_area_activate'),
        ('lambert_azimuthal_equal_area', 'Lambert Azimuthal Equal Area',
         'on_lambert_azimuthal_equal_area_activate'),
        ('lambert_conformal_conic', 'Lambert Conformal Conic',
         'on_lambert_conformal_conic_activate'),
        ('geographic', 'Geographic (Lat/Lon)', 'on_geographic_activate'),
        ('mercator', 'Mercator', 'on_mercator_activate'),
        ('equirectangular', 'Equirectangular', 'on_equirectangular_activate'),
    ], changed='on_projection_option_menu_changed')
    predefined = option_menu('predefined_projection_option_menu', 'Predefined projection',
                             [('predefined_user_defined', 'User Defined', None)],
                             changed='on_predefined_projection_option_menu_changed')
    utm = table('table_utm_projection_options', [
        [label('utm_zone_label', 'Zone:'), entry('utm_zone_entry', 'UTM zone', width=6)]])
    params = [('central_meridian', 'Central meridian:'),
              ('latitude_of_origin', 'Latitude of origin:'),
              ('first_standard_parallel', 'First standard parallel:'),
              ('second_standard_parallel', 'Second standard parallel:'),
              ('false_northing', 'False northing:'), ('false_easting', 'False easting:')]
    nonutm = table('table_nonutm_projection_options',
                   [[label(f'{p}_label', t), entry(f'{p}_entry', t.rstrip(':'), width=12)]
                    for p, t in params])
    datums = option_menu('datum_option_menu', 'Datum', [
        ('wgs84', 'WGS84', 'on_wgs84_activate'), ('nad27', 'NAD27', 'on_nad27_activate'),
        ('nad83', 'NAD83', 'on_nad83_activate'), ('hughes', 'HUGHES', 'on_hughes_activate'),
        ('itrf97', 'ITRF97', 'on_itrf97_activate'), ('ed50', 'ED50', 'on_ed50_activate'),
        ('sad69', 'SAD69', 'on_sad69_activate')])
    resampling = option_menu('resample_option_menu', 'Resampling method', [
        ('nearest_neighbor', 'Nearest Neighbor', 'on_nearest_neighbor_activate'),
        ('bilinear', 'Bilinear', 'on_bilinear_activate'),
        ('bicubic', 'Bicubic', 'on_bicubic_activate')], history=1)
    return vbox('vbox_geocode', [
        hbox(None, [label(None, 'Projection:'), projections,
                    label(None, 'Predefined:'), predefined]),
        utm, nonutm,
        hbox(None, [check('average_height_checkbutton', 'Average height:',
                          'on_height_checkbutton_toggled'),
                    hbox('hbox_average_height', [
                        entry('average_height_entry', 'Average height', width=8),
                        label(None, 'm')])]),
        hbox(None, [check('pixel_size_checkbutton', 'Pixel size:',
                          'on_pixel_size_checkbutton_toggled'),
                    hbox('hbox_pixel_size', [
                        entry('pixel_size_entry', 'Geocoding pixel size', width=8),
                        label('geocode_pixel_size_label', ' meters')])]),
        hbox('datum_hbox', [label(None, 'Datum:'), datums]),
        hbox(None, [label(None, 'Spheroid:'), entry('spheroid_entry', 'Spheroid', width=20)]),
        hbox('resample_hbox', [label(None, 'Resampling:'), resampling]),
        check('force_checkbutton', 'Force geocoding'),
    ], spacing=4)


def export_pane():
    formats = option_menu('output_format_combobox', 'Output format', [
        ('jpeg', 'JPEG', 'on_jpeg_activate'), ('png', 'PNG', 'on_png_activate'),
        ('pgm', 'PGM', 'on_pgm_activate'), ('tiff', 'TIFF', 'on_tiff_activate'),
        ('geotiff', 'GeoTIFF', 'on_geotiff_activate'),
        ('polsarpro_export', 'PolSARpro', 'on_polsarpro_export_activate')])
    scaling = option_menu('scaling_method_combobox', 'Scaling method', [
        ('scaling_sigma', 'Sigma', None), ('scaling_minmax', 'MinMax', None),
        ('scaling_truncate', 'Truncate', None),
        ('scaling_histogram_equalize', 'Histogram Equalize', None)])
    bands = hbox('bands_hbox', [
        label(None, 'Red:'), combo('red_combo', 'Red band', ['-'], with_entry=True),
        label(None, 'Green:'), combo('green_combo', 'Green band', ['-'], with_entry=True),
        label(None, 'Blue:'), combo('blue_combo', 'Blue band', ['-'], with_entry=True)])
    rgb = vbox('rgb_vbox', [
        radio('rb_user_defined', 'User defined bands', None, 'on_rb_user_defined_toggled',
              active=True),
        bands,
        radio('rb_truecolor', 'True color', 'rb_user_defined', 'on_rb_truecolor_toggled'),
        radio('rb_falsecolor', 'False color', 'rb_user_defined', 'on_rb_falsecolor_toggled'),
    ])
    spin = W('GtkSpinButton', 'longest_dimension_spinbutton',
             {'visible': False, 'can_focus': True, 'adjustment': '1024 1 100000 1 10 0',
              'digits': 0, 'numeric': True}, name='Longest dimension')
    return vbox('vbox_export', [
        hbox(None, [label(None, 'Format:'), formats]),
        hbox(None, [check('output_bytes_checkbutton', 'Scale to bytes',
                          'on_output_bytes_checkbutton_toggled'),
                    label('scaling_method_label', 'Scaling method:'), scaling]),
        radio('rb_all', 'Export all bands', None, 'on_rb_all_toggled', active=True),
        radio('rb_rgb', 'Export an RGB combination:', 'rb_all', 'on_rb_rgb_toggled'),
        rgb,
        radio('rb_rgb_polar', 'Export the polarimetric colour image', 'rb_all',
              'on_rb_rgb_polar_toggled'),
        spin,
    ], spacing=4)


def settings_section():
    steps = hbox(None, [
        check('import_checkbutton', 'Import', None, active=True, sensitive=False),
        check('external_checkbutton', 'External', 'on_external_checkbutton_toggled'),
        check('polarimetry_checkbutton', 'Polarimetry', 'on_polarimetry_checkbutton_toggled'),
        check('dem_checkbutton', 'Terrain Correction', 'on_dem_checkbutton_toggled'),
        check('geocode_checkbutton', 'Geocode', 'on_geocode_checkbutton_toggled'),
        check('export_checkbutton', 'Export', 'on_export_checkbutton_toggled', active=True),
    ])
    pages = []
    pages += page_with_tab(input_pane(), label('input_tab_label', 'Input'))
    pages += page_with_tab(external_pane(), label('external_tab_label', 'External'))
    pages += page_with_tab(polarimetry_pane(), label('polarimetry_tab_label', 'Polarimetry'))
    pages += page_with_tab(terrcorr_pane(), label('terrcorr_tab_label', 'Terrain Correction'))
    pages += page_with_tab(geocode_pane(), label('geocode_tab_label', 'Geocode'))
    pages += page_with_tab(export_pane(), label('export_tab_label', 'Export'))
    notebook = W('GtkNotebook', 'settings_notebook', {'visible': True, 'can_focus': True},
                 children=pages)
    summary_label = label('summary_label', '', wrap=False)
    summary_label.props.update({'yalign': 0.0, 'width_request': 300, 'selectable': True})
    summary = frame('_summary_frame', 'Summary', summary_label)
    keep = hbox(None, [
        label(None, 'Intermediate files:'),
        radio('rb_keep_none', 'Keep none', None),
        radio('rb_keep_temp', 'Keep while running', 'rb_keep_none', active=True),
        radio('rb_keep_all', 'Keep all', 'rb_keep_none')])
    body = vbox(None, [label('select_processing_steps_label', 'Select Processing Steps:'),
                       steps, hbox(None, [fixed(notebook, expand=True), summary]), keep])
    expanded = hbox('settings_hbox_expanded', [
        vbox(None, [image_button('settings_button_expanded', 'settings_button_expanded_image',
                                 'on_settings_button_expanded_clicked', 'Hide the settings')]),
        fixed(body, expand=True)])
    collapsed = hbox('settings_hbox_collapsed', [
        image_button('settings_button_collapsed', 'settings_button_collapsed_image',
                     'on_settings_button_collapsed_clicked', 'Show the settings'),
        label(None, 'Settings')], visible=False)
    return [collapsed, expanded]


def files_section():
    toolbar = hbox(None, [
        button('browse_input_files_button', 'Browse...', 'on_browse_input_files_button_clicked',
               name='Browse for input files'),
        combo('browse_format_combobox', 'Input format to browse for',
              ['CEOS Level 1', 'AirSAR', 'UAVSAR', 'PolSARpro', 'GAMMA', 'ROI_PAC',
               'TerraSAR-X', 'Radarsat-2', 'ALOS Mosaic', 'GeoTIFF', 'QOR Internal',
               'SEASAT HDF5']),
        image_button('remove_button', 'input_files_remove_button_image',
                     'on_remove_button_clicked', 'Remove'),
        image_button('process_button', 'input_files_process_button_image',
                     'on_process_button_clicked', 'Process'),
        image_button('rename_button', 'input_files_rename_button_image',
                     'on_rename_button_clicked', 'Rename Output'),
        image_button('view_log_button', 'input_files_view_log_button_image',
                     'on_view_log_button_clicked', 'View Log'),
        image_button('display_ceos_button', 'ceos_metadata_toolbar_image',
                     'on_display_ceos_button_clicked', 'Display CEOS Metadata'),
        image_button('view_input_button', 'input_files_view_input_button_image',
                     'on_view_input_button_clicked', 'View Input'),
        image_button('google_earth_button', 'google_earth_toolbar_image',
                     'on_google_earth_button_clicked', 'View With Google Earth'),
        button('change_output_directory_button', 'Output Directory...',
               'on_change_output_directory_button_clicked', name='Change output directory'),
        button('button_change_output_naming_scheme', 'Naming Scheme...',
               'on_button_change_output_naming_scheme_clicked', name='Change naming scheme'),
        check('show_full_path_names_checkbutton', 'Show full paths',
              'on_show_full_path_names_checkbutton_toggled'),
        check('show_thumbnails_checkbutton', 'Thumbnails',
              'on_show_thumbnails_checkbutton_toggled', active=True),
    ])
    files_view = W('GtkTreeView', 'files_list', {'visible': True, 'can_focus': True,
                                                 'headers_visible': True, 'rules_hint': True},
                   name='Input files')
    expanded = hbox('files_hbox_expanded', [
        vbox(None, [image_button('files_button_expanded', 'files_button_expanded_image',
                                 'on_files_button_expanded_clicked', 'Hide the input files')]),
        fixed(vbox(None, [label(None, '<b>Input Files</b>', markup=True), toolbar,
                          fixed(scrolled('scrolledwindow_in', files_view, 150),
                                expand=True)]), expand=True)])
    collapsed = hbox('files_hbox_collapsed', [
        image_button('files_button_collapsed', 'files_button_collapsed_image',
                     'on_files_button_collapsed_clicked', 'Show the input files'),
        label(None, 'Input Files')], visible=False)
    return [collapsed, fixed(expanded, expand=True)]


def completed_section():
    toolbar = hbox(None, [
        image_button('remove_completed_button', 'completed_files_remove_button_image',
                     'on_remove_completed_button_clicked', 'Remove'),
        image_button('reprocess_button', 'completed_files_reprocess_button_image',
                     'on_reprocess_button_clicked', 'Queue for Reprocessing'),
        image_button('view_log_button2', 'completed_files_view_log_button_image',
                     'on_view_log_button2_clicked', 'View Log'),
        image_button('display_qor_button', 'qor_metadata_toolbar_image',
                     'on_display_qor_button_clicked', 'Display QOR Metadata'),
        image_button('view_output_button', 'completed_files_view_output_button_image',
                     'on_view_output_button_clicked', 'View Output'),
        image_button('completed_files_google_earth_button',
                     'completed_files_google_earth_toolbar_image',
                     'on_completed_files_google_earth_button_clicked', 'View With Google Earth'),
        button('clear_button', 'Clear', 'on_clear_button_clicked',
               name='Clear the completed files'),
    ])
    view = W('GtkTreeView', 'completed_files_list', {'visible': True, 'can_focus': True,
                                                     'headers_visible': True,
                                                     'rules_hint': True},
             name='Completed files')
    expanded = hbox('completed_files_hbox_expanded', [
        vbox(None, [image_button('completed_files_button_expanded',
                                 'completed_files_button_expanded_image',
                                 'on_completed_files_button_expanded_clicked',
                                 'Hide the completed files')]),
        fixed(vbox(None, [label(None, '<b>Completed Files</b>', markup=True), toolbar,
                          fixed(scrolled('scrolledwindow_out', view, 150), expand=True)]),
              expand=True)], visible=False)
    collapsed = hbox('completed_files_hbox_collapsed', [
        image_button('completed_files_button_collapsed', 'completed_files_button_collapsed_image',
                     'on_completed_files_button_collapsed_clicked', 'Show the completed files'),
        label(None, 'Completed Files')])
    return [collapsed, fixed(expanded, expand=True)]


def main_window():
    buttons = hbox(None, [
        button('execute_button', 'Execute', 'on_execute_button_clicked', name='Execute'),
        button('stop_button', 'Stop', 'on_stop_button_clicked', name='Stop'),
        button('save_button', 'Save Settings...', 'on_save_button_clicked',
               name='Save settings'),
        button('load_button', 'Load Settings...', 'on_load_button_clicked',
               name='Load settings'),
        button('help_button', 'Help', 'on_help_button_clicked', name='Help'),
        button('about_button', 'About', 'on_about_button_clicked', name='About'),
    ])
    spacer = W('GtkHBox', 'hbox_spacer', {'visible': False, 'homogeneous': False, 'spacing': 0})
    body = vbox('_main_vbox', settings_section() + files_section() + completed_section()
                + [fixed(spacer, expand=True), buttons], spacing=4)
    return W('GtkWindow', 'qor_convert', {'visible': True, 'title': 'QOR Quorvane',
                                          'default_width': 1000, 'default_height': 760,
                                          'window_position': 'GTK_WIN_POS_CENTER'},
             [('destroy', 'on_qor_convert_destroy')], [body])


# ---------------------------------------------------------------- dialogs --

def simple_dialog(prefix, title, body, ok_text='gtk-ok'):
    ok = button(f'{prefix}_ok_button', ok_text, f'on_{prefix}_ok_button_clicked', stock=True,
                response=-5, name='OK')
    sig = window_signals(prefix) + [('key_press_event', f'on_{prefix}_key_press_event')]
    return dialog(prefix, title, body, [ok], sig)


def dialogs():
    out = []
    about = simple_dialog('about_dialog', 'About', vbox(None, [
        label('about_dialog_quorvane_label', 'QOR Quorvane', xalign=0.5),
        label('about_dialog_copyright_label', '', xalign=0.5, wrap=True)]))
    about.signals.insert(0, ('close', 'on_about_dialog_close'))
    out.append(about)
    out.append(simple_dialog('log_dialog', 'Processing Log', vbox(None, [
        label('log_label', 'Processing Log For:'),
        fixed(scrolled(None, text_view('log_text', 'Log text'), 300), expand=True)]),
    ))
    out[-1].props.update({'default_width': 640, 'default_height': 480})
    out.append(simple_dialog('help_dialog', 'Help', vbox(None, [
        label('help_label', 'The manual opens in the PDF viewer.', wrap=True)])))
    out.append(simple_dialog('metadata_dialog', 'Metadata', vbox(None, [
        label('metadata_label', 'Metadata'),
        fixed(scrolled(None, text_view('metadata_text', 'Metadata text'), 300), expand=True)])))
    out[-1].props.update({'default_width': 640, 'default_height': 480})
    out.append(dialog('dialog_confirm_overwrite', 'Confirm Overwrite', vbox(None, [
        label(None, 'Some output files already exist.\nOverwrite them?', wrap=True)]), [
        button('dialog_confirm_overwrite_cancel_button', 'gtk-cancel', None, stock=True,
               response=-6, name='Cancel'),
        button('dialog_confirm_overwrite_ok_button', 'gtk-ok', None, stock=True, response=-5,
               name='OK')]))
    cons_sig = window_signals('dialog_cons') + [('key_press_event',
                                                 'on_dialog_cons_key_press_event')]
    out.append(dialog('dialog_cons', 'Output Naming Scheme', vbox(None, [
        hbox(None, [label(None, 'Prefix:'), entry('dialog_cons_prefix_entry', 'Prefix')]),
        hbox(None, [label(None, 'Suffix:'), entry('dialog_cons_suffix_entry', 'Suffix')]),
        button('dialog_cons_button_advanced', 'Advanced >>',
               'on_dialog_cons_button_advanced_clicked', name='Advanced'),
        vbox('dialog_cons_vbox_advanced', [
            hbox(None, [label(None, 'Scheme:'),
                        entry('dialog_cons_scheme_entry', 'Naming scheme')])])]), [
        button('dialog_cons_button_cancel', 'gtk-cancel', 'on_dialog_cons_button_cancel_clicked',
               stock=True, name='Cancel'),
        button('dialog_cons_button_ok', 'gtk-ok', 'on_dialog_cons_button_ok_clicked',
               stock=True, name='OK')], cons_sig))
    name_sig = window_signals('change_output_name_dialog') + [
        ('key_press_event', 'on_change_output_name_dialog_key_press_event')]
    out.append(dialog('change_output_name_dialog', 'Rename Output', vbox(None, [
        label('label_current_output_filename', '-'),
        entry('entry_new_output_filename', 'New output file name', width=40)]), [
        button('change_output_name_button_cancel', 'gtk-cancel',
               'on_change_output_name_button_cancel_clicked', stock=True, name='Cancel'),
        button('change_output_name_button_ok', 'gtk-ok', 'on_change_output_name_button_ok_clicked',
               stock=True, name='OK')], name_sig))
    dir_sig = window_signals('change_output_directory_dialog') + [
        ('key_press_event', 'on_change_output_directory_dialog_key_press_event')]
    out.append(dialog('change_output_directory_dialog', 'Change Output Directory', vbox(None, [
        label('label_current_output_directory', '-'),
        hbox(None, [entry('entry_new_output_directory', 'New output directory', width=40),
                    button('browse_output_directory_button', 'Browse...',
                           'on_browse_output_directory_button_clicked',
                           name='Browse for the output directory')])]), [
        button('change_output_directory_button_cancel', 'gtk-cancel',
               'on_change_output_directory_button_cancel_clicked', stock=True, name='Cancel'),
        button('change_output_directory_button_ok', 'gtk-ok',
               'on_change_output_directory_button_ok_clicked', stock=True, name='OK')], dir_sig))
    for wid, title, prefix in [
            ('output_directory_selection', 'Select Output Directory', 'output_directory_selection'),
            ('input_file_selection', 'Select Input Files', 'input_file_selection'),
            ('save_config_selection', 'Save Settings', 'save_config_file_selection'),
            ('load_config_selection', 'Load Settings', 'load_config_file_selection'),
            ('dem_file_selection', 'Select DEM', 'dem_file_selection'),
            ('mask_file_selection', 'Select Mask', 'mask_file_selection')]:
        out.append(file_selection(wid, title, f'on_{prefix}_ok_button_clicked',
                                  f'on_{prefix}_cancel_button_clicked', prefix))
    out.append(file_chooser('dem_file_chooser', 'Select DEM', 'dem_file_chooser'))
    out.append(file_chooser('mask_file_chooser', 'Select Mask', 'mask_file_chooser'))
    out.append(ancillary_dialog())
    return out


def ancillary_dialog():
    polsarpro = hbox('hbox_polsarpro', [table('_polsarpro_table', [
        [label(None, 'Image data type:'),
         combo('browse_select_image_data_type_optionmenu', 'PolSARpro image data type',
               ['Segmentation', 'Decomposition', 'Parameter', 'Matrix'],
               changed='on_browse_select_image_data_type_optionmenu_changed'), None],
        [label('polsarpro_data_label', 'PolSARPro Data File:'),
         entry('add_file_with_ancillary_polsarpro_image_entry', 'PolSARpro data file',
               'on_add_file_with_ancillary_polsarpro_image_entry_changed', width=40),
         button('add_file_with_ancillary_polsarpro_image_browse_button', 'Browse...',
                'on_add_file_with_ancillary_polsarpro_image_browse_button_clicked',
                name='Browse for the PolSARpro data file')],
        [check('polsarpro_classification_checkbutton', 'Classification',
               'on_polsarpro_classification_checkbutton_toggled'),
         label('browse_select_colormap_label', 'Look-up table:'),
         option_menu('browse_select_colormap_optionmenu', 'Look-up table',
                     [('colormap_none_item', 'None', None)])],
        [label(None, 'Ancillary File:'),
         entry('add_file_with_ancillary_polsarpro_ceos_entry', 'Ancillary file',
               'on_add_file_with_ancillary_polsarpro_ceos_entry_changed', width=40),
         button('add_file_with_ancillary_polsarpro_ceos_browse_button', 'Browse...',
                'on_add_file_with_ancillary_polsarpro_ceos_browse_button_clicked',
                name='Browse for the ancillary file')]])])
    gamma_rows = []
    for key, text in [('data', 'Data File:'), ('metadata', 'Metadata File:'),
                      ('igram', 'Interferogram:'), ('coh', 'Coherence:'),
                      ('slave', 'Slave Metadata:'), ('baseline', 'Baseline:')]:
        gamma_rows.append([
            label(None, text),
            entry(f'add_file_with_ancillary_gamma_{key}_entry', f'GAMMA {text.rstrip(":")}',
                  width=40),
            button(f'add_file_with_ancillary_gamma_{key}_browse_button', 'Browse...',
                   f'on_add_file_with_ancillary_gamma_{key}_browse_button_clicked',
                   name=f'Browse for the GAMMA {text.rstrip(":").lower()}')])
    gamma = hbox('hbox_gamma', [table('_gamma_table', gamma_rows)])
    gamma_description = hbox('hbox_gamma_description', [
        label(None, 'Interferogram, coherence, slave metadata and baseline are optional.',
              wrap=True)])

    def type_table(group, types, all_id, all_handler, type_handler):
        rows = [[check(all_id, 'All types', all_handler)]]
        for t in types:
            rows.append([check(f'uavsar_proc_type_{t}', t, type_handler)])
        return table(f'uavsar_{group}_select_table', rows)

    uavsar = vbox('vbox_uavsar', [
        hbox(None, [label(None, 'Annotation File:'),
                    entry('add_file_with_ancillary_uavsar_annotation_file_entry',
                          'UAVSAR annotation file',
                          'on_add_file_with_ancillary_uavsar_annotation_file_entry_changed',
                          width=40),
                    button('add_file_with_ancillary_uavsar_annotation_file_browse_button',
                           'Browse...',
                           'on_add_file_with_ancillary_uavsar_annotation_file_browse_button_clicked',
                           name='Browse for the annotation file')]),
        hbox(None, [
            frame('uavsar_polsar_select_frame', 'PolSAR data types', type_table(
                'polsar', ['MLC', 'HGT', 'GRD', 'DAT'], 'uavsar_polsar_all_proc_types',
                'on_uavsar_polsar_all_checkbutton_toggled', 'on_uavsar_polsar_type_toggled')),
            frame('uavsar_insar_select_frame', 'InSAR data types', type_table(
                'insar', ['AMP', 'AMP_GRD', 'INT', 'INT_GRD', 'UNW', 'UNW_GRD', 'COR',
                          'COR_GRD', 'HGT_GRD'], 'uavsar_insar_all_proc_types',
                'on_uavsar_insar_all_checkbutton_toggled', 'on_uavsar_insar_type_toggled'))])])
    body = vbox(None, [label('add_with_ancillary_format_label', 'PolSARPro'),
                       polsarpro, gamma, gamma_description, uavsar,
                       label('add_with_ancillary_error_label', '', wrap=True)])
    return dialog('add_file_with_ancillary_dialog', 'Add File With Ancillary Files', body, [
        button('add_file_with_ancillary_cancel_button', 'gtk-cancel',
               'on_add_file_with_ancillary_cancel_button_clicked', stock=True, name='Cancel'),
        button('add_file_with_ancillary_ok_button', 'gtk-ok',
               'on_add_file_with_ancillary_ok_button_clicked', stock=True, name='OK')],
        [('delete_event', 'on_add_file_with_ancillary_dialog_delete_event')])


def main():
    top = [main_window()] + dialogs()
    lines = ['<?xml version="1.0" standalone="no"?> <!--*- mode: xml -*-->',
             '<!DOCTYPE glade-interface SYSTEM "http://glade.gnome.org/glade-2.0.dtd">',
             '<!-- Written by scripts/make_quorvane_glade.py: edit that script, not this file. -->',
             '', '<glade-interface>']
    for w in top:
        lines.extend(xml(w, 1))
        lines.append('')
    lines.append('</glade-interface>')
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'share', 'quorvane.glade')
    tmp = target + '.tmp'
    with open(tmp, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    os.replace(tmp, target)


if __name__ == '__main__':
    main()
