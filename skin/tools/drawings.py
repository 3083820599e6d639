"""The skin's drawings (SVG) and its style sheet, all made here."""
import math

ACCENT = "#00E5FF"
ACCENT2 = "#7C4DFF"
HOT = "#FF2D75"
TEXT = "#D8DEE9"
DIM = "#7F8A9E"


def svg(w, h, body, defs=""):
    # The SVG renderer of the toolkit draws neither filters nor patterns: leave them out.
    import re
    body = re.sub(r' filter="url\(#[a-z]+\)"', "", body)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '<defs>%s</defs>\n%s\n</svg>\n' % (w, h, w, h, defs, body))


def glow_filter(fid="glow", dev=2.5):
    return ""
    return ('<filter id="%s" x="-50%%" y="-50%%" width="200%%" height="200%%"><feGaussianBlur stdDeviation="%g" '
            'result="b"/><feMerge><feMergeNode in="b"/><feMergeNode in="SourceGraphic"/></feMerge></filter>'
            % (fid, dev))


# ---------------------------------------------------------------- backgrounds

def background(tint_a, tint_b):
    defs = ('<linearGradient id="bg" x1="0" y1="0" x2="0.35" y2="1"><stop offset="0" stop-color="#141821"/>'
            '<stop offset="1" stop-color="#08090D"/></linearGradient>'
            '<radialGradient id="haloA" cx="0.85" cy="0.05" r="0.6"><stop offset="0" stop-color="%s" '
            'stop-opacity="0.22"/><stop offset="1" stop-color="%s" stop-opacity="0"/></radialGradient>'
            '<radialGradient id="haloB" cx="0.05" cy="0.95" r="0.55"><stop offset="0" stop-color="%s" '
            'stop-opacity="0.16"/><stop offset="1" stop-color="%s" stop-opacity="0"/></radialGradient>'
            '<linearGradient id="line" x1="0" x2="1"><stop offset="0" stop-color="%s" stop-opacity="0"/>'
            '<stop offset="0.5" stop-color="%s" stop-opacity="0.9"/><stop offset="1" stop-color="%s" '
            'stop-opacity="0"/></linearGradient>'
            '<pattern id="hex" width="28" height="48.5" patternUnits="userSpaceOnUse">'
            '<path d="M14 0 L28 8 L28 24 L14 32 L0 24 L0 8 Z M14 32 L14 48.5" fill="none" stroke="#FFFFFF" '
            'stroke-opacity="0.025" stroke-width="1"/></pattern>'
            % (tint_a, tint_a, tint_b, tint_b, tint_a, tint_a, tint_b))
    body = ['<rect width="800" height="572" fill="url(#bg)"/>',
            "".join('<path d="M%d 46 L%d 572" stroke="#FFFFFF" stroke-opacity="0.018" stroke-width="1"/>'
                    % (x, x - 300) for x in range(0, 1100, 22)),
            '<rect width="800" height="572" fill="url(#haloA)"/>',
            '<rect width="800" height="572" fill="url(#haloB)"/>',
            '<rect x="0" y="0" width="800" height="46" fill="#0A0C11" fill-opacity="0.75"/>',
            '<rect x="0" y="45" width="800" height="1.5" fill="url(#line)"/>',
            '<path d="M560 0 L600 0 L560 46 L520 46 Z" fill="%s" fill-opacity="0.07"/>' % tint_a,
            '<path d="M610 0 L622 0 L582 46 L570 46 Z" fill="%s" fill-opacity="0.12"/>' % tint_a,
            '<rect x="0" y="110" width="800" height="1" fill="#FFFFFF" fill-opacity="0.05"/>',
            '<path d="M0 566 L240 566 L252 572 L0 572 Z" fill="%s" fill-opacity="0.5"/>' % tint_a,
            '<path d="M800 566 L560 566 L548 572 L800 572 Z" fill="%s" fill-opacity="0.5"/>' % tint_b]
    return svg(800, 572, "\n".join(body), defs)


def logo():
    defs = ('<linearGradient id="lg" x1="0" x2="1"><stop offset="0" stop-color="%s"/><stop offset="1" '
            'stop-color="%s"/></linearGradient>' % (ACCENT, ACCENT2)) + glow_filter("g", 1.2)
    body = ('<g filter="url(#g)"><path d="M2 4 L14 4 L8 14 L14 24 L2 24 L8 14 Z" fill="url(#lg)"/>'
            '<path d="M12 4 L18 4 L12 14 L18 24 L12 24 L6 14 Z" fill="%s" fill-opacity="0.55"/></g>'
            '<text x="26" y="21" font-family="DejaVu Sans, Arial, sans-serif" font-size="17" font-weight="bold" '
            'letter-spacing="3" fill="#F2F6FC">KALVEN</text>'
            '<text x="117" y="21" font-family="DejaVu Sans, Arial, sans-serif" font-size="11" font-weight="bold" '
            'letter-spacing="1.5" fill="url(#lg)">ENGINE</text>' % ACCENT)
    return svg(170, 28, body, defs)


