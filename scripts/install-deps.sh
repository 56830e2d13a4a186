#!/usr/bin/env bash
# Installs every Debian package Stayvant needs to build, test and run.
# Idempotent: quiet and quick when everything is already present.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git make
  # the linker of the test and fuzz builds (many large sanitized executables)
  lld
  # Qt 6.4 and the QML modules loaded at run time
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-tools-dev qt6-tools-dev-tools
  # Qt Quick's accessibility classes, which the views' accessibility builds on
  qt6-declarative-private-dev
  qt6-l10n-tools libqt6svg6 qt6-svg-dev qt6-qpa-plugins qt6-wayland
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml
  qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qtquick-dialogs
  qml6-module-qt-labs-platform qml6-module-qttest
  fonts-noto-color-emoji
  # libraries
  libicu-dev nlohmann-json3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev libssl-dev openssl
  # tests: real peers and clients
  zsh curl dbus dbus-daemon dbus-x11 python3 python3-dbus python3-gi python3-dbusmock
  # tests on a real display: X server, window manager, input, clipboard, accessibility, screenshots
  xvfb openbox xdotool x11-utils xclip at-spi2-core python3-pyatspi python3-dogtail imagemagick
  desktop-file-utils
  # where a program stood when a desktop test failed
  gdb
  # real tray hosts on X11, each reading the icon's menu with its own dbusmenu client: LXQt's panel
  # (Qt) and Xfce's (GTK), which takes its settings from xfconfd
  lxqt-panel xfce4-panel xfconf
  # tests on a Wayland desktop: compositor (headless), XWayland, panel with a tray, screenshots, keys,
  # and Qt's QML runtime for the input probe
  sway xwayland waybar grim wtype qml-qt6
  # GNOME Shell (headless) with the AppIndicator extension, the tray host of GNOME desktops
  gnome-shell gnome-shell-extension-appindicator
  # fonts for every language's own name (CJK, Devanagari, Bengali) and for Urdu's letters, which DejaVu lacks
  fonts-wqy-microhei fonts-lohit-deva fonts-lohit-beng-bengali fonts-nafees
  # lid helper: its unit's verification, its system calls, a caller with another uid
  systemd strace util-linux
  # fuzzing: clang with libFuzzer's runtime, and a TOML parser to check what we write
  clang libclang-rt-14-dev libtomlplusplus-dev
  # the install tree and the Debian package: their checks (polkit's DTD comes with polkitd)
  libxml2-utils lintian polkitd dpkg-dev
  # benchmarks
  wrk nginx-light
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js may come from elsewhere (with its own npm); only install Debian's when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
