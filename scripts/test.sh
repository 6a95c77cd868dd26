#!/usr/bin/env bash
# Installs what is missing, builds once and runs every test through CTest, in parallel.
# Usage: scripts/test.sh [preset]   (default: "default"; "asan" for AddressSanitizer + UBSan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
bash scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
jobs=$(nproc)
# A failing test prints its own output, so a fault seen once on CI can be read afterwards.
ctest --preset "$preset" -j "$jobs" --output-on-failure
