# SPDX-License-Identifier: MIT
# Cross build for Debian's armhf (arm, 32-bit) with its cross compiler.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CYCLOTHROW_CROSS_TRIPLE arm-linux-gnueabihf)
set(CYCLOTHROW_QEMU_CPU arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
