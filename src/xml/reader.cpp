// The XML pull reader: one pass over the decoded input, delivering events with
// views into it, in the fixed configuration the filter needs.
#include "xml/reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <span>
#include <string>
#include <utility>

#include "common/byte_block.hpp"
#include "common/bytes_equal.hpp"
#include "xml/char_classes.hpp"
#include "xml/decoder.hpp"

namespace svg_sift::xml {
namespace {

using chars::cls;

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Where a character is read decides which characters it may be.
enum class CharContext : std::uint8_t {
  Data,    // character data and attribute values: XML 1.1 restricted characters fail
  Markup,  // comments, CDATA sections, processing instructions: every Char of the version
};

// Length of the last UTF-8 character of a non-empty text.
std::size_t last_char_length(std::string_view s) {
  std::size_t n = 1;
  while (n < s.size() && n < 4 && (static_cast<unsigned char>(s[s.size() - n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Whether adding `piece` to a text of `length` bytes adds a character while the
// text is already longer than `limit` (the rule of every byte-count limit).
bool overflows(std::size_t length, std::string_view piece, std::size_t limit) {
  if (piece.empty()) return false;
  if (length > limit) return true;
  // The usual case, settled without finding the last character.
  if (length + piece.size() <= limit) return false;
  return length + piece.size() - last_char_length(piece) > limit;
}

bool starts_with(const char* p, const char* end, std::string_view s) {
  return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

bool equals_xml_ignoring_case(std::string_view s) {
  if (s.size() != 3) return false;
  return (s[0] == 'x' || s[0] == 'X') && (s[1] == 'm' || s[1] == 'M') && (s[2] == 'l' || s[2] == 'L');
}

// How many of the 16 bytes at p, from the first on, are ASCII NameChar other
// than ':' (https://www.w3.org/TR/xml/#NT-NameChar): 16 when all are.
SVG_SIFT_ALWAYS_INLINE unsigned ascii_name_run(const char* p) {
  const ByteBlock block = load_block(p);
  const unsigned name_lanes = lane_bits((((block | 0x20) - 'a') < 26) | ((block - '0') < 10) | (block == '-') |
                                        (block == '.') | (block == '_'));
  return static_cast<unsigned>(std::countr_zero(~name_lanes));
}

// The lanes of a block of an XML 1.0 attribute value that hold a byte below
// 0x20, a quote, "<", "&" or 0xEF: every byte the value scan must stop at is
// one of these (tab, line feed and carriage return are the others).
SVG_SIFT_ALWAYS_INLINE unsigned value_stop_lanes(ByteBlock block) {
  return lane_bits((block < 0x20) | (block == '"') | (block == '\'') | (block == '<') | (block == '&') |
                   (block == 0xEF));
}

// The UTF-8 form of one character, made without touching the heap.
struct Utf8Buffer {
  char bytes[4];
  std::size_t size = 0;
  void push_back(char c) { bytes[size++] = c; }
  std::string_view encode(char32_t cp) {
    size = 0;
    chars::append_utf8(*this, cp);
    return {bytes, size};
  }
};

// The UTF-8 form of `cp` (https://www.rfc-editor.org/rfc/rfc3629#section-3) as
// a word, the first byte in the low byte, with `n` set to its length: built in
// a register, so that it is stored into the run in one piece.
std::uint32_t utf8_word(char32_t cp, std::size_t& n) {
  if (cp < 0x80) {
    n = 1;
    return cp;
  }
  if (cp < 0x800) {
    n = 2;
    return (0xC0 | (cp >> 6)) | ((0x80 | (cp & 0x3F)) << 8);
  }
  if (cp < 0x10000) {
    n = 3;
    return (0xE0 | (cp >> 12)) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) | ((0x80 | (cp & 0x3F)) << 16);
  }
  n = 4;
  return (0xF0 | (cp >> 18)) | ((0x80 | ((cp >> 12) & 0x3F)) << 8) | ((0x80 | ((cp >> 6) & 0x3F)) << 16) |
         ((0x80 | (cp & 0x3F)) << 24);
}

// The value of each hexadecimal digit (either case); 255 for every other byte.
constexpr std::array<std::uint8_t, 256> kDigitValue = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(255);
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<std::uint8_t>(c);
  for (int c = 0; c < 6; ++c) {
    t['a' + c] = static_cast<std::uint8_t>(10 + c);
    t['A' + c] = static_cast<std::uint8_t>(10 + c);
  }
  return t;
}();

// Copies `n` bytes between buffers that do not overlap; up to sixteen bytes
// (the usual reference or short replacement text) with two overlapping loads
// and stores instead of a call into the library.
SVG_SIFT_ALWAYS_INLINE void copy_piece(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    const char first = from[0];
    const char middle = from[n / 2];
    const char last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

// The pending run's own copy, made once the run can no longer be a view of
// the input: it grows by doubling and takes pieces through copy_piece.
class TextBuffer {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }
  void assign(const char* p, std::size_t n) {
    size_ = 0;
    append(p, n);
  }
  void append(const char* p, std::size_t n) {
    copy_piece(room(n), p, n);
    added(n);
  }
  // Where the next `n` bytes go; added(n) then counts them.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void added(std::size_t n) { size_ += n; }
  // A run that outgrows kLargeRun bytes grows at once to `bytes` (the
  // document's size: what one run can hold unless entities add to it), not
  // by doubling: a run of megabytes then costs one allocation, and no copy
  // of all it holds at each doubling. Pages never written are never touched.
  void expect_at_most(std::size_t bytes) { expected_ = bytes; }

  // Empties the buffer, releasing its storage when that is above `keep` bytes.
  void clear_or_release(std::size_t keep) {
    if (capacity_ > keep) {
      data_.reset();
      capacity_ = 0;
    }
    size_ = 0;
  }

 private:
  static constexpr std::size_t kLargeRun = std::size_t{1} << 20;

  void grow(std::size_t n) {
    std::size_t capacity = std::max({2 * capacity_, size_ + n, std::size_t{64}});
    if (capacity > kLargeRun) capacity = std::max(capacity, expected_);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t expected_ = 0;
};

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
    for (const char c : value) seen |= cls(c);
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
std::uint64_t unpredictable_seed() {
  int on_stack = 0;
  const auto stack = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&on_stack));
  const auto code = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&unpredictable_seed));
  const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return mix64(mix64(stack ^ std::rotl(code, 29)) ^ ticks);
}

// Names of up to this many bytes are their own keys in the hashed tables
// below (EntityTable, PrefixSlots): with the length, the key settles equality.
constexpr std::size_t kPackedNameBytes = 8;

// The key of a name of up to kPackedNameBytes bytes: the bytes themselves, the
// first in the low byte and zeros above the last (a name holds no zero byte).
std::uint64_t packed_name_key(std::string_view name) {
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
std::uint64_t name_key(std::string_view name, std::uint64_t seed) {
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
SVG_SIFT_NOINLINE std::string_view predefined_entity(std::string_view name) {
  if (name.size() > kPackedNameBytes) return {};
  return predefined_entity(name, packed_name_key(name));
}

// The name a reference at `p` would have if it is one to seven bytes followed
// by ';': its length, with `key` set to its EntityTable key; otherwise 0. One
// eight-byte load (the caller makes sure eight bytes are there) finds the ';'
// and gives the key. The bytes are not checked to be a name: the caller looks
// the key up first, as a name found among the entities is one.
std::size_t short_reference_name(const char* p, std::uint64_t& key) {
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

}  // namespace

class XmlReaderImpl {
 public:
  XmlReaderImpl(std::string_view input, const ReaderLimits& limits) : input_(input), limits_(limits) {
    // Room for a usual document's depth, bindings and start tags up front: one
    // allocation per list per document instead of one per doubling.
    open_.reserve(16);
    undo_.reserve(8);
    scratch_values_.reserve(4);
    raw_declarations_.reserve(4);
    attributes_.reserve(16);
    declarations_.reserve(4);
    duplicate_check_.reserve(16);
  }

  // Starts over on a new document, keeping the lists' storage (up to a bound,
  // so that one large document does not pin its memory to the thread).
  void reset(std::string_view input);

  const XmlEvent* next_event();
  void in_scope_bindings(std::vector<NamespaceBinding>& out) const;
  std::string_view document_text() const {
    if (doc_begin_ == nullptr) return {};
    const char* end = frames_.empty() ? end_ : frames_.front().end;
    return {doc_begin_, static_cast<std::size_t>(end - doc_begin_)};
  }
  std::size_t document_offset() const {
    return doc_begin_ == nullptr ? 0 : static_cast<std::size_t>(document_position() - doc_begin_);
  }

  XmlReadError error_;

 private:
  enum class Phase : std::uint8_t { Start, Prolog, Content, Epilog, Done, Failed };

  // A name as scanned: its bytes and the position of its one colon (npos if none).
  struct Name {
    std::string_view text;
    std::size_t colon = std::string_view::npos;
    std::string_view prefix() const { return colon == std::string_view::npos ? std::string_view{} : text.substr(0, colon); }
    std::string_view local() const { return colon == std::string_view::npos ? text : text.substr(colon + 1); }
  };

  // A namespace declaration while its start tag is read: the value is either a
  // view or a range of attr_scratch_, which may still move.
  struct RawAttribute {
    Name name;
    std::string_view view;
    std::size_t scratch_offset = 0;
    std::size_t length = 0;
    bool in_scratch = false;
    bool plain = false;
  };

  // What a namespace declaration replaced, restored when its element closes.
  struct Undo {
    std::uint32_t slot;
    bool was_bound;
    bool owns_copy;
    std::string_view previous_uri;
  };

  struct OpenElement {
    const char* qname;
    std::uint32_t length;
    std::uint32_t colon;  // offset of the colon, or length when there is none
    std::uint32_t slot;   // binding slot of the prefix
    std::uint32_t undo_mark;
  };

  // The input below the top one, saved while replacement text is read.
  struct Frame {
    const char* cur;
    const char* end;
  };

  // Failure handling.
  const XmlEvent* fail(ReadErrorKind kind, const char* at = nullptr);
  bool failed(ReadErrorKind kind, const char* at = nullptr) {
    fail(kind, at);
    return false;
  }
  ReadErrorKind end_of_input_kind() const {
    return frames_.empty() && doc_decode_failed_ ? ReadErrorKind::Encoding : ReadErrorKind::Structure;
  }

  // Steps of next_event.
  const XmlEvent* start_document();
  const XmlEvent* misc();
  const XmlEvent* content();
  // content(), or the tag it would read first taken without it.
  SVG_SIFT_ALWAYS_INLINE const XmlEvent* content_step();
  const XmlEvent* deliver_run();
  // Always inlined: it ends every end tag.
  SVG_SIFT_ALWAYS_INLINE const XmlEvent* deliver_end_element();

  // Constructs.
  bool xml_declaration();
  const XmlEvent* processing_instruction();
  bool skip_processing_instruction();
  bool scan_processing_instruction(std::string_view& target, std::string_view& data);
  bool comment();
  bool cdata_section();
  const XmlEvent* start_tag();
  const XmlEvent* end_tag();
  SVG_SIFT_NOINLINE const XmlEvent* end_tag_general();
  bool attribute_value(const char*& at, XmlAttribute& attribute, std::size_t& scratch_offset);
  bool attribute_value_general(const char*& at, XmlAttribute& attribute, std::size_t& scratch_offset);
  bool apply_namespaces(const char* at);
  bool check_duplicates(const char* at);
  SVG_SIFT_NOINLINE bool check_duplicate_names(const char* at);
  bool check_duplicates_by_sorting(const char* at);
  // Always inlined into content(), its one caller: a document made of
  // references spends more on the call than on most references.
  SVG_SIFT_ALWAYS_INLINE bool content_reference();
  bool scan_text();

  // Document type declaration.
  bool doctype();
  bool internal_subset();
  bool entity_declaration();
  bool entity_value(const char*& p, std::string& out);
  bool external_id(const char*& p, bool require_system);
  bool literal(const char*& p, bool pubid);
  bool skip_declaration();
  bool parameter_reference(const char*& p, const Entity*& entity);
  bool check_doctype_length();

  // Lexical helpers.
  bool scan_name(const char*& at, Name& name, bool qualified);
  bool scan_name_by_char(const char*& at, Name& name, bool qualified);
  // Always inlined: content references are read inline in the content loop.
  SVG_SIFT_ALWAYS_INLINE bool char_reference(const char*& p, char32_t& cp);
  std::size_t check_char(const char* p, CharContext context) const;
  bool skip_space(const char*& p) const {
    const char* s = p;
    while (p < end_ && chars::is_space(*p)) ++p;
    return p != s;
  }

  // Entities and the input frames.
  // Always inlined, as EntityTable::find: it runs once per expansion.
  SVG_SIFT_ALWAYS_INLINE bool start_expansion(const Entity& entity, const char* at);
  bool account_expansion(std::size_t chars, const char* at);
  bool pending_chars_exceed_limit() const;
  // `text` is an entity's value, so that kReadAhead bytes past the end of
  // every frame may be read.
  void push_frame(std::string_view text) {
    if (!frames_.empty()) saved_pending_bytes_ += static_cast<std::size_t>(end_ - cur_);
    frames_.push_back(Frame{cur_, end_});
    cur_ = text.data();
    end_ = text.data() + text.size();
  }
  void pop_frame() {
    cur_ = frames_.back().cur;
    end_ = frames_.back().end;
    frames_.pop_back();
    // A saved frame has not moved: it takes back the bytes it added.
    if (!frames_.empty()) saved_pending_bytes_ -= static_cast<std::size_t>(end_ - cur_);
  }
  const char* document_position() const { return frames_.empty() ? cur_ : frames_.front().cur; }

  // The pending run of character data.
  // Whether adding `piece` to the run breaks the data-length limit: the
  // usual case, a run well within it, is settled here without a call.
  bool run_overflows(std::string_view piece) const {
    return run_length_ + piece.size() > limits_.max_data_bytes &&
           overflows(run_length_, piece, limits_.max_data_bytes);
  }
  // As run_overflows for a piece that is one character, which breaks the
  // limit only when the run is already longer than it.
  bool run_overflows_by_one_char() const { return run_length_ > limits_.max_data_bytes; }
  // Adds the bytes from b to e, which stay where they are while the run is
  // pending: the run is a view of them, or of the input they continue, until
  // a piece from elsewhere moves it into text_scratch_.
  SVG_SIFT_ALWAYS_INLINE void run_append(const char* b, const char* e) {
    const auto n = static_cast<std::size_t>(e - b);
    if (run_in_scratch_) {
      copy_piece(text_scratch_.room(n), b, n);
      text_scratch_.added(n);
      run_length_ += n;
      return;
    }
    if (run_length_ == 0) {
      run_data_ = b;
      run_length_ = n;
    } else if (n != 0) {
      run_extend_view(b, n);
    }
  }
  // As run_append for an entity's value: into text_scratch_, one of up to
  // sixteen bytes goes as one sixteen-byte copy, which the value's read-ahead
  // allows and of which only its own bytes are counted.
  void run_append_value(std::string_view value) {
    static_assert(Entity::kReadAhead >= 16);
    if (run_in_scratch_ && value.size() <= 16) {
      std::memcpy(text_scratch_.room(16), value.data(), 16);
      run_added(value.size());
      return;
    }
    run_append(value.data(), value.data() + value.size());
  }
  // Out of line: a pending view run extended by bytes that may not follow it.
  void run_extend_view(const char* b, std::size_t n);
  // Where `n` bytes the run must own go, in text_scratch_, into which the run
  // is moved first unless it is there; run_added(n) then counts them.
  char* run_owned_room(std::size_t n) {
    if (!run_in_scratch_) run_move_to_scratch();
    return text_scratch_.room(n);
  }
  void run_move_to_scratch();
  void run_added(std::size_t n) {
    text_scratch_.added(n);
    run_length_ += n;
  }
  void run_append_byte(char c) {
    *run_owned_room(1) = c;
    run_added(1);
  }
  // A character's UTF-8 form of `n` bytes, held in `word` as utf8_word gives
  // it, stored as four bytes in one piece.
  void run_append_char(std::uint32_t word, std::size_t n) {
    store_le32(run_owned_room(sizeof word), word);
    run_added(n);
  }

  // Namespaces.
  // Takes back the bindings declared since undo_ held `mark` records: the
  // check stays inline, as most elements declare none.
  void pop_scope(std::size_t mark) {
    if (undo_.size() > mark) restore_bindings(mark);
  }
  void restore_bindings(std::size_t mark);

  // Every field below must also be set in reset().
  std::string_view input_;
  ReaderLimits limits_;
  Phase phase_ = Phase::Start;
  XmlEvent event_;
  bool version_11_ = false;
  bool declared_encoding_ = false;

  // Decoding.
  std::string decoded_;
  bool doc_decode_failed_ = false;
  const char* doc_begin_ = nullptr;
  std::size_t input_chars_ = 0;

  // Input frames: cur_/end_ are the top one.
  const char* cur_ = nullptr;
  const char* end_ = nullptr;
  std::vector<Frame> frames_;
  std::size_t saved_pending_bytes_ = 0;  // bytes not yet read in frames_[1...]

  // Entities.
  // Lists rather than deques: an empty deque already allocates, and most
  // documents declare no entity and copy no namespace URI.
  std::forward_list<Entity> entity_store_;
  EntityTable general_entities_;
  EntityTable parameter_entities_;
  std::size_t expansions_ = 0;
  std::size_t expansion_total_ = 0;
  bool seen_doctype_ = false;
  const char* doctype_start_ = nullptr;
  std::size_t doctype_replacement_bytes_ = 0;
  std::string value_scratch_;

  // Text.
  const char* run_data_ = nullptr;
  std::size_t run_length_ = 0;
  bool run_in_scratch_ = false;
  bool run_non_whitespace_ = false;
  TextBuffer text_scratch_;

  // Elements and namespaces.
  std::vector<OpenElement> open_;
  PrefixSlots slots_;
  std::vector<Undo> undo_;
  std::forward_list<std::string> uri_copies_;  // innermost first
  bool pending_end_ = false;
  bool pending_pop_ = false;
  std::size_t pending_pop_mark_ = 0;

  // Per start tag, reused.
  // The tag's ordinary attributes are the first attribute_count_ of
  // attributes_, which keeps its size so that its slots are not cleared again
  // for every tag.
  std::vector<XmlAttribute> attributes_;
  std::size_t attribute_count_ = 0;
  // Attributes whose values were built in attr_scratch_: their views are
  // pointed at it again once the tag is complete, as it may have moved.
  struct ScratchValue {
    std::size_t index;
    std::size_t offset;
  };
  std::vector<ScratchValue> scratch_values_;
  std::vector<RawAttribute> raw_declarations_;
  std::vector<NamespaceBinding> declarations_;
  std::vector<std::string_view> duplicate_check_;
  // The hash table of the duplicate check of a long tag: the high half of a
  // name's hash and its place among the tag's names plus one (0 marks a free
  // slot).
  struct DuplicateSlot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;
  };
  std::vector<DuplicateSlot> duplicate_table_;
  std::string attr_scratch_;
};

// ---------------------------------------------------------------------------
// Failure

const XmlEvent* XmlReaderImpl::fail(ReadErrorKind kind, const char* at) {
  if (phase_ == Phase::Failed) return nullptr;
  phase_ = Phase::Failed;
  error_.kind = kind;
  // Line and column are counted in the document text, not in replacement text.
  const char* pos = document_position();
  if (at != nullptr && frames_.empty() && doc_begin_ != nullptr && at >= doc_begin_ && at <= end_) pos = at;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  if (doc_begin_ != nullptr && pos != nullptr && pos >= doc_begin_) {
    for (const char* p = doc_begin_; p < pos; ++p) {
      if (*p == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
        ++column;
      }
    }
  }
  error_.line = line;
  error_.column = column;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The event loop

const XmlEvent* XmlReaderImpl::next_event() {
  // The usual call: inside the root element, nothing left pending by the
  // event before. The general steps below would come to content_step() too.
  if (phase_ == Phase::Content && !pending_pop_ && !pending_end_) return content_step();
  switch (phase_) {
    case Phase::Done: return &event_;
    case Phase::Failed: return nullptr;
    default: break;
  }
  if (pending_pop_) {
    pending_pop_ = false;
    pop_scope(pending_pop_mark_);
  }
  if (pending_end_) {
    pending_end_ = false;
    return deliver_end_element();
  }
  switch (phase_) {
    case Phase::Start: return start_document();
    case Phase::Content: return content_step();
    default: return misc();
  }
}

SVG_SIFT_ALWAYS_INLINE const XmlEvent* XmlReaderImpl::content_step() {
  // A tag with no text pending before it, as after another tag or after the
  // text event that ended at it: content() would take exactly these branches
  // for it, and is spared its set-up, which is made for text and references
  // and costs more than a short tag's dispatch.
  if (end_ - cur_ >= 2 && *cur_ == '<' && run_length_ == 0) {
    const char next = cur_[1];
    if (next == '/') return end_tag();
    if (next != '?' && next != '!') return start_tag();
  }
  return content();
}

// https://www.w3.org/TR/xml/#sec-guessing and the encoding label table.
const XmlEvent* XmlReaderImpl::start_document() {
  const ByteOrderMark bom = detect_byte_order_mark(input_);
  const std::string_view body = input_.substr(bom.length);
  Decoded decoded = bom.encoding == Encoding::Utf16 ? transcode_utf16(body, bom.big_endian, decoded_)
                                                    : validate_utf8(body);
  doc_begin_ = decoded.text.data();
  cur_ = decoded.text.data();
  end_ = cur_ + decoded.text.size();
  doc_decode_failed_ = decoded.failed;
  input_chars_ = decoded.chars;
  text_scratch_.expect_at_most(decoded.text.size());
  if (body.empty()) return fail(ReadErrorKind::Empty);
  if (cur_ == end_) return fail(ReadErrorKind::Encoding);

  event_ = XmlEvent{};
  event_.kind = EventKind::StartDocument;
  event_.version = "1.0";
  event_.encoding = encoding_name(bom.encoding);
  event_.standalone = Standalone::Absent;

  // XMLDecl: https://www.w3.org/TR/xml/#NT-XMLDecl
  if (starts_with(cur_, end_, "<?xml") && end_ - cur_ > 5 && chars::is_space(cur_[5])) {
    if (!xml_declaration()) return nullptr;
    const std::string_view declared = event_.encoding;
    if (declared_encoding_) {
      const Encoding wanted = encoding_from_label(declared);
      if (wanted == Encoding::Unknown) return fail(ReadErrorKind::Encoding);
      if (wanted != bom.encoding) {
        if (bom.present || wanted == Encoding::Utf16) return fail(ReadErrorKind::Encoding);
        // Switch from the first byte after the declaration.
        const auto offset = static_cast<std::size_t>(cur_ - body.data());
        const std::string_view rest = body.substr(offset);
        const std::size_t declaration_chars = chars::count_chars(body.substr(0, offset));
        decoded = wanted == Encoding::Iso8859_1 ? transcode_iso8859_1(rest, decoded_) : validate_us_ascii(rest);
        doc_begin_ = decoded.text.data();
        cur_ = decoded.text.data();
        end_ = cur_ + decoded.text.size();
        doc_decode_failed_ = decoded.failed;
        input_chars_ = declaration_chars + decoded.chars;
        text_scratch_.expect_at_most(decoded.text.size());
      }
    }
  }
  phase_ = Phase::Prolog;
  return &event_;
}

// Reads the declaration into event_; cur_ is at "<?xml".
bool XmlReaderImpl::xml_declaration() {
  const char* p = cur_ + 5;
  auto pseudo_attribute = [&](std::string_view name, std::string_view& value) -> int {
    // 1: read, 0: absent, -1: failed.
    const char* save = p;
    if (!skip_space(p)) return 0;
    if (!starts_with(p, end_, name)) {
      p = save;
      return 0;
    }
    p += name.size();
    skip_space(p);
    if (p == end_ || *p != '=') return -1;
    ++p;
    skip_space(p);
    if (p == end_ || (*p != '"' && *p != '\'')) return -1;
    const char quote = *p++;
    const char* b = p;
    while (p < end_ && *p != quote && *p != '<' && *p != '>') ++p;
    if (p == end_ || *p != quote) return -1;
    value = std::string_view(b, static_cast<std::size_t>(p - b));
    ++p;
    return 1;
  };
  std::string_view version, encoding, standalone;
  if (pseudo_attribute("version", version) != 1) return failed(ReadErrorKind::Syntax, p);
  if (version == "1.0") {
    event_.version = "1.0";
  } else if (version == "1.1") {
    event_.version = "1.1";
    version_11_ = true;
  } else {
    return failed(ReadErrorKind::Syntax, p);
  }
  const int has_encoding = pseudo_attribute("encoding", encoding);
  if (has_encoding < 0) return failed(ReadErrorKind::Syntax, p);
  if (has_encoding == 1) {
    // EncName: https://www.w3.org/TR/xml/#NT-EncName
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (encoding.empty() || !alpha(encoding[0])) return failed(ReadErrorKind::Syntax, p);
    for (char c : encoding) {
      if (!alpha(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') {
        return failed(ReadErrorKind::Syntax, p);
      }
    }
    event_.encoding = encoding;
    declared_encoding_ = true;
  }
  const int has_standalone = pseudo_attribute("standalone", standalone);
  if (has_standalone < 0) return failed(ReadErrorKind::Syntax, p);
  if (has_standalone == 1) {
    if (standalone == "yes") {
      event_.standalone = Standalone::Yes;
    } else if (standalone == "no") {
      event_.standalone = Standalone::No;
    } else {
      return failed(ReadErrorKind::Syntax, p);
    }
  }
  skip_space(p);
  if (!starts_with(p, end_, "?>")) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  cur_ = p + 2;
  return true;
}

// Prolog and epilog: https://www.w3.org/TR/xml/#NT-prolog, #NT-Misc
const XmlEvent* XmlReaderImpl::misc() {
  for (;;) {
    if (cur_ == end_) {
      if (!frames_.empty()) {
        pop_frame();
        continue;
      }
      if (phase_ == Phase::Epilog && !doc_decode_failed_) {
        event_ = XmlEvent{};
        event_.kind = EventKind::EndDocument;
        phase_ = Phase::Done;
        return &event_;
      }
      return fail(end_of_input_kind());
    }
    const char c = *cur_;
    if (chars::is_space(c)) {
      ++cur_;
      continue;
    }
    if (c != '<' || end_ - cur_ < 2) return fail(ReadErrorKind::Structure);
    const char next = cur_[1];
    if (next == '?') return processing_instruction();
    if (next == '!') {
      if (starts_with(cur_, end_, "<!--")) {
        if (!comment()) return nullptr;
        continue;
      }
      if (starts_with(cur_, end_, "<!DOCTYPE")) {
        if (phase_ != Phase::Prolog || seen_doctype_) return fail(ReadErrorKind::Structure);
        if (!doctype()) return nullptr;
        continue;
      }
      return fail(ReadErrorKind::Syntax);
    }
    if (phase_ == Phase::Epilog) return fail(ReadErrorKind::Structure);
    phase_ = Phase::Content;
    return start_tag();
  }
}

// Content: https://www.w3.org/TR/xml/#NT-content
const XmlEvent* XmlReaderImpl::content() {
  for (;;) {
    if (cur_ == end_) {
      if (!frames_.empty()) {
        pop_frame();
        continue;
      }
      return fail(end_of_input_kind());
    }
    const char c = *cur_;
    if (c == '<') {
      if (run_length_ > 0) return deliver_run();
      if (end_ - cur_ < 2) return fail(end_of_input_kind());
      const char next = cur_[1];
      if (next == '/') return end_tag();
      if (next == '?') return processing_instruction();
      if (next == '!') {
        if (starts_with(cur_, end_, "<!--")) {
          if (!comment()) return nullptr;
          continue;
        }
        if (starts_with(cur_, end_, "<![CDATA[")) {
          if (!cdata_section()) return nullptr;
          continue;
        }
        return fail(ReadErrorKind::Structure);
      }
      return start_tag();
    }
    if (c == '&') {
      if (!content_reference()) return nullptr;
      continue;
    }
    // One byte of text between references or tags, as in text made of
    // references: scan_text would take this byte, ASCII and none it stops at
    // in either version, and stop at the next; done here without its set-up.
    constexpr std::uint16_t kSingleByteStop = chars::kLt | chars::kAmp | chars::kRightBracket | chars::kControl |
                                              chars::kRestrictedLead | chars::kNonAscii;
    if (end_ - cur_ >= 2 && (cur_[1] == '&' || cur_[1] == '<') && !(cls(c) & kSingleByteStop)) {
      if (run_overflows_by_one_char()) return fail(ReadErrorKind::Limit, cur_ + 1);
      run_append(cur_, cur_ + 1);
      run_non_whitespace_ |= (cls(c) & chars::kNonWhitespace) != 0;
      ++cur_;
      continue;
    }
    if (!scan_text()) return nullptr;
  }
}

const XmlEvent* XmlReaderImpl::deliver_run() {
  event_.kind = run_non_whitespace_ ? EventKind::Characters : EventKind::Whitespace;
  event_.text = run_in_scratch_ ? text_scratch_.view() : std::string_view(run_data_, run_length_);
  run_length_ = 0;
  run_in_scratch_ = false;
  run_non_whitespace_ = false;
  return &event_;
}

void XmlReaderImpl::run_extend_view(const char* b, std::size_t n) {
  if (run_data_ + run_length_ == b) {
    run_length_ += n;
    return;
  }
  run_move_to_scratch();
  run_append(b, b + n);
}

void XmlReaderImpl::run_move_to_scratch() {
  text_scratch_.assign(run_data_, run_length_);
  run_in_scratch_ = true;
}

// CharData: https://www.w3.org/TR/xml/#NT-CharData
bool XmlReaderImpl::scan_text() {
  const bool lenient = version_11_ && !frames_.empty();
  const CharContext context = lenient ? CharContext::Markup : CharContext::Data;
  const std::uint16_t stop = chars::kLt | chars::kAmp | chars::kRightBracket | chars::kControl |
                             chars::kNonCharLead | (version_11_ ? chars::kRestrictedLead : 0);
  const char* const start = cur_;
  const char* p = cur_;
  const char* const end = end_;
  std::uint16_t seen = 0;
  for (;;) {
    while (end - p >= 4) {
      const std::uint16_t a = cls(p[0]);
      const std::uint16_t b = cls(p[1]);
      const std::uint16_t c = cls(p[2]);
      const std::uint16_t d = cls(p[3]);
      if ((a | b | c | d) & stop) break;
      seen |= a | b | c | d;
      p += 4;
    }
    while (p < end && !(cls(*p) & stop)) seen |= cls(*p++);
    if (p == end || *p == '<' || *p == '&') break;
    if (*p == ']') {
      if (end - p >= 3 && p[1] == ']' && p[2] == '>') return failed(ReadErrorKind::Syntax, p);
      seen |= chars::kNonWhitespace;
      ++p;
      continue;
    }
    const std::size_t n = check_char(p, context);
    if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
    seen |= chars::kNonWhitespace;
    p += n;
  }
  if (run_overflows(std::string_view(start, static_cast<std::size_t>(p - start)))) {
    return failed(ReadErrorKind::Limit, p);
  }
  run_append(start, p);
  run_non_whitespace_ |= (seen & chars::kNonWhitespace) != 0;
  cur_ = p;
  return true;
}

std::size_t XmlReaderImpl::check_char(const char* p, CharContext context) const {
  std::size_t n = 0;
  const char32_t c = chars::decode_utf8(p, n);
  bool ok;
  if (version_11_) {
    ok = chars::is_char_11(c) && !(context == CharContext::Data && chars::is_restricted_11(c));
  } else {
    ok = chars::is_char_10(c);
  }
  return ok ? n : 0;
}

// Reference: https://www.w3.org/TR/xml/#NT-Reference
bool XmlReaderImpl::content_reference() {
  const char* p = cur_ + 1;
  if (p < end_ && *p == '#') {
    char32_t cp = 0;
    if (!char_reference(p, cp)) return false;
    std::size_t n = 0;
    const std::uint32_t word = utf8_word(cp, n);
    if (run_overflows_by_one_char()) return failed(ReadErrorKind::Limit, p);
    run_append_char(word, n);
    run_non_whitespace_ |= !(cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r');
    cur_ = p;
    return true;
  }
  // Most references name an entity in a few ASCII letters, ended within the
  // next eight bytes: those are looked up by the bytes before the ';' without
  // reading them as a name first, since a name found (a predefined one or one
  // the internal subset declared, which was read as a name) is one. Anything
  // else, a name not found included, is read by scan_name below, which gives
  // the error. Eight bytes may be loaded near the end of a frame, which an
  // entity's read-ahead follows.
  std::uint64_t key = 0;
  std::size_t length = 0;
  if (end_ - p >= 8 || !frames_.empty()) length = short_reference_name(p, key);
  std::string_view name(p, length);
  std::string_view predefined;
  const Entity* found = nullptr;
  if (length != 0) {
    predefined = predefined_entity(name, key);
    if (predefined.empty()) found = general_entities_.find(name, key);
    if (predefined.empty() && found == nullptr) length = 0;
  }
  if (length != 0) {
    p += length + 1;
  } else {
    Name scanned;
    const char* q = p;
    while (q < end_ && (cls(*q) & chars::kNameChar) && *q != ':') ++q;
    if (q != p && q < end_ && *q == ';' && (cls(*p) & chars::kNameStart) && *p != ':' &&
        static_cast<std::size_t>(q - p) <= limits_.max_name_bytes) {
      scanned.text = std::string_view(p, static_cast<std::size_t>(q - p));
      p = q;
    } else if (!scan_name(p, scanned, false)) {
      return false;
    }
    name = scanned.text;
    key = general_entities_.key_of(name);
    if (p == end_ || *p != ';') return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Reference, p);
    ++p;
    predefined = predefined_entity(name, key);
    if (predefined.empty()) {
      found = general_entities_.find(name, key);
      if (found == nullptr) return failed(ReadErrorKind::Reference, p);
    }
  }
  if (!predefined.empty()) {
    // Each predefined entity stands for one byte.
    if (run_overflows_by_one_char()) return failed(ReadErrorKind::Limit, p);
    run_append_byte(predefined.front());
    run_non_whitespace_ = true;
    cur_ = p;
    return true;
  }
  cur_ = p;
  const Entity& entity = *found;
  if (entity.value.empty()) return true;
  if (!start_expansion(entity, p)) return false;
  if (entity.plain_text) {
    // Pushed, this text would be read by scan_text in one piece, to the end
    // of the frame, and the frame popped before anything else is read:
    // adding it to the run here does the same.
    if (run_overflows(entity.value)) return failed(ReadErrorKind::Limit, p);
    run_append_value(entity.value);
    run_non_whitespace_ |= entity.non_whitespace;
    return true;
  }
  push_frame(entity.value);
  return true;
}

// The expansion count, pending-text and amplification limits, checked as an
// expansion of non-empty replacement text starts.
bool XmlReaderImpl::start_expansion(const Entity& entity, const char* at) {
  // Reading from the document itself (no replacement text pending) starts a
  // fresh count.
  if (frames_.empty()) expansions_ = 0;
  if (expansions_ >= limits_.max_entity_expansions) return failed(ReadErrorKind::Limit, at);
  // A character takes at least one byte, so pending text within the limit in
  // bytes is within it in characters; only beyond it are characters counted.
  if (!frames_.empty() &&
      static_cast<std::size_t>(end_ - cur_) + saved_pending_bytes_ > limits_.max_pending_expansion_chars &&
      pending_chars_exceed_limit()) {
    return failed(ReadErrorKind::Limit, at);
  }
  ++expansions_;
  return account_expansion(entity.chars, at);
}

// Whether the replacement text not yet read, counted in characters, is more
// than the pending-text limit allows.
bool XmlReaderImpl::pending_chars_exceed_limit() const {
  std::size_t pending = chars::count_chars(std::string_view(cur_, static_cast<std::size_t>(end_ - cur_)));
  for (std::size_t i = 1; i < frames_.size() && pending <= limits_.max_pending_expansion_chars; ++i) {
    pending += chars::count_chars(
        std::string_view(frames_[i].cur, static_cast<std::size_t>(frames_[i].end - frames_[i].cur)));
  }
  return pending > limits_.max_pending_expansion_chars;
}

bool XmlReaderImpl::account_expansion(std::size_t count, const char* at) {
  expansion_total_ += count;
  if (expansion_total_ > limits_.max_expansion_total_chars &&
      expansion_total_ > limits_.max_expansion_ratio * input_chars_) {
    return failed(ReadErrorKind::Limit, at);
  }
  return true;
}

// CharRef: https://www.w3.org/TR/xml/#NT-CharRef; p is at '#', left after ';'.
bool XmlReaderImpl::char_reference(const char*& p, char32_t& cp) {
  // Read through locals: through the reference `p` every step would go to
  // memory.
  const char* q = p + 1;
  const char* const end = end_;
  bool hex = false;
  if (q < end && *q == 'x') {
    hex = true;
    ++q;
  }
  if (q < end && *q == '+') ++q;
  const std::uint32_t base = hex ? 16 : 10;
  std::uint32_t value = 0;
  const char* digits = q;
  for (; q < end; ++q) {
    const std::uint32_t d = kDigitValue[static_cast<unsigned char>(*q)];
    if (d >= base) break;
    value = value * base + d;
    if (value > 0x10FFFF) return failed(ReadErrorKind::Reference, q);
  }
  if (q == end) return failed(end_of_input_kind(), q);
  if (q == digits || *q != ';') return failed(ReadErrorKind::Reference, q);
  ++q;
  p = q;
  cp = value;
  const bool ok = version_11_ ? chars::is_char_11(cp) : chars::is_char_10(cp);
  if (!ok) return failed(ReadErrorKind::Reference, p);
  return true;
}

// Name: https://www.w3.org/TR/xml/#NT-Name; with `qualified`, at most one colon
// and not at either end (QName of https://www.w3.org/TR/xml-names/#NT-QName).
// The usual name, ASCII with at most one colon and ended by an ASCII byte
// within a 16-byte block per part, is measured here by lane masks, inline in
// the callers. Whatever else (a longer part, non-ASCII, a second colon, the end
// of the document near, a local part not starting with a NameStartChar) goes
// to scan_name_by_char, which would give the same answer. In a frame the 32
// bytes may run into the entity's read-ahead, whose zero bytes end the name
// where the frame ends.
SVG_SIFT_ALWAYS_INLINE bool XmlReaderImpl::scan_name(const char*& at, Name& name, bool qualified) {
  const char* const b = at;
  if ((end_ - b >= 32 || !frames_.empty()) && (cls(*b) & chars::kNameStart) && *b != ':') {
    const unsigned run = ascii_name_run(b);
    const char stop = b[run];
    if (run < 16 && static_cast<unsigned char>(stop) < 0x80 && stop != ':') {
      if (run <= limits_.max_name_bytes) {
        at = b + run;
        name.text = std::string_view(b, run);
        name.colon = std::string_view::npos;
        return true;
      }
    } else if (run < 16 && stop == ':') {
      // Both parts end within the 32 bytes known to be there.
      const unsigned local = ascii_name_run(b + run + 1);
      if (local > 0 && local < 16) {
        const char local_stop = b[run + 1 + local];
        if (static_cast<unsigned char>(local_stop) < 0x80 && local_stop != ':' &&
            (cls(b[run + 1]) & chars::kNameStart) && run + 1 + local <= limits_.max_name_bytes) {
          at = b + run + 1 + local;
          name.text = std::string_view(b, run + 1 + local);
          name.colon = run;
          return true;
        }
      }
    }
  }
  return scan_name_by_char(at, name, qualified);
}

bool XmlReaderImpl::scan_name_by_char(const char*& at, Name& name, bool qualified) {
  // Scanned with local copies of the position and the end: through the
  // reference, every step would be stored and end_ loaded again, as a char
  // store may alias anything.
  const char* const b = at;
  const char* const end = end_;
  const char* p = b;
  if (p == end) return failed(end_of_input_kind(), p);
  if (cls(*p) & chars::kNameStart) {
    ++p;
  } else if (cls(*p) & chars::kNonAscii) {
    std::size_t n = 0;
    if (!chars::is_name_start_char(chars::decode_utf8(p, n))) return failed(ReadErrorKind::Syntax, p);
    p += n;
  } else {
    return failed(ReadErrorKind::Syntax, p);
  }
  // Colons are noted as the scan passes them, so the name is not searched again.
  const char* first_colon = *b == ':' ? b : nullptr;
  bool second_colon = false;
  auto ascii_name_char = [](char c) { return (cls(c) & (chars::kNameChar | chars::kColon)) == chars::kNameChar; };
  for (;;) {
    while (end - p >= 4 && ascii_name_char(p[0]) && ascii_name_char(p[1]) && ascii_name_char(p[2]) &&
           ascii_name_char(p[3])) {
      p += 4;
    }
    while (p < end && ascii_name_char(*p)) ++p;
    if (p == end) break;
    if (*p == ':') {
      second_colon |= first_colon != nullptr;
      if (first_colon == nullptr) first_colon = p;
      ++p;
      continue;
    }
    if (!(cls(*p) & chars::kNonAscii)) break;
    std::size_t n = 0;
    if (!chars::is_name_char(chars::decode_utf8(p, n))) break;
    p += n;
  }
  at = p;
  name.text = std::string_view(b, static_cast<std::size_t>(p - b));
  if (name.text.size() > limits_.max_name_bytes &&
      name.text.size() - last_char_length(name.text) > limits_.max_name_bytes) {
    return failed(ReadErrorKind::Limit, p);
  }
  name.colon = first_colon == nullptr ? std::string_view::npos : static_cast<std::size_t>(first_colon - b);
  if (qualified && first_colon != nullptr) {
    if (first_colon == b || first_colon + 1 == p || second_colon) return failed(ReadErrorKind::Namespace, p);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Markup

// Comment: https://www.w3.org/TR/xml/#NT-Comment; cur_ is at "<!--".
bool XmlReaderImpl::comment() {
  const char* p = cur_ + 4;
  const std::uint16_t stop = chars::kHyphen | chars::kControl | chars::kNonCharLead;
  for (;;) {
    while (p < end_ && !(cls(*p) & stop)) ++p;
    if (p == end_) return failed(end_of_input_kind(), p);
    if (*p == '-') {
      if (end_ - p >= 2 && p[1] == '-') {
        if (end_ - p >= 3 && p[2] == '>') {
          cur_ = p + 3;
          return true;
        }
        return failed(end_ - p < 3 ? end_of_input_kind() : ReadErrorKind::Syntax, p);
      }
      ++p;
      continue;
    }
    const std::size_t n = check_char(p, CharContext::Markup);
    if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
    p += n;
  }
}

// CDSect: https://www.w3.org/TR/xml/#NT-CDSect; cur_ is at "<![CDATA[" and the
// run is empty. The content starts a run that goes on after the section.
bool XmlReaderImpl::cdata_section() {
  const char* const start = cur_ + 9;
  const char* p = start;
  const std::uint16_t stop = chars::kRightBracket | chars::kControl | chars::kNonCharLead;
  std::uint16_t seen = 0;
  for (;;) {
    while (p < end_ && !(cls(*p) & stop)) seen |= cls(*p++);
    if (p == end_) return failed(end_of_input_kind(), p);
    if (*p == ']') {
      if (end_ - p >= 3 && p[1] == ']' && p[2] == '>') break;
      seen |= chars::kNonWhitespace;
      ++p;
      continue;
    }
    const std::size_t n = check_char(p, CharContext::Markup);
    if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
    seen |= chars::kNonWhitespace;
    p += n;
  }
  run_append(start, p);
  run_non_whitespace_ |= (seen & chars::kNonWhitespace) != 0;
  cur_ = p + 3;
  return true;
}

// PI: https://www.w3.org/TR/xml/#NT-PI; cur_ is at "<?".
bool XmlReaderImpl::scan_processing_instruction(std::string_view& target, std::string_view& data) {
  const char* p = cur_ + 2;
  Name name;
  if (!scan_name(p, name, false)) return false;
  if (equals_xml_ignoring_case(name.text)) return failed(ReadErrorKind::Syntax, p);
  target = name.text;
  data = {};
  if (starts_with(p, end_, "?>")) {
    cur_ = p + 2;
    return true;
  }
  if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  const char* const start = p;
  const std::uint16_t stop = chars::kQuestion | chars::kControl | chars::kNonCharLead;
  for (;;) {
    while (p < end_ && !(cls(*p) & stop)) ++p;
    if (p == end_) return failed(end_of_input_kind(), p);
    if (*p == '?') {
      if (end_ - p >= 2 && p[1] == '>') break;
      ++p;
      continue;
    }
    const std::size_t n = check_char(p, CharContext::Markup);
    if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
    p += n;
  }
  data = std::string_view(start, static_cast<std::size_t>(p - start));
  if (overflows(0, data, limits_.max_data_bytes)) {
    return failed(ReadErrorKind::Limit, p);
  }
  cur_ = p + 2;
  return true;
}

const XmlEvent* XmlReaderImpl::processing_instruction() {
  std::string_view target, data;
  if (!scan_processing_instruction(target, data)) return nullptr;
  event_.kind = EventKind::ProcessingInstruction;
  event_.pi_target = target;
  event_.pi_data = data;
  event_.pi_has_data = !data.empty();
  return &event_;
}

bool XmlReaderImpl::skip_processing_instruction() {
  std::string_view target, data;
  return scan_processing_instruction(target, data);
}

// STag and EmptyElemTag: https://www.w3.org/TR/xml/#NT-STag; cur_ is at '<'.
const XmlEvent* XmlReaderImpl::start_tag() {
  // The position stays local: only `at` is handed to the scanners by
  // reference, so p itself can live in a register.
  const char* const end = end_;
  const char* at = cur_ + 1;
  Name element;
  if (!scan_name(at, element, true)) return nullptr;
  const char* p = at;
  std::size_t count = 0;
  scratch_values_.clear();
  raw_declarations_.clear();
  attr_scratch_.clear();
  auto skip = [end](const char*& q) {
    const char* const s = q;
    while (q < end && (cls(*q) & chars::kSpace)) ++q;
    return q != s;
  };
  bool empty = false;
  for (;;) {
    // The tag's end straight after the name or a value, the usual case, is
    // taken before the space skip, which would find no space there.
    if (p != end && *p == '>') {
      ++p;
      break;
    }
    const bool spaced = skip(p);
    if (p == end) return fail(end_of_input_kind(), p);
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '/') {
      if (end - p < 2) return fail(end_of_input_kind(), p);
      if (p[1] != '>') return fail(ReadErrorKind::Syntax, p);
      p += 2;
      empty = true;
      break;
    }
    if (!spaced) return fail(ReadErrorKind::Syntax, p);
    Name name;
    at = p;
    if (!scan_name(at, name, true)) return nullptr;
    p = at;
    // '=' and the quote most often follow at once, where the space skips
    // would find no space: they are taken only otherwise.
    if (p == end || *p != '=') {
      skip(p);
      if (p == end) return fail(end_of_input_kind(), p);
      if (*p != '=') return fail(ReadErrorKind::Syntax, p);
    }
    ++p;
    if (p == end || (*p != '"' && *p != '\'')) skip(p);
    // The value is read in place into the next free slot (a copy made on
    // the stack would be read back before its stores could be forwarded);
    // the slot is taken only by an ordinary attribute.
    if (count == attributes_.size()) attributes_.emplace_back();
    XmlAttribute& attribute = attributes_[count];
    std::size_t scratch_offset = std::string_view::npos;
    at = p;
    if (!attribute_value(at, attribute, scratch_offset)) return nullptr;
    p = at;
    // `xmlns` itself or the prefix `xmlns`.
    const std::size_t head = name.colon == std::string_view::npos ? name.text.size() : name.colon;
    if (head == 5 && std::memcmp(name.text.data(), "xmlns", 5) == 0) {
      const bool in_scratch = scratch_offset != std::string_view::npos;
      raw_declarations_.push_back(RawAttribute{name, in_scratch ? std::string_view{} : attribute.value,
                                               in_scratch ? scratch_offset : 0, attribute.value.size(),
                                               in_scratch, attribute.plain});
      continue;
    }
    if (count == limits_.max_attributes) return fail(ReadErrorKind::Limit, p);
    attribute.name.local = name.local();
    attribute.name.prefix = name.prefix();
    attribute.name.ns = {};
    if (scratch_offset != std::string_view::npos) scratch_values_.push_back(ScratchValue{count, scratch_offset});
    ++count;
  }
  attribute_count_ = count;
  // Fewer than two names cannot repeat one: the check's call is spared.
  if (count + raw_declarations_.size() >= 2 && !check_duplicates(p)) return nullptr;
  const auto undo_mark = static_cast<std::uint32_t>(undo_.size());
  declarations_.clear();
  if (!raw_declarations_.empty() && !apply_namespaces(p)) return nullptr;

  // Names: https://www.w3.org/TR/xml-names/#ns-qualnames
  const PrefixSlots::Binding& element_binding =
      element.colon == std::string_view::npos ? slots_.binding(0) : slots_.slot_of(element.prefix());
  if (!element_binding.bound()) return fail(ReadErrorKind::Namespace, p);
  const std::string_view element_ns = element_binding.uri();
  const std::uint32_t slot = element_binding.slot();
  const std::span<XmlAttribute> attributes(attributes_.data(), count);
  for (XmlAttribute& attribute : attributes) {
    if (attribute.name.prefix.empty()) continue;
    const PrefixSlots::Binding* binding = slots_.find(attribute.name.prefix);
    if (binding == nullptr || !binding->bound()) return fail(ReadErrorKind::Namespace, p);
    attribute.name.ns = binding->uri();
  }
  for (const ScratchValue& v : scratch_values_) {
    XmlAttribute& attribute = attributes[v.index];
    attribute.value = std::string_view(attr_scratch_).substr(v.offset, attribute.value.size());
  }

  open_.push_back(OpenElement{element.text.data(), static_cast<std::uint32_t>(element.text.size()),
                              static_cast<std::uint32_t>(element.colon == std::string_view::npos
                                                             ? element.text.size()
                                                             : element.colon),
                              slot, undo_mark});
  cur_ = p;
  pending_end_ = empty;
  event_.kind = EventKind::StartElement;
  event_.name.local = element.local();
  event_.name.prefix = element.prefix();
  event_.name.ns = element_ns;
  event_.attributes = attributes;
  event_.declarations = declarations_;
  // An unprefixed element is in the default namespace, whose binding was
  // just read for it.
  event_.default_namespace = element.colon == std::string_view::npos ? element_ns : slots_.binding(0).uri();
  return &event_;
}

// AttValue: https://www.w3.org/TR/xml/#NT-AttValue, without normalisation;
// entity replacement text is taken literally.
SVG_SIFT_ALWAYS_INLINE bool XmlReaderImpl::attribute_value(const char*& at, XmlAttribute& attribute,
                                                                 std::size_t& scratch_offset) {
  // The usual short value: its closing quote is the first stop byte of the
  // first block (see the block scan of attribute_value_general), so the value
  // is a view of the bytes before it, plain unless one of them is ">" or from
  // 0x7F up. Anything else is read by attribute_value_general from the start.
  if (!version_11_ && end_ - at >= 17 && (*at == '"' || *at == '\'')) {
    const char* const p = at + 1;
    const ByteBlock block = load_block(p);
    const unsigned hits = value_stop_lanes(block);
    const auto first = static_cast<unsigned>(std::countr_zero(hits));
    if (hits != 0 && p[first] == *at && first <= limits_.max_attribute_value_bytes) {
      const unsigned before = (1u << first) - 1;
      attribute.value = std::string_view(p, first);
      attribute.plain = (lane_bits((block == '>') | (block >= 0x7F)) & before) == 0;
      at = p + first + 1;
      return true;
    }
  }
  return attribute_value_general(at, attribute, scratch_offset);
}

// Leaves a value built in attr_scratch_ as a view of it and its offset in
// scratch_offset, which is left alone for a view of the input.
bool XmlReaderImpl::attribute_value_general(const char*& at, XmlAttribute& attribute, std::size_t& scratch_offset) {
  // A local position and end, as in scan_name_by_char.
  const char* const end = end_;
  const char* p = at;
  if (p == end) return failed(end_of_input_kind(), p);
  const char quote = *p;
  if (quote != '"' && quote != '\'') return failed(ReadErrorKind::Syntax, p);
  ++p;
  const std::size_t limit = limits_.max_attribute_value_bytes;
  const std::uint16_t stop = chars::kQuote | chars::kLt | chars::kAmp | chars::kControl |
                             chars::kNonCharLead | (version_11_ ? chars::kRestrictedLead : 0);
  const char* piece = p;
  std::size_t length = 0;
  bool in_scratch = false;
  std::size_t offset = 0;
  auto add_piece = [&](const char* e) -> bool {
    const std::string_view s(piece, static_cast<std::size_t>(e - piece));
    if (overflows(length, s, limit)) return failed(ReadErrorKind::Limit, e);
    if (in_scratch) attr_scratch_.append(s);
    length += s.size();
    return true;
  };
  // Called only once the value has moved to the scratch buffer.
  auto add_owned = [&](std::string_view s) -> bool {
    if (overflows(length, s, limit)) return failed(ReadErrorKind::Limit, p);
    attr_scratch_.append(s);
    length += s.size();
    return true;
  };
  const char* value_start = p;
  // Whether the value is plain (see XmlAttribute): the classes of the bytes
  // passed one at a time, and for bytes passed in blocks whether one was ">"
  // or from 0x7F up (the only bytes that are not plain and that a block passes
  // over). Any stop other than the closing quote makes the value not plain.
  std::uint16_t seen = 0;
  unsigned block_not_plain = 0;
  bool stopped = false;
  for (;;) {
    if (!version_11_ && end - p >= 16) {
      // Blocks are passed up to the first lane of value_stop_lanes (XML 1.1
      // has two more stop bytes, so it goes the table's way); a tab, line
      // feed or carriage return there is an ordinary value byte, passed
      // below. Whole blocks only gather the lanes that held ">" and the
      // largest byte of each lane.
      ByteBlock block = load_block(p);
      unsigned hits = value_stop_lanes(block);
      if (hits == 0) {
        BlockMask gt_lanes;
        ByteBlock largest = splat(0);
        do {
          gt_lanes |= block == '>';
          largest = max_lanes(block, largest);
          p += 16;
          if (end - p < 16) break;
          block = load_block(p);
          hits = value_stop_lanes(block);
        } while (hits == 0);
        block_not_plain |= lane_bits(gt_lanes | (largest >= 0x7F));
        if (hits == 0) continue;
      }
      const int first = std::countr_zero(hits);
      block_not_plain |= lane_bits((block == '>') | (block >= 0x7F)) & ((1u << first) - 1);
      p += first;
      const std::uint16_t c1 = cls(*p);
      if (!(c1 & stop)) {
        seen |= c1;
        ++p;
        continue;
      }
    } else {
      while (end - p >= 4) {
        const std::uint16_t c4 = cls(p[0]) | cls(p[1]) | cls(p[2]) | cls(p[3]);
        if (c4 & stop) break;
        seen |= c4;
        p += 4;
      }
      while (p < end) {
        const std::uint16_t c1 = cls(*p);
        if (c1 & stop) break;
        seen |= c1;
        ++p;
      }
      if (p == end) return failed(end_of_input_kind(), p);
    }
    const char c = *p;
    if (c == quote) {
      if (!add_piece(p)) return false;
      ++p;
      break;
    }
    stopped = true;
    if (c == '"' || c == '\'') {
      ++p;
      continue;
    }
    if (c == '<') return failed(ReadErrorKind::Syntax, p);
    if (c == '&') {
      if (!add_piece(p)) return false;
      if (!in_scratch) {
        offset = attr_scratch_.size();
        attr_scratch_.append(value_start, length);
        in_scratch = true;
      }
      const char* q = p + 1;
      if (q < end_ && *q == '#') {
        char32_t cp = 0;
        if (!char_reference(q, cp)) return false;
        Utf8Buffer buffer;
        if (!add_owned(buffer.encode(cp))) return false;
      } else {
        Name name;
        if (!scan_name(q, name, false)) return false;
        if (q == end_ || *q != ';') return failed(q == end_ ? end_of_input_kind() : ReadErrorKind::Reference, q);
        ++q;
        std::string_view text = predefined_entity(name.text);
        if (text.empty()) {
          const Entity* entity = general_entities_.find(name.text);
          if (entity == nullptr) return failed(ReadErrorKind::Reference, q);
          text = entity->value;
          if (!text.empty() && !account_expansion(entity->chars, q)) return false;
        }
        if (!add_owned(text)) return false;
      }
      p = q;
      piece = p;
      continue;
    }
    const std::size_t n = check_char(p, CharContext::Data);
    if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
    p += n;
  }
  at = p;
  attribute.plain = !stopped && !(seen & chars::kNotPlainValue) && block_not_plain == 0;
  if (in_scratch) {
    scratch_offset = offset;
    attribute.value = std::string_view(attr_scratch_).substr(offset, length);
  } else {
    attribute.value = std::string_view(value_start, length);
  }
  return true;
}

namespace {

// A hash of every byte of a name, for the duplicate check of long tags: eight
// bytes at a time, the last eight overlapping the ones before (as in
// bytes_equal); a shorter name in one word, from two overlapping loads or
// three single bytes.
// The length goes in as well, and a final mix spreads every input bit over
// both halves, which the check uses apart (the low bits pick the slot, the
// high half is kept to tell names apart before comparing them).
std::uint64_t name_hash(std::string_view name) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t h = n * kMul;
  const auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
  };
  std::uint64_t word = 0;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&word, p + i, 8);
      mix(word);
    }
    std::memcpy(&word, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    word = std::uint64_t{head} | (std::uint64_t{tail} << 32);
  } else if (n > 0) {
    word = std::uint64_t{static_cast<unsigned char>(p[0])} |
           (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
           (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
  }
  mix(word);
  h *= kMul;
  return h ^ (h >> 32);
}

}  // namespace

// Two attributes of one tag with the same qualified name fail:
// https://www.w3.org/TR/xml/#uniqattspec
bool XmlReaderImpl::check_duplicates(const char* at) {
  // Prefix and local name are views of one name as written, so two
  // attributes have the same qualified name when both parts are equal.
  const std::span<const XmlAttribute> attributes(attributes_.data(), attribute_count_);
  const std::size_t n = attributes.size() + raw_declarations_.size();
  if (n < 2) return true;
  if (n <= 16 && raw_declarations_.empty()) {
    // The usual tag: its attributes compared pairwise where they lie.
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (bytes_equal(attributes[i].name.local, attributes[j].name.local) &&
            bytes_equal(attributes[i].name.prefix, attributes[j].name.prefix)) {
          return failed(ReadErrorKind::Syntax, at);
        }
      }
    }
    return true;
  }
  return check_duplicate_names(at);
}

// The rest of check_duplicates, out of line so that the usual tag's check
// stays light: the names as written, declarations among them, compared
// pairwise when few, else through a table of their hashes.
bool XmlReaderImpl::check_duplicate_names(const char* at) {
  const std::span<const XmlAttribute> attributes(attributes_.data(), attribute_count_);
  const std::size_t n = attributes.size() + raw_declarations_.size();
  // The i-th name as written, declarations after the ordinary attributes: it
  // runs from the prefix through the local name.
  const auto name_at = [this, attributes](std::size_t i) -> std::string_view {
    if (i >= attributes.size()) return raw_declarations_[i - attributes.size()].name.text;
    const QualifiedName& q = attributes[i].name;
    if (q.prefix.empty()) return q.local;
    return std::string_view(q.prefix.data(), q.prefix.size() + 1 + q.local.size());
  };
  if (n <= 16) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (bytes_equal(name_at(i), name_at(j))) return failed(ReadErrorKind::Syntax, at);
      }
    }
    return true;
  }
  // A long tag: each name goes into an open-addressing table of hashes, at
  // most half full, probed linearly, and is compared only with the names
  // whose hash matches in full, so that a tag costs time in proportion to its
  // names. Names made to collide could still lengthen the probes towards n
  // per name: past a budget of probe steps in proportion to n the table is
  // given up for check_duplicates_by_sorting, which bounds the worst case at
  // n log n comparisons whatever the names. Either way the answer is exact.
  std::size_t table_size = 64;
  while (table_size < 2 * n) table_size *= 2;
  duplicate_table_.assign(table_size, DuplicateSlot{});
  const std::size_t mask = table_size - 1;
  std::size_t budget = 4 * n;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view name = name_at(i);
    const std::uint64_t hash = name_hash(name);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t s = static_cast<std::size_t>(hash) & mask;; s = (s + 1) & mask) {
      DuplicateSlot& slot = duplicate_table_[s];
      if (slot.entry == 0) {
        slot = DuplicateSlot{tag, static_cast<std::uint32_t>(i + 1)};
        break;
      }
      if (slot.tag == tag && bytes_equal(name_at(slot.entry - 1), name)) return failed(ReadErrorKind::Syntax, at);
      if (budget-- == 0) return check_duplicates_by_sorting(at);
    }
  }
  return true;
}