def app_icon():
    defs = ('<linearGradient id="lg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></linearGradient>' % (ACCENT, ACCENT2)) + glow_filter("g", 3)
    body = ('<rect x="8" y="8" width="112" height="112" rx="26" fill="#11141B" stroke="url(#lg)" stroke-width="3"/>'
            '<g filter="url(#g)"><path d="M30 30 L62 30 L46 64 L62 98 L30 98 L46 64 Z" fill="url(#lg)"/>'
            '<path d="M60 30 L98 30 L74 64 L98 98 L60 98 L84 64 Z" fill="url(#lg)" fill-opacity="0.6"/></g>')
    return svg(128, 128, body, defs)


def no_device():
    defs = glow_filter("g", 3)
    body = ('<g fill="none" stroke="%s" stroke-width="3" stroke-linecap="round" filter="url(#g)">'
            '<path d="M50 20 L50 48 M90 20 L90 48"/><rect x="36" y="46" width="68" height="30" rx="8"/>'
            '<path d="M70 76 L70 100"/></g>'
            '<path d="M20 104 L120 104" stroke="%s" stroke-width="2" stroke-dasharray="4 6"/>'
            '<circle cx="104" cy="30" r="12" fill="%s"/><path d="M98 24 L110 36 M110 24 L98 36" stroke="#fff" '
            'stroke-width="3" stroke-linecap="round"/>' % (ACCENT, DIM, HOT))
    return svg(140, 110, body, defs)


def simple_icon(path_d, colour=TEXT, size=16, sw=1.8, fill="none"):
    return svg(size, size, '<path d="%s" fill="%s" stroke="%s" stroke-width="%g" stroke-linecap="round" '
                           'stroke-linejoin="round"/>' % (path_d, fill, colour, sw))


ICONS = {
    "close": "M4 4 L12 12 M12 4 L4 12",
    "min": "M3.5 8.5 L12.5 8.5",
    "max": "M3.5 3.5 H12.5 V12.5 H3.5 Z",
    "restore": "M5.5 3.5 H12.5 V10.5 M3.5 5.5 H10.5 V12.5 H3.5 Z",
    "skin": "M5 2.5 L2 5 L3.5 8 L5 7 V13.5 H11 V7 L12.5 8 L14 5 L11 2.5 C10 4 6 4 5 2.5 Z",
    "set": "M8 5.5 A2.5 2.5 0 1 0 8.01 5.5 M8 1.5 V3.5 M8 12.5 V14.5 M1.5 8 H3.5 M12.5 8 H14.5 M3.4 3.4 L4.8 4.8 "
           "M11.2 11.2 L12.6 12.6 M3.4 12.6 L4.8 11.2 M11.2 4.8 L12.6 3.4",
    "left": "M10 3 L5 8 L10 13",
    "right": "M6 3 L11 8 L6 13",
    "down": "M3.5 6 L8 10.5 L12.5 6",
    "up": "M3.5 10 L8 5.5 L12.5 10",
    "top": "M3.5 3 H12.5 M3.5 11 L8 6.5 L12.5 11",
    "bottom": "M3.5 13 H12.5 M3.5 5 L8 9.5 L12.5 5",
    "plus": "M8 3 V13 M3 8 H13",
    "minus": "M3 8 H13",
    "edit": "M3 13 L3.5 10.5 L10.5 3.5 L12.5 5.5 L5.5 12.5 Z",
    "menu": "M3 4.5 H13 M3 8 H13 M3 11.5 H13",
    "save": "M3 3 H11 L13 5 V13 H3 Z M5.5 3 V6 H10 V3 M5 13 V9.5 H11 V13",
    "trash": "M3 4.5 H13 M6 4.5 V3 H10 V4.5 M4.5 4.5 L5.2 13 H10.8 L11.5 4.5",
    "music": "M6 12 A2 2 0 1 1 6 11.99 M8 12 V3 L13 2 V10 M13 10 A2 2 0 1 1 13 9.99",
    "nobg": "M3 3 L13 13 M8 2.5 A5.5 5.5 0 1 0 8.01 2.5",
    "check": "M3.5 8.5 L6.5 11.5 L12.5 4.5",
    "info": "M8 2.5 A5.5 5.5 0 1 0 8.01 2.5 M8 7 V11.5 M8 5 V5.2",
    "power": "M8 2 V8 M4.5 4.5 A5 5 0 1 0 11.5 4.5",
    "settings": "M8 5.5 A2.5 2.5 0 1 0 8.01 5.5 M8 1.5 V3.5 M8 12.5 V14.5 M1.5 8 H3.5 M12.5 8 H14.5",
    "mleft": "M13 8 H3 M7 4 L3 8 L7 12",
    "mright": "M3 8 H13 M9 4 L13 8 L9 12",
    "mup": "M8 13 V3 M4 7 L8 3 L12 7",
    "mdown": "M8 3 V13 M4 9 L8 13 L12 9",
}


# ---------------------------------------------------------------- device glyphs

