// SPDX-License-Identifier: MIT
// The user's words on Windows, where cmd has no single quotes.
#include "driver/words.h"

namespace cyclothrow {

const char* const help_switch = "/?";
const char* const manual_reference = "README.txt, beside the program";
const help_words help_wording = {"here, in this window", "typed or piped in", "shows an error message", "exit code"};
const char* const try_help_format = "Try \"%s /?\" for more information.\n";

}  // namespace cyclothrow
