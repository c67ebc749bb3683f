// SPDX-License-Identifier: MIT
// Runs a command under a seccomp filter that answers statx with EPERM, as
// a container's filter does, whichever wrapper of the C library makes the
// call: refuse_statx COMMAND [ARG ...]. Exits 125, saying why, when the
// filter cannot be installed here (an emulator, an architecture not named
// below) or the command cannot be run.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr int cannot_run = 125;

#if defined(__x86_64__)
constexpr unsigned this_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_architecture = AUDIT_ARCH_AARCH64;
#elif defined(__s390x__)
constexpr unsigned this_architecture = AUDIT_ARCH_S390X;
#elif defined(__arm__)
constexpr unsigned this_architecture = AUDIT_ARCH_ARM;
#else
constexpr unsigned this_architecture = 0;
#endif

int fail(const char* what) {
  static_cast<void>(std::fprintf(stderr, "refuse_statx: %s: %s\n", what, std::strerror(errno)));
  return cannot_run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    static_cast<void>(std::fprintf(stderr, "usage: refuse_statx COMMAND [ARG ...]\n"));
    return 2;
  }
  if (this_architecture == 0) {
    errno = ENOTSUP;
    return fail("no filter for this architecture");
  }
  // A call of another architecture's numbering is refused whole; statx
  // answers EPERM; everything else goes through.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_architecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return fail("no new privileges");
  }
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    return fail("seccomp filter");
  }
  ::execvp(argv[1], argv + 1);
  return fail(argv[1]);
}