def device_glyph(kind, colour):
    s = 'fill="none" stroke="%s" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"' % colour
    if kind == "kb":
        keys = "".join('<rect x="%g" y="%g" width="3.2" height="3.2" rx="0.8" fill="%s"/>' % (9 + i * 5.4, 19 + r * 5.4,
                                                                                           colour)
                       for r in range(2) for i in range(6))
        return '<rect x="5" y="14" width="38" height="22" rx="4" %s/>%s<rect x="15" y="30" width="18" height="2.6" ' \
               'rx="1.2" fill="%s"/>' % (s, keys, colour)
    if kind == "ms":
        return '<path d="M24 6 C33 6 36 13 36 20 V30 C36 37 31 42 24 42 C17 42 12 37 12 30 V20 C12 13 15 6 24 6 Z" ' \
               '%s/><path d="M24 6 V19 M12 19 H36" %s/><rect x="22.3" y="11" width="3.4" height="6" rx="1.7" ' \
               'fill="%s"/>' % (s, s, colour)
    if kind in ("hard_mp", "soft_mp"):
        extra = '<path d="M10 30 Q24 22 38 30" %s/>' % s if kind == "soft_mp" else \
            '<rect x="30" y="16" width="6" height="6" rx="1.5" fill="%s"/>' % colour
        return '<rect x="4" y="11" width="40" height="26" rx="5" %s/>%s' % (s, extra)
    if kind == "hd":
        return '<path d="M9 28 V22 A15 15 0 0 1 39 22 V28" %s/><rect x="6" y="26" width="9" height="14" rx="3.5" ' \
               '%s/><rect x="33" y="26" width="9" height="14" rx="3.5" %s/><path d="M10 40 Q12 44 20 44" %s/>' \
               % (s, s, s, s)
    if kind == "hub":
        return '<rect x="8" y="16" width="32" height="16" rx="4" %s/><path d="M14 24 H18 M22 24 H26 M30 24 H34" %s/>' \
               % (s, s)
    return '<circle cx="24" cy="24" r="15" %s/><path d="M19.5 19.5 A4.5 4.5 0 1 1 24 24 V27 M24 31.5 V32" %s/>' % (s, s)


def device_icon(kind, selected, synchro):
    colour = ACCENT if selected else "#8A94A8"
    defs = glow_filter("g", 1.6)
    body = '<g %s>%s</g>' % ('filter="url(#g)"' if selected else "", device_glyph(kind, colour))
    if synchro:
        body += ('<circle cx="39" cy="9" r="7.5" fill="%s"/><path d="M35.5 8 A4 4 0 0 1 42.3 7 M42.5 10 A4 4 0 0 1 '
                 '35.7 11" fill="none" stroke="#0B0D12" stroke-width="1.8" stroke-linecap="round"/>' % HOT)
    return svg(48, 48, body, defs)


# ---------------------------------------------------------------- power icons

def battery(fill_colour, level, bolt=False, plug=False):
    body = ('<rect x="1.5" y="5.5" width="15" height="9" rx="2" fill="none" stroke="%s" stroke-width="1.5"/>'
            '<rect x="17" y="8" width="2" height="4" rx="0.8" fill="%s"/>'
            '<rect x="3.5" y="7.5" width="%g" height="5" rx="1" fill="%s"/>' % (TEXT, TEXT, 11 * level, fill_colour))
    if bolt:
        body += '<path d="M10 3 L6.5 10.5 H9.5 L8.5 17 L13 8.5 H10 Z" fill="#FFEA00" stroke="#0B0D12" stroke-width="0.8"/>'
    if plug:
        body += '<path d="M6 10 L8.5 12.5 L13 7.5" fill="none" stroke="#0B0D12" stroke-width="1.8"/>'
    return svg(20, 20, body)


def wireless():
    return svg(20, 20, '<g fill="none" stroke="%s" stroke-width="1.8" stroke-linecap="round">'
                       '<path d="M3 8 A10 10 0 0 1 17 8"/><path d="M5.5 11 A6.5 6.5 0 0 1 14.5 11"/>'
                       '<path d="M8 14 A3 3 0 0 1 12 14"/></g><circle cx="10" cy="16.5" r="1.3" fill="%s"/>'
               % (ACCENT, ACCENT))


def phone(letter, colour):
    return svg(16, 16, '<rect x="4" y="1.5" width="8" height="13" rx="1.8" fill="none" stroke="%s" stroke-width="1.4"/>'
                       '<text x="8" y="10.5" text-anchor="middle" font-family="DejaVu Sans, sans-serif" font-size="6" '
                       'font-weight="bold" fill="%s">%s</text>' % (colour, colour, letter))


# ---------------------------------------------------------------- product pictures

