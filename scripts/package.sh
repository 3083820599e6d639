#!/usr/bin/env bash
# Builds the Debian package from a release build and checks it with lintian.
# Usage: bash scripts/package.sh [build folder]   (default build-package)
# The package lands in the build folder as kalven-engine_<version>_<arch>.deb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-package}
KALVEN_WITH_LINTIAN=1 bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DKALVEN_BUILD_TESTS=OFF -DKALVEN_BUILD_BENCH=OFF -DKALVEN_SANITIZE=OFF
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB)
deb=$(ls -t "$build"/kalven-engine_*.deb | head -1)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Depends/p'
if command -v lintian >/dev/null; then
  # Errors fail the script; warnings are shown.
  lintian --fail-on error --no-tag-display-limit "$deb"
fi
