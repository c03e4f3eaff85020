#!/bin/sh
# Builds the system twice, plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole suite on each build; then
# runs the lanes tests on a ThreadSanitizer build of the executable; then
# builds the libFuzzer targets with clang and runs each one briefly.
# On x86-64 it then runs the console (KMS) tests of the plain and the
# sanitizer build in a virtual machine with real kernel DRM devices
# (tests/kmsvm), and builds
# for the Pi's processors, arm64 and armhf, each over a sysroot of the
# target's own Debian packages (scripts/sysroot.sh), and runs the whole
# suite of each build under qemu-user.
#
# MORVEX_JOBS sets the parallel jobs (the processor count by default);
# MORVEX_CROSS=0 leaves out the cross builds.
set -e
cd "$(dirname "$0")/.."
jobs=${MORVEX_JOBS:-$(nproc 2>/dev/null || echo 4)}

for variant in plain asan; do
  dir=build
  flags=""
  if [ "$variant" = asan ]; then
    dir=build-asan
    flags="-DMORVEX_SANITIZE=ON"
  fi
  echo "== $variant build ($dir)"
  cmake -S . -B "$dir" -G Ninja $flags >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure -LE kmsvm
done

# ThreadSanitizer has no 32-bit ARM port: on a 32-bit Pi the lane is left out.
case "$(uname -m)" in
  arm|armv*)
    echo "== thread sanitizer build: not available on $(uname -m), left out" ;;
  *)
    echo "== thread sanitizer build (build-tsan): lanes tests"
    cmake -S . -B build-tsan -G Ninja -DMORVEX_TSAN=ON >/dev/null
    cmake --build build-tsan -j "$jobs" --target morvex
    ctest --test-dir build-tsan -j "$jobs" -R '^lua\.lanes\.' --output-on-failure ;;
esac

echo "== fuzz targets (build-fuzz)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DMORVEX_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all
ctest --test-dir build-fuzz -j "$jobs" -L fuzz --output-on-failure

# The virtual machine is an x86-64 one (qemu-system-x86_64, by software
# emulation where there is no KVM), so on a Pi the lane is left out.
case "$(uname -m)" in
  x86_64)
    for dir in build build-asan; do
      echo "== KMS console in a virtual machine ($dir): bochs and virtio-gpu DRM devices"
      ctest --test-dir "$dir" -j "$jobs" -L kmsvm --output-on-failure
    done ;;
  *)
    echo "== KMS console in a virtual machine: the machine is x86-64, left out on $(uname -m)" ;;
esac

if [ "$(uname -m)" = x86_64 ] && [ "${MORVEX_CROSS:-1}" != 0 ]; then
  for target in arm64:aarch64-linux-gnu armhf:arm-linux-gnueabihf; do
    arch=${target%%:*}
    dir=build-$arch
    echo "== $arch cross build ($dir): the whole suite under qemu-user"
    scripts/sysroot.sh "$arch" "$dir/sysroot"
    cmake -S . -B "$dir" -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain/${target#*:}.cmake" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure
  done
fi
