# 32-bit x86: 32-bit long and pointers. Needs g++-i686-linux-gnu (and qemu-user to run the
# tests, or the i386 libraries to run them directly).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TALPIX_DEB_ARCH i386)
set(TALPIX_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
