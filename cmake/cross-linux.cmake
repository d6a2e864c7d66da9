# Shared part of the cross toolchain files beside it: Debian's g++-<triplet> packages,
# their libraries under /usr/<triplet>, and qemu-user to run what they build. Each file
# names the processor, the Debian architecture and the qemu program, then includes this.
#
# The programs link statically. The cross compiler's libraries belong to no package of the
# target architecture, so no dependency on them could be named; linked in, they leave the
# package needing nothing, and qemu needs no library folder to run the programs.
set(CMAKE_SYSTEM_NAME Linux)
set(TALPIX_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_CXX_COMPILER ${TALPIX_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TALPIX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(TALPIX_STATIC ON)
# How this machine runs the target's programs.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALPIX_QEMU})
# The package is for the target, not for the machine that builds it.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TALPIX_DEB_ARCH})