// The duplicate check of a tag whose names defeat the hash table: sorted,
// equal names end up side by side.
bool XmlReaderImpl::check_duplicates_by_sorting(const char* at) {
  duplicate_check_.clear();
  for (const XmlAttribute& a : std::span<const XmlAttribute>(attributes_.data(), attribute_count_)) {
    // The name as written runs from the prefix through the local name.
    const QualifiedName& q = a.name;
    const std::size_t length = q.prefix.empty() ? q.local.size() : q.prefix.size() + 1 + q.local.size();
    duplicate_check_.push_back(std::string_view(q.prefix.empty() ? q.local.data() : q.prefix.data(), length));
  }
  for (const RawAttribute& a : raw_declarations_) duplicate_check_.push_back(a.name.text);
  std::sort(duplicate_check_.begin(), duplicate_check_.end());
  if (std::adjacent_find(duplicate_check_.begin(), duplicate_check_.end()) != duplicate_check_.end()) {
    return failed(ReadErrorKind::Syntax, at);
  }
  return true;
}

// Declarations of this start tag: https://www.w3.org/TR/xml-names/#ns-decl
bool XmlReaderImpl::apply_namespaces(const char* at) {
  slots_.reserve(raw_declarations_.size());
  for (const RawAttribute& raw : raw_declarations_) {
    std::string_view uri = raw.in_scratch ? std::string_view(attr_scratch_).substr(raw.scratch_offset, raw.length)
                                          : raw.view;
    const bool is_default = raw.name.colon == std::string_view::npos;
    const std::string_view prefix = is_default ? std::string_view{} : raw.name.local();
    if (is_default) {
      if (uri == "xml" || uri == "xmlns" || uri == kXmlNamespace || uri == kXmlnsNamespace) {
        return failed(ReadErrorKind::Namespace, at);
      }
    } else {
      if (prefix == "xmlns" || uri.empty()) return failed(ReadErrorKind::Namespace, at);
      if (prefix == "xml" && uri != kXmlNamespace) return failed(ReadErrorKind::Namespace, at);
    }
    bool owns_copy = false;
    if (raw.in_scratch) {
      uri_copies_.emplace_front(uri);
      uri = uri_copies_.front();
      owns_copy = true;
    }
    PrefixSlots::Binding& binding = slots_.slot_of(prefix);
    undo_.push_back(Undo{binding.slot(), binding.bound(), owns_copy, binding.uri()});
    binding.set(true, uri);
    declarations_.push_back(NamespaceBinding{prefix, uri});
  }
  return true;
}

