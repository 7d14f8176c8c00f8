// A perfect hash table of names built at compile time: the element allowlist
// and the attribute table are both made with it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "common/byte_block.hpp"
#include "common/bytes_equal.hpp"

namespace svg_sift {
namespace constant_name_table {

// `N` bytes (two, four or eight) from `p` as a little-endian number.
template <std::size_t N>
constexpr std::uint64_t load_bytes(const char* p) {
  if (!std::is_constant_evaluated()) {
    if constexpr (N == 2) return load_le16(p);
    return N == 8 ? load_le64(p) : load_le32(p);
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < N; ++i) {
    v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return v;
}

// The bytes a name is hashed and compared by: its first and last eight (four
// each in a name of four to seven bytes, overlapping; the first two and the
// last in a name of two or three). Together with the length they are the
// whole of a name up to sixteen bytes.
struct NameWords {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
};

SVG_SIFT_ALWAYS_INLINE constexpr NameWords name_words(std::string_view name) {
  const std::size_t n = name.size();
  const char* p = name.data();
  NameWords words;
  if (n >= 8) {
    words.head = load_bytes<8>(p);
    words.tail = load_bytes<8>(p + n - 8);
  } else if (n >= 4) {
    words.head = load_bytes<4>(p);
    words.tail = load_bytes<4>(p + n - 4);
  } else if (n >= 2) {
    words.head = load_bytes<2>(p);
    words.tail = static_cast<unsigned char>(p[n - 1]);
  } else if (n == 1) {
    words.head = static_cast<unsigned char>(p[0]);
  }
  return words;
}

// The odd numbers a table may multiply a name's first word by, the first
// that lets every entry have a slot of its own: its seed.
inline constexpr std::uint64_t kSeeds[] = {
    0x9E3779B97F4A7C15, 0xC0E16B163A85A4DD, 0x890ACD8DD443C47D, 0xB3889D8A6DC47761,
    0x6A0398E528F0AE6B, 0xF175CFEA21871331, 0x391CEEF02702C2FD, 0x4BAF8CAC4784CB13,
    0x3547744583A3F88F, 0xD9CF2B15C6B6C90F, 0x961FACC76D5FE21D, 0xE3211E37BDBEB6DD,
    0x62FE6C274FF3511B, 0x5AC30B329FDF0575, 0xA24BAED4963EE407, 0x7FB5D329728EA185};

// The words and the length mixed by two multiplications, whatever the length,
// where a byte-at-a-time hash multiplies once per byte; the table's seed is
// the first word's multiplier, which a lookup reads from the table as it
// multiplies. Only the high bits of a product depend on every bit of its
// factor, so a table takes its slot and bucket from the top of the hash, and
// needs no further mixing. On the attribute table and names added to it, the
// sum of the products finds a placement under about as many seeds as a fully
// mixed hash, their xor under half as many. Two names longer than sixteen
// bytes alike in their words and length would share a hash, which the
// table's construction rejects.
constexpr std::uint64_t hash_words(NameWords words, std::size_t n, std::uint64_t seed) {
  return words.head * seed + (words.tail + n) * 0xC2B2AE3D27D4EB4Full;
}

// Whether two names of up to sixteen bytes are the same, by their words and
// lengths: one test of all three, with no branch between them.
SVG_SIFT_ALWAYS_INLINE constexpr bool same_words(NameWords a, std::size_t a_size, NameWords b, std::size_t b_size) {
  return ((a.head ^ b.head) | (a.tail ^ b.tail) | (a_size ^ b_size)) == 0;
}

constexpr std::uint64_t hash_name(std::string_view name, std::uint64_t seed) {
  return hash_words(name_words(name), name.size(), seed);
}

}  // namespace constant_name_table

// Hash and displace: one hash of the name picks a bucket, and the bucket's
// displacement, chosen at compile time so that no two names share a slot,
// turns the same hash into the slot. A lookup is one hash and one compare of
// the words the hash was made of, which settles a name of up to sixteen
// bytes. `Entry` has a `name` member; no entry's name is empty.
template <class Entry, std::size_t Slots, std::size_t Buckets>
struct ConstantNameTable {
  static_assert(std::has_single_bit(Slots) && std::has_single_bit(Buckets) && Slots >= 2 && Slots <= 65536);

  // A slot's name as a lookup compares it: its words and its length, which
  // in a free slot is no name's.
  struct SlotKey {
    constant_name_table::NameWords words;
    std::size_t length = SIZE_MAX;
  };

  // A slot's key beside its entry, so that a lookup finds both at one address.
  struct alignas(64) Slot {
    SlotKey key;
    Entry entry;  // an empty name marks a free slot
  };

  std::array<Slot, Slots> slots{};
  std::array<std::uint16_t, Buckets> displacements{};
  std::uint64_t seed = 0;  // one of kSeeds
  bool complete = false;

  // The slot is the hash's top bits, the bucket the bits below them.
  static constexpr int kSlotBits = std::countr_zero(Slots);
  static constexpr int kBucketBits = std::countr_zero(Buckets);
  static constexpr std::size_t bucket_of(std::uint64_t hash) {
    return (hash >> (64 - kSlotBits - kBucketBits)) & (Buckets - 1);
  }
  static constexpr std::size_t slot_of(std::uint64_t hash, std::uint16_t displacement) {
    return static_cast<std::size_t>(hash >> (64 - kSlotBits)) ^ displacement;
  }

