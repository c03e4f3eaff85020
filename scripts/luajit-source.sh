#!/bin/sh
# Fetches the source of the engine the executable embeds: the luajit source
# package of Debian 13 (trixie), the 2.1 branch that OpenResty maintains,
# with Debian's patches applied.  The build makes a static library of it for
# each target (cmake/luajit.cmake).
#
#   scripts/luajit-source.sh <cache dir>
#
# Prints the path of the unpacked source tree.  apt fetches the package with
# a private state (scripts/private-apt.sh) from deb-src lines signed by
# Debian's archive keyring, so the index's signature and the files'
# checksums are checked; dpkg-source checks the files against the .dsc
# again as it unpacks them.  A tree once unpacked is kept in the cache
# folder and used again without asking the mirror; the cache lies outside
# the build folders, so every build of a checkout shares one fetch.
#
# MORVEX_LUAJIT_VERSION names another version of the package than the one
# this system is built and tested with.
set -e

version=${MORVEX_LUAJIT_VERSION:-2.1.0+openresty20250117-2}
cache=$1
if [ -z "$cache" ]; then
  echo "usage: $0 <cache dir>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
tree="$cache/luajit-$version"
stamp="$tree.ok"

# Builds configured at once wait for one another's fetch.
if command -v flock >/dev/null 2>&1; then
  exec 9>"$cache/.lock"
  flock 9
fi

if [ -f "$stamp" ] && [ -d "$tree/src" ]; then
  echo "$tree"
  exit 0
fi

. "$here/private-apt.sh"
work="$cache/fetch"
rm -rf "$work" "$tree" "$stamp"
private_apt_init "$work/apt"
cat >"$work/apt/sources.list" <<EOF
deb-src [signed-by=$debian_keyring] $debian_mirror trixie main
deb-src [signed-by=$debian_keyring] $debian_mirror trixie-updates main
deb-src [signed-by=$debian_keyring] $debian_security trixie-security main
EOF

log="$work/fetch.log"
echo "luajit-source: fetching luajit $version (Debian trixie) into $cache" >&2
mkdir -p "$work/files"
if ! (private_apt update && cd "$work/files" &&
      private_apt source --download-only "luajit=$version") >"$log" 2>&1; then
  cat "$log" >&2
  echo "$0: could not fetch the source package luajit $version" >&2
  exit 1
fi

dsc=$(ls "$work"/files/luajit_*.dsc)
if ! dpkg-source --require-strong-checksums -x "$dsc" "$tree" >>"$log" 2>&1; then
  cat "$log" >&2
  echo "$0: could not unpack $dsc" >&2
  exit 1
fi
got=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
if [ "$got" != "$version" ]; then
  echo "$0: the unpacked source is luajit $got, not $version" >&2
  exit 1
fi

# dpkg-source leaves a link to the upstream tarball beside the tree.
rm -rf "$work" "$cache"/luajit_*.orig.tar.*
echo "$version" >"$stamp"
echo "$tree"
