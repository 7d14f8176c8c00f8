// The reader's tables of names: entities of the internal subset (and the
// predefined ones), and namespace prefixes with their bindings in scope, both
// keyed by a hash no document can predict.
#pragma once

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_block.hpp"
#include "common/bytes_equal.hpp"
#include "common/limits.hpp"
#include "xml/char_classes.hpp"

namespace svg_sift::xml {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// A general or parameter entity of the internal subset. Its replacement text
// is followed in memory by kReadAhead zero bytes, so that the fast paths of
// the readers may load whole words and blocks up to that far past the end of
// a frame holding it; a zero byte is no name character and ends every scan.
struct Entity {
  static constexpr std::size_t kReadAhead = 32;

  std::string storage;
  std::string_view value;
  std::size_t chars = 0;
  // Whether the value holds no byte the character-data scanner stops at in
  // any version (markup, references, ]]>, characters to check), and whether
  // it holds a non-whitespace character.
  bool plain_text = false;
  bool non_whitespace = false;

  explicit Entity(std::string text) : storage(std::move(text)) {
    const std::size_t size = storage.size();
    storage.append(kReadAhead, '\0');
    value = std::string_view(storage.data(), size);
    chars = chars::count_chars(value);
    constexpr std::uint16_t stop = chars::kLt | chars::kAmp | chars::kRightBracket | chars::kControl |
                                   chars::kNonCharLead | chars::kRestrictedLead;
    std::uint16_t seen = 0;
    for (const char c : value) seen |= chars::cls(c);
    plain_text = (seen & stop) == 0;
    non_whitespace = (seen & chars::kNonWhitespace) != 0;
  }
  // `value` points into `storage`.
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;
};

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
// clock. Names picked to fall on one run of a hash table (EntityTable's,
// PrefixSlots') would make every lookup walk that run; keyed with this, no
// document can pick them.
inline std::uint64_t unpredictable_seed() {
  int on_stack = 0;
  const auto stack = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&on_stack));
  const auto code = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&unpredictable_seed));
  const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return mix64(mix64(stack ^ std::rotl(code, 29)) ^ ticks);
}

// Names of up to this many bytes are their own keys in the hashed tables
// below (EntityTable, PrefixSlots): with the length, the key settles equality.
inline constexpr std::size_t kPackedNameBytes = 8;

// The key of a name of up to kPackedNameBytes bytes: the bytes themselves, the
// first in the low byte and zeros above the last (a name holds no zero byte).
inline std::uint64_t packed_name_key(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  // Two overlapping loads (or three single bytes) place every byte at its
  // own position; where they overlap they agree.
  if (n >= 4) return std::uint64_t{load_le32(p)} | (std::uint64_t{load_le32(p + n - 4)} << (8 * (n - 4)));
  if (n == 0) return 0;
  return std::uint64_t{static_cast<unsigned char>(p[0])} |
         (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2))) |
         (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1)));
}

// The key of any name in a table keyed with `seed`: packed_name_key up to
// kPackedNameBytes, past that a hash of eight bytes at a time (the last eight
// overlapping the ones before) with the length and the seed mixed in. Names
// that share a key compare their bytes on every probe, so the key must be as
// hard for a document to pick as the place in the table.
inline std::uint64_t name_key(std::string_view name, std::uint64_t seed) {
  const std::size_t n = name.size();
  if (n <= kPackedNameBytes) return packed_name_key(name);
  const char* p = name.data();
  std::uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ull);
  for (std::size_t i = 0; i + 8 < n; i += 8) h = mix64(h ^ load_le64(p + i));
  return mix64(h ^ load_le64(p + n - 8));
}

// Entities by name. Open addressing over a power-of-two array, probed
// linearly: entity names are short and looked up once per reference, where
// std::unordered_map spends more on its hash, its modulo and the library
// memcmp than on the lookup itself. A name of up to eight bytes is its own key
// (its bytes, zero-padded), so that with the length the key settles equality;
// a longer name is keyed by a hash and compared byte by byte.
class EntityTable {
 public:
  // The key of `name` in this table.
  std::uint64_t key_of(std::string_view name) const { return name_key(name, seed_); }

