#!/usr/bin/env bash
# Installs every Debian package the build, the viewer and the tests need.
# Idempotent: packages already present are not touched, and apt is not even
# asked when nothing is missing.
set -euo pipefail

packages=(
  # tool chain
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config git python3
  # libraries
  qt6-base-dev qt6-svg-dev libgif-dev zlib1g-dev libturbojpeg0-dev libgnutls28-dev
  nettle-dev libgmp-dev qtkeychain-qt6-dev libsecret-1-0
  # lupdate and lrelease for the catalogues, and Qt's own catalogues
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  # the Wayland platform and its keyboard-shortcuts-inhibit protocol; xcb for the grab tests
  qt6-wayland qt6-wayland-dev qt6-base-private-dev wayland-protocols libwayland-dev libxcb1-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # real VNC peers and a display for the UI tests and the demo desktop
  xvfb xauth x11vnc tigervnc-standalone-server tigervnc-tools
  xdotool x11-apps x11-utils x11-xserver-utils xterm imagemagick xclip
  fonts-dejavu-core fonts-liberation
  # headless Wayland compositors for the native Wayland tests (sway for shortcut
  # inhibition), a virtual keyboard and the Wayland clipboard tools
  weston sway wtype wl-clipboard
  # raw key codes and lock keys: a QEMU to type at, setxkbmap for the viewer's
  # layouts, XCB for the local lock keys and RandR for the monitors' order
  qemu-system-x86 x11-xkb-utils libxcb1-dev libxcb-randr0-dev
  # certificates and an SSH gateway for the encrypted-connection tests
  gnutls-bin openssl openssh-client openssh-server
  # a private D-Bus and Secret Service for the keyring tests
  dbus-daemon gnome-keyring libsecret-tools
  # libvncclient, the yardstick the scripted login servers are checked against
  libvncserver-dev
  # desktop integration checks and the Debian package
  desktop-file-utils appstream librsvg2-bin dpkg-dev fakeroot file lintian shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
