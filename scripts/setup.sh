#!/usr/bin/env bash
# Installs everything the builds and tests need on a Debian 12 machine. Idempotent: when every
# package is already there it only checks and returns.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  g++-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 xvfb xauth x11-utils xdotool xclip imagemagick openbox xterm xdg-utils file
  libfltk1.3-dev fluid libx11-dev libxext-dev libxft-dev libxinerama-dev libxfixes-dev libxcursor-dev libxrender-dev
  libxrandr-dev
  libxtst-dev trayer
  libsystemd-dev dbus-daemon dbus-bin
  googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  librsvg2-bin icoutils nsis lintian dpkg-dev systemd man-db util-linux
  lirc python3 python3-markdown
  libwayland-dev wayland-protocols libxkbcommon-dev sway xwayland wev foot weston
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  # lirc brings the infrared daemon's clients (irw, irexec, irsend) that the server's tests run; the
  # daemon itself must not start: while installing, a policy-rc.d refuses every service start.
  policy=/usr/sbin/policy-rc.d
  madePolicy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    madePolicy=1
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  status=0
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  [ "$madePolicy" = 0 ] || "${sudo_cmd[@]}" rm -f "$policy"
  # Nor at the next boot, where systemd runs (only when lirc came with this run: a machine whose
  # user runs the daemon keeps it).
  if [[ " ${missing[*]} " == *" lirc "* ]] && [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    "${sudo_cmd[@]}" systemctl disable --now lircd.socket lircd.service irexec.service lircd-uinput.service \
      lircmd.service >/dev/null 2>&1 || true
  fi
  [ "$status" = 0 ] || exit "$status"
else
  echo "setup: all packages present"
fi
