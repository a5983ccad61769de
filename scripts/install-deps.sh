#!/usr/bin/env bash
# Brings every Debian package the project needs onto a Debian 12 machine.
# Idempotent: asks apt only for what is missing, and says nothing when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  # The format check (ctest -L format): the C++ files as the checked-in .clang-format has them.
  clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  libasound2-dev libjack-jackd2-dev jackd2
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev xvfb xauth
  fonts-liberation2
  # The package check (ctest -L package): cpack's dependency lookup and the Debian package checker.
  dpkg-dev lintian
  # The real-ALSA suite (tests/alsa): Debian's kernel in a VM with a busybox initramfs, and a
  # test-only kernel module built against the headers of the kernel the meta package points to.
  qemu-system-x86 busybox-static cpio kmod alsa-utils python3 linux-headers-amd64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable realtime priority; answer it up front.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