  // Out of line, for the paths where references are rare (attribute values,
  // the internal subset): the inlined probe would weigh on the code around.
  SVG_SIFT_NOINLINE const Entity* find(std::string_view name) const { return find(name, key_of(name)); }

  // As find(name), with `key` already taken: key_of(name). Always inlined:
  // it runs once per reference, where the call would cost about as much as
  // the probe (the compiler's own choice leaves it out of line).
  SVG_SIFT_ALWAYS_INLINE const Entity* find(std::string_view name, std::uint64_t key) const {
    if (entries_.empty()) return nullptr;
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = slot_of(key) & mask;; i = (i + 1) & mask) {
      const Entry& entry = entries_[i];
      if (entry.entity == nullptr) return nullptr;
      if (matches(entry, key, name)) return entry.entity;
    }
  }

  // Adds `entity` under `name` unless the name is taken already.
  void insert(std::string_view name, const Entity* entity) {
    // At most half full, so every probe meets an empty entry.
    if (2 * (count_ + 1) > entries_.size()) grow();
    const std::uint64_t key = key_of(name);
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = slot_of(key) & mask;; i = (i + 1) & mask) {
      Entry& entry = entries_[i];
      if (entry.entity == nullptr) {
        entry = Entry{name, entity, key};
        ++count_;
        return;
      }
      if (matches(entry, key, name)) return;
    }
  }

  // Forgets every entity; a small array is kept for the next document.
  void clear() {
    if (entries_.size() > kKeptEntries) {
      entries_ = {};
    } else if (count_ > 0) {
      std::fill(entries_.begin(), entries_.end(), Entry{});
    }
    count_ = 0;
  }

 private:
  struct Entry {
    std::string_view name;
    const Entity* entity = nullptr;  // null marks an empty entry
    std::uint64_t key = 0;
  };

  static constexpr std::size_t kKeptEntries = 1024;

  static bool matches(const Entry& entry, std::uint64_t key, std::string_view name) {
    return entry.key == key && entry.name.size() == name.size() &&
           (name.size() <= kPackedNameBytes || bytes_equal(entry.name, name));
  }

  // Keyed with the seed, so that no document can declare names that all
  // fall on one run of the array: each declaration and reference would then
  // walk the whole run.
  std::size_t slot_of(std::uint64_t key) const { return static_cast<std::size_t>(mix64(key ^ seed_)); }

  void grow() {
    std::vector<Entry> old(entries_.empty() ? 16 : 2 * entries_.size());
    old.swap(entries_);
    const std::size_t mask = entries_.size() - 1;
    for (const Entry& entry : old) {
      if (entry.entity == nullptr) continue;
      std::size_t i = slot_of(entry.key) & mask;
      while (entries_[i].entity != nullptr) i = (i + 1) & mask;
      entries_[i] = entry;
    }
  }

  std::vector<Entry> entries_;
  std::size_t count_ = 0;
  std::uint64_t seed_ = unpredictable_seed();
};

// packed_name_key of a name of up to eight bytes, at compile time.
constexpr std::uint64_t packed_name(std::string_view name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < name.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  return key;
}

// The predefined entities, https://www.w3.org/TR/xml/#sec-predefined-ent: the
// text `name` (whose key is `key`) stands for, or an empty view when it names
// none of them. Always inlined, as EntityTable::find.
SVG_SIFT_ALWAYS_INLINE std::string_view predefined_entity(std::string_view name, std::uint64_t key) {
  switch (key) {
    case packed_name("lt"): return name.size() == 2 ? "<" : std::string_view{};
    case packed_name("gt"): return name.size() == 2 ? ">" : std::string_view{};
    case packed_name("amp"): return name.size() == 3 ? "&" : std::string_view{};
    case packed_name("apos"): return name.size() == 4 ? "'" : std::string_view{};
    case packed_name("quot"): return name.size() == 4 ? "\"" : std::string_view{};
    default: return {};
  }
}

// As above, out of line as EntityTable::find(name).
SVG_SIFT_NOINLINE inline std::string_view predefined_entity(std::string_view name) {
  if (name.size() > kPackedNameBytes) return {};
  return predefined_entity(name, packed_name_key(name));
}

