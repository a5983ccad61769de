#!/usr/bin/env bash
# Makes the Debian package of a finished build, as the README's `cpack -G DEB` does, and fails on
# any lintian error or warning, and on any hardening tag (lintian shows those only as information).
#   check-package.sh CPACK BUILD_DIR OUT_DIR
set -euo pipefail
cpack=$1
build_dir=$2
out_dir=$3

rm -rf "$out_dir"
mkdir -p "$out_dir"
if ! "$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out_dir" >"$out_dir/cpack.log" 2>&1; then
  cat "$out_dir/cpack.log"
  exit 1
fi
shopt -s nullglob
debs=("$out_dir"/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "expected one package in $out_dir, found ${#debs[@]}"
  cat "$out_dir/cpack.log"
  exit 1
fi

# Exit status 1 only says that tags were found; which ones count is decided below.
status=0
report=$(lintian --display-info --fail-on none "${debs[0]}" 2>"$out_dir/lintian.err") || status=$?
if [ "$status" -ne 0 ]; then
  echo "lintian failed (exit status $status):"
  cat "$out_dir/lintian.err"
  exit 1
fi
echo "$report"
if grep -E '^(E|W): |^I: [^ ]+ hardening-' <<<"$report" >/dev/null; then
  echo "lintian: the package has errors, warnings or hardening gaps (above)"
  exit 1
fi
echo "lintian: no errors, warnings or hardening gaps in $(basename "${debs[0]}")"
