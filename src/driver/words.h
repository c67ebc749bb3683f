// SPDX-License-Identifier: MIT
// The user's words that differ by platform: how its users ask for help,
// where the whole manual is, what the help calls things, and how a usage
// error points to the help.
//
// One definition per platform (words_posix.cc, words_windows.cc), chosen
// by the build. Plain constants: nothing here asks the system.
#ifndef CYCLOTHROW_DRIVER_WORDS_H_
#define CYCLOTHROW_DRIVER_WORDS_H_

namespace cyclothrow {

// What a user of this platform types for help besides --help ("/?" on
// Windows; none on POSIX: nullptr).
extern const char* const help_switch;
// Where the whole manual is.
extern const char* const manual_reference;
// The words its users know for where console mode shows the rounds,
// where the answer comes from, how an error is told, and what the number
// a program ends with is called.
struct help_words {
  const char* rounds_shown;
  const char* answer_from;
  const char* error_told;
  const char* status;
};
extern const help_words help_wording;
// The usage error's second line, ended, quoted as the platform's shell
// passes it whole: a pattern that takes the program's name.
extern const char* const try_help_format;

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_WORDS_H_