def keyboard_picture(keys, unit, origin):
    x0, y0 = origin
    w = 22.75 * unit
    defs = ('<linearGradient id="body" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#2A303C"/>'
            '<stop offset="0.06" stop-color="#1A1E27"/><stop offset="1" stop-color="#0F1218"/></linearGradient>'
            '<linearGradient id="plate" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#0A0C10"/>'
            '<stop offset="1" stop-color="#12151C"/></linearGradient>'
            '<linearGradient id="edge" x1="0" x2="1"><stop offset="0" stop-color="%s" stop-opacity="0"/>'
            '<stop offset="0.5" stop-color="%s" stop-opacity="0.8"/><stop offset="1" stop-color="%s" '
            'stop-opacity="0"/></linearGradient>'
            '<pattern id="brush" width="6" height="6" patternUnits="userSpaceOnUse"><path d="M0 6 L6 0" '
            'stroke="#FFFFFF" stroke-opacity="0.025"/></pattern>' % (ACCENT, ACCENT, ACCENT2)) + glow_filter("g", 6)
    body = ['<ellipse cx="388" cy="236" rx="360" ry="10" fill="%s" fill-opacity="0.10" filter="url(#g)"/>' % ACCENT,
            '<path d="M24 12 H752 Q762 12 762 22 V228 Q762 242 748 242 H28 Q14 242 14 228 V22 Q14 12 24 12 Z" '
            'fill="url(#body)" stroke="#394152" stroke-width="1.2"/>',
            '<rect x="%g" y="%g" width="%g" height="%g" rx="5" fill="url(#plate)" stroke="#05060A"/>'
            % (x0 - 5, y0 - 5, w + 10, 6.5 * unit + 10),
            '<rect x="40" y="13" width="696" height="1.2" fill="url(#edge)"/>',
            '<text x="%g" y="%g" font-family="DejaVu Sans, sans-serif" font-size="7" letter-spacing="2.5" '
            'fill="%s" fill-opacity="0.8">KALVEN</text>' % (x0 + 0.1 * unit, y0 - 7, DIM),
            ]
    # Lock indicators between the navigation cluster and the numeric pad.
    for i in range(3):
        body.append('<circle cx="%g" cy="%g" r="2" fill="%s" fill-opacity="0.85"/>'
                    % (x0 + 19.2 * unit + i * 14, y0 - 9, ACCENT if i == 0 else "#3A4150"))
    return svg(776, 244, "\n".join(body), defs)


def mouse_shell_path():
    return ("M388 22 C440 22 462 60 462 110 L462 168 C462 214 430 238 388 238 C346 238 314 214 314 168 L314 110 "
            "C314 60 336 22 388 22 Z")


def mouse_picture(keys, leds, show_leads):
    defs = ('<linearGradient id="shell" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#2E3440"/>'
            '<stop offset="1" stop-color="#12151B"/></linearGradient>'
            '<linearGradient id="ring" x1="0" x2="1"><stop offset="0" stop-color="%s"/><stop offset="1" '
            'stop-color="%s"/></linearGradient>' % (ACCENT, ACCENT2)) + glow_filter("g", 5)
    body = ['<ellipse cx="388" cy="238" rx="110" ry="8" fill="#000" fill-opacity="0.5"/>']
    if not show_leads:
        body.append('<path d="%s" fill="none" stroke="url(#ring)" stroke-width="10" stroke-opacity="0.25" '
                    'filter="url(#g)"/>' % mouse_shell_path())
    body += ['<path d="%s" fill="url(#shell)" stroke="#4A5263" stroke-width="1.5"/>' % mouse_shell_path(),
             '<path d="M388 22 V100 M318 100 Q388 112 458 100" fill="none" stroke="#0A0C10" stroke-width="2.5"/>',
             '<rect x="380" y="44" width="16" height="36" rx="8" fill="#0B0D11" stroke="#5A6476"/>',
             '<path d="M384 52 H392 M384 58 H392 M384 64 H392 M384 70 H392" stroke="#3A4252" stroke-width="2"/>',
             '<rect x="382" y="92" width="12" height="9" rx="2" fill="#0B0D11" stroke="#5A6476"/>',
             '<rect x="382" y="106" width="12" height="9" rx="2" fill="#0B0D11" stroke="#5A6476"/>',
             '<rect x="382" y="120" width="12" height="9" rx="2" fill="#0B0D11" stroke="#5A6476"/>',
             '<rect x="309" y="88" width="8" height="18" rx="3" fill="#20252F" stroke="#5A6476"/>',
             '<rect x="309" y="120" width="8" height="24" rx="3" fill="#20252F" stroke="#5A6476"/>',
             '<rect x="309" y="150" width="8" height="24" rx="3" fill="#20252F" stroke="#5A6476"/>',
             '<rect x="459" y="96" width="8" height="18" rx="3" fill="#3A1220" stroke="%s"/>' % HOT,
             '<circle cx="358" cy="200" r="6" fill="#0B0D11" stroke="#5A6476"/>',
             '<path d="M372 186 L388 170 L404 186 L388 214 Z" fill="none" stroke="%s" stroke-opacity="0.7" '
             'stroke-width="1.5"/>' % ACCENT]
    if show_leads:
        for i, (tid, (lx, ly), (ax, ay)) in enumerate(keys):
            left = lx < 388
            sx = lx + 118 if left else lx
            sy = ly + 13
            mid = sx + 18 if left else sx - 18
            body.append('<path d="M%g %g H%g L%g %g" fill="none" stroke="%s" stroke-opacity="0.55" '
                        'stroke-width="1"/>' % (sx, sy, mid, ax, ay, ACCENT))
            body.append('<circle cx="%g" cy="%g" r="2.6" fill="%s"/>' % (ax, ay, ACCENT))
            body.append('<rect x="%g" y="%g" width="118" height="26" rx="6" fill="#161A22" stroke="#2C3340"/>'
                        % (lx, ly))
    return svg(776, 244, "\n".join(body), defs)


