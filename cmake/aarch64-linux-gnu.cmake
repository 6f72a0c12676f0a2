# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu.
# Programs built for the target run under qemu-aarch64 (qemu-user), which
# finds the target's C library below the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(LISTHOP_TARGET_TRIPLE aarch64-linux-gnu)
set(LISTHOP_SYSROOT /usr/${LISTHOP_TARGET_TRIPLE})
set(CMAKE_C_COMPILER ${LISTHOP_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LISTHOP_TARGET_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH ${LISTHOP_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(LISTHOP_QEMU qemu-aarch64)
if(LISTHOP_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LISTHOP_QEMU} -L ${LISTHOP_SYSROOT})
endif()
