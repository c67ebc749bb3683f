// SPDX-License-Identifier: MIT
// What the command line asks of the program: to play, or to show its help
// or its version, and the texts that answer those two.
//
// The program plays unless an argument is "--help" (on Windows also "/?")
// or "--version"; the first of those decides, and every other argument is
// ignored. The texts are made once, into storage of their own, and name
// this build's version and this platform's manual. Nothing here writes.
#ifndef CYCLOTHROW_DRIVER_REQUEST_H_
#define CYCLOTHROW_DRIVER_REQUEST_H_

#include <string_view>

namespace cyclothrow {

enum class request { play, help, version };

request read_request(int argc, const char* const* argv);

// The text that answers `asked` (help or version), each line ended.
std::string_view request_text(request asked);

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_REQUEST_H_
