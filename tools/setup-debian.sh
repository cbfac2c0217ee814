#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tessera need.
# Idempotent: when everything is installed already it changes nothing and
# does not touch the network. Run as root on Debian 12.
set -euo pipefail

PACKAGES=(
  build-essential
  cmake
  ninja-build
  pkg-config
  libgtest-dev
  libgmock-dev
  liblua5.4-dev
  libsqlite3-dev
  # The desktop window system (Qt 6 Widgets and its platform plugins, Qt 6
  # Test for its tests) and Liberation Mono, which stands in for "Courier
  # New" with the same metrics.
  qt6-base-dev
  libqt6test6
  qt6-qpa-plugins
  fonts-liberation2
  # Printing on the system's print queues: libcups to build with, and for
  # the tests a private CUPS daemon (cups, cups-client for lpadmin and
  # lpstat), socat as the queue's printer (and, for the serial-port tests,
  # as a pseudo-terminal pair), poppler-utils to read the PDFs.
  # Qt's print support comes with qt6-base-dev (libqt6printsupport6).
  libcups2-dev
  cups
  cups-daemon
  cups-client
  libqt6printsupport6
  socat
  poppler-utils
  # The desktop tests on a real X server, driven by an outside X client.
  xvfb
  xauth
  xdotool
  x11-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
