// Hashing for tables whose keys a document picks: a strong mixer and a seed
// no document can know in advance.
#pragma once

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace svg_sift {

// The finaliser of MurmurHash3: every bit of the result depends on every bit
// of `h`.
constexpr std::uint64_t mix64(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// A hash seed no document can know in advance: the stack's and the code's
// places (randomised where the system lays out memory at random) and the
// clock. Names picked to fall on one run of a hash table would make every
// lookup walk that run; keyed with this, no document can pick them.
inline std::uint64_t unpredictable_seed() {
  int on_stack = 0;
  const auto stack = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&on_stack));
  const auto code = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&unpredictable_seed));
  const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return mix64(mix64(stack ^ std::rotl(code, 29)) ^ ticks);
}

// A keyed hash of any bytes: eight at a time (the last eight overlapping the
// ones before), with the length and the seed mixed in.
inline std::uint64_t keyed_hash(std::string_view bytes, std::uint64_t seed) {
  const std::size_t n = bytes.size();
  const char* p = bytes.data();
  std::uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ull);
  if (n < 8) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return mix64(h ^ word);
  }
  std::uint64_t word;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&word, p + i, 8);
    h = mix64(h ^ word);
  }
  std::memcpy(&word, p + n - 8, 8);
  return mix64(h ^ word);
}

}  // namespace svg_sift
