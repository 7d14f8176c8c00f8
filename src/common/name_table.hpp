// One keyed hash table from names to values, and the keys it uses: the XML
// reader's entities, namespace prefixes and duplicate-attribute check all go
// through it. Names are byte strings without a zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/byte_block.hpp"
#include "common/bytes_equal.hpp"
#include "common/keyed_hash.hpp"

namespace svg_sift {

// Names of up to this many bytes are their own keys: with the length, the key
// settles equality.
inline constexpr std::size_t kPackedNameBytes = 8;

// packed_name_key at compile time, for switch cases.
constexpr std::uint64_t packed_name(std::string_view name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < name.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  return key;
}

// The key of any name in a table keyed with `seed`: packed_name_key up to
// kPackedNameBytes, past that keyed_hash. Names that share a key compare their
// bytes on every probe, so the key must be as hard for a document to pick as
// the place in the table.
inline std::uint64_t name_key(std::string_view name, std::uint64_t seed) {
  return name.size() <= kPackedNameBytes ? packed_name_key(name) : keyed_hash(name, seed);
}

// Names to values by open addressing over a power-of-two array, at most half
// full and probed linearly from a place keyed with unpredictable_seed. Each
// entry holds what settles a match without reading the name's bytes (its key
// and length); only long names that share a key compare bytes. Names are
// views the caller keeps readable while they are in the table. Each name also
// has an index, numbered in the order inserted, that stays the same while
// entries move as the array grows, and clearing costs the names held, not the
// array's size.
template <class Value>
class NameTable {
 public:
  NameTable() : seed_(unpredictable_seed()) {}

  std::uint64_t key_of(std::string_view name) const { return name_key(name, seed_); }
  std::size_t size() const { return order_.size(); }
  // The bytes the table holds, which reserve() may have grown past the
  // names held.
  std::size_t storage_bytes() const {
    return entries_.capacity() * sizeof(Entry) + order_.capacity() * sizeof(std::uint32_t);
  }

  // The value under `name`, whose key is `key`, or null.
  SVG_SIFT_ALWAYS_INLINE const Value* find(std::string_view name, std::uint64_t key) const {
    if (entries_.empty()) return nullptr;
    for (std::size_t i = home_of(key);; i = (i + 1) & mask_) {
      const Entry& entry = entries_[i];
      if (!entry.used) return nullptr;
      if (matches(entry, key, name)) return &entry.value;
    }
  }
  SVG_SIFT_ALWAYS_INLINE Value* find(std::string_view name, std::uint64_t key) {
    return const_cast<Value*>(static_cast<const NameTable*>(this)->find(name, key));
  }

  struct Inserted {
    Value& value;
    bool inserted;
  };
  // The value under `name`, which is `value` with the next index when the
  // name is new.
  Inserted insert(std::string_view name, std::uint64_t key, const Value& value) {
    if (needs_room(1)) grow(1);
    std::size_t i = home_of(key);
    for (;; i = (i + 1) & mask_) {
      Entry& entry = entries_[i];
      if (!entry.used) break;
      if (matches(entry, key, name)) return {entry.value, false};
    }
    Entry& entry = entries_[i];
    entry = Entry{key, name.data(), static_cast<std::uint32_t>(name.size()), true, value};
    order_.push_back(static_cast<std::uint32_t>(i));
    return {entry.value, true};
  }

  // The value and the name of index `index`.
  Value& at(std::size_t index) { return entries_[order_[index]].value; }
  const Value& at(std::size_t index) const { return entries_[order_[index]].value; }
  std::string_view name_at(std::size_t index) const {
    const Entry& entry = entries_[order_[index]];
    return {entry.name, entry.length};
  }

  // Room for `more` new names without growing on the way.
  void reserve(std::size_t more) {
    if (needs_room(more)) grow(more);
  }

  // Forgets every name; the array is kept for the next use unless the table
  // holds more than `keep_bytes`.
  void clear(std::size_t keep_bytes) {
    if (storage_bytes() > keep_bytes) {
      // Fresh vectors moved in: assigning `{}` would empty them and keep
      // their storage.
      entries_ = std::vector<Entry>();
      order_ = std::vector<std::uint32_t>();
      return;
    }
    for (const std::uint32_t i : order_) entries_[i] = Entry{};
    order_.clear();
  }

 private:
  struct Entry {
    std::uint64_t key = 0;
    const char* name = nullptr;
    std::uint32_t length = 0;
    bool used = false;
    Value value{};
  };

  static constexpr std::size_t kFirstEntries = 16;

  std::size_t home_of(std::uint64_t key) const { return static_cast<std::size_t>(mix64(key ^ seed_)) & mask_; }

  static bool matches(const Entry& entry, std::uint64_t key, std::string_view name) {
    return entry.key == key && entry.length == name.size() &&
           (name.size() <= kPackedNameBytes || bytes_equal(std::string_view(entry.name, entry.length), name));
  }

  bool needs_room(std::size_t more) const { return 2 * (order_.size() + more) > entries_.size(); }

  // To the smallest power of two with room for `more` new names, at least
  // double; names keep their indices.
  void grow(std::size_t more) {
    std::size_t size = entries_.empty() ? kFirstEntries : 2 * entries_.size();
    while (2 * (order_.size() + more) > size) size *= 2;
    std::vector<Entry> old(size);
    old.swap(entries_);
    mask_ = size - 1;
    for (std::uint32_t& index : order_) {
      const Entry& entry = old[index];
      std::size_t i = home_of(entry.key);
      while (entries_[i].used) i = (i + 1) & mask_;
      entries_[i] = entry;
      index = static_cast<std::uint32_t>(i);
    }
  }

  std::vector<Entry> entries_;
  std::size_t mask_ = 0;
  // The entry of each name, by index.
  std::vector<std::uint32_t> order_;
  std::uint64_t seed_;
};

}  // namespace svg_sift