void XmlReaderImpl::restore_bindings(std::size_t mark) {
  while (undo_.size() > mark) {
    const Undo& u = undo_.back();
    slots_.binding(u.slot).set(u.was_bound, u.previous_uri);
    if (u.owns_copy) uri_copies_.pop_front();
    undo_.pop_back();
  }
}

// ETag: https://www.w3.org/TR/xml/#NT-ETag; cur_ is at "</".
const XmlEvent* XmlReaderImpl::end_tag() {
  // The usual end tag, the open element's name and '>' at once, read in a
  // few steps: end_tag_general takes the same ones for it (the name is the
  // one checked with its start tag, '>' cannot continue it and no space comes
  // before it), with more to set up.
  const char* const p = cur_ + 2;
  const OpenElement& open = open_.back();
  if (static_cast<std::size_t>(end_ - p) > open.length && p[open.length] == '>' &&
      bytes_equal(std::string_view(p, open.length), std::string_view(open.qname, open.length))) {
    cur_ = p + open.length + 1;
    return deliver_end_element();
  }
  return end_tag_general();
}

const XmlEvent* XmlReaderImpl::end_tag_general() {
  const char* p = cur_ + 2;
  const OpenElement& open = open_.back();
  const std::string_view open_name(open.qname, open.length);
  bool same;
  // The usual end tag repeats the open element's name, which was checked
  // when its start tag was read, and goes on with an ASCII byte that cannot
  // continue a name: scanning the name again would read exactly those bytes.
  if (static_cast<std::size_t>(end_ - p) > open.length && bytes_equal(std::string_view(p, open.length), open_name) &&
      !(cls(p[open.length]) & (chars::kNameChar | chars::kNonAscii))) {
    p += open.length;
    same = true;
  } else {
    Name name;
    if (!scan_name(p, name, true)) return nullptr;
    same = name.text == open_name;
  }
  skip_space(p);
  if (p == end_) return fail(end_of_input_kind(), p);
  if (*p != '>') return fail(ReadErrorKind::Syntax, p);
  if (!same) return fail(ReadErrorKind::Structure, p);
  cur_ = p + 1;
  return deliver_end_element();
}

