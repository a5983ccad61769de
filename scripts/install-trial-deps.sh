#!/usr/bin/env bash
# What scripts/desktop-trial.sh needs besides the build's own packages: a virtual X display, a
# light window manager, a way to press keys and click like a user, and window screenshots
# (ImageMagick's import; xwininfo and xprop from x11-utils find and describe the windows).
# Not needed to build or test.
# Idempotent: asks apt only for what is missing.
set -euo pipefail
packages=(xvfb openbox xdotool x11-utils imagemagick jackd2)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
