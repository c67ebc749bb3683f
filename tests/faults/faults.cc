// SPDX-License-Identifier: MIT
// A fault for the end-to-end tests, preloaded into the program
// (LD_PRELOAD, glibc): it makes one chosen call of one system function
// fail, or every call of a kind, where no real setup fails on demand.
//
// It defines the C library's own names, which fortified headers define
// too, however the builder spells the request for them: so it asks for
// none, before any header is read.
#undef _FORTIFY_SOURCE

//
//   CYCLOTHROW_FAULT="FUNCTION KEY NTH ERROR[;FUNCTION KEY NTH ERROR]"
//     one fault, or two, each counted on its own:
//     FUNCTION  open, stat, fstat, fcntl, ftruncate, lseek, write, read
//               or poll
//     KEY       the descriptor the call is about (for fcntl, its command;
//               for poll, the first descriptor it waits on), up to four
//               of them separated by commas, or * for any
//     NTH       which matching call fails, from 1; 0 for every one, as a
//               system that lacks a feature fails it
//     ERROR     the errno value it fails with; 0 makes a write or a read
//               return 0 instead
//   CYCLOTHROW_FAULT_FIRED=PATH  created when the fault fires, so that a
//               test knows its fault was met
//
// Only calls made from the program's main on count. Every other call goes
// on to the C library. Each function is caught
// under each name a program may import it by, as NAMES in
// tests/e2e_faults.py lists them; a test checks that list against what the
// program imports and what this library defines.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

struct fault_plan {
  bool active = false;
  char function[16] = {};
  bool any_key = false;
  long keys[4] = {};
  int key_count = 0;
  long nth = 0;
  int error = 0;
  long seen = 0;
  bool fired = false;
};

// Reads "FUNCTION KEY NTH ERROR"; anything else leaves the plan inactive.
fault_plan read_plan(const char* text) {
  fault_plan read_in;
  const char* space = text == nullptr ? nullptr : std::strchr(text, ' ');
  if (space == nullptr || static_cast<std::size_t>(space - text) >= sizeof read_in.function) {
    return read_in;
  }
  std::memcpy(read_in.function, text, static_cast<std::size_t>(space - text));
  char* rest = nullptr;
  if (space[1] == '*') {
    read_in.any_key = true;
    rest = const_cast<char*>(space + 2);
  } else {
    rest = const_cast<char*>(space);
    do {
      read_in.keys[read_in.key_count++] = std::strtol(rest + 1, &rest, 10);
    } while (*rest == ',' && read_in.key_count < 4);
  }
  read_in.nth = std::strtol(rest, &rest, 10);
  read_in.error = static_cast<int>(std::strtol(rest, &rest, 10));
  read_in.active = read_in.nth >= 0 && *rest == '\0';
  return read_in;
}

constexpr int most_plans = 2;

struct fault_plans {
  fault_plan plan[most_plans];
  int count = 0;
};

// Reads up to two plans separated by ";".
fault_plans read_plans(const char* text) {
  fault_plans read_in;
  char copy[256] = {};
  if (text == nullptr || std::strlen(text) >= sizeof copy) {
    return read_in;
  }
  std::memcpy(copy, text, std::strlen(text) + 1);
  char* rest = copy;
  while (rest != nullptr && read_in.count < most_plans) {
    char* next_plan = std::strchr(rest, ';');
    if (next_plan != nullptr) {
      *next_plan++ = '\0';
    }
    read_in.plan[read_in.count++] = read_plan(rest);
    rest = next_plan;
  }
  return read_in;
}

fault_plans& plans() {
  static fault_plans loaded = read_plans(std::getenv("CYCLOTHROW_FAULT"));
  return loaded;
}

bool matches(const fault_plan& p, long key) {
  if (p.any_key) {
    return true;
  }
  for (int i = 0; i < p.key_count; ++i) {
    if (p.keys[i] == key) {
      return true;
    }
  }
  return false;
}