SVG_SIFT_ALWAYS_INLINE const XmlEvent* XmlReaderImpl::deliver_end_element() {
  // Read where it lies, then popped: a copy would be stored and loaded again.
  const OpenElement& top = open_.back();
  const bool prefixed = top.colon != top.length;
  event_.kind = EventKind::EndElement;
  event_.name.local = prefixed ? std::string_view(top.qname + top.colon + 1, top.length - top.colon - 1)
                               : std::string_view(top.qname, top.length);
  event_.name.prefix = prefixed ? std::string_view(top.qname, top.colon) : std::string_view{};
  event_.name.ns = slots_.binding(top.slot).uri();
  event_.attributes = {};
  event_.declarations = {};
  // The element's bindings stay in scope until the caller has had the event;
  // an element that declared none leaves nothing to take back.
  pending_pop_ = undo_.size() > top.undo_mark;
  pending_pop_mark_ = top.undo_mark;
  open_.pop_back();
  if (open_.empty()) phase_ = Phase::Epilog;
  return &event_;
}

void XmlReaderImpl::in_scope_bindings(std::vector<NamespaceBinding>& out) const {
  out.clear();
  const std::span<const std::string_view> prefixes = slots_.prefixes();
  for (std::uint32_t slot = 0; slot < prefixes.size(); ++slot) {
    const PrefixSlots::Binding& binding = slots_.binding(slot);
    if (binding.bound()) out.push_back(NamespaceBinding{prefixes[slot], binding.uri()});
  }
  std::sort(out.begin(), out.end(),
            [](const NamespaceBinding& a, const NamespaceBinding& b) { return a.prefix < b.prefix; });
}

