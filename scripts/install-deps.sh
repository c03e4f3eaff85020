#!/bin/sh
# Installs every Debian package that the build and the tests need.
# This is the one list of them.
set -e

packages="
  build-essential cmake ninja-build pkg-config binutils linux-libc-dev
  libluajit-5.1-dev luajit
  lua-bitop-dev lua-socket lua-socket-dev lua-filesystem-dev lua-posix-dev
  lua-zip-dev libzzip-dev lua-zlib-dev zlib1g-dev lua-coxpcall
  libsqlite3-dev
  libgtest-dev libgmock-dev clang libclang-rt-14-dev
  libgles-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  lua5.1 zip unzip hyperfine
  python3 lua-dkjson lua-cjson
  libopenal-dev libogg-dev libvorbis-dev sox vorbis-tools
  libpng-dev pngquant
  libx11-dev libxext-dev xvfb
  flite1-dev
  libjpeg62-turbo-dev imagemagick
  libfreetype-dev fonts-dejavu-core xfonts-base
"

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
