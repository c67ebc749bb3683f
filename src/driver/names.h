// SPDX-License-Identifier: MIT
// The program's fixed facts, kept once: its name, the question it asks,
// the report's name and permissions, the seed and the progress interval.
//
// Nothing here is configurable at run time; every file that needs one of
// them includes this header, and nothing else. Holds no code.
#ifndef CYCLOTHROW_DRIVER_NAMES_H_
#define CYCLOTHROW_DRIVER_NAMES_H_

#include <cstdint>
#include <string_view>

namespace cyclothrow {

inline constexpr char program_name[] = "cyclothrow";
inline constexpr unsigned random_seed = 577;
// Rounds per progress mark in file mode, and so also how often the run
// asks whether the report was deleted.
inline constexpr std::int64_t progress_interval = 1000;
inline constexpr char output_file_name[] = "Cyclothrowoutput.out";
// The one question, as asked: it ends with a space, and no line end.
inline constexpr std::string_view prompt = "Output to console or file? (C or F): ";
inline constexpr unsigned output_file_permissions = 0664;

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_NAMES_H_
