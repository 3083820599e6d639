#!/usr/bin/env python3
"""Generates the skin: layout files (.ui), drawings (.svg), menus, the style sheet and the
English and Simplified Chinese language files.

Run by hand from anywhere:  python3 skin/tools/gen_skin.py
The output is committed; the build never runs this script.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uiwriter import TEXTS, T, W, Writer  # noqa: E402
from texts import define_texts  # noqa: E402
import drawings  # noqa: E402

SKIN = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
writer = Writer()
define_texts()


def save(rel, content):
    path = os.path.join(SKIN, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def save_ui(rel, root):
    save(rel, writer.document(root))


# ---------------------------------------------------------------- small builders

def label(name, geo, text=None, style=None, **kw):
    return W("QLabel", name, geo, text=text, style=style, **kw)


def button(name, geo, text=None, style="btn", **kw):
    return W("QPushButton", name, geo, text=text, style=style, **kw)


def option(name, geo, text=None, group=None, checked=False, style="tab", **kw):
    dyn = kw.pop("dyn", {})
    if group:
        dyn["group"] = group
    props = kw.pop("props", {})
    props.update({"checkable": True, "checked": checked})
    return W("QPushButton", name, geo, text=text, style=style, props=props, dyn=dyn, **kw)


def check(name, geo, text=None, checked=False, **kw):
    return W("QCheckBox", name, geo, text=text, props={"checked": checked}, **kw)


def radio(name, geo, text=None, checked=False, group=None, **kw):
    dyn = {"group": group} if group else {}
    return W("QRadioButton", name, geo, text=text, props={"checked": checked, "autoExclusive": group is None},
             dyn=dyn, **kw)


def slider(name, geo, lo=0, hi=100, value=50, vertical=False, **kw):
    return W("QSlider", name, geo, props={
        "orientation": ("enum", "Qt::Vertical" if vertical else "Qt::Horizontal"),
        "minimum": lo, "maximum": hi, "value": value}, **kw)


def edit(name, geo, text="", **kw):
    props = kw.pop("props", {})
    props["text"] = text
    return W("QLineEdit", name, geo, props=props, **kw)


def combo(name, geo, items=None, **kw):
    return W("QComboBox", name, geo, items=items, **kw)


def box(name, geo, children=(), style=None, **kw):
    return W("QWidget", name, geo, children=list(children), style=style, **kw)


def stack(name, geo, pages, current=0, **kw):
    return W("QStackedWidget", name, geo, children=list(pages), props={"currentIndex": current}, **kw)


def page(name, children=()):
    return W("QWidget", name, None, children=list(children))


def swatch(name, geo, colour, group=None, checked=False):
    return option(name, geo, None, group=group, checked=checked, style="swatch",
                  props={"styleSheet": "background-color: %s;" % colour}, dyn={"bkcolor": colour})


def title_buttons(width, names=("minbtn", "closebtn"), extra=()):
    """Frame buttons at the right of a title bar."""
    out = []
    x = width - 38
    for n in reversed(names):
        out.append(button(n, (x, 8, 30, 26), style="title", tip=n + "_tip"))
        x -= 32
    for n in extra:
        out.append(button(n, (x, 8, 30, 26), style="title", visible=False))
    return out


PRESET_COLOURS = ["#FF1744", "#FF9100", "#FFEA00", "#00E676", "#00E5FF", "#2979FF", "#D500F9", "#FFFFFF"]

# ---------------------------------------------------------------- main window


def main_window():
    root = W("QWidget", "root", (0, 0, 800, 572), style="mainroot",
             props={"windowTitle": "KALVEN Engine"}, dyn={"caption": 44, "bkimage": "common/background.svg"})
    root.add(
        button("logo_btn", (14, 9, 170, 28), style="logo", tip="logo_btn_tip"),
        label("app_title_label", (192, 13, 180, 20), "app_subtitle_text", style="subtitle"),
        option("control_light_status", (384, 10, 214, 26), "light_control_on_text", checked=True, style="lightctl"),
        button("gamemodebtn", (0, 0, 0, 0), style="title", visible=False),
        button("cloudbtn", (0, 0, 0, 0), style="title", visible=False),
        button("smarteyesbtn", (0, 0, 0, 0), style="title", visible=False),
        button("skinbtn", (604, 9, 30, 26), style="title", tip="skinbtn_tip"),
        button("setbtn", (636, 9, 30, 26), style="title", tip="setbtn_tip"),
        button("minbtn", (668, 9, 30, 26), style="title", tip="minbtn_tip"),
        button("maxbtn", (700, 9, 30, 26), style="title", tip="maxbtn_tip", visible=False),
        button("restorebtn", (700, 9, 30, 26), style="title", tip="restorebtn_tip", visible=False),
        button("closebtn", (760, 9, 30, 26), style="title", tip="closebtn_tip"),
        button("device_select_prev", (12, 58, 22, 44), style="arrow", tip="device_select_prev_tip"),
        W("QWidget", "device_select_layout", (38, 52, 540, 56), layout=("h", 8, (0, 0, 0, 0)),
          children=["stretch"]),
        button("device_select_next", (582, 58, 22, 44), style="arrow", tip="device_select_next_tip"),
        stack("device_power_switch", (612, 52, 178, 56), []),
        stack("device_switch", (0, 112, 800, 460), []),
        box("No_device_Link", (0, 112, 800, 460), [
            label("nodevice_picture", (330, 90, 140, 110), style="picture",
                  dyn={"bkimage": "common/no_device.svg"}),
            label("nodevice_title", (150, 210, 500, 34), "no_device_title_text", style="hero"),
            label("nodevice_hint", (150, 248, 500, 56), "no_device_hint_text", style="hint",
                  props={"wordWrap": True, "alignment": ("set", "Qt::AlignCenter")}),
            button("nodevice_ok_btn", (340, 310, 120, 34), "nodevice_ok_text", style="primary"),
        ], style="nodevice"),
        W("QProgressBar", "setting_progress", (300, 540, 200, 6), visible=False,
          props={"textVisible": False, "maximum": 0}),
        label("str_test", (0, 0, 0, 0), visible=False),
    )
    return root


# ---------------------------------------------------------------- device option and power

def device_option():
    root = W("DeviceOption", "device_option", (0, 0, 124, 56), props={
        "minimumSize": ("size", 124, 56), "maximumSize": ("size", 124, 56)})
    root.add(
        W("QPushButton", "device_select", (0, 0, 124, 56), text="unknow_device_name_text", style="devicecard",
          props={"checkable": True, "iconSize": ("size", 34, 34)}, dyn={"group": "tab_header_device"}),
        check("synchro_device_select", (104, 4, 16, 16), tip="synchro_device_select_tip", visible=False),
    )
    return root


def power_control():
    root = W("MpDevicePower", "device_power", (0, 0, 178, 56))
    root.add(box("device_power_Layout", (0, 0, 178, 56), [
        label("device_wuxian_logo", (8, 18, 20, 20), style="picture", dyn={"bkimage": "power/wireless.svg"},
              tip="device_wuxian_logo_tip"),
        W("QProgressBar", "device_Power_progress", (34, 21, 66, 14), style="battery",
          props={"textVisible": False, "value": 0, "invertedAppearance": True}),
        label("device_power_value", (104, 18, 40, 20), style="powertext"),
        label("device_power_status", (146, 18, 20, 20), style="picture"),
        label("device_phone_type", (8, 2, 16, 16), style="picture", visible=False),
    ], style="powerbox"))
    return root


# ---------------------------------------------------------------- profile panel

def device_profile():
    tabs = [
        ("cursor_Op_tab", "cursor_tab_text", True), ("key_Op_tab", "key_tab_text", True),
        ("deng_Op_tab", "light_tab_text", True), ("macro_Op_tab", "macro_tab_text", True),
        ("system_Op_tab", "system_tab_text", True), ("6533_voice_Op_tab", "voice_tab_text", False),
        ("magic_Op_tab", "magic_tab_text", False), ("Virtual7.1_Op_tab", "virtual_tab_text", False),
    ]
    tab_widgets = [option(n, (0, 0, 196, 26), t, group="device_op_tab", style="optab", visible=v)
                   for n, t, v in tabs]
    # Five tabs at most are shown at once (the mouse's); the panel holds them below the combo.
    root = W("DeviceProfile", "device_profile", (0, 0, 208, 176))
    root.add(
        combo("device_profile_combo", (6, 0, 166, 28), ["profile_default_text"]),
        button("profile_fun_spread_btn", (176, 0, 28, 28), style="iconbtn", tip="profile_fun_spread_tip"),
        W("QWidget", "profile_tabs", (6, 34, 198, 138), layout=("v", 2, (0, 0, 0, 0)),
          children=tab_widgets + ["stretch"]),
        box("profile_menu_layout", (6, 32, 198, 144), [
            edit("device_profile_name_edit", (8, 8, 146, 26), props={"placeholderText": "Profile name"}),
            button("device_profile_edit_save_btn", (158, 8, 32, 26), style="iconbtn",
                   tip="device_profile_edit_save_tip"),
            button("device_add_btn", (8, 42, 88, 26), "profile_add_text"),
            button("device_sub_btn", (102, 42, 88, 26), "profile_delete_text"),
            button("device_copy_btn", (8, 74, 88, 26), "profile_copy_text"),
            button("device_reset_btn", (102, 74, 88, 26), "profile_reset_text"),
            button("device_import_btn", (8, 106, 88, 26), "profile_import_text"),
            button("device_export_btn", (102, 106, 88, 26), "profile_export_text"),
        ], style="popup", visible=False),
    )
    return root


# ---------------------------------------------------------------- lighting editor

def light_control():
    root = W("LightControl", "light_control", (0, 0, 564, 196))
    effect = box("lighteffect_layout", (0, 0, 270, 196), [
        label("light_mode_caption", (0, 0, 120, 18), "light_mode_text", style="caption"),
        combo("light_combo_modeSelect", (0, 20, 262, 28), ["light_mode_static_text"]),
        # The modes that show one of these two lists hide the speed row: the list takes its place.
        box("light_combo_ZZCCmodeSelectLayout", (0, 104, 262, 28), [
            combo("light_combo_ZZCCmodeSelect", (0, 0, 262, 28), ["light_zzcc_0_text", "light_zzcc_1_text"])],
            visible=False),
        box("light_combo_AudiomodeSelectLayout", (0, 104, 262, 28), [
            combo("light_combo_audiomodeSelect", (0, 0, 262, 28), ["audio_style_1_text", "audio_style_2_text",
                                                                   "audio_style_3_text", "audio_style_4_text"])],
            visible=False),
        box("deng_light_layout", (0, 56, 262, 40), [
            label("deng_light_label", (0, 0, 150, 18), "light_brightness_text", style="caption"),
            slider("deng_light_slider", (0, 18, 262, 22), 0, 4, 4),
        ]),
        box("deng_speed_layout", (0, 98, 262, 40), [
            label("deng_speed_label", (0, 0, 150, 18), "light_speed_text", style="caption"),
            slider("deng_speed_slider", (0, 18, 262, 22), 0, 4, 2),
        ]),
        box("deng_fx_layout", (0, 142, 262, 24), [
            radio("deng_FXL_check", (0, 0, 128, 22), "light_set_right_to_left_text", group="deng_fx"),
            radio("deng_FXR_check", (132, 0, 130, 22), "light_set_left_to_right_text", checked=True,
                  group="deng_fx"),
        ]),
        check("deng_7color_check", (0, 170, 130, 22), "light_7color_text"),
        check("deng_same_mode", (132, 170, 130, 22), "light_same_mode_text", visible=False),
        W("QComboBox", "light_combo_custommodeSelect", (0, 52, 262, 28), visible=False,
          items=["light_custom_layer_text"]),
    ])
    presets = [swatch("color_option_%d" % i, (i * 30, 0, 24, 24), c, group="color_option")
               for i, c in enumerate(PRESET_COLOURS)]
    audio_presets = [swatch("audiocolor_option_%d" % i, (i * 30, 0, 24, 24), c, group="audiocolor_option")
                     for i, c in enumerate(PRESET_COLOURS)]
    colour_page = box("light_color_layout", None, [
        box("colorpallet_layout", (0, 0, 150, 128), [W("ColorPalette", "deng_Color_Pallet", (0, 0, 150, 128))]),
        box("deng_color_layout", (160, 0, 112, 96), [
            label("deng_R_label", (0, 2, 14, 22), "red_short_text", style="caption"),
            edit("deng_edit_R", (18, 0, 52, 24), "0"),
            label("deng_G_label", (0, 32, 14, 22), "green_short_text", style="caption"),
            edit("deng_edit_G", (18, 30, 52, 24), "229"),
            label("deng_B_label", (0, 62, 14, 22), "blue_short_text", style="caption"),
            edit("deng_edit_B", (18, 60, 52, 24), "255"),
            button("deng_colordp_btn", (78, 0, 32, 84), style="colourwell",
                   props={"styleSheet": "background-color: #00E5FF;"}),
        ]),
        box("color_presets", (0, 140, 272, 26), presets),
    ])
    audio_page = box("light_audiocolor_layout", None, [
        box("audiocolorpallet_layout", (0, 0, 124, 84), [
            W("ColorPalette", "deng_audioColor_Pallet", (0, 0, 124, 84))]),
        slider("R_light_slider", (0, 88, 124, 16), 0, 255, 255),
        slider("G_light_slider", (0, 104, 124, 16), 0, 255, 45),
        slider("B_light_slider", (0, 120, 124, 16), 0, 255, 117),
        check("audio_BkColor_check", (134, 0, 140, 22), "audio_bkcolor_text"),
        check("audio_FgColor_check", (134, 22, 140, 22), "audio_fgcolor_text", checked=True),
        check("deng_7audiocolor_check", (134, 44, 140, 22), "light_7color_text"),
        edit("deng_audioedit_R", (134, 70, 44, 22), "255"),
        edit("deng_audioedit_G", (182, 70, 44, 22), "45"),
        edit("deng_audioedit_B", (230, 70, 44, 22), "117"),
        button("deng_audiocolordp_btn", (134, 98, 68, 26), style="colourwell",
               props={"styleSheet": "background-color: #FF2D75;"}),
        button("music_setting_btn", (208, 98, 30, 26), style="iconbtn", tip="music_setting_tip"),
        button("Close_bkColor_btn", (244, 98, 30, 26), style="iconbtn", tip="close_bkcolor_tip"),
        box("audio_presets", (0, 140, 272, 26), audio_presets),
    ])
    root.add(
        effect,
        stack("light_color_tablayout", (286, 20, 278, 170), [colour_page, audio_page]),
        label("light_colour_caption", (286, 0, 150, 18), "light_colour_text", style="caption"),
        # In the custom mode the layer's controls take the place of speed and direction, which
        # that mode has no use of, beside the colour its keys are lit in.
        box("lightcustom_layout", (0, 98, 262, 66), [
            label("custom_hint", (0, 0, 262, 32), "light_custom_hint_text", style="hint", props={"wordWrap": True}),
            button("custom_bright_color_btn", (0, 36, 128, 28), "light_custom_all_on_text"),
            button("custom_off_color_btn", (134, 36, 128, 28), "light_custom_all_off_text"),
        ], visible=False),
    )
    return root


# ---------------------------------------------------------------- key assignment editor

def keyset_control():
    root = W("KeySetControl", "keyset_control", (0, 0, 564, 196))

    def counted(prefix, directions):
        """A direction list with count, delay and speed edits under their captions."""
        return [combo("keyset_%s_combo" % prefix, (0, 20, 170, 28), directions),
                label("l_%s_n" % prefix, (180, 0, 60, 18), "keyset_count_text", style="caption"),
                edit("keyset_%s_num_edit" % prefix, (180, 20, 60, 28), "1"),
                label("l_%s_d" % prefix, (250, 0, 60, 18), "keyset_delay_text", style="caption"),
                edit("keyset_%s_delay_edit" % prefix, (250, 20, 60, 28), "0"),
                label("l_%s_s" % prefix, (320, 0, 60, 18), "keyset_speed_text", style="caption"),
                edit("keyset_%s_speed_edit" % prefix, (320, 20, 60, 28), "1")]

    # Each group's page sits at the group's number; the lists follow the key catalogue's order.
    fn_pages = [
        page("keyset_page_default", [label("keyset_default_hint", (0, 4, 560, 40), "keyset_default_hint_text",
                                           style="hint", props={"wordWrap": True})]),
        page("keyset_page_mouse", [label("l_mk", (0, 4, 120, 18), "keyset_mousekey_text", style="caption"),
                                   combo("keyset_mousekey_combo", (130, 0, 200, 28), ["mouse_key_left_text",
                                         "mouse_key_middle_text", "mouse_key_right_text", "mouse_key_forward_text",
                                         "mouse_key_back_text"])]),
        page("keyset_page_swing", counted("mouseswing", ["tilt_right_text", "tilt_left_text"])),
        page("keyset_page_wheel", counted("mousewheel", ["wheel_up_text", "wheel_down_text"])),
        page("keyset_page_dpi", [combo("keyset_mousedpi_combo", (0, 0, 200, 28), ["mouse_key_DPI_add_text",
                                       "mouse_key_DPI_sub_text", "mouse_key_DPI_loop_text"])]),
        page("keyset_page_fire", [label("l_fi", (0, 4, 120, 18), "fire_interval_text", style="caption"),
                                  edit("keyset_mousefire_interval_edit", (130, 0, 60, 28), "20"),
                                  label("l_fn", (200, 4, 80, 18), "fire_count_text", style="caption"),
                                  edit("keyset_mousefire_num_edit", (290, 0, 60, 28), "3")]),
        page("keyset_page_keyboard", [label("l_kk", (0, 0, 300, 18), "keyset_key_text", style="caption"),
                                      edit("keyset_keyboard_text_edit", (0, 20, 200, 28), ""),
                                      # Modifiers combine (Ctrl+Alt+Del): check boxes, not a choice of one.
                                      *[W("QCheckBox", "key_ComBox_check_%d" % k, (210 + 68 * k, 23, 66, 22),
                                          text=t, props={"checked": False})
                                        for k, t in enumerate(["modifier_none_text", "ctrl_text", "shift_text",
                                                               "alt_text", "win_key_text"])]]),
        page("keyset_page_media", [combo("keyset_media_combo", (0, 0, 200, 28), [
            "media_text", "media_play", "media_stop", "media_prev", "media_next", "media_vol_sub", "media_vol_add",
            "media_mute", "web_text", "web_refresh", "wed_stop", "wed_back", "wed_forward", "wed_favorite",
            "web_search", "media_mypc", "media_calc", "media_mail"])]),
        page("keyset_page_system", [combo("keyset_system_combo", (0, 0, 200, 28), ["system_power", "system_sleep",
                                                                                    "system_wake_up"])]),
        page("keyset_page_macro", [combo("keyset_macro_combo", (0, 20, 190, 28), ["macro_none_text"]),
                                   label("l_mo", (200, 0, 170, 18), "macro_play_text", style="caption"),
                                   combo("keyset_macro_over_combo", (200, 20, 200, 28), ["macro_over_once_text",
                                         "macro_over_loop_text", "macro_over_hold_text", "macro_over_release_text",
                                         "macro_over_count_text"]),
                                   box("keyset_macro_cycle_layout", (410, 20, 120, 28), [
                                       label("l_cy", (0, 4, 50, 18), "macro_cycle_text", style="caption"),
                                       edit("keyset_macro_cycle_edit", (54, 0, 60, 28), "1")], visible=False)]),
        page("keyset_page_gun", [combo("keyset_gunkey_combo", (0, 0, 200, 28), ["gun_0_text", "gun_1_text",
                                       "gun_2_text", "gun_3_text"])]),
        page("keyset_page_combo", [combo("keyset_combokey_combo", (0, 0, 200, 28), [
            "custem_open", "custem_new", "custem_undo", "custem_save", "custem_copy", "custem_cut", "custem_paste",
            "custem_find", "custem_select_all", "custem_narrow", "custem_magnify"])]),
    ]
    groups = ["fn_default_text", "fn_mouse_text", "fn_swing_text", "fn_wheel_text", "fn_dpi_text", "fn_fire_text",
              "fn_keyboard_text", "fn_media_text", "fn_system_text", "fn_macro_text", "fn_gun_text", "fn_combo_text"]
    root.add(box("keyset_layout", (0, 0, 564, 196), [
        label("keyset_caption", (0, 0, 200, 18), "keyset_function_text", style="caption"),
        combo("keyset_function_combo", (0, 20, 200, 28), groups,
              dyn={"itemdata": ";".join(str(g) for g in range(len(groups)))}),
        stack("function_switch_tablayout", (0, 56, 564, 96), fn_pages, current=6),
        button("key_butt_keydefalut", (0, 160, 110, 30), "key_default_text"),
        button("key_butt_keycancel", (230, 160, 100, 30), "cancel_text"),
        button("key_butt_keysave", (336, 160, 100, 30), "apply_text", style="primary"),
        button("key_butt_prosave", (442, 160, 116, 30), "save_to_device_text", style="primary"),
    ]))
    return root


# ---------------------------------------------------------------- macro editor

def macro_control():
    root = W("MacroControl", "macro_control", (0, 0, 564, 196))
    root.add(
        box("macro_name_tab", (0, 0, 150, 196), [
            label("macro_list_caption", (0, 0, 100, 18), "macro_list_text", style="caption"),
            W("QListWidget", "macro_name_list", (0, 20, 150, 116)),
            button("macro_btn_name_add", (0, 140, 34, 24), style="iconbtn", tip="macro_add_tip"),
            button("macro_btn_name_sub", (38, 140, 34, 24), style="iconbtn", tip="macro_delete_tip"),
            button("macro_btn_name_edit", (76, 140, 34, 24), style="iconbtn", tip="macro_rename_tip"),
            button("macro_btn_import", (0, 168, 72, 24), "import_text"),
            button("macro_btn_export", (78, 168, 72, 24), "export_text"),
            edit("macro_edit_macroname", (0, 140, 150, 24), "", visible=False),
        ]),
        # The right-hand column ends short of the function area, clear of the panel's border.
        box("macro_action_layout", (160, 0, 244, 196), [
            label("macro_action_caption", (0, 0, 120, 18), "macro_actions_text", style="caption"),
            W("QWidget", "macro_action_list", (0, 20, 244, 140), layout=("v", 1, (2, 2, 2, 2)),
              children=["stretch"], style="list"),
            edit("macro_tab_macroaction_edit", (0, 166, 120, 26), "", visible=False),
            edit("macro_tab_macrodelay_edit", (126, 166, 60, 26), "", visible=False),
            button("macro_btn_starredio", (0, 166, 120, 26), "macro_record_text", style="record"),
            button("macro_btn_stopredio", (0, 166, 120, 26), "macro_stop_text", tip="macro_stop_tip"),
            button("macro_btn_recordmode", (126, 166, 118, 26), "macro_record_mode_text"),
        ]),
        box("macro_tools", (410, 0, 144, 196), [
            check("macro_check_time", (0, 0, 144, 22), "macro_fixed_delay_text", checked=False),
            edit("macro_fixed_time_edit", (0, 24, 70, 24), "10"),
            label("macro_label_ms", (76, 27, 30, 18), "ms_text", style="caption"),
            button("macro_btn_up", (0, 54, 34, 24), style="iconbtn", tip="macro_up_tip"),
            button("macro_btn_down", (36, 54, 34, 24), style="iconbtn", tip="macro_down_tip"),
            button("macro_btn_uptop", (72, 54, 34, 24), style="iconbtn", tip="macro_top_tip"),
            button("macro_btn_downbottom", (108, 54, 34, 24), style="iconbtn", tip="macro_bottom_tip"),
            button("macro_btn_delete", (0, 82, 70, 24), "delete_text"),
            button("macro_btn_deleteall", (74, 82, 70, 24), "delete_all_text"),
            box("mouse_move_layout", (0, 110, 144, 54), [
                button("macro_inset_moveleftkey_btn", (0, 0, 34, 24), style="iconbtn", tip="mouse_move_to_left_text"),
                button("macro_inset_moverightkey_btn", (36, 0, 34, 24), style="iconbtn",
                       tip="mouse_move_to_right_text"),
                button("macro_inset_moveupkey_btn", (72, 0, 34, 24), style="iconbtn", tip="mouse_move_to_up_text"),
                button("macro_inset_movedownkey_btn", (108, 0, 34, 24), style="iconbtn",
                       tip="mouse_move_to_down_text"),
                edit("mouse_x_left_edit", (0, 28, 34, 22), "0"),
                edit("mouse_x_right_edit", (36, 28, 34, 22), "0"),
                edit("mouse_y_up_edit", (72, 28, 34, 22), "0"),
                edit("mouse_y_down_edit", (108, 28, 34, 22), "0"),
            ]),
            button("macro_btn_cancel", (0, 168, 70, 24), "cancel_text"),
            button("macro_btn_save", (74, 168, 70, 24), "save_text", style="primary"),
        ]),
        label("macro_label_down_style", (0, 0, 0, 0), visible=False),
        label("macro_label_up_style", (0, 0, 0, 0), visible=False),
        label("macro_label_text_style", (0, 0, 0, 0), visible=False),
        label("macro_label_keyboard_style", (0, 0, 0, 0), visible=False),
        label("macro_label_mouse_style", (0, 0, 0, 0), visible=False),
    )
    return root


def combo_edit_item():
    root = W("QWidget", "combo_edit_item", (0, 0, 246, 24),
             props={"minimumSize": ("size", 0, 24), "maximumSize": ("size", 16777215, 24)})
    root.add(label("text1", (4, 3, 20, 18), style="macroicon"), label("text2", (28, 3, 140, 18)),
             edit("delay_edit", (176, 1, 62, 22), "10"))
    return root


# ---------------------------------------------------------------- recoil editor

def shoot_control():
    root = W("ShootControl", "shoot_control", (0, 0, 564, 196))
    guns = [option("shoot_gun_op_%d" % i, (i * 68, 0, 64, 26), "gun_%d_text" % i, group="shoot_gun", checked=i == 0)
            for i in range(4)]
    bullets = [option("bullet_op_%d" % i, ((i % 15) * 15, (i // 15) * 18, 13, 15), None, group="bullet",
                      checked=i == 0, style="bullet") for i in range(30)]
    root.add(
        box("shoot_guns", (0, 0, 272, 26), guns),
        stack("shoot_image_display_switch", (0, 32, 272, 120), [page("shoot_chart", [
            W("ChartView", "shoot_chart_view", (0, 0, 272, 120), dyn={"view": "histpgram", "showtext": "false"})])]),
        # The right-hand column ends short of the function area, clear of the panel's border.
        box("bullet_select_layout", (278, 0, 278, 56), [
            label("bullet_select_index", (26, 0, 200, 14), style="caption"),
            button("bullet_selected_prev", (0, 14, 22, 34), style="arrow"),
            box("bullet_options", (26, 16, 228, 40), bullets),
            button("bullet_selected_next", (254, 14, 22, 34), style="arrow"),
        ]),
        # The checks' texts change with the direction they show ("Move right", "Move down").
        box("bullet_edit_layout", (278, 62, 278, 90), [
            check("bullet_x_check", (0, 0, 120, 22), "bullet_x_text", checked=True),
            edit("bullet_x_eidt", (126, 0, 60, 24), "0"),
            check("bullet_y_check", (0, 30, 120, 22), "bullet_y_text", checked=True),
            edit("bullet_y_eidt", (126, 30, 60, 24), "0"),
            label("bullet_delay_label", (0, 62, 120, 20), "bullet_delay_text", style="caption"),
            edit("bullet_delay_eidt", (126, 60, 60, 24), "90"),
        ]),
        button("shootdate_import_btn", (0, 162, 100, 28), "import_text"),
        button("shootdate_export_btn", (106, 162, 100, 28), "export_text"),
        button("shootdate_reset_btn", (340, 162, 100, 28), "reset_text"),
        button("shootdate_save_btn", (446, 162, 110, 28), "save_text", style="primary"),
    )
    return root


# ---------------------------------------------------------------- headset editors

EQ_BANDS = ["31", "62", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"]
EQ_PRESET_GAINS = [0, 3, 5, 2, -1, -2, 1, 4, 6, 3]


def voice_control():
    root = W("Voice6533Control", "voice_control", (0, 0, 564, 196))
    bands = []
    for i, hz in enumerate(EQ_BANDS):
        x = 8 + i * 34
        bands.append(slider("6533_eq_hz_slider_%d" % i, (x, 4, 26, 118), -12, 12, EQ_PRESET_GAINS[i], vertical=True))
        bands.append(W("QLabel", "eq_hz_label_%d" % i, (x - 4, 124, 34, 16), style="caption",
                       props={"text": hz, "alignment": ("set", "Qt::AlignCenter")}))
    presets = [option("6533_eq_option_%d" % n, (((n - 1) % 7) * 50, ((n - 1) // 7) * 26, 48, 24),
                      "eq_preset_%d_text" % n, group="6533_eq", checked=n == 5, style="chip") for n in range(1, 14)]
    root.add(
        box("eq_bands", (0, 0, 350, 142), bands, style="eqpanel"),
        box("eq_presets", (0, 146, 350, 50), presets),
        box("custom_eq_option_layout", (362, 0, 192, 60), [
            combo("custom_eq_name_combo", (0, 0, 192, 26), ["custom_eq_none_text"]),
            edit("custom_eq_name_edit", (0, 30, 118, 26), ""),
            button("hs_EQ_btn_save", (122, 30, 32, 26), style="iconbtn", tip="save_text"),
            button("hs_EQ_btn_delete", (158, 30, 32, 26), style="iconbtn", tip="delete_text"),
        ]),
        check("6533_MicIn_option", (362, 70, 192, 22), "mic_in_text", checked=True),
        slider("6533_MicIn_slider", (362, 94, 188, 22), 0, 100, 80),
        check("6533_MicMoniter_option", (362, 124, 192, 22), "mic_monitor_text"),
        slider("6533_MicMoniter_slider", (362, 148, 188, 22), 0, 100, 30),
    )
    return root


def magic_control():
    root = W("MagicControl", "magic_control", (0, 0, 564, 196))
    opts = [option("magic_option_%d" % n, ((n - 1) * 134, 0, 126, 90), "magic_%d_text" % n, group="magic",
                   checked=n == 1, style="bigchoice") for n in range(1, 5)]
    root.add(check("magic_enable_option", (0, 0, 250, 24), "magic_enable_text"),
             box("magic_option_layout", (0, 40, 564, 100), opts),
             label("magic_hint", (0, 150, 564, 40), "magic_hint_text", style="hint", props={"wordWrap": True}))
    return root


def virtual_set():
    root = W("QWidget", "virtual_set", (0, 0, 564, 196))
    root.add(label("virtual_picture", (0, 0, 200, 190), style="picture", dyn={"bkimage": "common/surround.svg"}),
             label("virtual_title", (220, 20, 330, 28), "virtual_title_text", style="hero2"),
             label("virtual_hint", (220, 56, 330, 80), "virtual_hint_text", style="hint", props={"wordWrap": True}),
             check("virtual_enable_option", (220, 140, 250, 24), "virtual_enable_text", checked=True))
    return root


# ---------------------------------------------------------------- settings pages of the devices

def keyboard_system_page():
    return page("kb_system_page", [
        label("kb_polling_caption", (0, 0, 200, 18), "polling_rate_text", style="caption"),
        box("kb_polling", (0, 20, 270, 28), [option("polling_rate_option_%d" % i, (i * 66, 0, 62, 26),
                                                    "polling_%d_text" % i, group="polling", checked=i == 3,
                                                    style="chip") for i in range(4)]),
        label("kb_flags_caption", (0, 58, 200, 18), "kb_flags_text", style="caption"),
        check("winlockflag_option", (0, 78, 130, 22), "winlock_text"),
        check("wflag_option", (0, 102, 130, 22), "wflag_text"),
        check("6flag_option", (0, 126, 130, 22), "sixkey_text"),
        button("windowdeviceset_0", (0, 160, 200, 28), "system_keyboard_settings_text"),
        label("kb_repeat_caption", (290, 0, 200, 18), "repeat_rate_text", style="caption"),
        slider("repeat_rate_slider", (290, 20, 260, 22), 0, 30, 20),
        label("kb_delay_caption", (290, 52, 200, 18), "repeat_delay_text", style="caption"),
        box("repeat_delays", (290, 72, 270, 28), [option("repeat_delay_check_%d" % i, (i * 66, 0, 62, 26),
                                                         "repeat_delay_%d_text" % i, group="repeat_delay",
                                                         checked=i == 1, style="chip") for i in range(4)]),
        edit("repeat_input_richedit", (290, 110, 120, 26), "", props={"placeholderText": "Test here"}),
        label("repeat_delay_time_label1", (418, 113, 80, 20), style="caption", props={"text": "250ms"}),
        button("reset_repeat_btn", (290, 160, 130, 28), "reset_text"),
    ])


def mouse_performance_page():
    stages = []
    dpis = [400, 800, 1600, 3200, 6400]
    for i in range(5):
        y = 22 + i * 26
        stages.append(box("DPI_layout_%d" % i, (0, y, 324, 24), [
            check("DPI_enable_check_%d" % i, (0, 1, 20, 22), checked=True),
            radio("DPI_select_check_%d" % i, (22, 1, 22, 22), checked=i == 1, group="dpi_select"),
            slider("DPI_slider_%d" % i, (48, 1, 184, 22), 1, 160, dpis[i] // 50),
            edit("DPI_edit_%d" % i, (238, 0, 52, 24), str(dpis[i])),
            swatch("DPI_color_option_%d" % i, (296, 1, 22, 22), PRESET_COLOURS[(i * 2) % 8]),
        ]))
    # The right column ends well inside the page: its texts grow with the interface scale.
    right, width = 340, 204
    return page("ms_performance_page", [
        label("dpi_caption", (0, 0, 200, 18), "dpi_stages_text", style="caption"),
        *stages,
        label("ms_polling_caption", (right, 0, width, 18), "polling_rate_text", style="caption"),
        box("ms_polling", (right, 20, width, 52), [option("polling_rate_option_%d" % i,
                                                          ((i % 3) * 68, (i // 3) * 27, 64, 24),
                                                          "polling_%d_text" % i, group="polling", checked=i == 3,
                                                          style="chip") for i in range(5)]),
        label("pointer_caption", (right, 78, width, 18), "pointer_speed_text", style="caption"),
        slider("pointer_speed_slider", (right, 98, width - 12, 22), 1, 20, 10),
        check("pointer_precision_check", (right, 124, width, 22), "pointer_precision_text", checked=True),
        # The recoil editor has no tab of its own in the profile panel: this button opens it.
        button("windowdeviceset_0", (0, 160, 200, 28), "system_keyboard_settings_text"),
        button("recoil_open_btn", (206, 160, 118, 28), "recoil_patterns_text"),
        button("windowdeviceset_1", (right, 160, width - 12, 28), "system_mouse_settings_text"),
    ])


def mouse_cursor_page():
    return page("ms_cursor_page", [
        label("scroll_caption", (0, 0, 250, 18), "scroll_speed_text", style="caption"),
        slider("scroll_speed_slider", (0, 20, 260, 22), 1, 20, 3),
        check("scrolls_page_check", (0, 50, 260, 22), "scroll_page_text"),
        label("dbl_caption", (290, 0, 250, 18), "double_click_text", style="caption"),
        slider("double_click_slider", (290, 20, 260, 22), 200, 900, 500),
        label("device_tishi_info", (0, 110, 560, 60), "device_tip_text", style="hint", props={"wordWrap": True}),
    ])


def hint_page(name, text):
    return page(name, [label(name + "_hint", (0, 40, 560, 80), text, style="hint",
                             props={"wordWrap": True, "alignment": ("set", "Qt::AlignCenter")})])


def function_area(kind):
    """device_function_switch: 0 key functions, 1 macros or 7.1, 2 lighting, 3 settings."""
    if kind == "keyboard":
        key_pages = [hint_page("kb_key_hint_page", "device_key_hint_text"),
                     page("kb_keyset_page", [W("KeySetControlUI", "KeySetControlItem", (0, 0, 564, 196))]),
                     hint_page("kb_key_blank", "device_key_hint_text")]
        pages = [page("fn_keys", [stack("device_key_function_switch", (0, 0, 564, 196), key_pages)]),
                 page("fn_macro", [W("MacroSetControlUI", "MacroControlItem", (0, 0, 564, 196))]),
                 page("fn_light", [W("LightSetControlUI", "LightControlItem", (0, 0, 564, 196))]),
                 keyboard_system_page()]
        current = 2
    elif kind == "mouse":
        key_pages = [mouse_cursor_page(),
                     page("ms_keyset_page", [W("KeySetControlUI", "KeySetControlItem", (0, 0, 564, 196))]),
                     page("ms_shoot_page", [W("ShootKeySetControlUI", "ShootControlItem", (0, 0, 564, 196))])]
        pages = [page("fn_keys", [stack("device_key_function_switch", (0, 0, 564, 196), key_pages)]),
                 page("fn_macro", [W("MacroSetControlUI", "MacroControlItem", (0, 0, 564, 196))]),
                 page("fn_light", [W("LightSetControlUI", "LightControlItem", (0, 0, 564, 196))]),
                 mouse_performance_page()]
        current = 3
    elif kind == "pad":
        pages = [page("fn_keys", [stack("device_key_function_switch", (0, 0, 564, 196),
                                        [hint_page("pad_hint_page", "pad_hint_text")])]),
                 hint_page("fn_blank", "pad_hint_text"),
                 page("fn_light", [W("LightSetControlUI", "LightControlItem", (0, 0, 564, 196))]),
                 hint_page("fn_blank2", "pad_hint_text")]
        current = 2
    else:
        key_pages = [hint_page("hd_hint_page", "headset_hint_text"),
                     page("hd_voice_page", [W("Voice6533SetControlUI", "Voice6533ControlItem", (0, 0, 564, 196))]),
                     page("hd_magic_page", [W("MagicSetControlUI", "MagicControlItem", (0, 0, 564, 196))])]
        pages = [page("fn_keys", [stack("device_key_function_switch", (0, 0, 564, 196), key_pages, current=1)]),
                 page("fn_virtual", [W("VirtualSetControlUI", "VirtualSetItem", (0, 0, 564, 196))]),
                 page("fn_light", [W("LightSetControlUI", "LightControlItem", (0, 0, 564, 196))]),
                 hint_page("fn_blank", "headset_hint_text")]
        current = 0
    return stack("device_function_switch", (228, 256, 564, 196), pages, current=current)


def page_frame(cls, name, picture, kind):
    root = W(cls, name, (0, 0, 800, 460))
    root.add(label("device_area_frame", (8, 250, 784, 206), style="areaframe"))
    root.add(picture)
    # The profile heading and "Defaults" share the row above the profile panel.
    root.add(label("profile_caption", (18, 256, 108, 18), "profile_caption_text", style="caption"))
    root.add(button("default_btn", (132, 256, 84, 18), "restore_defaults_text", style="ghostsmall"))
    root.add(W("DeviceProfileUI", "DeviceProfileItem", (12, 276, 208, 176)))
    root.add(function_area(kind))
    return root


# ---------------------------------------------------------------- keyboard page

KEY_UNIT = 31
KB_X0, KB_Y0 = 38, 20


def keyboard_layout():
    """(label, x, y, w, h) in key units, 108 keys of a full-size board with media keys."""
    keys = []

    def row(y, items):
        for it in items:
            keys.append((it[0], it[1], y, it[2] if len(it) > 2 else 1, it[3] if len(it) > 3 else 1))

    row(0, [("Esc", 0)] + [("F%d" % (i + 1), 2 + i) for i in range(4)] +
        [("F%d" % (i + 5), 6.5 + i) for i in range(4)] + [("F%d" % (i + 9), 11 + i) for i in range(4)] +
        [("PrtSc", 15.25), ("ScrLk", 16.25), ("Pause", 17.25),
         ("Prev", 18.75), ("Play", 19.75), ("Next", 20.75), ("Mute", 21.75)])
    row(1.25, [("`", 0)] + [(c, 1 + i) for i, c in enumerate("1234567890")] + [("-", 11), ("=", 12),
               ("Backspace", 13, 2), ("Ins", 15.25), ("Home", 16.25), ("PgUp", 17.25),
               ("Num", 18.75), ("/", 19.75), ("*", 20.75), ("-", 21.75)])
    row(2.25, [("Tab", 0, 1.5)] + [(c, 1.5 + i) for i, c in enumerate("QWERTYUIOP")] +
        [("[", 11.5), ("]", 12.5), ("\\", 13.5, 1.5), ("Del", 15.25), ("End", 16.25), ("PgDn", 17.25),
         ("7", 18.75), ("8", 19.75), ("9", 20.75), ("+", 21.75, 1, 2)])
    row(3.25, [("Caps", 0, 1.75)] + [(c, 1.75 + i) for i, c in enumerate("ASDFGHJKL")] +
        [(";", 10.75), ("'", 11.75), ("Enter", 12.75, 2.25), ("4", 18.75), ("5", 19.75), ("6", 20.75)])
    row(4.25, [("Shift", 0, 2.25)] + [(c, 2.25 + i) for i, c in enumerate("ZXCVBNM")] +
        [(",", 9.25), (".", 10.25), ("/", 11.25), ("Shift", 12.25, 2.75), ("\u2191", 16.25),
         ("1", 18.75), ("2", 19.75), ("3", 20.75), ("Enter", 21.75, 1, 2)])
    row(5.25, [("Ctrl", 0, 1.25), ("Win", 1.25, 1.25), ("Alt", 2.5, 1.25), ("", 3.75, 6.25),
               ("Alt", 10, 1.25), ("Fn", 11.25, 1.25), ("Menu", 12.5, 1.25), ("Ctrl", 13.75, 1.25),
               ("\u2190", 15.25), ("\u2193", 16.25), ("\u2192", 17.25), ("0", 18.75, 2), (".", 20.75)])
    return keys


# The key position of each key of keyboard_layout(), in its order: a button's number is the
# position whose default code is that key, so a button named key_N stands for the key the
# keyboard reports at position N. The media keys have positions without a default code.
KEYBOARD_POSITIONS = (
    [0] + list(range(1, 13)) + [13, 14, 15] + [126, 127, 128, 129] +
    [21] + list(range(22, 32)) + [32, 33, 34, 35, 36, 37, 38, 39, 40, 41] +
    [42] + list(range(43, 53)) + [53, 54, 55, 56, 57, 58, 59, 60, 61, 119] +
    [63] + list(range(64, 73)) + [73, 74, 75, 76, 77, 78] +
    [84] + list(range(85, 92)) + [92, 93, 94, 95, 96, 97, 98, 99, 118] +
    [105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117])


def keyboard_page():
    keys = keyboard_layout()
    assert len(keys) == 108, len(keys)
    assert len(KEYBOARD_POSITIONS) == len(keys) and len(set(KEYBOARD_POSITIONS)) == len(keys)
    u = KEY_UNIT
    panel = W("SelectPanel", "device_key_light", (12, 2, 776, 244), dyn={"bkimage": "device/keyboard.svg"})
    for n, (text, x, y, w, h) in zip(KEYBOARD_POSITIONS, keys):
        geo = (int(KB_X0 + x * u), int(KB_Y0 + y * u), int(w * u), int(h * u))
        panel.add(W("DeviceKeyButton", "key_%d" % n, geo, props={"text": text},
                    dyn={"userdata": "light_%d" % n}))
    # The other positions are the segments of the underglow strip along the front edge: first
    # those without a default code, then those of keys this layout does not draw.
    no_default = [18, 19, 20, 104] + list(range(130, 170))
    others = [p for p in range(170) if p not in KEYBOARD_POSITIONS and p not in no_default]
    strip_positions = no_default + others
    strip = len(strip_positions)
    assert strip == 170 - len(keys)
    x0, x1 = 40, 736
    seg = (x1 - x0) / strip
    for i, n in enumerate(strip_positions):
        panel.add(W("DeviceKeyButton", "key_%d" % n, (int(x0 + i * seg), 228, max(6, int(seg) - 2), 9),
                    dyn={"userdata": "light_%d" % n, "keystyle": "led"}))
    return page_frame("KestrovaKeyboardDevice", "keyboard_device", panel, "keyboard")


# ---------------------------------------------------------------- mouse page

MOUSE_KEYS = [  # name text id, label position (x, y), anchor on the picture
    ("mouse_key_left_text", (172, 4), (345, 56)),
    ("mouse_key_right_text", (486, 4), (430, 56)),
    ("mouse_key_middle_text", (486, 44), (388, 62)),
    ("mouse_key_forward_text", (172, 84), (313, 132)),
    ("mouse_key_back_text", (172, 124), (313, 162)),
    ("mouse_key_DPI_add_text", (486, 80), (388, 96)),
    ("mouse_key_DPI_sub_text", (486, 122), (388, 110)),
    ("mouse_key_DPI_loop_text", (486, 164), (388, 124)),
    ("keyboard_key_GM_text", (172, 164), (358, 200)),
    ("mouse_key_M8_key_text", (172, 44), (313, 97)),
    ("mouse_key_fire_key_text", (486, 206), (463, 105)),
]
MOUSE_LEDS = 15


def mouse_led_positions():
    """15 lights along the flanks and the rear of the shell, just inside its outline."""
    def cubic(p0, p1, p2, p3, t):
        return tuple((1 - t) ** 3 * a + 3 * (1 - t) ** 2 * t * b + 3 * (1 - t) * t * t * c + t ** 3 * d
                     for a, b, c, d in zip(p0, p1, p2, p3))
    # The lower outline of the shell drawn in drawings.mouse_shell_path, left flank to right flank.
    pts = [(314, 112 + i * 2) for i in range(29)]
    pts += [cubic((314, 168), (314, 214), (346, 238), (388, 238), i / 40) for i in range(41)]
    pts += [cubic((388, 238), (430, 238), (462, 214), (462, 168), i / 40) for i in range(41)]
    pts += [(462, 168 - i * 2) for i in range(29)]
    lengths = [0.0]
    for a, b in zip(pts, pts[1:]):
        lengths.append(lengths[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
    out = []
    for k in range(MOUSE_LEDS):
        target = lengths[-1] * k / (MOUSE_LEDS - 1)
        i = min(range(len(pts)), key=lambda j: abs(lengths[j] - target))
        x, y = pts[i]
        dx, dy = x - 388, y - 150
        d = math.hypot(dx, dy) or 1
        out.append((x - 10 * dx / d, y - 10 * dy / d))
    return out


def mouse_page():
    keys_panel = W("SelectPanel", "mouse_device_key_light", None, dyn={"bkimage": "device/mouse_keys.svg"})
    for n, (tid, (lx, ly), _anchor) in enumerate(MOUSE_KEYS):
        keys_panel.add(W("DeviceKeyButton", "key_%d" % n, (lx, ly, 118, 26), text=tid, dyn={"keystyle": "hotspot"}))
    light_panel = W("SelectPanel", "mouse_device_led_light", None, dyn={"bkimage": "device/mouse_leds.svg"})
    for i, (x, y) in enumerate(mouse_led_positions()):
        light_panel.add(W("DeviceKeyButton", "light_%d" % i, (int(x) - 9, int(y) - 9, 18, 18),
                          dyn={"userdata": "light_%d" % i, "keystyle": "led"}))
    picture = box("mouse_picture", (12, 2, 776, 244), [
        stack("mouse_device_seting_layout", (0, 0, 776, 244), [keys_panel, light_panel]),
        W("QWidget", "mouse_option_layout", (12, 10, 150, 60), layout=("v", 4, (0, 0, 0, 0)), dyn={"overlay": True}, children=[
            option("mouse_device_seting_option_0", (0, 0, 130, 26), "mouse_view_keys_text", group="mouse_view",
                   checked=True, style="chip"),
            option("mouse_device_seting_option_1", (0, 0, 130, 26), "mouse_view_leds_text", group="mouse_view",
                   style="chip"), "stretch"]),
    ])
    return page_frame("KestrovaMouseDevice", "mouse_device", picture, "mouse")


# ---------------------------------------------------------------- mouse pad and headset pages

def pad_led_positions():
    pts = []
    x0, y0, x1, y1 = 168, 36, 608, 214
    # Four LEDs along each long edge and the rest around the corners and short edges.
    for i in range(5):
        pts.append((x0 + 20 + i * (x1 - x0 - 40) / 4, y0))
    pts.append((x1, y0 + 45))
    pts.append((x1, y1 - 45))
    for i in range(5):
        pts.append((x1 - 20 - i * (x1 - x0 - 40) / 4, y1))
    pts.append((x0, y1 - 45))
    pts.append((x0, y0 + 45))
    # The status light of the pad's cable block, clear of the corner LED above it.
    pts.append((592, 58))
    return pts


def pad_page():
    panel = W("SelectPanel", "mousepad_device_key_light", (12, 2, 776, 244), dyn={"bkimage": "device/mousepad.svg"})
    for i, (x, y) in enumerate(pad_led_positions()):
        panel.add(W("DeviceKeyButton", "light_%d" % i, (int(x) - 10, int(y) - 10, 20, 20),
                    dyn={"userdata": "light_%d" % i, "keystyle": "led"}))
    return page_frame("KestrovaMousePadDevice", "mousepad_device", panel, "pad")


def headset_led_positions():
    pts = []
    for cx in (290, 486):
        for i in range(6):
            a = math.radians(90 + i * 60)
            pts.append((cx + 44 * math.cos(a), 150 + 54 * math.sin(a)))
    pts.append((388, 70))
    return pts


def headset_page():
    panel = W("SelectPanel", "do6533_device_key_light", (12, 2, 776, 244), dyn={"bkimage": "device/headset.svg"})
    for i, (x, y) in enumerate(headset_led_positions()):
        panel.add(W("DeviceKeyButton", "light_%d" % i, (int(x) - 10, int(y) - 10, 20, 20),
                    dyn={"userdata": "light_%d" % i, "keystyle": "led"}))
    return page_frame("KestrovaDO6533Device", "do6533_device", panel, "headset")


# ---------------------------------------------------------------- dialogs

def msg_window():
    root = W("QWidget", "root", (0, 0, 380, 210), style="dialog", dyn={"caption": 40})
    root.add(label("MessageTitle", (18, 10, 260, 24), "message_title_text", style="dialogtitle"),
             *title_buttons(380, ("closebtn",)),
             label("MessageText", (24, 52, 332, 90), "message_text_22", style="message",
                   props={"wordWrap": True}),
             button("cancel_btn", (150, 160, 100, 32), "cancel_text"),
             button("confirm_btn", (260, 160, 100, 32), "confirm_text", style="primary"))
    return root


def about_window():
    root = W("QWidget", "root", (0, 0, 800, 572), style="mainroot", dyn={"caption": 44,
                                                                          "bkimage": "common/background.svg"})
    root.add(button("logo_btn", (14, 9, 170, 28), style="logo"),
             *title_buttons(800, ("minbtn", "closebtn"), ("menubtn", "maxbtn", "restorebtn")),
             label("about_picture", (330, 100, 140, 140), style="picture", dyn={"bkimage": "common/app_icon.svg"}),
             label("about_title", (150, 280, 500, 40), "about_title_text", style="hero"),
             label("software_ver_label", (150, 324, 500, 24), "software_rev_text", style="hint2"),
             label("about_copy", (150, 380, 500, 60), "about_text", style="hint", props={"wordWrap": True}),
             button("homepage_btn", (340, 460, 120, 32), "homepage_text", style="ghost"),
             label("text_test", (0, 0, 0, 0), visible=False))
    return root


def update_item():
    root = W("UpdateInfoListItemUI", "update_item", (0, 0, 560, 44),
             props={"minimumSize": ("size", 0, 44), "maximumSize": ("size", 16777215, 44)})
    root.add(check("check_name_select", (10, 11, 170, 22), "app_name_text"),
             label("OldRev", (190, 12, 90, 20), style="caption"),
             label("updateRev", (286, 12, 90, 20), style="accenttext"),
             label("update_status_text", (380, 12, 110, 20), "LessUpdateText", style="caption"),
             W("CircleProgress", "update_status_ing", (494, 10, 24, 24), visible=False,
               dyn={"bkcolor": "#2A2F3A", "forecolor": "#00E5FF", "innercolor": "#161920"}),
             label("update_progress_value", (520, 12, 40, 20), style="caption", visible=False),
             label("update_status_ok", (496, 12, 20, 20), style="picture", visible=False,
                   dyn={"bkimage": "common/done.svg"}))
    return root


def settings_window():
    root = W("QWidget", "root", (0, 0, 630, 500), style="dialog", dyn={"caption": 44})
    root.add(label("set_title", (20, 12, 300, 24), "settings_title_text", style="dialogtitle"),
             *title_buttons(630, ("minbtn", "closebtn"), ("menubtn", "maxbtn", "restorebtn")),
             label("lang_caption", (24, 60, 200, 18), "language_text", style="caption"),
             combo("Language_combox_info", (24, 82, 240, 30), ["language_english_text", "language_chinese_text"]),
             label("update_caption", (24, 130, 300, 18), "update_caption_text", style="caption"),
             stack("get_update_tab_layout", (24, 152, 582, 270), [
                 page("update_list_page", [
                     W("QWidget", "device_update_list_info", (0, 0, 582, 220), layout=("v", 2, (0, 0, 0, 0)),
                       children=["stretch"], style="list"),
                     label("Update_Status_text", (0, 224, 420, 44), "GetUpdateInfoText", style="caption",
                           props={"wordWrap": True, "alignment": ("set", "Qt::AlignLeft|Qt::AlignVCenter")}),
                     W("CircleProgress", "update_status_ring", (430, 226, 26, 26), visible=False,
                       dyn={"bkcolor": "#2A2F3A", "forecolor": "#00E5FF", "innercolor": "#161920"}),
                     label("update_status_image", (430, 226, 26, 26), style="picture", visible=False),
                 ]),
                 page("update_tishi_page", [
                     box("update_tishi_layout", (0, 0, 582, 200), [
                         label("update_tishi_text", (0, 60, 540, 80), "update_fw_and_ap", style="hint",
                               props={"wordWrap": True}),
                         button("set_in_update_wnd_btn", (548, 4, 30, 26), style="title", tip="close_text")]),
                     button("update_OK_btn", (442, 220, 140, 32), "update_start_text", style="primary"),
                 ]),
             ]),
             button("homepage_btn", (24, 446, 120, 32), "homepage_text", style="ghost"),
             button("update_fw_and_ap", (406, 446, 100, 32), "update_now_text", style="primary", visible=False),
             button("laterbtn", (512, 446, 100, 32), "later_text"))
    return root


def skin_picker():
    root = W("QWidget", "root", (0, 0, 300, 236), style="dialog")
    images = [W("HandImgButton", "skin_image_btn", ((i % 3) * 92, (i // 3) * 64, 86, 58), style="skinthumb",
                dyn={"userdata": "common/background%s.svg" % ("" if i == 0 else "_%d" % i),
                     "handimage": "common/background%s.svg" % ("" if i == 0 else "_%d" % i)})
              for i in range(3)]
    colours = ["#0D0F14", "#101A2A", "#1A1024", "#0F1F1A", "#221212", "#1B1B1B"]
    swatches = [W("QPushButton", "skin_color_btn", ((i % 3) * 92, (i // 3) * 64, 86, 58), style="swatch",
                  props={"styleSheet": "background-color: %s;" % c}, dyn={"bkcolor": c})
                for i, c in enumerate(colours)]
    root.add(option("skin_image", (12, 10, 90, 26), "skin_image_text", group="skin_tab", checked=True),
             option("skin_color", (106, 10, 90, 26), "skin_color_text", group="skin_tab"),
             stack("skin_tab", (12, 44, 276, 132), [page("skin_images", images), page("skin_colours", swatches)]),
             button("skin_reset", (12, 192, 130, 30), "skin_reset_text"),
             button("skin_Custom", (158, 192, 130, 30), "skin_custom_text", style="primary"))
    return root


def music_window():
    root = W("QWidget", "root", (0, 0, 460, 330), style="dialog", dyn={"caption": 40})
    tabs = [option("audio_select_tab%d" % n, (20 + (n - 1) * 106, 52, 100, 28), "audio_style_%d_text" % n,
                   group="audio_select_tab", checked=n == 1) for n in range(1, 5)]
    names = [edit("audio_edit_name%d" % n, (20 + (n - 1) * 106, 86, 100, 24), "") for n in range(1, 5)]
    root.add(label("music_title", (20, 10, 300, 24), "music_title_text", style="dialogtitle"),
             *title_buttons(460, ("closebtn",)), *tabs, *names,
             W("AudioRecord", "audio_record_view", (20, 118, 420, 50), style="audioview"),
             label("r_caption", (20, 180, 30, 20), "red_short_text", style="caption"),
             slider("audio_r_slider", (50, 180, 390, 22), 0, 9, 0),
             label("g_caption", (20, 210, 30, 20), "green_short_text", style="caption"),
             slider("audio_g_slider", (50, 210, 390, 22), 0, 9, 8),
             label("b_caption", (20, 240, 30, 20), "blue_short_text", style="caption"),
             slider("audio_b_slider", (50, 240, 390, 22), 0, 9, 9),
             button("okbtn", (340, 284, 100, 32), "confirm_text", style="primary"))
    return root


def palette_window():
    root = W("QWidget", "root", (0, 0, 420, 360), style="dialog", dyn={"caption": 40})
    presets = []
    swatch_colours = ["#FF1744", "#F50057", "#D500F9", "#651FFF", "#3D5AFE", "#2979FF", "#00B0FF", "#00E5FF",
                      "#1DE9B6", "#00E676", "#76FF03", "#C6FF00", "#FFEA00", "#FFC400", "#FF9100", "#FF3D00",
                      "#FFFFFF", "#BDBDBD", "#795548", "#000000"]
    for i, c in enumerate(swatch_colours):
        presets.append(swatch("color_option_%d" % i, ((i % 10) * 26, (i // 10) * 26, 22, 22), c,
                              group="palletDialogcoloroption", checked=i == 4))
    collected = [option("collect_color_option_%d" % i, (i * 26, 0, 22, 22), None, group="palletDialogcollectcoloroption",
                        style="swatch", dyn={"userdata": "0"}) for i in range(10)]
    root.add(label("pal_title", (20, 10, 300, 24), "palette_title_text", style="dialogtitle"),
             *title_buttons(420, ("closebtn",), ("menubtn", "minbtn", "maxbtn", "restorebtn", "laterbtn")),
             W("ColorPalette", "Pallet", (20, 50, 260, 160)),
             button("color_show_btn", (296, 50, 104, 60), style="colourwell",
                    props={"styleSheet": "background-color: #00E5FF;"}),
             label("cr", (296, 120, 20, 22), "red_short_text", style="caption"), edit("color_edit_r", (320, 118, 80, 24), "0"),
             label("cg", (296, 150, 20, 22), "green_short_text", style="caption"), edit("color_edit_g", (320, 148, 80, 24), "229"),
             label("cb", (296, 180, 20, 22), "blue_short_text", style="caption"), edit("color_edit_b", (320, 178, 80, 24), "255"),
             box("preset_row", (20, 222, 260, 50), presets),
             box("collect_row", (20, 282, 260, 22), collected),
             box("7color_layout", (296, 222, 110, 26), [check("7color", (0, 0, 110, 24), "light_7color_text")]),
             button("okbtn", (300, 312, 100, 32), "confirm_text", style="primary"))
    return root


# ---------------------------------------------------------------- menus, resources

def menus():
    save("menu.xml", """<?xml version="1.0" encoding="UTF-8"?>
