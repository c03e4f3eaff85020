# Cross build for 64-bit ARM (arm64), run under qemu-aarch64:
#   scripts/sysroot.sh arm64 build-arm64/sysroot
#   cmake -S . -B build-arm64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain/aarch64-linux-gnu.cmake
set(MORVEX_CROSS_TRIPLET aarch64-linux-gnu)
set(MORVEX_CROSS_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
