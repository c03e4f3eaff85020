#!/bin/sh
# Makes the virtual machine's initramfs, an uncompressed cpio archive:
#
#   tests/kmsvm/initramfs.sh <kernel folder> <guest script> <archive>
#
# with a static busybox, the kernel folder's modules (from kernel.sh), the
# machine's first process (init, beside this script) and the guest script
# it runs.
set -e
kernel=$1
guest=$2
out=$3
if [ -z "$kernel" ] || [ -z "$guest" ] || [ -z "$out" ]; then
  echo "usage: $0 <kernel folder> <guest script> <archive>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
busybox=$(command -v busybox) || { echo "$0: busybox is not installed (scripts/install-deps.sh)" >&2; exit 1; }
case "$(readelf -l "$busybox" 2>/dev/null)" in
  *"program interpreter"*)
    echo "$0: $busybox is linked dynamically; the machine needs busybox-static" >&2
    exit 1 ;;
esac

tree="$out.tree"
rm -rf "$tree"
mkdir -p "$tree/bin" "$tree/dev" "$tree/proc" "$tree/sys"
cp "$busybox" "$tree/bin/busybox"
cp -r "$kernel/modules" "$tree/modules"
cp "$here/init" "$tree/init"
cp "$guest" "$tree/guest.sh"
chmod 755 "$tree/init"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
(cd "$tree" && find . | busybox cpio -o -H newc >"$out" 2>/dev/null)
rm -rf "$tree"