// ---------------------------------------------------------------------------
// Document type declaration: https://www.w3.org/TR/xml/#NT-doctypedecl

bool XmlReaderImpl::doctype() {
  seen_doctype_ = true;
  doctype_start_ = cur_;
  doctype_replacement_bytes_ = 0;
  const char* p = cur_ + 9;
  if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  Name name;
  if (!scan_name(p, name, false)) return false;
  const bool spaced = skip_space(p);
  if (spaced && (starts_with(p, end_, "SYSTEM") || starts_with(p, end_, "PUBLIC"))) {
    if (!external_id(p, true)) return false;
    skip_space(p);
  }
  cur_ = p;
  if (p < end_ && *p == '[') {
    cur_ = p + 1;
    if (!internal_subset()) return false;
    p = cur_;
    skip_space(p);
  }
  if (p == end_) return failed(end_of_input_kind(), p);
  if (*p != '>') return failed(ReadErrorKind::Syntax, p);
  cur_ = p + 1;
  return check_doctype_length();
}

bool XmlReaderImpl::check_doctype_length() {
  const auto read = static_cast<std::size_t>(document_position() - doctype_start_) + doctype_replacement_bytes_;
  if (read > limits_.max_data_bytes) return failed(ReadErrorKind::Limit);
  return true;
}

