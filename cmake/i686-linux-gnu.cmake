# 32-bit x86: 32-bit long and pointers. Needs g++-i686-linux-gnu. Its programs run directly
# where an x86-64 kernel runs 32-bit programs, and under qemu-i386 anywhere.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TALPIX_DEB_ARCH i386)
set(TALPIX_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
