#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the program on the
# virtual devices (no hardware needed): kalven-devsim serves a keyboard, a mouse, a mouse
# pad and a headset on a virtual HID root, and the program is pointed at that root.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

bash scripts/install-deps.sh

build="${KALVEN_DEMO_BUILD:-build-release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKALVEN_BUILD_GUI=ON -DKALVEN_BUILD_TESTS=OFF -DKALVEN_BUILD_BENCH=OFF -DKALVEN_ONLY=
cmake --build "$build" -j"$(nproc)"

root="$(mktemp -d /tmp/kvhid-demo.XXXXXX)"
export KALVEN_HID_ROOT="$root"
# The headset's sound card is the virtual one of this build (an ALSA control plugin); its
# controls can be watched with: ALSA_CONFIG_PATH="$ALSA_CONFIG_PATH" amixer -D kalven_headset contents
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$(cd "$build" && pwd)/sim/kalven-virtual-card.conf"
# The devices stay until this script ends; their frame trace goes to a log beside the root.
"$build/sim/kalven-devsim" --root "$root" keyboard mouse mousepad headset < /dev/null > "$root.log" 2>&1 &
devsim=$!
cleanup() { kill "$devsim" 2>/dev/null || true; wait "$devsim" 2>/dev/null || true; rm -rf "$root" "$root.log"; }
trap cleanup EXIT
for _ in $(seq 50); do
  [ -n "$(ls -A "$root/sys/class/hidraw" 2>/dev/null)" ] && break
  sleep 0.1
done

# Runs a command as a child, so that this script is still there to clean up when it ends:
# INT, TERM and HUP are passed on to it, and the script returns the command's exit status.
# Under xvfb-run the signal goes to the program xvfb-run started: xvfb-run itself would die
# of it before its own clean-up ran, and the X server must outlive the program's last
# requests; xvfb-run stops it when the program has ended.
child=""
via_xvfb=0
forward() {
  local targets="$child" kids="" pid name
  if [ "$via_xvfb" = 1 ]; then
    read -r kids < "/proc/$child/task/$child/children" 2>/dev/null || true
    targets=""
    for pid in $kids; do
      read -r name < "/proc/$pid/comm" 2>/dev/null || continue
      [ "$name" = Xvfb ] || targets="$targets $pid"
    done
    targets="${targets:-$child}"
  fi
  # shellcheck disable=SC2086
  kill -s "$1" $targets 2>/dev/null || true
}
run_child() {
  # A job of its own: an asynchronous command of a script would otherwise ignore INT.
  set -m
  "$@" &
  child=$!
  set +m
  trap 'forward INT' INT
  trap 'forward TERM' TERM
  trap 'forward HUP' HUP
  local status
  while :; do
    status=0
    wait "$child" || status=$?
    # A signal passed on interrupts the wait; the child may still be ending.
    kill -0 "$child" 2>/dev/null || break
  done
  trap - INT TERM HUP
  return "$status"
}

status=0
if [ -x "$build/app/kalven-engine" ]; then
  # Without a display of its own the window is drawn off screen.
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting under Xvfb (nothing will be visible; set DISPLAY to see the window)."
    via_xvfb=1
    run_child xvfb-run -a "$build/app/kalven-engine" "$@" || status=$?
  else
    run_child "$build/app/kalven-engine" "$@" || status=$?
  fi
else
  "$build/tools/kalven-hidlist"
  echo
  echo "The virtual devices received these frames:"
  sleep 0.2
  cat "$root.log"
fi
exit "$status"
