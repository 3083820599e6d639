"""Small writer of Qt Designer .ui files and the text table shared by the skin generator."""
from xml.sax.saxutils import escape, quoteattr

QT_CLASSES = {
    "QWidget", "QFrame", "QLabel", "QPushButton", "QToolButton", "QRadioButton", "QCheckBox",
    "QSlider", "QComboBox", "QLineEdit", "QTextEdit", "QPlainTextEdit", "QListWidget",
    "QStackedWidget", "QProgressBar", "QScrollArea", "QGroupBox", "QSpinBox", "Line",
}

# Every text id the skin or the program shows: id -> (English, Simplified Chinese).
TEXTS = {}


def T(tid, en, cn):
    if tid in TEXTS and TEXTS[tid] != (en, cn):
        raise SystemExit("text id %s defined twice with different texts" % tid)
    TEXTS[tid] = (en, cn)
    return tid


class W:
    """One widget of a layout file."""

    def __init__(self, cls, name, geo=None, text=None, tip=None, props=None, dyn=None,
                 children=None, layout=None, visible=True, items=None, style=None):
        self.cls = cls
        self.name = name
        self.geo = geo            # (x, y, w, h) or None inside a layout
        self.text = text          # text id (resolved through TEXTS) or None
        self.tip = tip            # tooltip text id
        self.props = props or {}  # standard properties
        self.dyn = dyn or {}      # dynamic properties (skin attributes)
        self.children = children or []
        self.layout = layout      # ("h" | "v", spacing, (l, t, r, b)) or None
        self.visible = visible
        self.items = items        # combo items: list of text ids
        self.style = style        # value of the "skinstyle" attribute the style sheet keys on

    def add(self, *ws):
        self.children.extend(ws)
        return self


def _value(v):
    if isinstance(v, bool):
        return "<bool>%s</bool>" % ("true" if v else "false")
    if isinstance(v, int):
        return "<number>%d</number>" % v
    if isinstance(v, float):
        return "<double>%g</double>" % v
    if isinstance(v, tuple) and v and v[0] == "enum":
        return "<enum>%s</enum>" % v[1]
    if isinstance(v, tuple) and v and v[0] == "set":
        return "<set>%s</set>" % v[1]
    if isinstance(v, tuple) and v and v[0] == "size":
        return "<size><width>%d</width><height>%d</height></size>" % (v[1], v[2])
    if isinstance(v, tuple) and v and v[0] == "font":
        return "<font><pointsize>%d</pointsize>%s</font>" % (
            v[1], "<bold>true</bold>" if len(v) > 2 and v[2] else "")
    return "<string>%s</string>" % escape(str(v))


class Writer:
    def __init__(self):
        self.used_ids = set()
        self.custom = set()

    def _prop(self, out, ind, name, value, dyn=False):
        out.append('%s<property name=%s%s>%s</property>' % (
            ind, quoteattr(name), ' stdset="0"' if dyn else "", _value(value)))

    def widget(self, w, out, depth, in_layout):
        ind = " " * depth
        if w.cls not in QT_CLASSES:
            self.custom.add(w.cls)
        out.append("%s<widget class=%s name=%s>" % (ind, quoteattr(w.cls), quoteattr(w.name)))
        i2 = ind + " "
        if w.geo is not None and not in_layout:
            x, y, ww, hh = w.geo
            out.append("%s<property name=\"geometry\"><rect><x>%d</x><y>%d</y><width>%d</width>"
                       "<height>%d</height></rect></property>" % (i2, x, y, ww, hh))
        if w.geo is not None and in_layout:
            self._prop(out, i2, "minimumSize", ("size", w.geo[2], w.geo[3]))
            self._prop(out, i2, "maximumSize", ("size", w.geo[2], w.geo[3]))
        if w.text is not None:
            if w.text not in TEXTS:
                raise SystemExit("text id %s has no texts" % w.text)
            self.used_ids.add(w.text)
            prop = "title" if w.cls == "QGroupBox" else "text"
            self._prop(out, i2, prop, TEXTS[w.text][0])
            self._prop(out, i2, "titleid" if prop == "title" else "textid", w.text, dyn=True)
        if w.tip is not None:
            if w.tip not in TEXTS:
                raise SystemExit("text id %s has no texts" % w.tip)
            self.used_ids.add(w.tip)
            self._prop(out, i2, "toolTip", TEXTS[w.tip][0])
            self._prop(out, i2, "tooltipid", w.tip, dyn=True)
        for k, v in w.props.items():
            self._prop(out, i2, k, v)
        if not w.visible:
            self._prop(out, i2, "visible", False)
        if w.style:
            self._prop(out, i2, "skinstyle", w.style, dyn=True)
        for k, v in w.dyn.items():
            self._prop(out, i2, k, v, dyn=True)
        if w.items:
            for tid in w.items:
                if tid not in TEXTS:
                    raise SystemExit("text id %s has no texts" % tid)
                self.used_ids.add(tid)
                out.append("%s<item><property name=\"text\"><string>%s</string></property></item>" % (
                    i2, escape(TEXTS[tid][0])))
            self._prop(out, i2, "itemids", ";".join(w.items), dyn=True)
        if w.layout:
            kind, spacing, margins = w.layout
            cls = "QHBoxLayout" if kind == "h" else "QVBoxLayout"
            out.append("%s<layout class=\"%s\" name=\"%s_box\">" % (i2, cls, w.name))
            self._prop(out, i2 + " ", "spacing", spacing)
            for side, m in zip(("leftMargin", "topMargin", "rightMargin", "bottomMargin"), margins):
                self._prop(out, i2 + " ", side, m)
            for c in w.children:
                out.append("%s <item>" % i2)
                if c == "stretch":
                    orient = "Qt::Horizontal" if kind == "h" else "Qt::Vertical"
                    out.append("%s  <spacer name=\"%s_stretch\"><property name=\"orientation\"><enum>%s</enum>"
                               "</property></spacer>" % (i2, w.name, orient))
                else:
                    self.widget(c, out, depth + 3, True)
                out.append("%s </item>" % i2)
            out.append("%s</layout>" % i2)
        else:
            for c in w.children:
                self.widget(c, out, depth + 1, False)
        out.append("%s</widget>" % ind)

    def document(self, root):
        self.custom = set()
        out = ['<?xml version="1.0" encoding="UTF-8"?>',
               "<!-- Generated by skin/tools/gen_skin.py; edit there or in Qt Designer. -->",
               '<ui version="4.0">', " <class>%s</class>" % root.name]
        self.widget(root, out, 1, False)
        if self.custom:
            out.append(" <customwidgets>")
            for c in sorted(self.custom):
                out.append("  <customwidget><class>%s</class><extends>QWidget</extends>"
                           "<header>skin-class</header></customwidget>" % c)
            out.append(" </customwidgets>")
        out.append("</ui>")
        return "\n".join(out) + "\n"
