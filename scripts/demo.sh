#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the program on the
# virtual devices (no hardware needed).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

bash scripts/install-deps.sh

build="${KALVEN_DEMO_BUILD:-build-release}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKALVEN_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"

exec "$build/sim/kalven-demo" "$@"
