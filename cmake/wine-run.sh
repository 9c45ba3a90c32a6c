#!/usr/bin/env bash
# Runs a Windows test program under Wine in a private prefix inside the build folder.
# The prefix is created once (by the wineprefix target) before any test runs.
set -euo pipefail
build_dir=${TAVRO_WINE_BUILD_DIR:-$(pwd)}
while [[ ! -f "$build_dir/CMakeCache.txt" && "$build_dir" != / ]]; do build_dir=$(dirname "$build_dir"); done
export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
exec wine "$@"
