# 64-bit ARM, little-endian. Needs g++-aarch64-linux-gnu (and qemu-user to run the tests).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TALPIX_DEB_ARCH arm64)
set(TALPIX_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
