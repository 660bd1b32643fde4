#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pellumbra from its program folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLUMBRA_TESTS=OFF
cmake --build "$root/build/release" --target Pellumbra
cd "$root/build/release/program"
exec ./Pellumbra "$@"
