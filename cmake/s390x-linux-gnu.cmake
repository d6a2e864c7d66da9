# IBM Z: 64-bit, big-endian. Needs g++-s390x-linux-gnu (and qemu-user to run the tests).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TALPIX_DEB_ARCH s390x)
set(TALPIX_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
