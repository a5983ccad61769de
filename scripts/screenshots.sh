#!/usr/bin/env bash
# Renders the real main window (with the example songs listed) and the progress window into
# docs/screenshots/, offscreen, for the README.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build_dir=${TOVREX_BUILD_DIR:-build}
mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen "$build_dir/src/ui/tovrex-screenshots" docs/screenshots "$PWD/examples"
