#!/usr/bin/env bash
# Checks what a built tree installs and packages: `cmake --install` into an empty
# prefix and `cpack -G DEB`, then the desktop's own validators on the menu entry and
# the AppStream data, the manual pages, and lintian on the package.
# Usage: tools/check-package.sh [build folder]   (default build/default; built already)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build/default}")"

tools/deps.sh package

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "check-package: $*" >&2
  failures=$((failures + 1))
}

# --- cmake --install into an empty prefix
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
share="$prefix/share"

desktop=("$share"/applications/*.desktop)
metainfo=("$share"/metainfo/*.metainfo.xml)
[ ${#desktop[@]} -eq 1 ] && [ -f "${desktop[0]}" ] || fail "expected one menu entry, found: ${desktop[*]}"
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "expected one AppStream file, found: ${metainfo[*]}"
desktop-file-validate "${desktop[0]}" || fail "desktop-file-validate refuses ${desktop[0]##*/}"
appstreamcli validate --no-net "${metainfo[0]}" >"$work/appstream.log" ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli refuses ${metainfo[0]##*/}"; }

# The menu entry names an icon that the theme has at every size, at that size.
icon="$(sed -n 's/^Icon=//p' "${desktop[0]}")"
for side in 32 48 128 256; do
  png="$share/icons/hicolor/${side}x${side}/apps/$icon.png"
  file -b "$png" 2>/dev/null | grep -q "^PNG image data, $side x $side," ||
    fail "no $side-pixel PNG icon $icon: $(file -b "$png" 2>&1)"
done
file -b "$share/icons/hicolor/scalable/apps/$icon.svg" | grep -q '^SVG' || fail "no SVG icon $icon"

echo 'string(JSON kind ERROR_VARIABLE error TYPE "${JSON}")
if(error)
  message(FATAL_ERROR "${error}")
endif()' >"$work/json.cmake"

# Every installed program has a manual page, and groff reads every page without a warning.
for program in "$prefix"/bin/*; do
  name="${program##*/}"
  page="$share/man/man1/$name.1.gz"
  if [ ! -f "$page" ]; then
    fail "no manual page for $name (add dist/man/$name.1)"
    continue
  fi
  warnings="$(zcat "$page" | groff -man -ww -z -K utf8 -Tutf8 2>&1)"
  [ -z "$warnings" ] || fail "manual page of $name: $warnings"
  # A JSON example must read as JSON once rendered: groff takes quotes in a macro's
  # arguments for its own and breaks lines at spaces. Sketches of an object's members
  # (no colon: {"port", "usable"}) or with an elided value (": ...") are not examples.
  while IFS= read -r example; do
    [[ "$example" == *:* && ! "$example" =~ :\ *\.\.\. ]] || continue
    cmake -DJSON="$example" -P "$work/json.cmake" 2>/dev/null ||
      fail "manual page of $name: the JSON example $example is not JSON as rendered"
  done < <(zcat "$page" | groff -man -K utf8 -Tutf8 -P-cbou 2>/dev/null | grep -o '{[^{}]*"[^{}]*}' || true)
done

# The service's unit starts the installed program and hands it the configuration
# folder as credentials, a folder no other user may enter.
unit="$prefix/lib/systemd/system/zq-hub.service"
if [ -f "$unit" ]; then
  exec_line="$(sed -n 's/^ExecStart=//p' "$unit")"
  [ -x "${exec_line%% *}" ] || fail "zq-hub.service starts ${exec_line%% *}, which is not installed"
  folder="/etc/$(sed -n 's/^ConfigurationDirectory=//p' "$unit")"
  grep -qx "LoadCredential=zq-hub:$folder" "$unit" ||
    fail "zq-hub.service does not hand $folder to the service as credentials"
  [[ "$exec_line" == *' --config ${CREDENTIALS_DIRECTORY}/zq-hub_hub.json'* ]] ||
    fail "zq-hub.service does not read its configuration from the credentials: $exec_line"
  [[ "$(sed -n 's/^ConfigurationDirectoryMode=//p' "$unit")" == *0 ]] ||
    fail "zq-hub.service opens $folder to every user"
fi

# --- cpack -G DEB
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
deb="$work/deb/zq-panel_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
  fail "no package ${deb##*/}; made: $(ls "$work/deb")"
else
  # The same files as the install, under /usr.
  (cd "$prefix" && find . ! -type d | sed 's|^\./|./usr/|' | sort) >"$work/installed"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$work/packaged"
  diff -u "$work/installed" "$work/packaged" || fail "the package holds other files than the install"

  # The packaged unit names the program where the package puts it.
  packaged_exec="$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/system/zq-hub.service 2>/dev/null |
    sed -n 's/^ExecStart=\([^ ]*\).*/\1/p')"
  grep -qx ".$packaged_exec" "$work/packaged" || fail "the package's zq-hub.service starts $packaged_exec, which it does not hold"

  depends="$(dpkg-deb -f "$deb" Depends)"
  for needed in libqt6widgets6 libqt6serialport6 fonts-wqy-microhei qt6-translations-l10n; do
    [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
      fail "the package does not depend on $needed (Depends: $depends)"
  done

  # The copyright file in Debian's machine-readable format, with the project's licence.
  copyright="$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/zq-panel/copyright 2>/dev/null || true)"
  [[ "$(head -1 <<<"$copyright")" == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the package's copyright file is not in the machine-readable format"
  grep -qx 'License: Apache-2.0' <<<"$copyright" ||
    fail "the package's copyright file does not give the licence Apache-2.0"
  grep -q '<project_license>Apache-2.0</project_license>' "${metainfo[0]}" ||
    fail "the AppStream data does not give the licence Apache-2.0"

  # A version raised without a change log entry would ship a stale change log.
  logged="$(dpkg-parsechangelog -l dist/doc/changelog -S Version)"
  [ "$logged" = "$version" ] || fail "dist/doc/changelog's last entry is $logged, the package $version"

  # Errors only; lintian's warnings are about a distribution's packaging habits.
  # Lintian unpacks what it is given and should not do so as root: as root it runs as
  # "nobody" when that user exists, on a copy of the package that user may read, from
  # a folder it may enter.
  lintian_as=()
  if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
    shared="$(mktemp -d)"
    chmod 755 "$shared"
    cp "$deb" "$shared/"
    chmod 644 "$shared/${deb##*/}"
    deb="$shared/${deb##*/}"
    lintian_as=(runuser -u nobody -- env -C "$shared" HOME="$shared" TMPDIR=/tmp)
  fi
  "${lintian_as[@]}" lintian --fail-on error "$deb" ||
    fail "lintian finds errors in ${deb##*/}"
  [ ${#lintian_as[@]} -eq 0 ] || rm -rf "$shared"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: install, menu entry, AppStream data, icons, manual pages and ${deb##*/} are good"
