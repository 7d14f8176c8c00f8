// Equality of short byte strings (names, namespace URIs) inline, without a
// call into the library's general memcmp.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace svg_sift {

// Eight bytes at a time, the last eight overlapping the ones before; byte by
// byte below eight.
inline bool bytes_equal(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (x[i] != y[i]) return false;
    }
    return true;
  }
  std::uint64_t u;
  std::uint64_t v;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&u, x + i, 8);
    std::memcpy(&v, y + i, 8);
    if (u != v) return false;
  }
  std::memcpy(&u, x + n - 8, 8);
  std::memcpy(&v, y + n - 8, 8);
  return u == v;
}

}  // namespace svg_sift
