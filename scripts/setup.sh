#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: runs apt-get only when a package is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  # Qt 6: widgets, WebEngine, SVG
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-svg-dev
  qt6-declarative-dev
  libqt6svg6 libqt6webenginecore6-bin libgl-dev
  # transfers, regular expressions, compression, pictures
  libcurl4-openssl-dev libpcre2-dev zlib1g-dev libjpeg-dev libpng-dev
  # benchmark peer of the skin pixel work (bench/pixels)
  libpixman-1-dev
  # the X connection: whether a compositor shows translucent windows
  libxcb1-dev
  # FFmpeg (loaded at run time; headers for the build) and the MP3 encoder
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev
  libavfilter-dev libavdevice-dev libpostproc-dev libmp3lame0
  # test peers and tools
  ffmpeg id3v2 python3 python3-mutagen curl xvfb xauth x11-utils imagemagick
  fonts-liberation fonts-wqy-microhei fonts-noto-color-emoji googletest libgtest-dev libgmock-dev
  # the user-path test: real input through the X server, a window manager, a tray (trayer) and a stand-in tray;
  # wmctrl sends the window manager the requests a task bar sends
  xdotool openbox trayer wmctrl libx11-dev libxfixes-dev libxdamage-dev
  # the desktop opener ("Open Destination File/Folder", web pages)
  xdg-utils
  # certutil: the browser view's certificate import into the user's NSS database
  libnss3-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