def mousepad_picture():
    defs = ('<linearGradient id="pad" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#1C2029"/>'
            '<stop offset="1" stop-color="#0E1015"/></linearGradient>'
            '<pattern id="weave" width="4" height="4" patternUnits="userSpaceOnUse"><path d="M0 0 L4 4" '
            'stroke="#FFFFFF" stroke-opacity="0.03"/></pattern>'
            '<linearGradient id="ring" x1="0" x2="1"><stop offset="0" stop-color="%s"/><stop offset="1" '
            'stop-color="%s"/></linearGradient>' % (ACCENT, ACCENT2)) + glow_filter("g", 7)
    body = ['<rect x="162" y="30" width="452" height="190" rx="18" fill="none" stroke="url(#ring)" '
            'stroke-width="10" stroke-opacity="0.22" filter="url(#g)"/>',
            '<rect x="168" y="36" width="440" height="178" rx="14" fill="url(#pad)" stroke="#3A4252" '
            'stroke-width="2"/>',
            "".join('<path d="M%d 38 L%d 212" stroke="#FFFFFF" stroke-opacity="0.02"/>' % (x, x - 60)
                    for x in range(236, 608, 8)),
            '<text x="388" y="134" text-anchor="middle" font-family="DejaVu Sans, sans-serif" font-size="30" '
            'font-weight="bold" letter-spacing="10" fill="#FFFFFF" fill-opacity="0.06">KALVEN</text>',
            '<rect x="560" y="44" width="40" height="16" rx="4" fill="#0B0D11" stroke="#4A5263"/>',
            '<circle cx="592" cy="52" r="2" fill="%s"/>' % ACCENT]
    return svg(776, 244, "\n".join(body), defs)


def headset_picture():
    defs = ('<linearGradient id="cup" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#2E3440"/>'
            '<stop offset="1" stop-color="#10131A"/></linearGradient>') + glow_filter("g", 6)
    body = ['<path d="M250 150 C250 40 526 40 526 150" fill="none" stroke="#1B1F28" stroke-width="22" '
            'stroke-linecap="round"/>',
            '<path d="M250 150 C250 40 526 40 526 150" fill="none" stroke="#3A4252" stroke-width="2" '
            'stroke-dasharray="1 5"/>']
    for cx in (290, 486):
        body += ['<circle cx="%d" cy="150" r="62" fill="url(#cup)" stroke="#4A5263" stroke-width="2"/>' % cx,
                 '<circle cx="%d" cy="150" r="44" fill="none" stroke="%s" stroke-opacity="0.25" stroke-width="8" '
                 'filter="url(#g)"/>' % (cx, ACCENT),
                 '<circle cx="%d" cy="150" r="30" fill="#0B0D11" stroke="#2A303C"/>' % cx,
                 '<path d="M%d 138 L%d 150 L%d 162 M%d 138 L%d 150 L%d 162" fill="none" stroke="%s" '
                 'stroke-width="3" stroke-opacity="0.6"/>' % (cx - 10, cx - 2, cx - 10, cx + 2, cx + 10, cx + 2,
                                                               ACCENT)]
    body.append('<path d="M250 190 Q236 230 200 232" fill="none" stroke="#2A303C" stroke-width="6" '
                'stroke-linecap="round"/><circle cx="198" cy="232" r="7" fill="#1B1F28" stroke="#4A5263"/>')
    return svg(776, 244, "\n".join(body), defs)


def surround():
    body = ['<circle cx="100" cy="95" r="16" fill="%s"/>' % ACCENT]
    for i in range(8):
        a = math.radians(i * 45)
        x, y = 100 + 70 * math.cos(a), 95 + 70 * math.sin(a)
        body.append('<rect x="%g" y="%g" width="18" height="18" rx="4" fill="#1B1F28" stroke="%s"/>'
                    % (x - 9, y - 9, ACCENT2 if i % 2 else ACCENT))
    for r in (34, 52):
        body.append('<circle cx="100" cy="95" r="%d" fill="none" stroke="%s" stroke-opacity="0.3" '
                    'stroke-dasharray="3 5"/>' % (r, ACCENT))
    return svg(200, 190, "\n".join(body))


def done_mark():
    return svg(20, 20, '<circle cx="10" cy="10" r="9" fill="#00E676"/><path d="M5.5 10.5 L8.5 13.5 L14.5 6.5" '
                       'fill="none" stroke="#0B0D12" stroke-width="2.2" stroke-linecap="round"/>')


