# SPDX-License-Identifier: MIT
# What every Debian cross build shares, for the toolchain files that set
# CMAKE_SYSTEM_PROCESSOR and CYCLOTHROW_CROSS_TRIPLE (s390x-linux-gnu, ...):
# Debian's cross compilers for that triple and the target's own libraries
# under /usr/TRIPLE. The tests run under qemu-user, told where those
# libraries are, so that they run alike from CTest and by hand.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CYCLOTHROW_QEMU_CPU} -L /usr/${CYCLOTHROW_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${CYCLOTHROW_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CYCLOTHROW_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CYCLOTHROW_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
