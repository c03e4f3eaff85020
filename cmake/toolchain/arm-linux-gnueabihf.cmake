# Cross build for 32-bit ARM (armhf), run under qemu-arm:
#   scripts/sysroot.sh armhf build-armhf/sysroot
#   cmake -S . -B build-armhf -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain/arm-linux-gnueabihf.cmake
set(MORVEX_CROSS_TRIPLET arm-linux-gnueabihf)
set(MORVEX_CROSS_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
