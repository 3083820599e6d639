#!/usr/bin/env python3
"""Checks the include direction between the tree's layers and where concrete device classes
may be named. Prints each breach as file:line and exits 1 when there is any.

Layers, lowest first: the core (no Qt Widgets or Qt Gui), then beside each other the device API on
the session bus (bus/, also without widgets) and the skin toolkit (shell/), the feature UIs (any
*/ui/ folder) and the application (app/). A layer includes only from its own layer and
the ones below. Concrete device classes are named only in their device's own files."""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
root = os.path.abspath(root)
qt_dir = sys.argv[2] if len(sys.argv) > 2 else "/usr/include/x86_64-linux-gnu/qt6"
# Without Qt's headers the check would know no user-interface header and pass for nothing.
if not os.path.isdir(os.path.join(qt_dir, "QtWidgets")) or not os.path.isdir(os.path.join(qt_dir, "QtGui")):
    print(f"Qt's include folder {qt_dir} has no QtWidgets and QtGui headers: the layers cannot be checked")
    sys.exit(1)

CORE = ["platform", "transport", "devices", "profiles", "macros", "keys", "lighting", "mouse", "headset", "update"]
SOURCES = (".h", ".cpp")
include_re = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
concrete_re = re.compile(r"\bCKestrova(Keyboard|Mouse|MousePad|DO6533|Headset)(Device|Model)\b")
# A device's own files carry its product's name; the page registry names every page class and
# the model factory every model class.
device_file_re = re.compile(r"^(keyboard|mouse|mousepad|headset|do6533)_")

# The core draws nothing and takes no input events: neither Qt Widgets nor Qt Gui.
widget_headers = set()
for module in ("QtWidgets", "QtGui"):
    folder = os.path.join(qt_dir, module)
    if os.path.isdir(folder):
        widget_headers |= {n for n in os.listdir(folder) if n.startswith("Q") and "." not in n}
    widget_headers.add(module)


def layer_of(rel):
    parts = rel.split("/")
    if parts[0] == "app":
        return 3
    if "ui" in parts[:-1]:
        return 2
    if parts[0] in ("shell", "bus"):
        return 1
    if parts[0] in CORE:
        return 0
    return None


def included_layer(path):
    parts = path.split("/")
    if len(parts) < 2:
        return None
    return layer_of(path)


breaches = []
for top in CORE + ["bus", "shell", "app"]:
    for dirpath, _, files in os.walk(os.path.join(root, top)):
        for name in files:
            if not name.endswith(SOURCES):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            own = layer_of(rel)
            # Build tools beside a library are programs of their own, not part of its layer.
            if "/tools/" in "/" + rel:
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = include_re.match(line)
                    if m:
                        target = m.group(1)
                        if (own == 0 or rel.startswith("bus/")) and (target in widget_headers or target.split("/")[0] in ("QtWidgets", "QtGui")):
                            breaches.append(f"{rel}:{number}: a layer without widgets includes the user-interface header <{target}>")
                        t = included_layer(target)
                        if t is not None and own is not None and t > own:
                            breaches.append(f"{rel}:{number}: includes \"{target}\" from a layer above it")
                    if concrete_re.search(line):
                        in_devices = rel.startswith("devices/")
                        own_file = device_file_re.match(name) or name in ("device_pages.cpp", "device_factory.cpp")
                        if not (in_devices and own_file):
                            breaches.append(f"{rel}:{number}: names a concrete device class outside its device's files")

for b in breaches:
    print(b)
sys.exit(1 if breaches else 0)
