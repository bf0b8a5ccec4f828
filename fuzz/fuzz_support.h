#pragma once
// Shared by the fuzz targets: the input as text, and a quiet process (some decoders write
// warnings to the console, which would only slow the fuzzer down).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace vantrel::fuzzing {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void silenceConsole() {
  (void)std::freopen("/dev/null", "w", stdout);
}

} // namespace vantrel::fuzzing
