#!/bin/sh
# Takes the pictures of docs/runner.md under Xvfb: the splash window over the desktop, and the
# about window. Needs a build folder with the program and runner_WindowsTest built:
#   scripts/runner-screenshots.sh build/<name>
set -eu
src="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$src/build/default}" && pwd)"
out="$src/docs/img"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/run" "$tmp/config/Quillory"
chmod 700 "$tmp/run"
printf '[setting]\nApp.Splash=1\n' > "$tmp/config/Quillory/setting.dat"
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_DIRS="$tmp/allusers"
unset QUILLORY_PROGRAM_DIR QT_QPA_PLATFORM || true
# Xvfb shows no root background: a plain picture window stands in for the desktop, so that the
# transparent corners of the splash show what lies behind them.
convert -size 1024x768 gradient:'#8fa3b3'-'#55697a' "$tmp/desktop.png"
xvfb-run -a -s '-screen 0 1024x768x24' sh -c "
  display -geometry 1024x768+0+0 '$tmp/desktop.png' &
  sleep 1
  '$build/quillory' /h &
  sleep 2
  import -window root '$out/runner-splash.png'
  '$build/quillory' /s
  sleep 0.5
  QT_QPA_PLATFORM=xcb QUILLORY_SCREENSHOT_CMD=\"import -window root '$out/runner-about.png'\" \
    '$build/tests/runner_WindowsTest' --gtest_filter='*AboutScreenshot*'
  kill %1 2>/dev/null || true
"
echo "written: $out/runner-splash.png $out/runner-about.png"
