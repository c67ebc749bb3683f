# SPDX-License-Identifier: MIT
# Cross build for Debian's s390x (big-endian, 64-bit) with its cross compiler.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CYCLOTHROW_CROSS_TRIPLE s390x-linux-gnu)
set(CYCLOTHROW_QEMU_CPU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
