#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libasio-dev libssl-dev libssh2-1-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  python3 python3-pyftpdlib vsftpd openssh-server openssh-client util-linux openssl tzdata
  locales
  qt6-base-dev libgl-dev libqt6svg6 xvfb xauth fonts-dejavu-core
  # A font with Chinese, Japanese and Korean characters, so that such names show in the demo
  # and the screenshots (the window itself uses the desktop's fonts).
  fonts-wqy-microhei
  # xdg-open: the window hands files, folders, help pages and links to the desktop with it.
  xdg-utils
  librsvg2-bin desktop-file-utils
  scdoc bash-completion appstream shared-mime-info dbus-daemon
  lftp rclone iptables libnetfilter-queue-dev time
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A German locale for the tests that check the core's texts do not follow the C library's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "Generating the locale de_DE.UTF-8"
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
