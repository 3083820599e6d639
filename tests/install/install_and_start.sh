#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the desktop files, and starts the
# installed program offscreen from another folder: it must find its own application folder.
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/kalven-install.XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/trace.log" ] && tail -20 "$work/trace.log" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/kalven-engine bin/kalvenctl bin/kalven-devsim bin/kalven-hidlist \
         share/kalven-engine/DefaultData/DeviceTable.json share/kalven-engine/DefaultData/Language.config \
         share/kalven-engine/skin/res.xml share/kalven-engine/skin/XML/DeviceXml/keyboarddevice.ui \
         share/kalven-engine/SDK/linux/libosConfLib.so \
         share/applications/org.kalven.Engine.desktop share/icons/hicolor/scalable/apps/org.kalven.Engine.svg \
         share/metainfo/org.kalven.Engine.metainfo.xml share/dbus-1/interfaces/org.kalven.Device1.xml \
         share/dbus-1/interfaces/org.kalven.Engine1.xml lib/udev/rules.d/70-kalven-engine.rules \
         share/man/man1/kalven-engine.1.gz share/man/man1/kalvenctl.1.gz share/man/man1/kalven-devsim.1.gz \
         share/man/man1/kalven-hidlist.1.gz; do
  [ -e "$prefix/$f" ] || fail "$f was not installed"
done
[ ! -e "$prefix/share/kalven-engine/skin/tools" ] || fail "the skin generator was installed"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/org.kalven.Engine.desktop" || fail "desktop entry"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/org.kalven.Engine.metainfo.xml" >/dev/null || fail "metainfo"
fi
# Software centres find the program by a plugged-in product: one modalias per product of the
# installed device table, and no other.
python3 - "$prefix" <<'EOF' || fail "the metainfo's modaliases differ from the device table's products"
import json, re, sys
prefix = sys.argv[1]
with open(f"{prefix}/share/kalven-engine/DefaultData/DeviceTable.json", encoding="utf-8") as f:
    rows = json.load(f)["DeviceTable"]
want = {f"usb:v{r['VendorId']:04X}p{r['ProductId']:04X}*" for r in rows}
with open(f"{prefix}/share/metainfo/org.kalven.Engine.metainfo.xml", encoding="utf-8") as f:
    have = re.findall(r"<modalias>([^<]*)</modalias>", f.read())
sys.exit(0 if want and sorted(have) == sorted(want) else 1)
EOF

# Started from an unrelated folder, with no hint where its data is.
mkdir -p "$work/root/sys/class/hidraw" "$work/root/dev" "$work/elsewhere"
cd "$work/elsewhere"
[ "$("$prefix/bin/kalvenctl" list >/dev/null 2>&1; echo $?)" = 3 ] || fail "kalvenctl without an engine must end with 3"
env -u KALVEN_APP_DIR -u DISPLAY QT_QPA_PLATFORM=offscreen KALVEN_HID_ROOT="$work/root" \
    KALVEN_TRACE="$work/trace.log" XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
    "$prefix/bin/kalven-engine" &
pid=$!
for _ in $(seq 1 600); do
  grep -q "窗口置前" "$work/trace.log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "the installed program ended early"
  sleep 0.1
done
grep -q "窗口置前" "$work/trace.log" || fail "the installed program did not come up"
grep -qF "application folder $prefix/share/kalven-engine" "$work/trace.log" || fail "the installed program did not use its installed data"
grep -q "did not build" "$work/trace.log" && fail "a skin did not build"
out=$("$prefix/bin/kalvenctl" list) || fail "kalvenctl list against the installed program"
[ "$out" = "no device connected" ] || fail "kalvenctl list said: $out"
kill -TERM "$pid"
wait "$pid" || fail "the installed program did not end cleanly"
pid=""
echo "installed program ran from $work/elsewhere"
