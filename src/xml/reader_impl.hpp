// The reader's class and what its implementation files share: the hot
// helpers that must be inlined wherever they are called, and the
// per-document state.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_block.hpp"
#include "common/bytes_equal.hpp"
#include "common/utf8.hpp"
#include "xml/char_classes.hpp"
#include "xml/name_tables.hpp"
#include "xml/reader.hpp"
#include "xml/text_buffer.hpp"

namespace svg_sift::xml {
inline namespace SVG_SIFT_READER_NAMESPACE {

// Whether the fast paths are taken; each is one branch at the entry of the
// general code it must agree with.
#if defined(SVG_SIFT_READER_GENERAL_ONLY)
inline constexpr bool kFastPaths = false;
#else
inline constexpr bool kFastPaths = true;
#endif

using chars::cls;

// The last event of every document, every other field a default: one constant
// rather than the reader's event cleared at the end of each document.
inline constexpr XmlEvent kEndDocument = [] {
  XmlEvent event;
  event.kind = EventKind::EndDocument;
  return event;
}();

#if defined(SVG_SIFT_VEX_COPIES)
// Whether start_tag runs its build for AVX: set once from the processor; a
// test clears it to run the other build.
inline bool vex_start_tag = cpu_has_avx();
#endif

// Where a character is read decides which characters it may be.
enum class CharContext : std::uint8_t {
  Data,    // character data and attribute values: XML 1.1 restricted characters fail
  Markup,  // comments, CDATA sections, processing instructions: every Char of the version
};

// Whether adding `piece` to a text of `length` bytes adds a character while the
// text is already longer than `limit` (the rule of every byte-count limit).
inline bool overflows(std::size_t length, std::string_view piece, std::size_t limit) {
  if (piece.empty()) return false;
  if (length > limit) return true;
  // The usual case, settled without finding the last character.
  if (length + piece.size() <= limit) return false;
  return length + piece.size() - last_utf8_char_length(piece) > limit;
}

inline bool starts_with(const char* p, const char* end, std::string_view s) {
  return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

// How many of the 16 bytes at p, from the first on, are ASCII NameChar other
// than ':' (https://www.w3.org/TR/xml/#NT-NameChar): 16 when all are.
SVG_SIFT_ALWAYS_INLINE unsigned ascii_name_run(const char* p) {
  const ByteBlock block = load_block(p);
  // "-", "." and the digits are the bytes from "-" to "9" but "/".
  const unsigned name_lanes = lane_bits((((block | 0x20) - 'a') < 26) | and_not((block - '-') < 13, block == '/') |
                                        (block == '_'));
  // The bits above the 16 lanes are set in ~name_lanes, which is thus never zero.
  return first_lane(~name_lanes);
}

// The value of each hexadecimal digit (either case); 255 for every other byte.
inline constexpr std::array<std::uint8_t, 256> kDigitValue = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(255);
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<std::uint8_t>(c);
  for (int c = 0; c < 6; ++c) {
    t['a' + c] = static_cast<std::uint8_t>(10 + c);
    t['A' + c] = static_cast<std::uint8_t>(10 + c);
  }
  return t;
}();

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
  // The SVG namespace as the default, matched whole (apply_namespaces).
  bool svg_default = false;
};

// What a namespace declaration replaced, restored when its element closes.
struct Undo {
  std::uint32_t slot;
  bool was_bound;
  bool owns_copy;
  std::string_view previous_uri;
};

// The undo mark of an element that declared no binding, or none that its
// end must take back: undo_ then holds at its end what it held at its start.
inline constexpr std::uint32_t kNoBindings = UINT32_MAX;

struct OpenElement {
  const char* qname;
  std::uint32_t length;
  std::uint32_t colon;  // offset of the colon, or length when there is none
  std::uint32_t slot;   // binding slot of the prefix
  std::uint32_t undo_mark;  // undo_'s size before its bindings, or kNoBindings
};

// The input below the top one, saved while replacement text is read.
struct Frame {
  const char* cur;
  const char* end;
};

// An attribute whose value was built in attr_scratch_: its view is pointed at
// it again once the tag is complete, as it may have moved.
struct ScratchValue {
  std::size_t index;
  std::size_t offset;
};


// Everything the reader knows of the document being read, and nothing it
// keeps for the next: a new document starts from a default-constructed one.
struct ReaderState {
  enum class Phase : std::uint8_t { Start, Prolog, Content, Epilog, Done, Failed };

  XmlReadError error_;
  std::string_view input_;
  Phase phase_ = Phase::Start;
  XmlEvent event_;
  bool version_11_ = false;
  bool declared_encoding_ = false;