// The name a reference at `p` would have if it is one to seven bytes followed
// by ';': its length, with `key` set to its EntityTable key; otherwise 0. One
// eight-byte load (the caller makes sure eight bytes are there) finds the ';'
// and gives the key. The bytes are not checked to be a name: the caller looks
// the key up first, as a name found among the entities is one.
inline std::size_t short_reference_name(const char* p, std::uint64_t& key) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const std::uint64_t bytes = load_le64(p);
  // The lowest lane flagged is the first ';' (lanes above it may be flagged
  // falsely, through the borrow).
  const std::uint64_t x = bytes ^ (kOnes * ';');
  const std::uint64_t semicolons = (x - kOnes) & ~x & kHighs;
  if (semicolons == 0) return 0;
  // The lanes below the first ';': its flag (the lowest) moved to the lane's
  // low bit, less one.
  const std::uint64_t first = semicolons & (0 - semicolons);
  key = bytes & ((first >> 7) - 1);
  return static_cast<std::size_t>(std::countr_zero(semicolons) / 8);
}

// The namespace prefixes met in a document, each with its binding in scope,
// found by name through a flat index: open addressing over a power-of-two
// array, probed linearly, each entry holding the binding itself and what
// settles a match without reading the prefix's bytes. A prefix of up to eight
// bytes is keyed by its bytes (zero-padded; a name holds no zero byte), a
// longer one by a hash, compared byte by byte on a match. The place in the
// array is a keyed hash of the key (see unpredictable_seed). Documents with
// thousands of prefixes look one up per prefixed name: std::unordered_map
// chases a node and reads the prefix's bytes for each, where this reads one
// entry, most often the first it tries.
//
// Each prefix also has a slot, numbered in the order met, which stays the
// same while entries move as the array grows: what outlives a lookup (an open
// element, the record of a replaced binding) names the prefix by its slot.
class PrefixSlots {
 public:
  class Binding {
   public:
    bool bound() const { return bound_; }
    std::string_view uri() const { return {uri_, uri_length_}; }
    std::uint32_t slot() const { return slot_; }
    void set(bool bound, std::string_view uri) {
      bound_ = bound;
      uri_ = uri.data();
      uri_length_ = static_cast<std::uint32_t>(uri.size());
    }

   private:
    friend class PrefixSlots;
    std::uint64_t key_ = 0;
    const char* uri_ = nullptr;
    std::uint32_t uri_length_ = 0;  // see the assertion below
    std::uint32_t length_ = 0;      // of the prefix
    std::uint32_t slot_ = kNotFound;  // kNotFound marks an empty entry
    bool bound_ = false;
  };

  // A URI is an attribute value, which the reader keeps far below 4 GiB.
  static_assert(limits::kMaxAttributeValueBytes <= UINT32_MAX);

  static constexpr std::uint32_t kNotFound = ~std::uint32_t{0};
  // The always-bound prefixes take the first slots.
  static constexpr std::uint32_t kBuiltinSlots = 3;

  PrefixSlots() : entries_(kFirstEntries), mask_(kFirstEntries - 1), seed_(unpredictable_seed()) {
    prefixes_.reserve(8);
    entry_of_.reserve(8);
    add_builtin_slots();
  }

  // Back to the built-in prefixes alone, bound as at the start; a small
  // index keeps its storage.
  void reset() {
    if (entries_.size() * sizeof(Binding) > kKeptBytes) {
      entries_ = std::vector<Binding>(kFirstEntries);
      mask_ = kFirstEntries - 1;
    } else if (prefixes_.size() == kBuiltinSlots) {
      // Only the built-in prefixes' bindings can have changed, where a
      // document that failed left its declarations in scope.
      binding(0).set(true, "");
      binding(1).set(true, kXmlNamespace);
      binding(2).set(true, kXmlnsNamespace);
      return;
    } else {
      // Every named entry is cleared; the built-in ones are entered again,
      // as a prefix entered later may lie between one and its place.
      for (const std::uint32_t entry : entry_of_) entries_[entry] = Binding{};
    }
    if (prefixes_.capacity() * sizeof(std::string_view) > kKeptBytes) {
      prefixes_ = {};
      entry_of_ = {};
    } else {
      prefixes_.clear();
      entry_of_.clear();
    }
    add_builtin_slots();
  }

