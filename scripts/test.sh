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
ctest --preset "$preset" -j "$jobs"
