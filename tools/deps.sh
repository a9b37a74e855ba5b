#!/usr/bin/env bash
# Installs what zq-panel needs to build, test and run, from Debian 12's packages.
# Does nothing (and asks nothing of the network) when everything is present.
set -euo pipefail

packages=(cmake ninja-build g++ qt6-base-dev qt6-base-private-dev qt6-serialport-dev
          qt6-svg-dev qt6-translations-l10n fonts-wqy-microhei fonts-dejavu-core
          libbenchmark-dev clang-format)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Packages are missing and sudo is not here: as root, run" \
         "apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