  Binding& binding(std::uint32_t slot) { return entries_[entry_of_[slot]]; }
  const Binding& binding(std::uint32_t slot) const { return entries_[entry_of_[slot]]; }
  std::span<const std::string_view> prefixes() const { return prefixes_; }

  // The binding of `prefix`, or null when the document has not named it.
  const Binding* find(std::string_view prefix) const {
    const std::uint64_t key = key_of(prefix);
    for (std::size_t i = home_of(key);; i = (i + 1) & mask_) {
      const Binding& entry = entries_[i];
      if (entry.slot_ == kNotFound) return nullptr;
      if (matches(entry, key, prefix)) return &entry;
    }
  }

  // The binding of `prefix`, in a new slot, unbound, when the document has
  // not named it. `prefix` must stay readable as long as the document is
  // read; the reference, only until the next call.
  Binding& slot_of(std::string_view prefix) {
    const std::uint64_t key = key_of(prefix);
    std::size_t i = home_of(key);
    for (;; i = (i + 1) & mask_) {
      Binding& entry = entries_[i];
      if (entry.slot_ == kNotFound) break;
      if (matches(entry, key, prefix)) return entry;
    }
    if (needs_room(1)) {
      grow(1);
      i = free_entry(key);
    }
    return add(i, key, prefix);
  }

  // Room for `more` new prefixes without growing on the way: a start tag
  // declaring thousands grows the index once.
  void reserve(std::size_t more) {
    if (needs_room(more)) grow(more);
  }

 private:
  static constexpr std::size_t kKeptBytes = 16 * 1024;
  static constexpr std::size_t kFirstEntries = 16;

  std::uint64_t key_of(std::string_view prefix) const { return name_key(prefix, seed_); }

  std::size_t home_of(std::uint64_t key) const { return static_cast<std::size_t>(mix64(key ^ seed_)) & mask_; }

  bool matches(const Binding& entry, std::uint64_t key, std::string_view prefix) const {
    return entry.key_ == key && entry.length_ == prefix.size() &&
           (prefix.size() <= kPackedNameBytes || bytes_equal(prefixes_[entry.slot_], prefix));
  }

  // At most three quarters full, so every probe meets an empty entry.
  bool needs_room(std::size_t more) const { return 4 * (prefixes_.size() + more) > 3 * entries_.size(); }

  std::size_t free_entry(std::uint64_t key) const {
    std::size_t i = home_of(key);
    while (entries_[i].slot_ != kNotFound) i = (i + 1) & mask_;
    return i;
  }

  // Enters `prefix` at the free entry `i`, its place, in the next slot.
  Binding& add(std::size_t i, std::uint64_t key, std::string_view prefix) {
    Binding& entry = entries_[i];
    entry.key_ = key;
    entry.length_ = static_cast<std::uint32_t>(prefix.size());
    entry.slot_ = static_cast<std::uint32_t>(prefixes_.size());
    prefixes_.push_back(prefix);
    entry_of_.push_back(static_cast<std::uint32_t>(i));
    return entry;
  }

  void add_builtin_slots() {
    const std::pair<std::string_view, std::string_view> builtins[kBuiltinSlots] = {
        {"", ""}, {"xml", kXmlNamespace}, {"xmlns", kXmlnsNamespace}};
    for (const auto& [prefix, uri] : builtins) {
      const std::uint64_t key = key_of(prefix);
      add(free_entry(key), key, prefix).set(true, uri);
    }
  }

  // To the smallest size with room for `more` new prefixes, at least double.
  void grow(std::size_t more) {
    std::size_t size = 2 * entries_.size();
    while (4 * (prefixes_.size() + more) > 3 * size) size *= 2;
    std::vector<Binding> old(size);
    old.swap(entries_);
    mask_ = size - 1;
    for (const Binding& entry : old) {
      if (entry.slot_ == kNotFound) continue;
      const std::size_t i = free_entry(entry.key_);
      entries_[i] = entry;
      entry_of_[entry.slot_] = static_cast<std::uint32_t>(i);
    }
  }

  std::vector<Binding> entries_;
  std::size_t mask_ = 0;
  std::uint64_t seed_;
  // By slot: the prefix, and its entry.
  std::vector<std::string_view> prefixes_;
  std::vector<std::uint32_t> entry_of_;
};

}  // namespace svg_sift::xml
