// SPDX-License-Identifier: MIT
// Runs a command with a standard output that no shell hands over, for the
// Windows end-to-end tests, and exits with the command's exit code:
//
//   stand_in held FILE COMMAND [ARG ...]
//     FILE opened for writing and shared with nobody, as a program that
//     keeps a file to itself holds it
//   stand_in keep FILE COMMAND [ARG ...]
//     FILE opened for writing and shared with nobody while the command runs
//     with the standard handles it was given
//   stand_in nowait-pipe COMMAND [ARG ...]
//     a named pipe in no-wait mode that nobody reads, so that a write into
//     its full buffer takes nothing
//
// Exits 125, saying why, when it cannot set that up or start the command.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int cannot_run = 125;

int fail(const char* what) {
  static_cast<void>(std::fprintf(stderr, "stand_in: %s: error %lu\n", what, ::GetLastError()));
  return cannot_run;
}

// The arguments as one command line, each quoted; enough for paths and
// plain words, which is all the tests pass.
std::string command_line(int count, char** arguments) {
  std::string line;
  for (int i = 0; i < count; ++i) {
    line += (i > 0 ? " \"" : "\"") + std::string(arguments[i]) + "\"";
  }
  return line;
}

int run_with_output(HANDLE output, int count, char** arguments) {
  if (output == nullptr) {
    output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  }
  STARTUPINFOA start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = output;
  start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  std::string line = command_line(count, arguments);
  if (::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process) == 0) {
    return fail("CreateProcess");
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = cannot_run;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const std::string how = argc > 2 ? argv[1] : "";
  if ((how == "held" || how == "keep") && argc > 3) {
    // Kept, the file is not the command's to inherit.
    SECURITY_ATTRIBUTES* const passed = how == "held" ? &inherited : nullptr;
    const HANDLE file = ::CreateFileA(argv[2], GENERIC_WRITE, 0, passed, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return fail(argv[2]);
    }
    return run_with_output(how == "held" ? file : nullptr, argc - 3, argv + 3);
  }
  if (how == "nowait-pipe") {
    char name[64];
    static_cast<void>(
        std::snprintf(name, sizeof name, "\\\\.\\pipe\\cyclothrow-stand-in-%lu", ::GetCurrentProcessId()));
    const HANDLE server =
        ::CreateNamedPipeA(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) {
      return fail("CreateNamedPipe");
    }
    const HANDLE client = ::CreateFileA(name, GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr);
    DWORD mode = PIPE_NOWAIT;
    if (client == INVALID_HANDLE_VALUE || ::SetNamedPipeHandleState(client, &mode, nullptr, nullptr) == 0) {
      return fail("the pipe's client end");
    }
    return run_with_output(client, argc - 2, argv + 2);
  }
  static_cast<void>(
      std::fprintf(stderr, "usage: stand_in held|keep FILE COMMAND [ARG ...] | nowait-pipe COMMAND [ARG ...]\n"));
  return 2;
}