// intSubset: https://www.w3.org/TR/xml/#NT-intSubset; cur_ is after '['.
bool XmlReaderImpl::internal_subset() {
  for (;;) {
    if (!check_doctype_length()) return false;
    if (cur_ == end_) {
      if (!frames_.empty()) {
        pop_frame();
        continue;
      }
      return failed(end_of_input_kind());
    }
    const char c = *cur_;
    if (chars::is_space(c)) {
      ++cur_;
      continue;
    }
    if (c == ']') {
      if (!frames_.empty()) return failed(ReadErrorKind::Syntax);
      ++cur_;
      return true;
    }
    if (c == '%') {
      const char* p = cur_;
      const Entity* entity = nullptr;
      if (!parameter_reference(p, entity)) return false;
      cur_ = p;
      if (entity->value.empty()) continue;
      if (!start_expansion(*entity, p)) return false;
      doctype_replacement_bytes_ += entity->value.size();
      push_frame(entity->value);
      continue;
    }
    if (starts_with(cur_, end_, "<!--")) {
      if (!comment()) return false;
      continue;
    }
    if (starts_with(cur_, end_, "<?")) {
      if (!skip_processing_instruction()) return false;
      continue;
    }
    if (starts_with(cur_, end_, "<!ENTITY")) {
      if (!entity_declaration()) return false;
      continue;
    }
    if (starts_with(cur_, end_, "<!ELEMENT") || starts_with(cur_, end_, "<!ATTLIST") ||
        starts_with(cur_, end_, "<!NOTATION")) {
      if (!skip_declaration()) return false;
      continue;
    }
    return failed(cur_ + 1 >= end_ ? end_of_input_kind() : ReadErrorKind::Syntax);
  }
}