def write_all(save, kb_keys, unit, origin, mouse_keys, mouse_leds, pad_leds, hd_leds):
    save("common/background.svg", background(ACCENT, ACCENT2))
    save("common/background_1.svg", background("#D500F9", "#2979FF"))
    save("common/background_2.svg", background("#FF1744", "#FF9100"))
    save("common/logo.svg", logo())
    save("common/app_icon.svg", app_icon())
    save("common/no_device.svg", no_device())
    save("common/done.svg", done_mark())
    save("common/surround.svg", surround())
    for name, d in ICONS.items():
        save("icons/%s.svg" % name, simple_icon(d))
        save("icons/%s_hot.svg" % name, simple_icon(d, ACCENT))
    save("icons/check_on.svg", simple_icon(ICONS["check"], "#0B0D12", 16, 2.4))
    save("common/icon_settings.svg", simple_icon(ICONS["set"], ACCENT))
    save("common/icon_info.svg", simple_icon(ICONS["info"], ACCENT))
    save("common/icon_power.svg", simple_icon(ICONS["power"], HOT))
    for kind in ("kb", "ms", "hard_mp", "soft_mp", "hd", "hub", "unknow"):
        for sel in (False, True):
            for syn in (False, True):
                name = "%s_device_%s%s.svg" % (kind, "synchro_" if syn else "", "selected" if sel else "normal")
                save("common/device_ico/" + name, device_icon(kind, sel, syn))
    save("power/powered.svg", battery("#00E676", 1.0, plug=True))
    save("power/powering.svg", battery(ACCENT, 0.6, bolt=True))
    save("power/power.svg", battery("#8A94A8", 0.7))
    save("power/wireless.svg", wireless())
    save("power/Phone_type_iphone.svg", phone("i", ACCENT))
    save("power/Phone_type_samsung.svg", phone("S", ACCENT))
    save("power/Phone_type_other.svg", phone("•", ACCENT))
    save("power/Phone_type_no_device.svg", phone("", DIM))
    save("device/keyboard.svg", keyboard_picture(kb_keys, unit, origin))
    save("device/mouse_keys.svg", mouse_picture(mouse_keys, mouse_leds, True))
    save("device/mouse_leds.svg", mouse_picture(mouse_keys, mouse_leds, False))
    save("device/mousepad.svg", mousepad_picture())
    save("device/headset.svg", headset_picture())


