#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with, when any is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev fonts-wqy-microhei fonts-noto-color-emoji
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev
  duktape-dev libcpp-httplib-dev nlohmann-json3-dev
  libsqlite3-dev
  libsystemd-dev dbus-daemon
  libgtest-dev
  xvfb xauth xdotool python3
  dpkg-dev file desktop-file-utils appstream lintian systemd
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