<!-- Tray menu. Item names are what the main window acts on. -->
<Menu>
  <MenuElement name="setwnd_menu" textid="setwnd_menu_text" icon="common/icon_settings.svg"/>
  <MenuElement name="about_menu" textid="about_menu_text" icon="common/icon_info.svg"/>
  <Separator/>
  <MenuElement name="exit" textid="exit_menu_text" icon="common/icon_power.svg"/>
</Menu>
""")
    items = []
    for b in ("left", "middle", "right", "forward", "back"):
        items.append('  <MenuElement name="%s" textid="mouse_key_%s_text" submenu="true">' % (b, b))
        for act in ("down", "up", "click"):
            items.append('    <MenuElement name="%s_%s" textid="macro_%s_text" userdata="%s"/>' % (b, act, act, b))
        items.append("  </MenuElement>")
    save("macro_menu.xml", '<?xml version="1.0" encoding="UTF-8"?>\n<!-- Insert-mouse-action menu of the macro '
         'editor. -->\n<Menu>\n%s\n</Menu>\n' % "\n".join(items))
    items = []
    for place in ("previous", "later"):
        items.append('  <MenuElement name="redio_%s" textid="macro_record_%s_text" submenu="true">' % (place, place))
        for time in ("record", "constant", "ignore"):
            items.append('    <MenuElement name="redio_%s_%s_time" textid="macro_time_%s_text"/>' % (place, time, time))
        items.append("  </MenuElement>")
    save("macro_record_menu.xml", '<?xml version="1.0" encoding="UTF-8"?>\n<!-- Recording menu of the macro '
         'editor: record before or after the selected action. -->\n<Menu>\n%s\n</Menu>\n' % "\n".join(items))
    save("res.xml", """<?xml version="1.0" encoding="UTF-8"?>
