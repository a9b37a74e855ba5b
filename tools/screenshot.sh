#!/usr/bin/env bash
# Starts a built zq-panel on a virtual X server and saves its window, once in Chinese
# and once in English (after a click on the "中/英文" menu command), as
#   docs/screenshots/panel-zh.png and docs/screenshots/panel-en.png.
# Usage: tools/screenshot.sh [path/to/zq-panel]   (default build/default/zq-panel)
# Builds nothing. Needs xvfb, xauth, imagemagick and xdotool (tools/deps.sh screenshot).
#
#        tools/screenshot.sh --update
# instead draws the window test's reference pictures anew (tests/data/window-*.png),
# headless and with the test's fixed fonts, after an intended change of the window:
# it builds the test, runs it in its update mode and lists what changed. Look at the
# new pictures before committing them.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = "--update" ]; then
  cd "$repo"
  tools/deps.sh build test  # the test's fonts among them
  cmake --preset default >/dev/null
  cmake --build --preset default --target test_window_pictures
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/zq-panel-runtime-$(id -u)}"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  ZQ_UPDATE_PICTURES=1 ctest --preset default -R '^test_window_pictures' >/dev/null || {
    echo "Drawing the reference pictures failed; run: ctest --preset default -R test_window_pictures" >&2
    exit 1
  }
  git status --short -- tests/data/
  echo "Reference pictures in tests/data/ drawn anew."
  exit 0
fi
binary="$(realpath -m "${1:-$repo/build/default/zq-panel}")"
cd "$repo"
out=docs/screenshots
if [ ! -x "$binary" ]; then
  echo "No panel binary at $binary: build it first (cmake --build --preset default)." >&2
  exit 1
fi

tools/deps.sh screenshot
mkdir -p "$out"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT

# Runs inside the virtual server.
cat >"$runtime/shoot.sh" <<'INNER'
set -euo pipefail
binary="$1"; out="$2"; runtime="$3"

# No real serial port: the panel finds none and says so in a message box.
ZQ_PANEL_PORTS="$runtime/no-such-port" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
  "$binary" >"$runtime/panel.log" 2>&1 &
panel=$!
trap 'kill "$panel" 2>/dev/null || true; wait "$panel" 2>/dev/null || true' EXIT

# The main window and the message box share the title; the main window is the one
# 1010 pixels wide.
windows() { xdotool search --onlyvisible --name 'ZQ-5100' 2>/dev/null || true; }
width_of() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p'; }
for _ in $(seq 100); do
  [ "$(windows | wc -l)" -ge 2 ] && break
  kill -0 "$panel" 2>/dev/null || { cat "$runtime/panel.log" >&2; exit 1; }
  sleep 0.1
done
window=""
for w in $(windows); do
  if [ "$(width_of "$w")" = 1010 ]; then window="$w"; else box="$w"; fi
done
# Close the no-port message with its OK key.
if [ -n "${box:-}" ]; then
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key --clearmodifiers Return
  for _ in $(seq 50); do
    [ "$(windows | wc -l)" -le 1 ] && break
    sleep 0.1
  done
fi
[ -n "$window" ] || { echo "The panel's window did not appear." >&2; exit 1; }
sleep 0.5
timeout 20 import -window "$window" "$out/panel-zh.png"

# The language command is the seventh of the menu bar's eight entries. Find it in the
# picture just taken: the menu bar is the strip above the 615-pixel client area, and
# its entries are runs of columns with text (also greyed text) in them, separated by
# wider gaps than lie between the characters of one entry.
eval "$(xdotool getwindowgeometry --shell "$window")"
menu_height=$((HEIGHT - 615))
entries="$(convert "$out/panel-zh.png" -crop "${WIDTH}x${menu_height}+0+0" +repage \
             -colorspace gray -threshold 80% -negate -scale "${WIDTH}x1!" txt:- |
           awk -F'[,:]' 'NR > 1 && $0 !~ /gray\(0\)/ { x = $1 + 0
                           if (n == 0 || x - last > 6) { n++; first[n] = x }
                           last = x; end[n] = x }
                         END { for (i = 1; i <= n; i++) print int((first[i] + end[i]) / 2) }')"
if [ "$(echo "$entries" | wc -l)" -ne 8 ]; then
  echo "Could not tell the menu bar's eight entries apart (found: $entries)." >&2
  exit 1
fi
xdotool mousemove --window "$window" "$(echo "$entries" | sed -n 7p)" $((menu_height / 2)) click 1
xdotool mousemove 0 799  # away from the menu, so that no entry is highlighted
sleep 0.5
kill -0 "$panel" 2>/dev/null || { echo "The panel ended." >&2; exit 1; }
timeout 20 import -window "$window" "$out/panel-en.png"
INNER

xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  bash "$runtime/shoot.sh" "$binary" "$out" "$runtime"
echo "Saved $out/panel-zh.png and $out/panel-en.png"