// Whether this call is one that plan `p` fails; the first time a plan
// fires, says so.
bool fires_by(fault_plan& p, const char* function, long key) {
  if (!p.active || (p.fired && p.nth != 0) || std::strcmp(function, p.function) != 0 || !matches(p, key)) {
    return false;
  }
  if (p.nth != 0 && ++p.seen != p.nth) {
    return false;
  }
  if (p.fired) {
    return true;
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

// Calls made before the program's main (by its runtime's start-up: a
// coverage build's profile, say) are not the program's, and are not
// counted.
bool in_main = false;
using main_function = int (*)(int, char**, char**);
main_function program_main = nullptr;

int counted_main(int argc, char** argv, char** environment) {
  in_main = true;
  return program_main(argc, argv, environment);
}

// The plan that fails this call, or nullptr.
const fault_plan* fires(const char* function, long key) {
  if (!in_main) {
    return nullptr;
  }
  fault_plans& all = plans();
  for (int i = 0; i < all.count; ++i) {
    if (fires_by(all.plan[i], function, key)) {
      return &all.plan[i];
    }
  }
  return nullptr;
}

template <typename function>
function next(const char* name) {
  return reinterpret_cast<function>(::dlsym(RTLD_NEXT, name));
}

// The failing call's result: -1 with the plan's errno, or 0.
long failed(const fault_plan* p) {
  if (p->error == 0) {
    return 0;
  }
  errno = p->error;
  return -1;
}

mode_t mode_of(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// Each catch of a function: its name and its parameters as the C library
// declares them, which of them is the key, and how to call the C library's
// own after the fault has not fired. The variadic ones take their last
// argument as the C library reads it.
#define CATCH(family, key, result, name, parameters, arguments)     \
  result name parameters {                                          \
    static const auto real = next<result(*) parameters>(#name);     \
    const fault_plan* const hit = fires(family, key);               \
    return hit ? static_cast<result>(failed(hit)) : real arguments; \
  }

#define CATCH_OPEN(name)                                                  \
  int name(const char* path, int flags, ...) {                            \
    static const auto real = next<int (*)(const char*, int, ...)>(#name); \
    va_list arguments;                                                    \
    va_start(arguments, flags);                                           \
    const mode_t mode = mode_of(flags, arguments);                        \
    va_end(arguments);                                                    \
    const fault_plan* const hit = fires("open", -1);                      \
    return hit ? static_cast<int>(failed(hit)) : real(path, flags, mode); \
  }

// Every command the program gives takes a pointer or an int: a pointer
// carries either.
#define CATCH_FCNTL(name)                                                     \
  int name(int fd, int command, ...) {                                        \
    static const auto real = next<int (*)(int, int, ...)>(#name);             \
    va_list arguments;                                                        \
    va_start(arguments, command);                                             \
    void* argument = va_arg(arguments, void*);                                \
    va_end(arguments);                                                        \
    const fault_plan* const hit = fires("fcntl", command);                    \
    return hit ? static_cast<int>(failed(hit)) : real(fd, command, argument); \
  }

extern "C" {

// The C library starts the program's main through this: the start is
// caught so that counting begins at main. The name is the C library's.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
int __libc_start_main(main_function main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtld_fini)(),
                      void* stack_end) {
  using start = int (*)(main_function, int, char**, void (*)(), void (*)(), void (*)(), void*);
  static const auto real = next<start>("__libc_start_main");
  program_main = main;
  return real(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

CATCH_OPEN(open)
CATCH_OPEN(open64)
CATCH_FCNTL(fcntl)
CATCH_FCNTL(fcntl64)
CATCH("stat", -1, int, stat, (const char* path, struct stat* status), (path, status))
CATCH("stat", -1, int, stat64, (const char* path, struct stat64* status), (path, status))
CATCH("fstat", fd, int, fstat, (int fd, struct stat* status), (fd, status))
CATCH("fstat", fd, int, fstat64, (int fd, struct stat64* status), (fd, status))
CATCH("ftruncate", fd, int, ftruncate, (int fd, off_t length), (fd, length))
CATCH("ftruncate", fd, int, ftruncate64, (int fd, off64_t length), (fd, length))
CATCH("lseek", fd, off_t, lseek, (int fd, off_t offset, int whence), (fd, offset, whence))
CATCH("lseek", fd, off64_t, lseek64, (int fd, off64_t offset, int whence), (fd, offset, whence))
CATCH("write", fd, ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
CATCH("read", fd, ssize_t, read, (int fd, void* data, size_t size), (fd, data, size))
CATCH("read", fd, ssize_t, __read_chk, (int fd, void* data, size_t size, size_t room), (fd, data, size, room))
CATCH("poll", count > 0 ? fds[0].fd : -1, int, poll, (struct pollfd * fds, nfds_t count, int timeout),
      (fds, count, timeout))

}  // extern "C"