<!-- Resource ids of the windows and the skin files they name. -->
<Res>
  <File id="XML_MAIN" path="XML/main.ui"/>
  <File id="XML_MSG" path="XML/msgwnd.ui"/>
</Res>
""")


def language_files():
    used = writer.used_ids | set(EXTRA_IDS)
    missing = sorted(i for i in used if i not in TEXTS)
    if missing:
        raise SystemExit("texts missing: %s" % missing)
    for lang, idx, name in (("lan_en.xml", 0, "English"), ("lan_cn.xml", 1, "Simplified Chinese")):
        lines = ['<?xml version="1.0" encoding="UTF-8"?>',
                 "<!-- Generated by skin/tools/gen_skin.py from skin/tools/texts.py. -->",
                 '<Language name="%s">' % name]
        from xml.sax.saxutils import escape, quoteattr
        for tid in sorted(TEXTS):
            lines.append("  <Text id=%s>%s</Text>" % (quoteattr(tid), escape(TEXTS[tid][idx])))
        lines.append("</Language>")
        save("lang/" + lang, "\n".join(lines) + "\n")


# Ids the program shows through code rather than through a layout file.
EXTRA_IDS = [
    "LessUpdateText", "NeedUpdateText", "DownloadWaitText", "DownloadIngText", "DownloadOkText", "UpdateIngText",
    "UpdateOkText", "UpdateFailText", "GetUpdateInfoText", "HaveUpdateInfoText", "ISUpdateINGText", "UpdateWaitingUpgraderText",
    "NoUpdateInfoText", "UpdateIsLastText", "NO_LINK_SERVER", "UpdateCheckingText", "UpdateUnreachableItemText",
    "UpdateUnreachableText", "no_device_asleep_hint_text", "kb_device_name_text", "ms_device_name_text",
    "hard_mp_device_name_text", "soft_mp_device_name_text", "hd_device_name_text", "hub_device_name_text",
    "unknow_device_name_text", "Phone_type_iphone", "Phone_type_samsung", "Phone_type_other", "Phone_type_no_device",
    "message_text_2", "message_text_4", "message_text_5", "message_text_6", "message_text_7", "message_text_16",
    "message_text_17", "message_text_22", "message_text_25", "message_text_41", "message_text_42",
    "message_text_43", "message_text_44", "message_text_45", "message_text_46", "message_text_47",
    "macro_record_previous_text", "macro_record_later_text",
    "macro_time_record_text", "macro_time_constant_text", "macro_time_ignore_text", "software_rev_text", "light_set_right_to_left_text",
    "light_set_left_to_right_text", "light_set_outside_to_inside_text", "light_set_inside_to_outside_text",
    "light_set_clockwise_text", "light_set_anticlockwise_text", "light_set_down_to_up_text",
    "light_set_up_to_down_text", "mouse_move_to_left_text", "mouse_move_to_right_text", "mouse_move_to_up_text",
    "mouse_move_to_down_text", "light_control_on_text", "light_control_off_text", "setwnd_menu_text",
    "about_menu_text", "exit_menu_text", "macro_down_text", "macro_up_text", "macro_click_text", "close_text",
    "media_text", "web_text", "win_key_text", "update_fw_and_ap", "app_tray_tip_text",
    "desktop_caption_text", "autostart_check_text", "notify_battery_check_text", "notify_link_check_text",
    "notify_profile_check_text", "notify_update_check_text", "notify_battery_low_title", "notify_battery_low_body",
    "notify_battery_critical_title", "notify_battery_critical_body", "notify_link_lost_title",
    "notify_link_lost_body", "notify_link_back_title", "notify_link_back_body", "notify_profile_title",
    "notify_profile_body", "notify_update_title", "notify_update_body",
]


def main():
    save("style.qss", drawings.STYLE)
    drawings.write_all(save, keyboard_layout(), KEY_UNIT, (KB_X0, KB_Y0), MOUSE_KEYS, mouse_led_positions(),
                       pad_led_positions(), headset_led_positions())
    files = {
        "XML/main.ui": main_window(),
        "XML/msgwnd.ui": msg_window(),
        "XML/AboutWnd.ui": about_window(),
        "XML/setwnd.ui": settings_window(),
        "XML/skin.ui": skin_picker(),
        "XML/music.ui": music_window(),
        "XML/PalletDialog.ui": palette_window(),
        "XML/DeviceXml/keyboarddevice.ui": keyboard_page(),
        "XML/DeviceXml/mousedevice.ui": mouse_page(),
        "XML/DeviceXml/mousepaddevice.ui": pad_page(),
        "XML/DeviceXml/do6533device.ui": headset_page(),
        "XML/CustomControlXML/DeviceOption.ui": device_option(),
        "XML/CustomControlXML/MpDevicePower.ui": power_control(),
        "XML/CustomControlXML/DeviceProfile.ui": device_profile(),
        "XML/CustomControlXML/LightControl.ui": light_control(),
        "XML/CustomControlXML/KeySetControl.ui": keyset_control(),
        "XML/CustomControlXML/MacroControl.ui": macro_control(),
        "XML/CustomControlXML/ShootControl.ui": shoot_control(),
        "XML/CustomControlXML/Voice6533Control.ui": voice_control(),
        "XML/CustomControlXML/MagicControl.ui": magic_control(),
        "XML/CustomControlXML/VirtualSet.ui": virtual_set(),
        "XML/CustomControlXML/ComboEditElementItem.ui": combo_edit_item(),
        "XML/CustomControlXML/UpdateInfoListItem.ui": update_item(),
    }
    for rel, root in files.items():
        save_ui(rel, root)
    menus()
    language_files()
    print("skin written to", SKIN)


if __name__ == "__main__":
    main()
