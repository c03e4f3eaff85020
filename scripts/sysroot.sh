#!/bin/sh
# Makes the sysroot of a cross build: the target's own Debian packages,
# unpacked into a folder of their own, so that nothing of the target is ever
# installed on this machine.
#
#   scripts/sysroot.sh <arch> <dir>      arch: arm64 or armhf
#
# The packages are the libraries' list of scripts/install-deps.sh and all
# that they depend on, fetched for <arch> with a private apt state under
# <dir>.apt (this machine's apt lists, status and configuration are not
# touched) and unpacked with dpkg-deb, as a merged-/usr tree.  Links that
# point at absolute paths are made relative, so they resolve inside <dir>.
# Nothing is installed, and no maintainer script runs.
#
# The suite is bookworm with its updates and security updates, from the
# mirrors that scripts/private-apt.sh names.
set -e

arch=$1
dir=$2
if [ -z "$arch" ] || [ -z "$dir" ]; then
  echo "usage: $0 <arch> <dir>" >&2
  exit 2
fi
case "$arch" in
  arm64) triplet=aarch64-linux-gnu ;;
  armhf) triplet=arm-linux-gnueabihf ;;
  *) echo "$0: unknown architecture '$arch' (arm64 or armhf)" >&2; exit 2 ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
packages=$("$here/install-deps.sh" --libraries)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The same list gives the same sysroot: a finished one is kept.  The folder
# is emptied before it is filled, so it must be new, empty or one this
# script made.
stamp="$dir/.packages"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$arch $packages" ]; then
  exit 0
fi
if [ -n "$(ls -A "$dir")" ] && [ ! -f "$stamp" ]; then
  echo "$0: $dir holds files and is no sysroot made here; give a new or empty folder" >&2
  exit 2
fi

. "$here/private-apt.sh"
apt_dir="$dir.apt"
private_apt_init "$apt_dir"
cat >"$apt_dir/sources.list" <<EOF
deb [arch=$arch signed-by=$debian_keyring] $debian_mirror bookworm main
deb [arch=$arch signed-by=$debian_keyring] $debian_mirror bookworm-updates main
deb [arch=$arch signed-by=$debian_keyring] $debian_security bookworm-security main
EOF

apt() {
  private_apt -o APT::Architecture="$arch" -o APT::Architectures="$arch" "$@"
}

echo "sysroot: fetching the $arch packages into $dir"
apt update >/dev/null
apt install -y --download-only $packages >"$apt_dir/download.log" ||
  { cat "$apt_dir/download.log" >&2; exit 1; }

# Unpack into a fresh tree whose /bin, /lib and /sbin are the /usr ones, as
# on an installed bookworm system.
rm -rf "$dir"
mkdir -p "$dir/usr/bin" "$dir/usr/sbin" "$dir/usr/lib"
echo unfinished >"$stamp"
ln -s usr/bin "$dir/bin"
ln -s usr/sbin "$dir/sbin"
ln -s usr/lib "$dir/lib"
count=0
for deb in "$apt_dir"/archives/*.deb; do
  dpkg-deb --fsys-tarfile "$deb" | tar -x --keep-directory-symlink -C "$dir"
  count=$((count + 1))
done
if [ "$count" -eq 0 ]; then
  echo "$0: no packages were fetched" >&2
  exit 1
fi

# Absolute links point into the sysroot instead.
find "$dir" -type l | while read -r link; do
  target=$(readlink "$link")
  case "$target" in
    /*)
      rel=$(realpath -m --relative-to="$(dirname "$link")" "$dir$target")
      ln -sfn "$rel" "$link"
      ;;
  esac
done

# The emulated dynamic loader reads the sysroot's cache, not this machine's.
mkdir -p "$dir/etc"
: >"$dir/etc/ld.so.cache"

rm -rf "$apt_dir/archives"
echo "$arch $packages" >"$stamp"
echo "sysroot: $count packages for $arch ($triplet) in $dir"
