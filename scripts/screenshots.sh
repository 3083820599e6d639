#!/usr/bin/env bash
# Renders the README's screenshots (the main window with each product's page) with the skin
# renderer of a build and copies them to docs/screenshots/.
# Usage: bash scripts/screenshots.sh [build folder]   (default build-release)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-release}
cmake --build "$build" --target kalven_screenshots
mkdir -p "$here/docs/screenshots"
cp "$build"/screenshots/main-*.png "$here/docs/screenshots/"
ls -l "$here/docs/screenshots"
