#!/usr/bin/env bash
# Builds the program (tovrex and tovrex-cli only) and starts it; arguments go to tovrex.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --app
exec "${TOVREX_BUILD_DIR:-build}/src/ui/tovrex" "$@"
