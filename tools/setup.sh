#!/bin/sh
# Installs everything the build, the programs and the test suite need on Debian 12.
set -e
packages="build-essential cmake ninja-build clang clang-format libclang-rt-14-dev git libsdl2-dev googletest libgtest-dev libgmock-dev \
libbenchmark-dev xorriso genisoimage bchunk ffmpeg sox xvfb xauth g++-mingw-w64-x86-64 xdotool imagemagick"
if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $as_root apt-get update -q
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
fi
