#!/usr/bin/env bash
# Installs the Debian 12 packages Quorvel needs to build, run and test.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6network6 qt6-translations-l10n libmnl-dev libsqlite3-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  iproute2 procps xvfb fonts-dejavu-core dbus-daemon p7zip-full
  qt6-charts-dev libqt6opengl6-dev w3c-sgml-lib libxml2-utils sqlite3
  libfaketime
  qt6-httpserver-dev qt6-websockets-dev prometheus
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
