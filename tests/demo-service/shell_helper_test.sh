#!/usr/bin/env bash
# The shell helper tests/support/demo_service.sh, used sourced and as a command: it starts the
# service on a free port, the service answers there, and stop leaves no process and no listener.
set -u
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
helper="$root/tests/support/demo_service.sh"
work=$(mktemp -d)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cleanup() {
  bash "$helper" stop "$work/a" >/dev/null 2>&1
  bash "$helper" stop "$work/b" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

gone() { # pid port: the process has ended and nobody listens on the port
  local pid=$1 port=$2
  if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q demo_service.py; then
    fail "process $pid still exists"
  fi
  curl -s -o /dev/null --max-time 5 --noproxy '*' "http://127.0.0.1:$port/info"
  [ $? -eq 7 ] || fail "port $port still answers"
}

# Sourced use.
# shellcheck source=/dev/null
source "$helper"
port=$(demo_service_start "$work/a") || fail "start (sourced)"
pid=$(cat "$work/a/pid")
[[ "$port" =~ ^[0-9]+$ ]] || fail "port '$port' is not a number"
[ "$(demo_service_port "$work/a")" = "$port" ] || fail "port file"
page=$(curl -s --noproxy '*' "http://127.0.0.1:$port/search?q=test+song&page=1")
grep -q 'data-id="abc123"' <<<"$page" || fail "search page"
mapfile -t lines < <(demo_service_settings "$port")
[ "${#lines[@]}" -eq 14 ] || fail "expected 14 port settings, got ${#lines[@]}"
for line in "${lines[@]}"; do
  [[ "$line" == *"=http://127.0.0.1:$port/"* ]] || fail "setting without the port: $line"
done
[ "${lines[0]}" = "SearchKeyURL=http://127.0.0.1:$port/search?q=" ] || fail "first setting: ${lines[0]}"
demo_service_stop "$work/a" || fail "stop (sourced) was not clean"
gone "$pid" "$port"

# As a command, three times in a row.
for round in 1 2 3; do
  port=$(bash "$helper" start "$work/b" --update-mode new) || fail "start (command) round $round"
  pid=$(cat "$work/b/pid")
  reply=$(curl -s --noproxy '*' "http://127.0.0.1:$port/update?ACTION=Update")
  grep -q '^Result=1' <<<"$reply" || fail "service options are passed on (round $round)"
  bash "$helper" stop "$work/b" || fail "stop (command) round $round"
  gone "$pid" "$port"
done

# Stopping what is not running is harmless.
bash "$helper" stop "$work/b" || fail "second stop"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "shell helper: all checks passed"
