#!/usr/bin/env bash
# Installs what is missing, builds the program, starts the loopback demo service on its shipped
# port and runs the program against it. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
PROGRAM_DIR="$PWD/build/default"
SERVICE_PID=""
if [ -f tools/demo-service/demo_service.py ]; then
  python3 tools/demo-service/demo_service.py --port 18475 >/dev/null 2>&1 &
  SERVICE_PID=$!
  trap '[ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null || true' EXIT
fi
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
"$PROGRAM_DIR/quillory" "$@"