// PEReference: https://www.w3.org/TR/xml/#NT-PEReference; p is at '%'.
bool XmlReaderImpl::parameter_reference(const char*& p, const Entity*& entity) {
  ++p;
  Name name;
  if (!scan_name(p, name, false)) return false;
  if (p == end_) return failed(end_of_input_kind(), p);
  if (*p != ';') return failed(ReadErrorKind::Reference, p);
  ++p;
  entity = parameter_entities_.find(name.text);
  if (entity == nullptr) return failed(ReadErrorKind::Reference, p);
  return true;
}

// ELEMENT, ATTLIST and NOTATION declarations are skipped to their closing '>',
// passing over quoted literals.
bool XmlReaderImpl::skip_declaration() {
  const char* p = cur_ + 2;
  Name keyword;
  if (!scan_name(p, keyword, false)) return false;
  if (keyword.text != "ELEMENT" && keyword.text != "ATTLIST" && keyword.text != "NOTATION") {
    return failed(ReadErrorKind::Syntax, p);
  }
  char quote = 0;
  while (p < end_) {
    const char c = *p;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      cur_ = p + 1;
      return true;
    }
    if (cls(c) & (chars::kControl | chars::kNonAscii | chars::kRestrictedLead)) {
      const std::size_t n = check_char(p, CharContext::Markup);
      if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
      p += n;
    } else {
      ++p;
    }
  }
  return failed(end_of_input_kind(), p);
}