  // Decoding.
  bool doc_decode_failed_ = false;
  const char* doc_begin_ = nullptr;
  std::size_t input_chars_ = 0;

  // Input frames: cur_/end_ are the top one.
  const char* cur_ = nullptr;
  const char* end_ = nullptr;
  std::size_t saved_pending_bytes_ = 0;  // bytes not yet read in frames_[1...]

  // Entities.
  std::size_t expansions_ = 0;
  std::size_t expansion_total_ = 0;
  bool seen_doctype_ = false;
  const char* doctype_start_ = nullptr;
  std::size_t doctype_replacement_bytes_ = 0;

  // Text.
  const char* run_data_ = nullptr;
  std::size_t run_length_ = 0;
  bool run_in_scratch_ = false;
  bool run_non_whitespace_ = false;

  // Elements.
  // An empty element's end, to be delivered next; pending_pop_mark_ is then
  // its undo mark (OpenElement::undo_mark).
  bool pending_end_ = false;
  bool pending_pop_ = false;
  std::size_t pending_pop_mark_ = 0;
  // The tag's ordinary attributes are the first attribute_count_ of
  // attributes_, which keeps its size so that its slots are not cleared again
  // for every tag.
  std::size_t attribute_count_ = 0;
};

// The reader's lists and tables, whose storage is kept from one document to
// the next up to a bound, so that one large document does not pin its memory
// to the thread.
struct ReaderStorage {
  ReaderStorage() {
    // Room for a usual document's depth, bindings and start tags up front: one
    // allocation per list per document instead of one per doubling.
    open_.reserve(16);
    undo_.reserve(8);
    scratch_values_.reserve(4);
    raw_declarations_.reserve(4);
    attributes_.reserve(16);
    declarations_.reserve(4);
  }

  // Empties every member for the next document; those only a document type
  // declaration fills, only when the last document had one. The last
  // document's size tells whether a list can have grown past the kept bound.
  void clear_for_next_document(bool had_doctype, std::size_t last_input_bytes);

  std::string decoded_;
  // The frames and the entity storage up to value_scratch_ are filled only
  // from a document type declaration (clear_for_next_document).
  std::vector<Frame> frames_;
  // Lists rather than deques: an empty deque already allocates, and most
  // documents declare no entity and copy no namespace URI.
  std::forward_list<Entity> entity_store_;
  EntityTable general_entities_;
  EntityTable parameter_entities_;
  std::string value_scratch_;
  TextBuffer text_scratch_;
  std::vector<OpenElement> open_;
  PrefixSlots slots_;
  std::vector<Undo> undo_;
  std::forward_list<std::string> uri_copies_;  // innermost first
  // Per start tag, reused.
  std::vector<XmlAttribute> attributes_;
  std::vector<ScratchValue> scratch_values_;
  std::vector<RawAttribute> raw_declarations_;
  std::vector<NamespaceBinding> declarations_;
  // The names of a long tag, for its duplicate check.
  NameTable<bool> duplicate_names_;
  std::string attr_scratch_;
};

class XmlReaderImpl : private ReaderState, private ReaderStorage {
 public:
  XmlReaderImpl(std::string_view input, const ReaderLimits& limits) : limits_(limits) { input_ = input; }

  // Starts over on a new document, keeping the lists' storage (up to a bound,
  // so that one large document does not pin its memory to the thread).
  void reset(std::string_view input);

  const XmlEvent* next_event();
  const XmlEvent* next_event_after_empty_end();
  void in_scope_bindings(std::vector<NamespaceBinding>& out) const;
  std::string_view document_text() const {
    if (doc_begin_ == nullptr) return {};
    const char* end = frames_.empty() ? end_ : frames_.front().end;
    return {doc_begin_, static_cast<std::size_t>(end - doc_begin_)};
  }
  std::size_t document_offset() const {
    return doc_begin_ == nullptr ? 0 : static_cast<std::size_t>(document_position() - doc_begin_);
  }

  const XmlReadError& error() const { return error_; }

 private:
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
  // The white space from cur_ to the next tag as one event, or null.
  const XmlEvent* white_space_to_tag();
  // Always inlined: it ends every end tag.
  SVG_SIFT_ALWAYS_INLINE const XmlEvent* deliver_end_element();
  const XmlEvent* deliver_empty_end();
  void end_empty_element();

