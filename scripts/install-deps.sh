#!/bin/sh
# Installs every Debian package that the build and the tests need.
# This is the one list of them.
#
#   scripts/install-deps.sh              install what is missing
#   scripts/install-deps.sh --libraries  print the libraries' list (the
#                                        packages a cross build's sysroot
#                                        is made of, scripts/sysroot.sh)
set -e

# What the executable and its tests are built against and run with: the
# same names on every Debian architecture.
libraries="
  linux-libc-dev
  lua-bitop-dev lua-socket lua-socket-dev lua-filesystem-dev lua-posix-dev
  lua-zip-dev libzzip-dev lua-zlib-dev zlib1g-dev lua-coxpcall
  libsqlite3-dev
  libgtest-dev libgmock-dev
  libgles-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  lua-dkjson lua-cjson
  libopenal-dev libogg-dev libvorbis-dev
  libpng-dev
  libx11-dev libxext-dev
  libdrm-dev libgbm-dev
  flite1-dev
  libjpeg62-turbo-dev
  libfreetype-dev
"

# The tools of the build and of the tests, run on this machine.
tools="
  build-essential cmake ninja-build pkg-config binutils
  lua5.1
  clang libclang-rt-14-dev
  zip unzip hyperfine python3
  sox vorbis-tools pngquant
  xvfb imagemagick
  fonts-dejavu-core xfonts-base
"

# On x86-64 the suite also runs on the Pi's processors: cross compilers for
# arm64 and armhf and the user-mode emulators that run their programs (the
# targets' libraries are never installed here; each cross build fetches its
# own sysroot).  And it shows the console mode on real kernel DRM devices:
# an x86-64 virtual machine whose initramfs is a static busybox (the tests
# fetch Debian's kernel themselves, tests/kmsvm/kernel.sh).  The engine's
# build for armhf runs programs of its own that must be 32-bit, made by the
# i686 compiler, which installs beside the cross compilers (gcc-multilib
# would remove them).
case "$(dpkg --print-architecture 2>/dev/null)" in
  amd64) tools="$tools crossbuild-essential-arm64 crossbuild-essential-armhf qemu-user
                qemu-system-x86 busybox-static gcc-i686-linux-gnu libc6-dev-i386-cross" ;;
esac

if [ "$1" = "--libraries" ]; then
  echo $libraries
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

# A package counts as installed only for this machine's own architecture.
arch=$(dpkg --print-architecture)
missing=""
for p in $libraries $tools; do
  status=$(dpkg-query -W -f='${Status}' "$p:$arch" 2>/dev/null ||
           dpkg-query -W -f='${Status}' "$p:all" 2>/dev/null || true)
  echo "$status" | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
