// SPDX-License-Identifier: MIT
// A fault for the end-to-end tests, preloaded into the program
// (LD_PRELOAD, glibc): it makes one chosen call of one system function
// fail, where no real setup fails on demand.
//
//   CYCLOTHROW_FAULT="FUNCTION KEY NTH ERROR"
//     FUNCTION  open, stat, fstat, fcntl, ftruncate, lseek, write, read or poll
//     KEY       the descriptor the call is about (for fcntl, its command;
//               for poll, the first descriptor it waits on), or * for any
//     NTH       which matching call fails, from 1
//     ERROR     the errno value it fails with; 0 makes a write or a read
//               return 0 instead
//   CYCLOTHROW_FAULT_FIRED=PATH  created when the fault fires, so that a
//               test knows its fault was met
//
// Every other call goes on to the C library. Each function is caught
// under each name a program may import it by: with 64-bit offsets those
// are open64, fstat64, fcntl64, ftruncate64 and lseek64.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct fault_plan {
  bool active = false;
  char function[16] = {};
  bool any_key = false;
  long key = 0;
  long nth = 0;
  int error = 0;
  long seen = 0;
  bool fired = false;
};

fault_plan& plan() {
  static fault_plan loaded = [] {
    fault_plan read_in;
    const char* text = std::getenv("CYCLOTHROW_FAULT");
    char key[32] = {};
    if (text != nullptr &&
        std::sscanf(text, "%15s %31s %ld %d", read_in.function, key, &read_in.nth, &read_in.error) == 4) {
      read_in.active = true;
      read_in.any_key = std::strcmp(key, "*") == 0;
      read_in.key = std::strtol(key, nullptr, 10);
    }
    return read_in;
  }();
  return loaded;
}

// Whether this call is the one to fail; the first time, says so.
bool fires(const char* function, long key) {
  fault_plan& p = plan();
  if (!p.active || p.fired || std::strcmp(function, p.function) != 0 || (!p.any_key && key != p.key) ||
      ++p.seen != p.nth) {
    return false;
  }
  p.fired = true;
  if (const char* path = std::getenv("CYCLOTHROW_FAULT_FIRED"); path != nullptr) {
    // Straight to the kernel: the wrappers here must not see it.
    const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::syscall(SYS_close, fd);
    }
  }
  return true;
}

template <typename function>
function next(const char* name) {
  return reinterpret_cast<function>(::dlsym(RTLD_NEXT, name));
}

// The failing call's result: -1 with the chosen errno, or 0.
long failed() {
  if (plan().error == 0) {
    return 0;
  }
  errno = plan().error;
  return -1;
}

mode_t mode_of(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  return fires("open", -1) ? static_cast<int>(failed()) : real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static const auto real = next<int (*)(const char*, int, ...)>("open64");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_of(flags, arguments);
  va_end(arguments);
  return fires("open", -1) ? static_cast<int>(failed()) : real(path, flags, mode);
}

int stat(const char* path, struct stat* status) {
  static const auto real = next<int (*)(const char*, struct stat*)>("stat");
  return fires("stat", -1) ? static_cast<int>(failed()) : real(path, status);
}

int stat64(const char* path, struct stat64* status) {
  static const auto real = next<int (*)(const char*, struct stat64*)>("stat64");
  return fires("stat", -1) ? static_cast<int>(failed()) : real(path, status);
}

int fstat(int fd, struct stat* status) {
  static const auto real = next<int (*)(int, struct stat*)>("fstat");
  return fires("fstat", fd) ? static_cast<int>(failed()) : real(fd, status);
}

int fstat64(int fd, struct stat64* status) {
  static const auto real = next<int (*)(int, struct stat64*)>("fstat64");
  return fires("fstat", fd) ? static_cast<int>(failed()) : real(fd, status);
}

// Every command the program gives takes a pointer or an int: a pointer
// carries either.
int fcntl(int fd, int command, ...) {
  static const auto real = next<int (*)(int, int, ...)>("fcntl");
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return fires("fcntl", command) ? static_cast<int>(failed()) : real(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  static const auto real = next<int (*)(int, int, ...)>("fcntl64");
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return fires("fcntl", command) ? static_cast<int>(failed()) : real(fd, command, argument);
}

int ftruncate(int fd, off_t length) {
  static const auto real = next<int (*)(int, off_t)>("ftruncate");
  return fires("ftruncate", fd) ? static_cast<int>(failed()) : real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  static const auto real = next<int (*)(int, off64_t)>("ftruncate64");
  return fires("ftruncate", fd) ? static_cast<int>(failed()) : real(fd, length);
}

off_t lseek(int fd, off_t offset, int whence) {
  static const auto real = next<off_t (*)(int, off_t, int)>("lseek");
  return fires("lseek", fd) ? static_cast<off_t>(failed()) : real(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  static const auto real = next<off64_t (*)(int, off64_t, int)>("lseek64");
  return fires("lseek", fd) ? static_cast<off64_t>(failed()) : real(fd, offset, whence);
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  return fires("write", fd) ? failed() : real(fd, data, size);
}

ssize_t read(int fd, void* data, size_t size) {
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  return fires("read", fd) ? failed() : real(fd, data, size);
}

ssize_t __read_chk(int fd, void* data, size_t size, size_t room) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
  return fires("read", fd) ? failed() : real(fd, data, size, room);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  static const auto real = next<int (*)(struct pollfd*, nfds_t, int)>("poll");
  return fires("poll", count > 0 ? fds[0].fd : -1) ? static_cast<int>(failed()) : real(fds, count, timeout);
}

}  // extern "C"
