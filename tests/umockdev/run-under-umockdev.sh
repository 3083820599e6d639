#!/usr/bin/env bash
# Runs a test program with umockdev's preload library in front of it. In the sanitizer
# build the AddressSanitizer runtime is then second in the library list, which it refuses
# unless told that the order is intended: the preload library only wraps file and device
# calls and hands them on, so the sanitizer's own wrappers still see every call.
set -euo pipefail
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
exec umockdev-wrapper "$@"
