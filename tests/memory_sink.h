// SPDX-License-Identifier: MIT
// A sink for tests that keeps each flush as one string, and can be told to
// fail from a given flush on.
#ifndef CYCLOTHROW_TESTS_MEMORY_SINK_H_
#define CYCLOTHROW_TESTS_MEMORY_SINK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "stream/out_stream.h"

namespace cyclothrow::testing {

struct memory_sink {
  std::vector<std::string> flushes;
  std::size_t calls = 0;                                 // every call, failed ones too
  std::size_t fail_from = static_cast<std::size_t>(-1);  // index of the first flush that fails
  int failure = 0;                                       // the errno value it fails with

  std::string text() const {
    std::string all;
    for (const std::string& f : flushes) {
      all += f;
    }
    return all;
  }
};

inline int memory_sink_write(void* context, const char* data, std::size_t size) {
  auto* sink = static_cast<memory_sink*>(context);
  ++sink->calls;
  if (sink->flushes.size() >= sink->fail_from) {
    return sink->failure;
  }
  sink->flushes.emplace_back(data, size);
  return 0;
}

inline void open_memory_stream(out_stream& out, memory_sink& sink) { open_stream(out, memory_sink_write, &sink); }

}  // namespace cyclothrow::testing

#endif  // CYCLOTHROW_TESTS_MEMORY_SINK_H_