// SystemLiteral and PubidLiteral: https://www.w3.org/TR/xml/#NT-SystemLiteral
bool XmlReaderImpl::literal(const char*& p, bool pubid) {
  if (p == end_) return failed(end_of_input_kind(), p);
  const char quote = *p;
  if (quote != '"' && quote != '\'') return failed(ReadErrorKind::Syntax, p);
  ++p;
  while (p < end_ && *p != quote) {
    const char c = *p;
    if (pubid) {
      // PubidChar: https://www.w3.org/TR/xml/#NT-PubidChar
      const bool ok = c == ' ' || c == '\r' || c == '\n' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || std::string_view("-'()+,./:=?;!*#@$_%").find(c) != std::string_view::npos;
      if (!ok) return failed(ReadErrorKind::Syntax, p);
      ++p;
    } else if (cls(c) & (chars::kControl | chars::kNonAscii | chars::kRestrictedLead)) {
      const std::size_t n = check_char(p, CharContext::Markup);
      if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
      p += n;
    } else {
      ++p;
    }
  }
  if (p == end_) return failed(end_of_input_kind(), p);
  ++p;
  return true;
}

// ExternalID: https://www.w3.org/TR/xml/#NT-ExternalID; nothing is fetched.
bool XmlReaderImpl::external_id(const char*& p, bool require_system) {
  const bool is_public = starts_with(p, end_, "PUBLIC");
  p += 6;
  if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  if (is_public) {
    if (!literal(p, true)) return false;
    const char* save = p;
    if (!skip_space(p) || p == end_ || (*p != '"' && *p != '\'')) {
      if (require_system) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
      p = save;
      return true;
    }
  }
  return literal(p, false);
}

// EntityDecl: https://www.w3.org/TR/xml/#NT-EntityDecl; cur_ is at "<!ENTITY".
bool XmlReaderImpl::entity_declaration() {
  const char* p = cur_ + 8;
  if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  bool parameter = false;
  if (p < end_ && *p == '%') {
    parameter = true;
    ++p;
    if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  }
  Name name;
  if (!scan_name(p, name, false)) return false;
  if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
  if (p == end_) return failed(end_of_input_kind(), p);
  value_scratch_.clear();
  if (*p == '"' || *p == '\'') {
    if (!entity_value(p, value_scratch_)) return false;
  } else if (starts_with(p, end_, "SYSTEM") || starts_with(p, end_, "PUBLIC")) {
    // External entities are known by name with empty replacement text.
    if (!external_id(p, true)) return false;
    const char* save = p;
    if (!parameter && skip_space(p) && starts_with(p, end_, "NDATA")) {
      p += 5;
      if (!skip_space(p)) return failed(p == end_ ? end_of_input_kind() : ReadErrorKind::Syntax, p);
      Name notation;
      if (!scan_name(p, notation, false)) return false;
    } else {
      p = save;
    }
  } else {
    return failed(ReadErrorKind::Syntax, p);
  }
  skip_space(p);
  if (p == end_) return failed(end_of_input_kind(), p);
  if (*p != '>') return failed(ReadErrorKind::Syntax, p);
  cur_ = p + 1;
  EntityTable& table = parameter ? parameter_entities_ : general_entities_;
  // The first declaration of a name wins.
  if (table.find(name.text) == nullptr) {
    entity_store_.emplace_front(value_scratch_);
    table.insert(name.text, &entity_store_.front());
  }
  return true;
}

// EntityValue: https://www.w3.org/TR/xml/#NT-EntityValue. Character references
// are resolved, parameter-entity references expanded, general entity
// references kept as written.
bool XmlReaderImpl::entity_value(const char*& p, std::string& out) {
  const char quote = *p++;
  for (;;) {
    if (p == end_) return failed(end_of_input_kind(), p);
    const char c = *p;
    if (c == quote) {
      ++p;
      break;
    }
    if (c == '%') {
      const Entity* entity = nullptr;
      if (!parameter_reference(p, entity)) return false;
      if (!entity->value.empty()) {
        if (!start_expansion(*entity, p)) return false;
        doctype_replacement_bytes_ += entity->value.size();
      }
      out.append(entity->value);
      if (out.size() > limits_.max_data_bytes) return failed(ReadErrorKind::Limit, p);
      continue;
    }
    if (c == '&') {
      const char* q = p + 1;
      if (q < end_ && *q == '#') {
        char32_t cp = 0;
        if (!char_reference(q, cp)) return false;
        chars::append_utf8(out, cp);
      } else {
        Name name;
        if (!scan_name(q, name, false)) return false;
        if (q == end_) return failed(end_of_input_kind(), q);
        if (*q != ';') return failed(ReadErrorKind::Reference, q);
        ++q;
        out.append(p, static_cast<std::size_t>(q - p));
      }
      p = q;
      continue;
    }
    if (cls(c) & (chars::kControl | chars::kNonCharLead | (version_11_ ? chars::kRestrictedLead : 0))) {
      const std::size_t n = check_char(p, CharContext::Data);
      if (n == 0) return failed(ReadErrorKind::InvalidChar, p);
      out.append(p, n);
      p += n;
      continue;
    }
    out.push_back(c);
    ++p;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reuse

namespace {

// Storage above this many bytes is released rather than kept for the next
// document.
constexpr std::size_t kKeptStorageBytes = 64 * 1024;

// Empties a list, releasing its storage when that is large.
template <class Container>
void clear_or_release(Container& list) {
  if (list.capacity() * sizeof(typename Container::value_type) > kKeptStorageBytes) {
    list = Container();
  } else {
    list.clear();
  }
}

}  // namespace

void XmlReaderImpl::reset(std::string_view input) {
  // Every field of the class, in declaration order, back to a new reader's
  // value; the lists keep their storage.
  error_ = {};
  input_ = input;
  phase_ = Phase::Start;
  event_ = {};
  version_11_ = false;
  declared_encoding_ = false;
  clear_or_release(decoded_);
  doc_decode_failed_ = false;
  doc_begin_ = nullptr;
  input_chars_ = 0;
  cur_ = nullptr;
  end_ = nullptr;
  clear_or_release(frames_);
  saved_pending_bytes_ = 0;
  general_entities_.clear();
  parameter_entities_.clear();
  entity_store_.clear();
  expansions_ = 0;
  expansion_total_ = 0;
  seen_doctype_ = false;
  doctype_start_ = nullptr;
  doctype_replacement_bytes_ = 0;
  clear_or_release(value_scratch_);
  run_data_ = nullptr;
  run_length_ = 0;
  run_in_scratch_ = false;
  run_non_whitespace_ = false;
  text_scratch_.clear_or_release(kKeptStorageBytes);
  clear_or_release(open_);
  slots_.reset();
  clear_or_release(undo_);
  uri_copies_.clear();
  pending_end_ = false;
  pending_pop_ = false;
  pending_pop_mark_ = 0;
  clear_or_release(attributes_);
  attribute_count_ = 0;
  clear_or_release(scratch_values_);
  clear_or_release(raw_declarations_);
  clear_or_release(declarations_);
  clear_or_release(duplicate_check_);
  clear_or_release(duplicate_table_);
  clear_or_release(attr_scratch_);
}

// ---------------------------------------------------------------------------

XmlReader::XmlReader(std::string_view input, const ReaderLimits& limits)
    : impl_(std::make_unique<XmlReaderImpl>(input, limits)) {}
XmlReader::~XmlReader() = default;
void XmlReader::reset(std::string_view input) { impl_->reset(input); }
const XmlEvent* XmlReader::next_event() { return impl_->next_event(); }
const XmlReadError& XmlReader::error() const { return impl_->error_; }
void XmlReader::in_scope_bindings(std::vector<NamespaceBinding>& out) const { impl_->in_scope_bindings(out); }
std::string_view XmlReader::document_text() const { return impl_->document_text(); }
std::size_t XmlReader::document_offset() const { return impl_->document_offset(); }

}  // namespace svg_sift::xml
