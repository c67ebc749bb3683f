// SPDX-License-Identifier: MIT
// Formatting a line into a buffer of the caller's, as snprintf does, and
// keeping what fits.
//
// Takes a buffer of fixed size, a printf pattern and its values; returns
// the text made, which a pattern too long for the buffer cuts short (a
// cut line loses its end). Never allocates.
#ifndef CYCLOTHROW_DRIVER_FORMAT_H_
#define CYCLOTHROW_DRIVER_FORMAT_H_

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace cyclothrow {

template <std::size_t size, typename... arguments>
std::string_view format(char (&into)[size], const char* pattern, arguments... values) {
  const int length = std::snprintf(into, size, pattern, values...);
  return {into, length > 0 ? std::min(static_cast<std::size_t>(length), size - 1) : 0};
}

}  // namespace cyclothrow

#endif  // CYCLOTHROW_DRIVER_FORMAT_H_
