# Cross build for 64-bit Windows with Debian's g++-mingw-w64-x86-64-posix
# (the POSIX thread model, which std::thread needs). Programs built for the
# target run under Wine (wine64), in a scratch prefix below the build
# directory that cmake/wine-run.sh makes on first use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LISTHOP_TARGET_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LISTHOP_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LISTHOP_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LISTHOP_TARGET_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LISTHOP_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(LISTHOP_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(LISTHOP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${LISTHOP_WINE} ${CMAKE_BINARY_DIR}/wine)
endif()
