#!/usr/bin/env bash
# Runs a Windows test program that shows windows: under Wine on a private Xvfb screen, in a prefix
# of its own. Without a display Wine never shows a window; and every program of a prefix draws
# through the display driver its first program chose, so a prefix shared with the display-less
# tests would not do. Usage: run-on-display.sh <prefix folder> <program.exe> [arguments...]
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset QT_QPA_PLATFORM  # meant for the Linux build

if [[ ! -f $WINEPREFIX/.created ]]; then
  (unset DISPLAY; wineboot -i >/dev/null 2>&1; wineserver -w)
  touch "$WINEPREFIX/.created"
fi

number=$(mktemp)
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -f "$number"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $number ]] && break
  sleep 0.1
done
[[ -s $number ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$number")

status=0
wine "$@" || status=$?
exit $status
