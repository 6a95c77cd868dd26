#!/usr/bin/env bash
# Shell helper for the loopback demo service (tools/demo-service): starts it on a free port,
# waits until it answers, prints the port, and stops it again so no process is left behind.
#
# As a command:
#   demo_service.sh start STATE_DIR [service options]  start; print the port; exit 1 on failure
#   demo_service.sh stop STATE_DIR                     SIGTERM and wait (SIGKILL after 10 s);
#                                                      exit 0 when it stopped by itself
#   demo_service.sh port STATE_DIR                     print the port of a started service
#   demo_service.sh settings PORT                      the [setting] lines of the shipped
#                                                      const.dat that carry the port, moved to PORT
# Sourced: the same as the functions demo_service_start, demo_service_stop, demo_service_port
# and demo_service_settings. STATE_DIR keeps the pid, the port and the service's output.
# QUILLORY_PYTHON chooses the interpreter (default: /usr/bin/python3, else python3 from PATH).

_demo_service_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

_demo_service_python() {
  if [ -n "${QUILLORY_PYTHON:-}" ]; then
    echo "$QUILLORY_PYTHON"
  elif [ -x /usr/bin/python3 ]; then
    echo /usr/bin/python3
  else
    echo python3
  fi
}

# True while the process runs (a zombie does not count).
_demo_service_running() {
  local state
  state=$(sed -e 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ]
}

# True while the process runs and is a demo service, so a reused pid is never signalled.
_demo_service_alive() {
  tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -q 'demo_service.py' && _demo_service_running "$1"
}

# A listener answers on 127.0.0.1:PORT.
_demo_service_answers() {
  curl -s -o /dev/null --max-time 5 --noproxy '*' "http://127.0.0.1:$1/__log"
}

demo_service_start() {
  local dir=$1
  shift
  if [ -z "$dir" ]; then
    echo "demo_service_start: STATE_DIR missing" >&2
    return 2
  fi
  mkdir -p "$dir"
  rm -f "$dir/port" "$dir/pid"
  "$(_demo_service_python)" "$_demo_service_root/tools/demo-service/demo_service.py" \
    --port 0 --port-file "$dir/port" "$@" >"$dir/service.log" 2>&1 </dev/null &
  local pid=$!
  echo "$pid" >"$dir/pid"
  local i port
  # The first start on a fresh machine makes the media with ffmpeg (a few seconds); the limit
  # only keeps a broken service from hanging the caller.
  for ((i = 0; i < 6000; i++)); do
    if ! _demo_service_running "$pid"; then
      wait "$pid" 2>/dev/null
      echo "demo-service ended at start:" >&2
      cat "$dir/service.log" >&2
      rm -f "$dir/pid"
      return 1
    fi
    if [ -s "$dir/port" ]; then
      port=$(cat "$dir/port")
      if _demo_service_answers "$port"; then
        echo "$port"
        return 0
      fi
    fi
    sleep 0.02
  done
  echo "demo-service did not answer in time" >&2
  demo_service_stop "$dir" >/dev/null
  return 1
}

demo_service_stop() {
  local dir=$1 pid i rc=0
  pid=$(cat "$dir/pid" 2>/dev/null) || return 0
  if _demo_service_alive "$pid"; then
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 1000; i++)); do
      _demo_service_alive "$pid" || break
      sleep 0.01
    done
    if _demo_service_alive "$pid"; then
      kill -KILL "$pid" 2>/dev/null
      rc=1
    fi
  fi
  # Reaps it when this shell started it (sourced use); otherwise its parent already has.
  wait "$pid" 2>/dev/null
  local status=$?
  if [ "$rc" -eq 0 ] && [ "$status" -ne 0 ] && [ "$status" -ne 127 ]; then
    rc=1
  fi
  rm -f "$dir/pid" "$dir/port"
  return $rc
}

demo_service_port() {
  cat "$1/port"
}

demo_service_settings() {
  local port=$1
  awk -v port="$port" '
    /^[[:space:]]*\[/ { insection = (tolower($0) ~ /^[[:space:]]*\[setting\]/); next }
    insection && /^[^;]/ && index($0, "127.0.0.1:18475") {
      gsub(/127\.0\.0\.1:18475/, "127.0.0.1:" port)
      print
    }
  ' "$_demo_service_root/res/const.dat"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  command=${1:-}
  shift || true
  case "$command" in
    start) demo_service_start "$@" ;;
    stop) demo_service_stop "$@" ;;
    port) demo_service_port "$@" ;;
    settings) demo_service_settings "$@" ;;
    *)
      sed -n '2,14p' "$0" >&2
      exit 2
      ;;
  esac
fi