  // Constructs.
  bool xml_declaration();
  const XmlEvent* processing_instruction();
  bool skip_processing_instruction();
  bool scan_processing_instruction(std::string_view& target, std::string_view& data);
  bool comment();
  bool cdata_section();
  // Two builds of one body, chosen by the processor (peer_throughput, one
  // corpus pass with AVX's build: 2.1% fewer instructions for the filter).
  const XmlEvent* start_tag() {
#if defined(SVG_SIFT_VEX_COPIES)
    if (vex_start_tag) return start_tag_vex();
#endif
    return start_tag_base();
  }
  SVG_SIFT_NOINLINE const XmlEvent* start_tag_base();
#if defined(SVG_SIFT_VEX_COPIES)
  SVG_SIFT_NOINLINE SVG_SIFT_VEX_TARGET const XmlEvent* start_tag_vex();
#endif
  template <bool kNibbles>
  SVG_SIFT_ALWAYS_INLINE const XmlEvent* start_tag_body();
  const XmlEvent* end_tag();
  SVG_SIFT_NOINLINE const XmlEvent* end_tag_general();
  // `end` is end_, as the caller holds it in a register. A value built in
  // attr_scratch_ is handed to `in_scratch` with its offset there; a view of
  // the input, the usual value, calls nothing. `from`, when given, is where
  // the scan starts: every byte before it is a plain value byte, no stop.
  template <typename InScratch>
  bool attribute_value(const char*& at, const char* end, XmlAttribute& attribute, InScratch in_scratch,
                       const char* from = nullptr);
  // `resume`, when given, is where the value's scan goes on: every byte before
  // it is a plain value byte, no stop.
  bool attribute_value_general(const char*& at, XmlAttribute& attribute, std::size_t& scratch_offset,
                               const char* resume = nullptr);
  SVG_SIFT_ALWAYS_INLINE std::size_t usual_namespace_value(const char* p, const char* end) const;
  SVG_SIFT_NOINLINE bool declaration(const char*& at, std::string_view text, std::size_t colon);
  bool apply_namespaces(const char* at);
  // The general part of apply_namespaces.
  SVG_SIFT_NOINLINE bool apply_declarations(const char* at);
  bool check_duplicates(const char* at);
  SVG_SIFT_NOINLINE bool check_duplicate_names(const char* at);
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
  // `starts_name`: the caller has found the first byte an ASCII NameStartChar other than ':'.
  SVG_SIFT_ALWAYS_INLINE bool scan_name(const char*& at, Name& name, bool qualified, bool starts_name = false) {
    return scan_name(at, end_, name, qualified, starts_name);
  }
  // `end` is end_, as the start tag holds it in a register.
  bool scan_name(const char*& at, const char* end, Name& name, bool qualified, bool starts_name);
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
  // At the end of the top frame: takes the one below back, if any.
  bool pop_finished_frame() {
    if (frames_.empty()) return false;
    pop_frame();
    return true;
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

  ReaderLimits limits_;
};

// The expansion count, pending-text and amplification limits, checked as an
// expansion of non-empty replacement text starts.
inline bool XmlReaderImpl::start_expansion(const Entity& entity, const char* at) {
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


// CharRef: https://www.w3.org/TR/xml/#NT-CharRef; p is at '#', left after ';'.
inline bool XmlReaderImpl::char_reference(const char*& p, char32_t& cp) {
  // Local copies of the position and the end keep them in registers.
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
// Fast path (filter_throughput: 7.6% fewer instructions on the corpus, 6.7%
// on icons, and the second block 1.1% more on the corpus): the usual name, ASCII with at most one colon and ended by an
// ASCII byte within two 16-byte blocks, or within one block per part when it
// has a prefix, is measured by lane masks, inline in the callers. Whatever
// else (a longer part, non-ASCII, a second colon, the end of the document
// near, a local part not starting with a NameStartChar) goes to
// scan_name_by_char, which would give the same answer. In a frame the 32
// bytes may run into the entity's read-ahead, whose zero bytes end the name
// where the frame ends.
SVG_SIFT_ALWAYS_INLINE bool XmlReaderImpl::scan_name(const char*& at, const char* end, Name& name, bool qualified,
                                                      bool starts_name) {
  const char* const b = at;
  if (kFastPaths && (end - b >= 32 || !frames_.empty()) &&
      (starts_name || ((cls(*b) & chars::kNameStart) && *b != ':'))) {
    unsigned run = ascii_name_run(b);
    if (run == 16) run += ascii_name_run(b + 16);
    const char stop = run < 32 ? b[run] : '\0';
    if (run < 32 && static_cast<unsigned char>(stop) < 0x80 && stop != ':') {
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
  // The general scan works on copies, so that the caller's position and name,
  // whose addresses it would otherwise take, can stay in registers.
  const char* q = at;
  Name general;
  const bool ok = scan_name_by_char(q, general, qualified);
  at = q;
  name = general;
  return ok;
}

}  // namespace SVG_SIFT_READER_NAMESPACE
}  // namespace svg_sift::xml
