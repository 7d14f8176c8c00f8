// A hash keyed with a seed no document can know in advance, for tables whose
// keys a document chooses.
#pragma once

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/byte_block.hpp"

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
// clock. Keys picked to fall on one run of a hash table would make every
// lookup walk that run; keyed with this, no document can pick them.
inline std::uint64_t unpredictable_seed() {
  int on_stack = 0;
  const auto stack = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&on_stack));
  const auto code = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&unpredictable_seed));
  const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return mix64(mix64(stack ^ std::rotl(code, 29)) ^ ticks);
}

// The key of a name of up to 8 bytes: the bytes themselves, the first in the
// low byte and zeros above the last.
inline std::uint64_t packed_name_key(std::string_view name) { return load_le_up_to_8(name.data(), name.size()); }

// Every byte of `bytes`, eight at a time, with the length and `seed` mixed in
// first. The last eight bytes are one load that may overlap the block before:
// with the length fixed, the bytes still decide it.
inline std::uint64_t keyed_hash(std::string_view bytes, std::uint64_t seed) {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  std::uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ull);
  if (n <= 8) return mix64(h ^ packed_name_key(bytes));
  for (std::size_t i = 0; i + 8 < n; i += 8) h = mix64(h ^ load_le64(p + i));
  return mix64(h ^ load_le64(p + n - 8));
}

}  // namespace svg_sift
