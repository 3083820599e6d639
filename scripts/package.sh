#!/usr/bin/env bash
# Builds the Debian package from a release build and checks it with lintian.
# Usage: bash scripts/package.sh [build folder]   (default build-package)
# The package lands in the build folder as kalven-engine_<version>_<arch>.deb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-package}
KALVEN_WITH_LINTIAN=1 bash "$here/scripts/install-deps.sh"
# Debian's hardening, as a package built by debian/rules gets it: fortified functions, the
# strong stack protector, read-only relocations bound at start-up; gcc makes PIE by default.
cd "$here"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DKALVEN_BUILD_TESTS=OFF -DKALVEN_BUILD_BENCH=OFF -DKALVEN_SANITIZE=OFF \
      -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
      -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
      -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS"
cmake --build "$build" -j"${KALVEN_JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB)
deb=$(ls -t "$build"/kalven-engine_*.deb | head -1)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Depends/p'

# Every program and library in the package must carry the hardening, or the build is wrong.
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
dpkg-deb -x "$deb" "$check"
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  # Read into variables first: grep -q ending a pipe early would fail it under pipefail.
  headers=$(readelf -hlW "$f")
  dyn=$(readelf -dW "$f")
  syms=$(readelf -sW --dyn-syms "$f")
  grep -q GNU_RELRO <<<"$headers" || { echo "no RELRO: $f" >&2; exit 1; }
  grep -Eq 'BIND_NOW|FLAGS.*NOW' <<<"$dyn" || { echo "not bound at start-up (-z now): $f" >&2; exit 1; }
  grep -q 'Type:.*DYN' <<<"$headers" || { echo "not position independent: $f" >&2; exit 1; }
  case "$f" in */bin/*)
    grep -q '__stack_chk_fail' <<<"$syms" || { echo "no stack protector: $f" >&2; exit 1; }
    grep -q '_chk@' <<<"$syms" || { echo "no fortified functions: $f" >&2; exit 1; }
  esac
done < <(find "$check/usr/bin" "$check/usr/lib" -type f -print0)
echo "hardening: RELRO, bind-now and PIE on every ELF file; stack protector and fortify in every program"
if command -v lintian >/dev/null; then
  # Errors and warnings fail the script; pedantic and informational tags are shown.
  lintian --pedantic --info --fail-on error,warning --tag-display-limit 0 "$deb"
fi