STYLE = """/* Dark gaming skin. Generated by skin/tools/gen_skin.py. */
QWidget { color: #D8DEE9; font-family: "DejaVu Sans", "Noto Sans CJK SC", sans-serif; font-size: 12px; }
QWidget[skinstyle="mainroot"] { background-color: #0D0F14; border-image: url(common/background.svg) 0 0 0 0 stretch stretch; }
QWidget[skinstyle="dialog"] { background-color: #12151C; border: 1px solid #2A3140; }
QWidget[skinstyle="nodevice"] { background: transparent; }
QWidget[skinstyle="popup"] { background-color: #171B24; border: 1px solid #00E5FF; border-radius: 6px; }
QWidget[skinstyle="list"] { background-color: #0E1116; border: 1px solid #232936; border-radius: 4px; }
QWidget[skinstyle="eqpanel"] { background-color: #0E1116; border: 1px solid #232936; border-radius: 6px; }
QWidget[skinstyle="powerbox"] { background-color: rgba(20, 24, 32, 200); border: 1px solid #232936; border-radius: 8px; }
QLabel[skinstyle="areaframe"] { background-color: rgba(16, 19, 26, 215); border: 1px solid #222835; border-radius: 10px; }
QLabel[skinstyle="caption"] { color: #7F8A9E; font-size: 10px; font-weight: bold; letter-spacing: 1px; }
QLabel[skinstyle="subtitle"] { color: #7F8A9E; font-size: 11px; letter-spacing: 1px; }
QLabel[skinstyle="hero"] { color: #F2F6FC; font-size: 22px; font-weight: bold; qproperty-alignment: AlignCenter; }
QLabel[skinstyle="hero2"] { color: #F2F6FC; font-size: 17px; font-weight: bold; }
QLabel[skinstyle="hint"] { color: #8A94A8; font-size: 12px; }
QLabel[skinstyle="hint2"] { color: #00E5FF; font-size: 13px; qproperty-alignment: AlignCenter; }
QLabel[skinstyle="message"] { color: #D8DEE9; font-size: 13px; }
QLabel[skinstyle="dialogtitle"] { color: #F2F6FC; font-size: 14px; font-weight: bold; }
QLabel[skinstyle="powertext"] { color: #F2F6FC; font-size: 13px; font-weight: bold; }
QLabel[skinstyle="accenttext"] { color: #00E5FF; }
QLabel[skinstyle="picture"] { background: transparent; }
QLabel#nodevice_picture { border-image: url(common/no_device.svg); }
QLabel#about_picture { border-image: url(common/app_icon.svg); }
QLabel#virtual_picture { border-image: url(common/surround.svg); }
QLabel#device_wuxian_logo { border-image: url(power/wireless.svg); }
QLabel#update_status_ok { border-image: url(common/done.svg); }

QPushButton { background-color: #1B202B; border: 1px solid #2C3340; border-radius: 5px; padding: 0 10px; color: #D8DEE9; }
QPushButton:hover { border-color: #00E5FF; color: #FFFFFF; }
QPushButton:pressed { background-color: #11151C; }
QPushButton:disabled { color: #4A5263; border-color: #20252F; }
QPushButton[skinstyle="primary"] { background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #00B8D4, stop:1 #7C4DFF); border: none; color: #FFFFFF; font-weight: bold; }
QPushButton[skinstyle="primary"]:hover { background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #18FFFF, stop:1 #9E7BFF); }
QPushButton[skinstyle="primary"]:disabled { background-color: #1A1F29; color: #4A5263; }
QPushButton[skinstyle="ghost"] { background: transparent; border: 1px solid #2C3340; color: #8A94A8; }
QPushButton[skinstyle="ghost"]:hover { color: #00E5FF; border-color: #00E5FF; }
QPushButton[skinstyle="record"] { color: #FF2D75; border-color: #5A1F33; }
QPushButton[skinstyle="title"] { background: transparent; border: none; border-radius: 4px; padding: 0; }
QPushButton[skinstyle="title"]:hover { background-color: rgba(255, 255, 255, 20); }
QPushButton#closebtn[skinstyle="title"]:hover { background-color: #E81E4C; }
QPushButton#logo_btn { background: transparent; border: none; border-image: url(common/logo.svg); }
QPushButton[skinstyle="arrow"] { background: rgba(255, 255, 255, 8); border: 1px solid #232936; padding: 0; }
QPushButton[skinstyle="iconbtn"] { padding: 0; }
QPushButton[skinstyle="colourwell"] { border: 2px solid #2C3340; border-radius: 6px; }
QPushButton[skinstyle="swatch"] { border: 2px solid #0B0D12; border-radius: 5px; padding: 0; }
QPushButton[skinstyle="swatch"]:checked { border: 2px solid #FFFFFF; }
QPushButton[skinstyle="swatch"]:hover { border: 2px solid #00E5FF; }
QPushButton[skinstyle="skinthumb"] { border: 2px solid #2C3340; border-radius: 6px; }
QPushButton[skinstyle="tab"], QPushButton[skinstyle="chip"] { background-color: #161A22; border: 1px solid #262C38; border-radius: 13px; color: #8A94A8; padding: 0 6px; }
QPushButton[skinstyle="tab"]:checked, QPushButton[skinstyle="chip"]:checked { background-color: rgba(0, 229, 255, 38); border-color: #00E5FF; color: #FFFFFF; }
QPushButton[skinstyle="optab"] { background: transparent; border: none; border-left: 3px solid transparent; border-radius: 0; text-align: left; padding-left: 14px; color: #8A94A8; font-size: 12px; font-weight: bold; }
QPushButton[skinstyle="optab"]:hover { color: #FFFFFF; background-color: rgba(255, 255, 255, 10); }
QPushButton[skinstyle="optab"]:checked { color: #FFFFFF; border-left: 3px solid #00E5FF; background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(0, 229, 255, 50), stop:1 rgba(0, 229, 255, 0)); }
QPushButton[skinstyle="bullet"] { background-color: #232936; border: none; border-radius: 3px; padding: 0; }
QPushButton[skinstyle="bullet"]:checked { background-color: #FF2D75; }
QPushButton[skinstyle="bigchoice"] { background-color: #161A22; border: 1px solid #262C38; border-radius: 10px; font-size: 13px; font-weight: bold; }
QPushButton[skinstyle="bigchoice"]:checked { border: 2px solid #7C4DFF; background-color: rgba(124, 77, 255, 40); }
QPushButton[skinstyle="devicecard"] { background-color: rgba(22, 26, 34, 220); border: 1px solid #262C38; border-radius: 10px; text-align: left; padding-left: 6px; color: #8A94A8; font-weight: bold; }
QPushButton[skinstyle="devicecard"]:hover { border-color: #3A4252; color: #FFFFFF; }
QPushButton[skinstyle="devicecard"]:checked { border: 1px solid #00E5FF; color: #FFFFFF; background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(0, 229, 255, 45), stop:1 rgba(22, 26, 34, 230)); }
QPushButton[skinstyle="lightctl"] { background-color: rgba(0, 229, 255, 20); border: 1px solid #1F4F5A; border-radius: 13px; color: #9FEFFF; font-size: 11px; font-weight: bold; }
QPushButton[skinstyle="lightctl"]:!checked { background-color: rgba(255, 45, 117, 20); border-color: #5A1F33; color: #FF8FB3; }
QPushButton#closebtn, QPushButton#set_in_update_wnd_btn { image: url(icons/close.svg); }
QPushButton#minbtn { image: url(icons/min.svg); }
QPushButton#maxbtn { image: url(icons/max.svg); }
QPushButton#restorebtn { image: url(icons/restore.svg); }
QPushButton#skinbtn { image: url(icons/skin.svg); }
QPushButton#skinbtn:hover { image: url(icons/skin_hot.svg); }
QPushButton#setbtn { image: url(icons/set.svg); }
QPushButton#setbtn:hover { image: url(icons/set_hot.svg); }
QPushButton#device_select_prev, QPushButton#bullet_selected_prev { image: url(icons/left.svg); }
QPushButton#device_select_next, QPushButton#bullet_selected_next { image: url(icons/right.svg); }
QPushButton#profile_fun_spread_btn { image: url(icons/menu.svg); }
QPushButton#device_profile_edit_save_btn, QPushButton#hs_EQ_btn_save { image: url(icons/save.svg); }
QPushButton#hs_EQ_btn_delete { image: url(icons/trash.svg); }
QPushButton#macro_btn_name_add { image: url(icons/plus.svg); }
QPushButton#macro_btn_name_sub { image: url(icons/minus.svg); }
QPushButton#macro_btn_name_edit { image: url(icons/edit.svg); }
QPushButton#macro_btn_up { image: url(icons/up.svg); }
QPushButton#macro_btn_down { image: url(icons/down.svg); }
QPushButton#macro_btn_uptop { image: url(icons/top.svg); }
QPushButton#macro_btn_downbottom { image: url(icons/bottom.svg); }
QPushButton#macro_inset_moveleftkey_btn { image: url(icons/mleft.svg); }
QPushButton#macro_inset_moverightkey_btn { image: url(icons/mright.svg); }
QPushButton#macro_inset_moveupkey_btn { image: url(icons/mup.svg); }
QPushButton#macro_inset_movedownkey_btn { image: url(icons/mdown.svg); }
QPushButton#music_setting_btn { image: url(icons/music.svg); }
QPushButton#Close_bkColor_btn { image: url(icons/nobg.svg); }

QCheckBox, QRadioButton { spacing: 7px; background: transparent; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; border: 1px solid #3A4252; background-color: #0E1116; }
QCheckBox::indicator { border-radius: 3px; }
QRadioButton::indicator { border-radius: 8px; }
QCheckBox::indicator:checked { background-color: #00E5FF; border-color: #00E5FF; image: url(icons/check_on.svg); }
QRadioButton::indicator:checked { background-color: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 #00E5FF, stop:0.45 #00E5FF, stop:0.55 #0E1116, stop:1 #0E1116); border-color: #00E5FF; }
QCheckBox:disabled, QRadioButton:disabled { color: #4A5263; }

QSlider::groove:horizontal { height: 4px; background: #262C38; border-radius: 2px; }
QSlider::sub-page:horizontal { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #00B8D4, stop:1 #7C4DFF); border-radius: 2px; }
QSlider::handle:horizontal { width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; background: #F2F6FC; border: 2px solid #00E5FF; }
QSlider::groove:vertical { width: 4px; background: #262C38; border-radius: 2px; }
QSlider::add-page:vertical { background: qlineargradient(x1:0, y1:1, x2:0, y2:0, stop:0 #00B8D4, stop:1 #7C4DFF); border-radius: 2px; }
QSlider::handle:vertical { width: 14px; height: 14px; margin: 0 -5px; border-radius: 7px; background: #F2F6FC; border: 2px solid #7C4DFF; }
QSlider::handle:disabled { background: #4A5263; border-color: #3A4252; }

QComboBox { background-color: #161A22; border: 1px solid #2C3340; border-radius: 5px; padding: 0 8px; color: #F2F6FC; combobox-popup: 0; }
QComboBox:hover { border-color: #00E5FF; }
QComboBox::drop-down { border: none; width: 22px; }
QComboBox::down-arrow { image: url(icons/down.svg); width: 12px; height: 12px; }
QComboBox QAbstractItemView { background-color: #161A22; border: 1px solid #2C3340; selection-background-color: rgba(0, 229, 255, 60); color: #F2F6FC; outline: none; }
QComboBox QAbstractItemView::item { min-height: 22px; padding: 0 8px; }
QComboBox QAbstractItemView::item:selected { background-color: rgba(0, 229, 255, 60); color: #FFFFFF; }
QFileDialog { background-color: #12151C; }
QFileDialog QAbstractItemView { background-color: #0E1116; border: 1px solid #2C3340; color: #D8DEE9; selection-background-color: rgba(0, 229, 255, 60); selection-color: #FFFFFF; }
QFileDialog QHeaderView::section { background-color: #161A22; color: #D8DEE9; border: none; border-right: 1px solid #2C3340; padding: 2px 6px; }
QFileDialog QToolButton { background-color: #1B202B; border: 1px solid #2C3340; border-radius: 4px; }
QLineEdit, QTextEdit, QPlainTextEdit { background-color: #0E1116; border: 1px solid #2C3340; border-radius: 4px; padding: 0 6px; color: #F2F6FC; selection-background-color: #00B8D4; }
QLineEdit:focus { border-color: #00E5FF; }
QListWidget { background-color: #0E1116; border: 1px solid #232936; border-radius: 4px; }
QListWidget::item:selected { background-color: rgba(0, 229, 255, 50); }
QProgressBar { background-color: #262C38; border: none; border-radius: 3px; }
QProgressBar::chunk { background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #00B8D4, stop:1 #7C4DFF); border-radius: 3px; }
QProgressBar[skinstyle="battery"] { background-color: #00E676; border: 1px solid #3A4252; border-radius: 3px; }
QProgressBar[skinstyle="battery"]::chunk { background-color: #1B202B; border-radius: 2px; }
QToolTip { background-color: #171B24; color: #F2F6FC; border: 1px solid #00E5FF; padding: 4px; }
QMenu { background-color: #171B24; border: 1px solid #2C3340; padding: 4px; }
QMenu::item { padding: 6px 24px 6px 28px; color: #D8DEE9; }
QMenu::item:selected { background-color: rgba(0, 229, 255, 45); color: #FFFFFF; }
QMenu::separator { height: 1px; background: #2C3340; margin: 4px 8px; }
"""
STYLE += """QPushButton[skinstyle="ghostsmall"] { background: transparent; border: 1px solid #2C3340; border-radius: 9px; color: #7F8A9E; font-size: 10px; padding: 0 6px; }
QPushButton[skinstyle="ghostsmall"]:hover { color: #00E5FF; border-color: #00E5FF; }
QPushButton[skinstyle="devicecard"] { font-size: 11px; padding-left: 4px; }
QPushButton[skinstyle="chip"] { font-size: 10px; padding: 0; }
"""
