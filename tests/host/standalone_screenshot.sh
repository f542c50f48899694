#!/usr/bin/env bash
# Runs the Standalone app on a virtual X display and takes a screenshot of its window, which must
# show the 600 x 350 editor. Skipped (exit 77) when Xvfb or the screenshot tools are missing.
set -uo pipefail
app="$1"
out="$2"

for tool in Xvfb xwininfo import convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (the set-up of test.sh installs it)"
        exit 77
    fi
done

display=":$((100 + RANDOM % 800))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
home=$(mktemp -d)
cleanup () { kill "$app_pid" "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$home"; }
trap cleanup EXIT
sleep 1

# A private HOME keeps the app's saved settings out of the user's.
HOME="$home" DISPLAY="$display" "$app" >/dev/null 2>&1 &
app_pid=$!

window=""
for _ in $(seq 1 40); do
    sleep 0.5
    window=$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | awk '/"Vandrel"/ { print $1; exit }')
    [ -n "$window" ] && break
done
if [ -z "$window" ]; then
    echo "FAILED: no window named Vandrel appeared"
    exit 1
fi
sleep 2

geometry=$(DISPLAY="$display" xwininfo -id "$window")
width=$(awk '/Width:/ { print $2 }' <<<"$geometry")
height=$(awk '/Height:/ { print $2 }' <<<"$geometry")
if [ "$width" -lt 600 ] || [ "$height" -lt 350 ]; then
    echo "FAILED: the window is ${width}x${height}, smaller than the 600x350 editor"
    exit 1
fi

DISPLAY="$display" import -window "$window" "$out" || { echo "FAILED: screenshot"; exit 1; }
colours=$(convert "$out" -format %k info:)
if [ "$colours" -lt 200 ]; then
    echo "FAILED: the screenshot has only $colours colours; the editor is not drawn"
    exit 1
fi

echo "Standalone window ${width}x${height} with $colours colours: $out"
