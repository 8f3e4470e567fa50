#!/usr/bin/env bash
# Renders the main window during an import into docs/main-window.png, and its end-of-run
# box with the run's report into docs/end-of-run.png, offscreen.
#   scripts/render-main-window.sh [BUILD_DIR]     (default: build)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}

cmake -S "$repo" -B "$build" >/dev/null
cmake --build "$build" --target render_main_window -j2
QT_QPA_PLATFORM=offscreen "$build/tests/gui/render_main_window" "$repo/docs/main-window.png" "$repo/docs/end-of-run.png"
echo "render-main-window: wrote $repo/docs/main-window.png and $repo/docs/end-of-run.png"
