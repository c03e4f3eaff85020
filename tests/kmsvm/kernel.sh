#!/bin/sh
# Fetches Debian's kernel for the virtual machine of the KMS console tests
# and keeps what the machine boots with under <cache>:
#
#   tests/kmsvm/kernel.sh <cache> <module> ...
#
# prints the folder that holds "vmlinuz" and "modules/", the modules named
# and all they depend on, numbered in the order they load.  The kernel is
# Debian's linux-image-amd64 (the package it depends on), fetched with
# apt-get download and unpacked with dpkg-deb: nothing is installed.  Only
# the kernel and the module folders of file systems, networking, graphics,
# virtio and input are unpacked (a module that needs one from elsewhere is
# named in an error).  The
# package is kept in <cache>, so it is fetched once; the modules are taken
# out of it again when the list of names changes.  Several runs may start
# at once: the first does the work, the others wait for it.
set -e

cache=$1
shift
if [ -z "$cache" ] || [ $# -eq 0 ]; then
  echo "usage: $0 <cache> <module> ..." >&2
  exit 2
fi
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

exec 9>"$cache/.lock"
flock -w 600 9 || { echo "$0: $cache/.lock is held for more than ten minutes" >&2; exit 1; }

# The package is named once and then kept with the cache.
if [ -f "$cache/package" ]; then
  package=$(cat "$cache/package")
else
  package=$(apt-cache depends linux-image-amd64 2>/dev/null |
            sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
  if [ -z "$package" ]; then
    echo "$0: apt knows no linux-image-amd64 (apt-get update, then try again)" >&2
    exit 1
  fi
fi
deb=$(ls "$cache/$package"_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  rm -rf "$cache/fetch"
  mkdir -p "$cache/fetch"
  if ! (cd "$cache/fetch" && apt-get download -q "$package" >download.log 2>&1); then
    cat "$cache/fetch/download.log" >&2
    echo "$0: apt-get download $package failed (old package lists? apt-get update)" >&2
    exit 1
  fi
  mv "$cache/fetch/$package"_*.deb "$cache/"
  rm -rf "$cache/fetch"
  deb=$(ls "$cache/$package"_*.deb | head -n 1)
  echo "$package" >"$cache/package"
fi

out="$cache/$package"
wanted="$*"
if [ -f "$out/modules.list" ] && [ "$(cat "$out/modules.list")" = "$wanted" ]; then
  echo "$out"
  exit 0
fi

tree="$cache/unpacked"
rm -rf "$tree" "$out"
mkdir -p "$tree"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tree" --wildcards './boot/vmlinuz-*' \
  './lib/modules/*/kernel/fs/*' './lib/modules/*/kernel/net/*' \
  './lib/modules/*/kernel/drivers/gpu/*' './lib/modules/*/kernel/drivers/virtio/*' \
  './lib/modules/*/kernel/drivers/input/*'
release=$(ls "$tree/lib/modules")
dir="$tree/lib/modules/$release"
busybox depmod -b "$tree" "$release"

# Each module after the modules it needs, each once.
order=""
add() {
  case " $order " in *" $1 "*) return ;; esac
  line=$(grep "^$1:" "$dir/modules.dep") || { echo "$0: $1 is not in $release's modules.dep" >&2; exit 1; }
  for need in ${line#*:}; do add "$need"; done
  order="$order $1"
}
for name in "$@"; do
  path=$(sed -n "s,^\(kernel/.*/$name\.ko\):.*,\1,p" "$dir/modules.dep" | head -n 1)
  if [ -z "$path" ]; then
    echo "$0: $release has no module $name" >&2
    exit 1
  fi
  add "$path"
done

mkdir -p "$out/modules"
cp "$tree/boot/vmlinuz-$release" "$out/vmlinuz"
n=10
for path in $order; do
  cp "$dir/$path" "$out/modules/$n-$(basename "$path")"
  n=$((n + 1))
done
echo "$release" >"$out/release"
echo "$wanted" >"$out/modules.list"
rm -rf "$tree"
echo "$out"
