#!/usr/bin/env bash
# Installs what zq-panel's commands need, from Debian 12's packages, in one go.
# Usage: tools/deps.sh [NEED|PACKAGE]...
#   no argument      what building and running the panel needs ("build")
#   build, test, package, fuzz, screenshot
#                    the packages of that list below
#   any other word   that Debian package
# A command that runs others asks for all their needs in one call (tools/test.sh asks
# for build, test, package and, when it fuzzes, fuzz), so that a user without sudo is
# given one complete list of what is missing before anything starts.
# Does nothing (and asks nothing of the network) when everything is present.
set -euo pipefail

# One list per need. A package belongs to the list of the command that uses it: the
# build (compilers, libraries, the tools the build runs), the tests (what they start or
# draw with), the package check (tools/check-package.sh), the fuzzers (tools/fuzz.sh),
# the screenshots (tools/screenshot.sh).
need_build=(cmake ninja-build g++ qt6-base-dev qt6-base-private-dev qt6-serialport-dev qt6-websockets-dev
            qt6-svg-dev qt6-translations-l10n fonts-wqy-microhei fonts-dejavu-core fonts-dejavu-extra
            libbenchmark-dev clang-format libmosquitto-dev pkgconf zlib1g-dev)
# The build draws the logo in DejaVu Sans Bold Oblique, which only fonts-dejavu-extra has;
# the window's pictures are compared with references drawn in WenQuanYi Micro Hei and
# DejaVu Sans.
# zq-hub speaks MQTT through libmosquitto (found with pkg-config): Qt MQTT is not in Debian 12;
# it compresses its answers with zlib (gzip, for the clients that take it).
# The network line's tests put ser2net between the virtual processor and the link; the
# hub's control page is tested in headless Chromium driven through chromedriver, beside a
# plain WebSocket client (python3-websocket); the API document is checked and every answer
# validated against it with python3-jsonschema; the hub's MQTT tests run Debian's broker and
# its command-line clients. The documents' examples, which a test runs as written, call
# curl and jq.
need_test=(ser2net openssl chromium chromium-driver python3-selenium
           python3-websocket python3-jsonschema mosquitto mosquitto-clients nodejs curl jq)
# From the npm registry (Debian 12 has no package of it), installed for the whole machine
# (npm root -g) with npm (Debian's package, unless the nodejs installed brings its own):
# axe-core, which the control page's test runs in every state of the page.
npm_test=(axe-core@4.14.1)
need_package=(desktop-file-utils appstream lintian dpkg-dev file groff-base)
need_fuzz=(clang-14 libclang-rt-14-dev)
need_screenshot=(xvfb xauth imagemagick xdotool)

[ $# -eq 0 ] && set -- build
packages=()
npm_packages=()
for word in "$@"; do
  case "$word" in
    build) packages+=("${need_build[@]}") ;;
    test)
      packages+=("${need_test[@]}")
      npm_packages+=("${npm_test[@]}")
      command -v npm >/dev/null || packages+=(npm) ;;
    package) packages+=("${need_package[@]}") ;;
    fuzz) packages+=("${need_fuzz[@]}") ;;
    screenshot) packages+=("${need_screenshot[@]}") ;;
    *) packages+=("$word") ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

# The npm registry's packages, once npm itself is there.
install_npm() {
  local p wanted=()
  for p in "${npm_packages[@]}"; do
    [ -f "$(npm root -g)/${p%@*}/package.json" ] &&
      grep -q "\"version\": \"${p##*@}\"" "$(npm root -g)/${p%@*}/package.json" && continue
    wanted+=("$p")
  done
  [ ${#wanted[@]} -eq 0 ] && return 0
  echo "Installing from the npm registry: ${wanted[*]}"
  "${as_root[@]}" npm install -g --no-fund --no-audit "${wanted[@]}"
}

as_root=()
if [ ${#missing[@]} -eq 0 ]; then
  [ ${#npm_packages[@]} -eq 0 ] && exit 0
  [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && as_root=(sudo)
  install_npm
  exit 0
fi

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
[ ${#npm_packages[@]} -eq 0 ] || install_npm
