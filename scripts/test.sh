#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

bash scripts/install-deps.sh

build="${KALVEN_TEST_BUILD:-build-asan}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKALVEN_SANITIZE=ON -DKALVEN_WERROR=ON \
  -DKALVEN_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
# Keep tests away from the user's data, the real HID devices and any display.
unset DISPLAY WAYLAND_DISPLAY
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
