// The reader's tables of names: entities of the internal subset (and the
// predefined ones), and namespace prefixes with their bindings in scope, both
// on the library's one keyed name table.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_block.hpp"
#include "common/limits.hpp"
#include "common/name_table.hpp"
#include "common/utf8.hpp"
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
    chars = count_utf8_chars(value);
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

// Entities by name: looked up once per reference.
class EntityTable {
 public:
  std::uint64_t key_of(std::string_view name) const { return table_.key_of(name); }

  // Out of line, for the paths where references are rare (attribute values,
  // the internal subset): the inlined probe would weigh on the code around.
  SVG_SIFT_NOINLINE const Entity* find(std::string_view name) const { return find(name, key_of(name)); }

  // As find(name), with `key` already taken: key_of(name). Always inlined:
  // it runs once per reference, where the call would cost about as much as
  // the probe.
  SVG_SIFT_ALWAYS_INLINE const Entity* find(std::string_view name, std::uint64_t key) const {
    const Entity* const* entity = table_.find(name, key);
    return entity == nullptr ? nullptr : *entity;
  }

  // Adds `entity` under `name` unless the name is taken already.
  void insert(std::string_view name, const Entity* entity) { table_.insert(name, key_of(name), entity); }

  // Forgets every entity; a small array is kept for the next document.
  void clear() { table_.clear(kKeptBytes); }

 private:
  static constexpr std::size_t kKeptBytes = 32 * 1024;

  NameTable<const Entity*> table_;
};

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

// The namespace prefixes met in a document, each with its binding in scope.
// Documents with thousands of prefixes look one up per prefixed name. Each
// prefix has a slot, its index in the table, numbered in the order met: what
// outlives a lookup (an open element, the record of a replaced binding) names
// the prefix by its slot.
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
    const char* uri_ = nullptr;
    std::uint32_t uri_length_ = 0;  // see the assertion below
    std::uint32_t slot_ = 0;
    bool bound_ = false;
  };

  // A URI is an attribute value, which the reader keeps far below 4 GiB.
  static_assert(limits::kMaxAttributeValueBytes <= UINT32_MAX);

  // The always-bound prefixes take the first slots, the empty one first; then
  // xlink, unbound until declared. Many documents declare it, and its slot
  // kept from one document to the next spares each of them a new entry and
  // the rebuild of the table that a new entry costs at the next reset.
  static constexpr std::uint32_t kBuiltinSlots = 4;
  static constexpr std::uint32_t kDefaultSlot = 0;

  PrefixSlots() { add_builtin_slots(); }

  // Back to the built-in prefixes alone, bound as at the start; a small
  // table keeps its storage. `bindings_as_built` tells that no binding has
  // changed since the last reset, or that every change has been undone.
  void reset(bool bindings_as_built = false) {
    // A table may hold the built-in prefixes alone and still be large: a start
    // tag reserves room for all its declarations before it checks the first.
    if (table_.size() == kBuiltinSlots && table_.storage_bytes() <= kKeptBytes) {
      if (bindings_as_built) return;
      // Only the built-in prefixes' bindings can have changed, where a
      // document that failed left its declarations in scope.
      binding(0).set(true, "");
      binding(1).set(true, kXmlNamespace);
      binding(2).set(true, kXmlnsNamespace);
      binding(kXlinkSlot).set(false, {});
      return;
    }
    table_.clear(kKeptBytes);
    add_builtin_slots();
  }

  std::size_t storage_bytes() const { return table_.storage_bytes(); }

  Binding& binding(std::uint32_t slot) { return table_.at(slot); }
  const Binding& binding(std::uint32_t slot) const { return table_.at(slot); }
  std::size_t slots() const { return table_.size(); }
  std::string_view prefix(std::uint32_t slot) const { return table_.name_at(slot); }

  // The binding of `prefix`, or null when the document has not named it
  // (xlink, whose slot is built in, is always found, unbound until declared).
  const Binding* find(std::string_view prefix) const {
    if (is_xlink(prefix)) return &binding(kXlinkSlot);
    return table_.find(prefix, table_.key_of(prefix));
  }

  // The binding of `prefix`, in a new slot, unbound, when the document has
  // not named it. `prefix` must stay readable as long as the document is
  // read; the reference, only until the next call.
  Binding& slot_of(std::string_view prefix) {
    if (is_xlink(prefix)) return binding(kXlinkSlot);
    return entry_of(prefix);
  }

  // Room for `more` new prefixes without growing on the way: a start tag
  // declaring thousands grows the table once.
  void reserve(std::size_t more) { table_.reserve(more); }

 private:
  static constexpr std::size_t kKeptBytes = 16 * 1024;
  static constexpr std::uint32_t kXlinkSlot = 3;

  // Whether `prefix` is xlink, whose slot is known without a lookup.
  static bool is_xlink(std::string_view prefix) {
    return prefix.size() == 5 && std::memcmp(prefix.data(), "xlink", 5) == 0;
  }

  // The entry of `prefix`, made unbound in a new slot if there is none.
  Binding& entry_of(std::string_view prefix) {
    Binding fresh;
    fresh.slot_ = static_cast<std::uint32_t>(table_.size());
    return table_.insert(prefix, table_.key_of(prefix), fresh).value;
  }

  void add_builtin_slots() {
    entry_of("").set(true, "");
    entry_of("xml").set(true, kXmlNamespace);
    entry_of("xmlns").set(true, kXmlnsNamespace);
    entry_of("xlink");
  }

  NameTable<Binding> table_;
};

}  // namespace svg_sift::xml