  // Whether every free slot's key has a length no name has, so that the empty
  // name, whose words are those of a free slot, finds none of them.
  constexpr bool free_slots_match_no_name() const {
    for (const Slot& slot : slots) {
      if (slot.entry.name.empty() && slot.key.length != SIZE_MAX) return false;
    }
    return true;
  }

  // The one slot where an entry named `name` can stand.
  SVG_SIFT_ALWAYS_INLINE constexpr const Entry& slot_for(std::string_view name) const {
    const std::uint64_t hash = constant_name_table::hash_name(name, seed);
    return slots[slot_of(hash, displacements[bucket_of(hash)])].entry;
  }

  // The entry named `name` (exact bytes), or nullptr.
  SVG_SIFT_ALWAYS_INLINE const Entry* find(std::string_view name) const {
    const std::size_t n = name.size();
    const constant_name_table::NameWords key = constant_name_table::name_words(name);
    const std::uint64_t hash = constant_name_table::hash_words(key, n, seed);
    const std::size_t slot = slot_of(hash, displacements[bucket_of(hash)]);
    // The slot's address, made opaque so that the compiler keeps it in a
    // register: left to itself it keeps the slot's index and rebuilds the
    // address at each use of the entry, and spills the caller's loop index.
    // peer_throughput filter on the corpus (callgrind): 1.1 million instructions a pass fewer.
    const Slot* s = &slots[slot];
#if defined(__GNUC__) || defined(__clang__)
    asm("" : "+r"(s));
#endif
    const SlotKey& found = s->key;
    // The usual name is settled by its words.
    if (!constant_name_table::same_words(found.words, found.length, key, n)) return nullptr;
    const Entry& entry = s->entry;
    // Longer than the words: the bytes between them.
    if (n > 16 && !bytes_equal(entry.name.substr(8, n - 16), name.substr(8, n - 16))) [[unlikely]] return nullptr;
    return &entry;
  }
};

namespace constant_name_table {

// Places every entry with the given seed; `complete` stays false when some
// bucket finds no displacement that fits.
template <std::size_t Slots, std::size_t Buckets, class Entry, std::size_t N>
constexpr ConstantNameTable<Entry, Slots, Buckets> place(const std::array<Entry, N>& entries, std::uint64_t seed) {
  using Table = ConstantNameTable<Entry, Slots, Buckets>;
  Table table;
  table.seed = seed;
  // Set here: left to the member's initializer, most free slots of the
  // attribute table were built into the program with length 0 by GCC 12
  // (though constant evaluation saw SIZE_MAX), and the empty name matched them.
  for (auto& slot : table.slots) slot.key.length = SIZE_MAX;
  std::array<std::uint64_t, N> hashes{};
  std::array<std::size_t, Buckets> bucket_sizes{};
  std::size_t largest = 0;
  for (std::size_t i = 0; i < N; ++i) {
    hashes[i] = hash_name(entries[i].name, seed);
    largest = std::max(largest, ++bucket_sizes[Table::bucket_of(hashes[i])]);
  }
  // Crowded buckets first, while the table still has room.
  for (std::size_t size = largest; size > 0; --size) {
    for (std::size_t bucket = 0; bucket < Buckets; ++bucket) {
      if (bucket_sizes[bucket] != size) continue;
      bool placed = false;
      for (std::size_t d = 0; d < Slots && !placed; ++d) {
        const auto displacement = static_cast<std::uint16_t>(d);
        std::array<std::size_t, N> taken{};
        std::size_t taken_count = 0;
        bool fits = true;
        for (std::size_t i = 0; i < N && fits; ++i) {
          if (Table::bucket_of(hashes[i]) != bucket) continue;
          const std::size_t slot = Table::slot_of(hashes[i], displacement);
          if (!table.slots[slot].entry.name.empty()) fits = false;
          for (std::size_t t = 0; t < taken_count && fits; ++t) fits = taken[t] != slot;
          taken[taken_count++] = slot;
        }
        if (!fits) continue;
        for (std::size_t i = 0; i < N; ++i) {
          if (Table::bucket_of(hashes[i]) != bucket) continue;
          const std::size_t slot = Table::slot_of(hashes[i], displacement);
          table.slots[slot].entry = entries[i];
          table.slots[slot].key = {name_words(entries[i].name), entries[i].name.size()};
        }
        table.displacements[bucket] = displacement;
        placed = true;
      }
      if (!placed) return table;
    }
  }
  table.complete = true;
  return table;
}

}  // namespace constant_name_table

// The table of `entries`, with the first of sixteen seeds that lets every
// entry have a slot of its own; check `complete` in a static_assert.
template <std::size_t Slots, std::size_t Buckets, class Entry, std::size_t N>
constexpr ConstantNameTable<Entry, Slots, Buckets> build_constant_name_table(const std::array<Entry, N>& entries) {
  for (const std::uint64_t seed : constant_name_table::kSeeds) {
    const auto table = constant_name_table::place<Slots, Buckets>(entries, seed);
    if (table.complete) return table;
  }
  return {};
}

}  // namespace svg_sift
