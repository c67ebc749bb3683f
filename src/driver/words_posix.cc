// SPDX-License-Identifier: MIT
// The user's words on POSIX systems.
#include "driver/words.h"

namespace cyclothrow {

const char* const help_switch = nullptr;
const char* const manual_reference = "man 6 cyclothrow";
const help_words help_wording = {"here, on standard output", "read from standard input", "says why on standard error",
                                 "exit status"};
const char* const try_help_format = "Try '%s --help' for more information.\n";

}  // namespace cyclothrow
