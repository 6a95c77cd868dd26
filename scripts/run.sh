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
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
# The shipped const.dat points at the demo service on this port; start it unless one answers.
if ! curl -s -o /dev/null --max-time 2 --noproxy '*' http://127.0.0.1:18475/__log; then
  PORT_FILE=$(mktemp)
  rm -f "$PORT_FILE"
  "$PYTHON" tools/demo-service/demo_service.py --port 18475 --port-file "$PORT_FILE" >/dev/null 2>&1 &
  SERVICE_PID=$!
  trap '[ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null; rm -f "$PORT_FILE"' EXIT
  # The first start makes the demo media with ffmpeg, which takes a few seconds.
  for _ in $(seq 1 300); do
    [ -s "$PORT_FILE" ] && break
    kill -0 "$SERVICE_PID" 2>/dev/null || { echo "demo service did not start" >&2; exit 1; }
    sleep 0.1
  done
fi
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox"
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
"$PROGRAM_DIR/quillory" "$@"
