// The instantiation budget: recording, tag by tag, what the written document
// references, and counting at its end the instances a renderer would make.
#include "filter/instantiation_budget.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/ascii.hpp"
#include "common/byte_block.hpp"
#include "common/bytes_equal.hpp"
#include "common/keyed_hash.hpp"
#include "common/limits.hpp"
#include "url/percent_encode.hpp"

namespace svg_sift::filter {
namespace {

// Counts saturate at `cap`, which lies above the budget: the exact value past
// it does not matter, and no document can make one overflow.
std::uint64_t add_capped(std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
  return std::min(cap, std::min(a, cap) + std::min(b, cap));
}

std::uint64_t multiply_capped(std::uint64_t a, std::uint64_t b, std::uint64_t cap) {
  if (a == 0 || b == 0) return 0;
  if (a > cap / b) return cap;
  return std::min(cap, a * b);
}

enum class Shape : std::uint8_t { None, Path, Polyline, Polygon, Line, Animation };

struct Role {
  std::uint8_t kind;  // InstantiationBudget's Kind bits of a scope
  Shape shape = Shape::None;
  bool use = false;
  bool pattern = false;
};

// Which element kinds matter to the counting; every other element is
// kOtherElement (32) with no role.
SVG_SIFT_ALWAYS_INLINE Role role_of(std::string_view local) {
  using B = InstantiationBudget;
  constexpr std::uint8_t kPattern = B::kPattern, kMarker = B::kMarker, kMask = B::kMask,
                         kClipPath = B::kClipPath, kFilter = B::kFilter, kOther = B::kOtherElement;
  switch (local.size()) {
    case 3:
      if (local == "use") return {kOther, Shape::None, true, false};
      if (local == "set") return {kOther, Shape::Animation};
      break;
    case 4:
      if (local == "path") return {kOther, Shape::Path};
      if (local == "line") return {kOther, Shape::Line};
      if (local == "mask") return {kMask};
      break;
    case 6:
      if (local == "marker") return {kMarker};
      if (local == "filter") return {kFilter};
      break;
    case 7:
      if (local == "pattern") return {kPattern, Shape::None, false, true};
      if (local == "polygon") return {kOther, Shape::Polygon};
      if (local == "animate") return {kOther, Shape::Animation};
      break;
    case 8:
      if (local == "polyline") return {kOther, Shape::Polyline};
      if (local == "clipPath") return {kClipPath};
      break;
    default:
      break;
  }
  return {kOther};
}

// The targets a url value of one of kBudgetUrlNames instantiates.
std::uint8_t url_accepts(std::string_view name) {
  using B = InstantiationBudget;
  switch (name[0]) {
    case 'm':
      return B::kMask;
    case 'c':
      return B::kClipPath;
    case 'f':
      return name.size() == 6 ? B::kFilter : B::kPattern;
    default:
      return B::kPattern;  // stroke
  }
}

// A bound on the vertices of a shape other than an animation whose path or
// points data is `bytes` long.
std::uint64_t shape_vertices(Shape shape, std::size_t bytes) {
  switch (shape) {
    case Shape::Polyline:
    case Shape::Polygon:
      return (bytes + 1) / 2 + (shape == Shape::Polygon ? 1 : 0);
    case Shape::Line:
      return 2;
    case Shape::Animation:
      return 0;
    case Shape::None:
    case Shape::Path:
      break;
  }
  return bytes;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bits set in a word, without the library call a build for any x86-64
// makes of std::popcount.
unsigned bits_set(std::uint32_t x) {
  x -= (x >> 1) & 0x55555555u;
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return (x * 0x01010101u) >> 24;
}

// A bound from above on the vertices of SVG path data, or on the numbers of
// points data: its runs of digits and its close-path commands. Every number
// holds a run of digits (an integer part, a fraction and an exponent are up
// to three), every vertex takes a number or a close-path. Sixteen bytes at a
// time, since path data is most of the bytes of many documents.
std::uint64_t count_digit_runs_and_closes(std::string_view data) {
  std::uint64_t count = 0;
  const char* p = data.data();
  const char* const end = p + data.size();
  unsigned digit_before = 0;
  for (; end - p >= 16; p += 16) {
    const ByteBlock block = load_block(p);
    const unsigned digits = digit_lanes(block);
    const unsigned starts = digits & ~((digits << 1) | digit_before);
    const unsigned closes = lanes_of<'z', 'Z'>(block);
    count += bits_set(starts | (closes << 16));
    digit_before = (digits >> 15) & 1u;
  }
  for (; p != end; ++p) {
    const unsigned digit = is_digit(*p) ? 1u : 0u;
    count += (digit & ~digit_before) + ((*p == 'z' || *p == 'Z') ? 1u : 0u);
    digit_before = digit;
  }
  return count;
}

// Where `c` is at or after `from`, or npos: the values read here are mostly
// a few bytes, where a loop costs less than the call to memchr.
std::size_t find_byte(std::string_view text, char c, std::size_t from) {
  if (text.size() - std::min(from, text.size()) >= 32) return text.find(c, from);
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// Where "url(" begins at or after `from`, in any letter case, or npos.
std::size_t find_url(std::string_view css, std::size_t from) {
  for (;;) {
    const std::size_t paren = find_byte(css, '(', from);
    if (paren == std::string_view::npos) return paren;
    if (paren >= from + 3) {
      if (ascii_lower(css[paren - 3]) == 'u' && ascii_lower(css[paren - 2]) == 'r' &&
          ascii_lower(css[paren - 1]) == 'l') {
        return paren - 3;
      }
    }
    from = paren + 1;
  }
}

constexpr bool is_css_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Past white space and comments from `i`.
std::size_t skip_space_and_comments(std::string_view css, std::size_t i) {
  for (;;) {
    while (i < css.size() && is_css_space(css[i])) ++i;
    if (i + 1 < css.size() && css[i] == '/' && css[i + 1] == '*') {
      const std::size_t close = css.find("*/", i + 2);
      i = close == std::string_view::npos ? css.size() : close + 2;
      continue;
    }
    return i;
  }
}

// The name of a value that is exactly "url(#name)", the name holding neither
// ")" nor "%", or empty: the form the filter writes a local reference in, of
// which note_urls would note that one name, undecoded.
// peer_throughput filter on the corpus (callgrind): inline and with no loop up to two blocks, 0.25 million instructions a pass fewer.
SVG_SIFT_ALWAYS_INLINE std::string_view plain_url_fragment(std::string_view value) {
  const std::size_t n = value.size();
  if (n < 7 || value.back() != ')' || value.substr(0, 5) != "url(#") return {};
  const std::string_view name = value.substr(5, n - 6);
  if (n < 5 + kBlockSize + 1) {
    if (text_holds<')'>(name) || text_holds<'%'>(name)) return {};
    return name;
  }
  // Blocks over the name: the first and the last, ending before the closing
  // ")", cover a name of up to two blocks; the "url(#" a block may take in
  // holds neither byte.
  const char* p = value.data();
  if (block_holds<')', '%'>(p + 5) || block_holds<')', '%'>(p + n - 1 - kBlockSize)) return {};
  for (std::size_t i = 5 + kBlockSize; i < n - 1 - kBlockSize; i += kBlockSize) {
    if (block_holds<')', '%'>(p + i)) return {};
  }
  return name;
}

// Room for one more element in `v`, grown as push_back grows it.
template <typename T>
SVG_SIFT_NOINLINE void make_room(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.empty() ? 1 : 2 * v.size());
}

// Tells the compiler that `v` has room for one more element, as its caller
// has made sure: the next emplace_back then compiles without its call that
// grows the vector.
template <typename T>
SVG_SIFT_ALWAYS_INLINE void assume_room(const std::vector<T>& v) {
  if (v.size() == v.capacity()) {
#if defined(_MSC_VER) && !defined(__clang__)
    __assume(false);
#else
    __builtin_unreachable();
#endif
  }
}

template <typename T>
void clear_keeping_small(std::vector<T>& v) {
  if (v.capacity() > 4096) {
    std::vector<T>().swap(v);
  } else {
    v.clear();
  }
}

}  // namespace

void InstantiationBudget::reset(std::string_view input) {
  input_begin_ = reinterpret_cast<std::uintptr_t>(input.data());
  input_end_ = input_begin_ + input.size();
  // Most documents record no scope, reference or name: their lists are left
  // as they are, empty, without a look at their capacity (peer_throughput,
  // icons under 2 KiB: 18 fewer instructions a document). Only open_ is
  // emptied during a run, and each of its entries has a scope in scopes_.
  if (!(names_.empty() && scopes_.empty() && refs_.empty() && sheet_refs_.empty())) {
    if (names_.capacity() > 64 * 1024) {
      std::string().swap(names_);
    } else {
      names_.clear();
    }
    clear_keeping_small(scopes_);
    clear_keeping_small(refs_);
    clear_keeping_small(open_);
    clear_keeping_small(sheet_refs_);
  }
  // count() refills its scratch before use: it is only given back when large.
  if (scratch_used_) {
    scratch_used_ = false;
    clear_keeping_small(ids_);
    clear_keeping_small(named_);
    clear_keeping_small(sheet_resolved_);
    clear_keeping_small(sheet_resolved_kind_);
    clear_keeping_small(added_instances_);
    clear_keeping_small(added_elements_);
    clear_keeping_small(added_vertices_);
    clear_keeping_small(instance_state_);
    clear_keeping_small(content_state_);
    clear_keeping_small(stack_);
  }
  elements_ = 0;
  depth_ = 0;
  vertices_ = 0;
  open_needing_vertices_ = 0;
  close_depth_ = kNoDepth;
  pending_owner_ = 0;
  named_kinds_ = 0;
  use_refs_ = 0;
}

std::uint64_t InstantiationBudget::budget_for(std::uint64_t elements) {
  const std::uint64_t by_ratio = elements > UINT64_MAX / limits::kMaxInstanceRatio
                                     ? UINT64_MAX - 1
                                     : elements * limits::kMaxInstanceRatio;
  return std::max<std::uint64_t>(limits::kMaxInstances, by_ratio);
}

SVG_SIFT_NOINLINE InstantiationBudget::Name InstantiationBudget::keep_copy(std::string_view name) {
  const Name kept{names_.size(), name.size() | kInNames};
  names_.append(name);
  return kept;
}

// The fragment of a reference, percent-decoded as renderers decode it before
// looking the id up. Whatever the reference's path: a document served under
// that path refers to itself. Empty when there is none.
InstantiationBudget::Name InstantiationBudget::keep_fragment(std::string_view reference) {
  const std::size_t hash = find_byte(reference, '#', 0);
  if (hash == std::string_view::npos || hash + 1 == reference.size()) return {};
  const std::string_view fragment = reference.substr(hash + 1);
  if (text_holds<'%'>(fragment)) return keep(url::percent_decode(fragment));
  return keep(fragment);
}

SVG_SIFT_ALWAYS_INLINE void InstantiationBudget::add_reference(Name target, std::uint8_t accepts, Scale scale, bool is_use) {
  if (target.size == 0) return;
  const std::size_t scope = scale == Scale::Once ? 0 : own_scope();
  // Filled in place: a Reference built aside and copied in is read back in
  // 16-byte pieces just after its single bytes were stored, which the
  // processor cannot forward.
  Reference& ref = refs_.emplace_back();
  ref.target = target;
  ref.owner = elements_;
  ref.scope = scope;
  ref.accepts = accepts;
  ref.scale = scale;
  ref.is_use = is_use;
  use_refs_ += is_use ? 1 : 0;
}

std::size_t InstantiationBudget::own_scope() {
  if (!starting_has_scope_) {
    starting_has_scope_ = true;
    starting_scope_ = new_scope(elements_, starting_first_ref_);
  }
  return starting_scope_;
}

// The scope of an element not yet in open_: the last there is its nearest
// enclosing scope.
SVG_SIFT_ALWAYS_INLINE std::size_t InstantiationBudget::new_scope(std::uint64_t first_element, std::size_t first_ref) {
  const std::size_t index = scopes_.size();
  Scope& scope = scopes_.emplace_back();
  scope.first_element = first_element;
  scope.first_ref = first_ref;
  if (!open_.empty()) {
    Open& parent = open_.back();
    if (parent.last_child == kNone) {
      scopes_[parent.scope].first_child = index;
    } else {
      scopes_[parent.last_child].next_sibling = index;
    }
    parent.last_child = index;
  }
  return index;
}

// Every url(...) of a CSS value that names a fragment. The text has been
// through the style filter, so a reference runs from "url(" to the next ")".
void InstantiationBudget::note_urls(std::string_view css_value, std::uint8_t accepts, Scale scale) {
  std::size_t at = find_url(css_value, 0);
  while (at != std::string_view::npos) {
    const std::size_t open = at + 4;
    const std::size_t close = std::min(find_byte(css_value, ')', open), css_value.size());
    add_reference(keep_fragment(css_value.substr(open, close - open)), accepts, scale, false);
    if (close + 1 >= css_value.size()) break;
    at = find_url(css_value, close + 1);
  }
}

// The declarations of a style attribute, split where a renderer splits them
// or more often (a semicolon inside a block ends one here), never less: a
// semicolon inside a comment, a string or a url(...) does not end one. A
// reference under a property that is none of those known here (a custom
// property, a prefixed mask, a name broken by a comment) is counted as if
// every element below took it, or every vertex below when it names a marker.
void InstantiationBudget::note_style_attribute(std::string_view css) {
  if (!text_holds<'('>(css)) return;
  std::size_t i = 0;
  while (i < css.size()) {
    std::size_t j = i;
    while (j < css.size() && css[j] != ';') {
      const char c = css[j];
      if (c == '/' && j + 1 < css.size() && css[j + 1] == '*') {
        const std::size_t close = css.find("*/", j + 2);
        j = close == std::string_view::npos ? css.size() : close + 2;
      } else if (c == '"' || c == '\'') {
        ++j;
        while (j < css.size() && css[j] != c && css[j] != '\n') ++j;
        if (j < css.size()) ++j;
      } else if (c == '(' && j >= 3 && equals_ascii_ci(css.substr(j - 3, 3), "url")) {
        const std::size_t close = css.find(')', j + 1);
        j = close == std::string_view::npos ? css.size() : close + 1;
      } else {
        ++j;
      }
    }
    const std::string_view declaration = css.substr(i, j - i);
    i = j + 1;
    if (declaration.find('(') == std::string_view::npos) continue;

    const std::size_t name_begin = skip_space_and_comments(declaration, 0);
    std::size_t name_end = name_begin;
    while (name_end < declaration.size() && declaration[name_end] != ':' && declaration[name_end] != '/' &&
           !is_css_space(declaration[name_end])) {
      ++name_end;
    }
    const std::size_t colon = skip_space_and_comments(declaration, name_end);
    std::string_view name;
    std::string_view value = declaration;
    if (colon < declaration.size() && declaration[colon] == ':') {
      name = declaration.substr(name_begin, name_end - name_begin);
      value = declaration.substr(colon + 1);
    }
    if (equals_ascii_ci(name, "fill") || equals_ascii_ci(name, "stroke")) {
      note_urls(value, kPattern, Scale::ElementsOfScope);
    } else if (equals_ascii_ci(name, "marker") || equals_ascii_ci(name, "marker-start") ||
               equals_ascii_ci(name, "marker-mid") || equals_ascii_ci(name, "marker-end")) {
      note_urls(value, kMarker, Scale::VerticesOfScope);
    } else if (equals_ascii_ci(name, "mask")) {
      note_urls(value, kMask, Scale::Once);
    } else if (equals_ascii_ci(name, "clip-path")) {
      note_urls(value, kClipPath, Scale::Once);
    } else if (equals_ascii_ci(name, "filter")) {
      note_urls(value, kFilter, Scale::Once);
    } else {
      note_urls(value, kAnyResource, Scale::TargetsOfScope);
    }
  }
}

// For each first byte, a bit for each length up to 15 of the attribute names
// start_element reads, and of those whose values are CSS: every
// other name is passed over with one lookup, and a CSS value without a "("
// holds no reference.
struct NameTables {
  std::array<std::uint16_t, 256> read{};
  std::array<std::uint16_t, 256> css{};
};

constexpr NameTables kNameTables = [] {
  NameTables tables;
  const auto read = [&tables](std::string_view name) {
    tables.read[static_cast<unsigned char>(name[0])] |= static_cast<std::uint16_t>(1u << name.size());
  };
  read("d");
  read("points");
  for (const std::string_view name : kBudgetReadNames) read(name);
  for (const std::string_view name : kBudgetCssNames) {
    read(name);
    tables.css[static_cast<unsigned char>(name[0])] |= static_cast<std::uint16_t>(1u << name.size());
  }
  return tables;
}();

void InstantiationBudget::start_element(std::string_view local_name,
                                        std::span<const xml::XmlAttribute> attributes) {
  ++depth_;
  const std::size_t first_ref = refs_.size();
  starting_first_ref_ = first_ref;
  starting_has_scope_ = false;
  std::string_view id;
  std::string_view href;
  bool has_href = false;
  // Path or points data, and the values of an animation, which may give a
  // shape more vertices than its attribute does.
  std::string_view geometry;
  std::string_view animated[4];
  std::size_t animated_count = 0;
  std::string_view animated_attribute;

  for (const xml::XmlAttribute& attribute : attributes) {
    const std::string_view name = attribute.name.local;
    const unsigned first = static_cast<unsigned char>(name[0]);
    if (name.size() > 15 || ((kNameTables.read[first] >> name.size()) & 1u) == 0) continue;
    const std::string_view value = attribute.value;
    if (((kNameTables.css[first] >> name.size()) & 1u) != 0 && !text_holds<'('>(value)) continue;
    switch (name.size()) {
      case 1:
        geometry = value;  // d
        break;
      case 2:
        if (name == "id") {
          id = value;
        } else if ((name == "to" || name == "by") && animated_count < 4) {
          animated[animated_count++] = value;
        }
        break;
      case 4:
        if (name == "href") {
          href = value;
          has_href = true;
        } else if (name == "fill") {
          note_urls(value, kPattern, Scale::ElementsOfScope);
        } else if (name == "mask") {
          note_urls(value, kMask, Scale::Once);
        } else if (name == "from" && animated_count < 4) {
          animated[animated_count++] = value;
        }
        break;
      case 5:
        if (name == "style") note_style_attribute(value);
        break;
      case 6:
        if (name == "stroke") {
          note_urls(value, kPattern, Scale::ElementsOfScope);
        } else if (name == "filter") {
          note_urls(value, kFilter, Scale::Once);
        } else if (name == "points") {
          geometry = value;
        } else if (name == "values" && animated_count < 4) {
          animated[animated_count++] = value;
        }
        break;
      case 9:
        if (name == "clip-path") note_urls(value, kClipPath, Scale::Once);
        break;
      case 10:
        if (name == "marker-mid" || name == "marker-end") note_urls(value, kMarker, Scale::VerticesOfScope);
        break;
      case 12:
        if (name == "marker-start") note_urls(value, kMarker, Scale::VerticesOfScope);
        break;
      case 13:
        if (name == "attributeName") animated_attribute = value;
        break;
      default:
        break;
    }
  }
  if (id.empty() && !has_href && animated_count == 0 && refs_.size() == first_ref && open_needing_vertices_ == 0 &&
      !(local_name.size() == 4 && local_name == "line")) {
    // The usual element: path data holds at most one vertex per byte.
    ++elements_;
    vertices_ += geometry.size();
    return;
  }

  const Role role = role_of(local_name);
  if (has_href) {
    if (role.use) {
      add_reference(keep_fragment(href), kAnyElement, Scale::Once, true);
    } else if (role.pattern) {
      // A pattern without content of its own takes that of the one it names.
      add_reference(keep_fragment(href), kPattern, Scale::Once, false);
    }
  }
  if (!id.empty()) {
    own_scope();
    Scope& scope = scopes_[starting_scope_];
    scope.name = keep(id);
    named_kinds_ |= role.kind;
  }

  bool needs_vertices = false;
  for (std::size_t i = first_ref; i < refs_.size(); ++i) {
    needs_vertices |= refs_[i].scale == Scale::VerticesOfScope || refs_[i].scale == Scale::TargetsOfScope;
  }
  // Vertices are counted where a marker may be placed at them: below a
  // property that can name one. Elsewhere they only matter to a use of the
  // shape under such a property, or to a style sheet's marker, and the
  // data's length bounds them at no cost.
  const bool count_exactly = needs_vertices || open_needing_vertices_ > 0;
  const auto measure = [count_exactly](std::string_view data) -> std::uint64_t {
    return count_exactly ? count_digit_runs_and_closes(data) : data.size();
  };
  std::uint64_t vertices = 0;
  // Path data on an element that is no shape is counted as the usual
  // element's is: it only bounds what a marker could meet there.
  switch (role.shape) {
    case Shape::None:
    case Shape::Path:
      vertices = measure(geometry);
      break;
    case Shape::Polyline:
    case Shape::Polygon:
      vertices = (measure(geometry) + 1) / 2 + (role.shape == Shape::Polygon ? 1 : 0);
      break;
    case Shape::Line:
      vertices = 2;
      break;
    case Shape::Animation:
      // Every value together bounds the most any one of them gives.
      if (animated_attribute == "d" || animated_attribute == "points") {
        for (std::size_t i = 0; i < animated_count; ++i) vertices += measure(animated[i]);
      }
      break;
  }

  if (starting_has_scope_) {
    scopes_[starting_scope_].kind = role.kind;
    push_open(starting_scope_, depth_, vertices_, needs_vertices);
    open_needing_vertices_ += needs_vertices ? 1 : 0;
    close_depth_ = depth_;
  }
  ++elements_;
  vertices_ += vertices;
}

// The general start_element's work on the elements it handles, in the same
// order, with two shortcuts: a url(#name) value is noted without a search,
// and the scope of an element that has no id and whose fill or stroke names
// a fragment is left pending until a child starts (see PendingOwner).
// filter_throughput on the corpus (callgrind): the budget's cost from 16.9 to 13.0 million instructions a pass.
void InstantiationBudget::start_element_by_roles(std::string_view local_name,
                                                 std::span<const xml::XmlAttribute> attributes, const TagRoles& tag) {
  // The general start_element reads the attributes in written order, which
  // only a few tags need: a sorted one's are sorted here, by name and then
  // kept order, as the driver sorts them for the writer.
  auto general = [&] {
    if (tag.sorted) {
      written_order_.clear();
      for (const xml::XmlAttribute& attribute : attributes) written_order_.push_back(&attribute);
      std::sort(written_order_.begin(), written_order_.end(), [](const xml::XmlAttribute* a, const xml::XmlAttribute* b) {
        return a->name.local != b->name.local ? a->name.local < b->name.local : a < b;
      });
      written_copy_.clear();
      for (const xml::XmlAttribute* attribute : written_order_) written_copy_.push_back(*attribute);
      attributes = written_copy_;
    }
    start_element(local_name, attributes);
  };
  const std::uint8_t roles = tag.roles;
  if (pending_owner_ != 0) materialize_pending_owner();
  // A use whose only roles are those of href, to, by, from and values,
  // rewritten or not: of these a use reads only its href, whose reference is
  // the element's only record.
  // peer_throughput filter on the corpus (callgrind): 0.11 million instructions a pass fewer than the general route.
  if ((roles & ~(kReadRole | kRewrittenRole)) == 0 && open_needing_vertices_ == 0 && local_name == "use") {
    // The last href, as the general route takes it: sorting by name keeps
    // the order of alike names.
    const xml::XmlAttribute* href = nullptr;
    for (const xml::XmlAttribute& attribute : attributes) {
      if (attribute.name.local == "href") href = &attribute;
    }
    ++depth_;
    if (href != nullptr) add_reference(keep_fragment(href->value), kAnyElement, Scale::Once, true);
    ++elements_;
    return;
  }
  const bool is_line = local_name.size() == 4 && local_name == "line";
  // A style or marker value, an animation's target, a rewritten value, or
  // both d and points send the element to the general route before anything
  // is recorded; so do an href, to, by, from or values on a use, a pattern or
  // an animation, the elements that read them.
  if (open_needing_vertices_ != 0 || (roles & (kCssRole | kRewrittenRole | kTargetRole)) != 0 ||
      (roles & (kPathDataRole | kPointsRole)) == (kPathDataRole | kPointsRole)) {
    general();
    return;
  }
  // Elsewhere those names only keep the element from being counted as the
  // usual one: it is counted by its shape.
  // filter_throughput on the corpus (callgrind): the general route's cost a pass from 0.37 to 0.06 million instructions.
  const bool shaped = (roles & kReadRole) != 0;
  if (shaped) {
    const Role role = role_of(local_name);
    if (role.use || role.pattern || role.shape == Shape::Animation) {
      general();
      return;
    }
  }
  if ((roles & (kIdRole | kUrlRole | kReadRole)) == 0 && !is_line) {
    ++depth_;
    ++elements_;
    vertices_ += tag.geometry_bytes;
    return;
  }

  const std::size_t geometry_bytes = tag.geometry_bytes;
  const std::string_view id = (roles & kIdRole) != 0 ? std::string_view(tag.id_data, tag.id_size) : std::string_view{};
  const std::size_t url_count = tag.url_count;
  // An id without a url value, as most resources and gradients have: its
  // scope at once.
  // filter_throughput on the corpus (callgrind): the budget's cost a pass 0.4 million instructions less.
  if (url_count == 0 && !shaped && !id.empty()) {
    start_element_with_id(local_name, id, geometry_bytes);
    return;
  }

  // The url values in written order: the kept order, or that of their names
  // (which differ) when the written list was sorted.
  const xml::XmlAttribute* const* urls = tag.urls;
  const xml::XmlAttribute* ordered[TagRoles::kMaxUrls];
  if (tag.sorted && url_count >= 2) {
    for (std::size_t i = 0; i < url_count; ++i) {
      const xml::XmlAttribute* url = tag.urls[i];
      std::size_t j = i;
      for (; j > 0 && url->name.local < ordered[j - 1]->name.local; --j) ordered[j] = ordered[j - 1];
      ordered[j] = url;
    }
    urls = ordered;
  }

  ++depth_;
  const std::size_t first_ref = refs_.size();
  starting_first_ref_ = first_ref;
  starting_has_scope_ = false;
  // Without an id, a fill or stroke url(#name) is noted as counting once,
  // which it does while the element has no child.
  const bool may_defer = id.empty();
  bool deferred = false;
  for (std::size_t i = 0; i < url_count; ++i) {
    const std::string_view value = urls[i]->value;
    const std::uint8_t accepts = url_accepts(urls[i]->name.local);
    const Scale scale = accepts == kPattern ? Scale::ElementsOfScope : Scale::Once;
    const std::string_view fragment = plain_url_fragment(value);
    if (fragment.empty()) {
      if (text_holds<'('>(value)) note_urls(value, accepts, scale);
    } else if (scale == Scale::ElementsOfScope && may_defer) {
      add_reference(keep(fragment), accepts, Scale::Once, false);
      deferred = true;
    } else {
      add_reference(keep(fragment), accepts, scale, false);
    }
  }
  if (id.empty() && refs_.size() == first_ref && !is_line && !shaped) {
    ++elements_;
    vertices_ += geometry_bytes;
    return;
  }

  const Role role = role_of(local_name);
  if (!id.empty()) {
    own_scope();
    Scope& scope = scopes_[starting_scope_];
    scope.name = keep(id);
    named_kinds_ |= role.kind;
  }
  const std::uint64_t vertices = shape_vertices(role.shape, geometry_bytes);

  if (starting_has_scope_) {
    // A note deferred before another value of the element made its scope.
    if (deferred) take_deferred_references(first_ref, starting_scope_);
    scopes_[starting_scope_].kind = role.kind;
    push_open(starting_scope_, depth_, vertices_, false);
    close_depth_ = depth_;
  } else if (deferred) {
    pending_owner_ = 1;
    pending_ = PendingOwner{depth_, elements_, first_ref, vertices, close_depth_, role.kind};
    close_depth_ = depth_;
  }
  ++elements_;
  vertices_ += vertices;
}

// With room made beforehand and the id in the input, the usual way makes no
// call, so the function saves no register on entry.
// peer_throughput filter on the corpus (callgrind): 0.17 million instructions a pass fewer.
SVG_SIFT_NOINLINE void InstantiationBudget::start_element_with_id(std::string_view local_name, std::string_view id,
                                                                   std::size_t geometry_bytes) {
  if (scopes_.size() == scopes_.capacity() || open_.size() == open_.capacity() || !in_input(id)) [[unlikely]] {
    start_element_with_id_making_room(local_name, id, geometry_bytes);
    return;
  }
  scope_with_id(local_name, Name{reinterpret_cast<std::uintptr_t>(id.data()), id.size()}, geometry_bytes);
}

SVG_SIFT_NOINLINE void InstantiationBudget::start_element_with_id_making_room(std::string_view local_name,
                                                                              std::string_view id,
                                                                              std::size_t geometry_bytes) {
  make_room(scopes_);
  make_room(open_);
  scope_with_id(local_name, keep(id), geometry_bytes);
}

SVG_SIFT_ALWAYS_INLINE void InstantiationBudget::scope_with_id(std::string_view local_name, Name id,
                                                               std::size_t geometry_bytes) {
  assume_room(scopes_);
  assume_room(open_);
  ++depth_;
  const Role role = role_of(local_name);
  const std::size_t index = new_scope(elements_, refs_.size());
  Scope& scope = scopes_[index];
  scope.name = id;
  scope.kind = role.kind;
  named_kinds_ |= role.kind;
  push_open(index, depth_, vertices_, false);
  close_depth_ = depth_;
  ++elements_;
  vertices_ += shape_vertices(role.shape, geometry_bytes);
}

// The work start_element_by_roles would do on such an element, without its
// tests, which the roles' start_element makes before.
// filter_throughput on the corpus (callgrind): the budget's cost a pass 0.4 million instructions less.
// peer_throughput filter on the corpus (callgrind): a mask, clip path or filter value as well, 0.14 million
// instructions a pass fewer than start_element_by_roles.
SVG_SIFT_NOINLINE bool InstantiationBudget::start_element_with_url(std::string_view local_name,
                                                                    const xml::XmlAttribute& url,
                                                                    std::size_t geometry_bytes) {
  const std::string_view fragment = plain_url_fragment(url.value);
  if (fragment.empty()) return false;
  const std::uint8_t accepts = url_accepts(url.name.local);
  ++depth_;
  const std::size_t first_ref = refs_.size();
  add_reference(keep(fragment), accepts, Scale::Once, false);
  const Role role = role_of(local_name);
  const std::uint64_t vertices = shape_vertices(role.shape, geometry_bytes);
  // A fill or stroke counts once while the element has no child.
  if (accepts == kPattern) {
    pending_owner_ = 1;
    pending_ = PendingOwner{depth_, elements_, first_ref, vertices, close_depth_, role.kind};
    close_depth_ = depth_;
  }
  ++elements_;
  vertices_ += vertices;
  return true;
}

// The deferred notes of the element whose references start at `first_ref`
// (the only ones noted once that accept just a pattern) get their scale back.
void InstantiationBudget::take_deferred_references(std::size_t first_ref, std::size_t scope) {
  for (std::size_t i = first_ref; i < refs_.size(); ++i) {
    Reference& ref = refs_[i];
    if (ref.accepts == kPattern && ref.scale == Scale::Once) {
      ref.scale = Scale::ElementsOfScope;
      ref.scope = scope;
    }
  }
}

void InstantiationBudget::materialize_pending_owner() {
  pending_owner_ = 0;
  const std::size_t scope = new_scope(pending_.element, pending_.first_ref);
  scopes_[scope].kind = pending_.kind;
  take_deferred_references(pending_.first_ref, scope);
  push_open(scope, pending_.depth, vertices_ - pending_.vertices, false);
}

void InstantiationBudget::style_sheet(std::string_view css) {
  for (std::size_t at = find_url(css, 0); at != std::string_view::npos; at = find_url(css, at + 4)) {
    const std::size_t open = at + 4;
    const std::size_t close = std::min(find_byte(css, ')', open), css.size());
    const Name target = keep_fragment(css.substr(open, close - open));
    if (target.size != 0) sheet_refs_.push_back(target);
  }
}

// Names to scopes through a table keyed with the budget's seed; the first
// element with an id in document order is the one a renderer finds.
void InstantiationBudget::resolve_targets() {
  // Without a use, only a pattern, marker, mask, clip path or filter can be
  // the target of a reference that counts.
  const std::uint8_t wanted = use_refs_ > 0 ? kAnyElement : kAnyResource;
  named_.clear();
  for (std::size_t s = 0; s < scopes_.size(); ++s) {
    if (scopes_[s].name.size != 0 && (scopes_[s].kind & wanted) != 0) named_.push_back(s);
  }
  // A few names are compared one by one, in document order.
  // filter_throughput on the corpus (callgrind): the count from 1.66 to 1.56 million instructions a pass.
  const bool few = named_.size() <= kFewIds;
  std::size_t mask = 0;
  if (!few) {
    std::size_t slots = 16;
    while (slots < 2 * named_.size()) slots *= 2;
    ids_.assign(slots, IdSlot{});
    mask = slots - 1;
    for (const std::size_t s : named_) {
      const std::string_view name = name_of(scopes_[s].name);
      const std::uint64_t hash = keyed_hash(name, seed_);
      for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (ids_[i].scope == kNone) {
          ids_[i] = IdSlot{hash, s};
          break;
        }
        if (ids_[i].hash == hash && bytes_equal(name_of(scopes_[ids_[i].scope].name), name)) break;
      }
    }
  }
  const auto find = [&](Name target) {
    const std::string_view name = name_of(target);
    if (few) {
      for (const std::size_t s : named_) {
        if (bytes_equal(name_of(scopes_[s].name), name)) return s;
      }
      return kNone;
    }
    const std::uint64_t hash = keyed_hash(name, seed_);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      if (ids_[i].scope == kNone) return kNone;
      if (ids_[i].hash == hash && bytes_equal(name_of(scopes_[ids_[i].scope].name), name)) return ids_[i].scope;
    }
  };
  // A reference that no element with an id could satisfy needs no lookup.
  for (Reference& ref : refs_) {
    ref.resolved = (ref.accepts & named_kinds_) != 0 ? find(ref.target) : kNone;
    ref.resolved_kind = ref.resolved == kNone ? 0 : scopes_[ref.resolved].kind;
  }
  sheet_resolved_.clear();
  sheet_resolved_kind_.clear();
  for (const Name target : sheet_refs_) {
    const std::size_t s = (named_kinds_ & kAnyResource) != 0 ? find(target) : kNone;
    sheet_resolved_.push_back(s);
    sheet_resolved_kind_.push_back(s == kNone ? 0 : scopes_[s].kind);
  }
}

// Without a use, no content is added and the content pass is not made.
std::uint64_t InstantiationBudget::content_elements(std::size_t scope) const {
  if (use_refs_ == 0) return std::min(scopes_[scope].elements, cap_);
  return add_capped(scopes_[scope].elements, added_elements_[scope], cap_);
}

std::uint64_t InstantiationBudget::content_vertices(std::size_t scope) const {
  if (use_refs_ == 0) return std::min(scopes_[scope].vertices, cap_);
  return add_capped(scopes_[scope].vertices, added_vertices_[scope], cap_);
}

std::uint64_t InstantiationBudget::instances(std::size_t scope) const {
  return add_capped(scopes_[scope].elements, added_instances_[scope], cap_);
}

// Markers are placed at vertices; everything else is instantiated once by each
// element that takes it.
std::uint64_t InstantiationBudget::weight_of(const Reference& ref) const {
  switch (ref.scale) {
    case Scale::Once:
      return 1;
    case Scale::ElementsOfScope:
      return content_elements(ref.scope);
    case Scale::VerticesOfScope:
      return content_vertices(ref.scope);
    case Scale::TargetsOfScope:
      return ref.resolved_kind == kMarker ? content_vertices(ref.scope) : content_elements(ref.scope);
  }
  return 1;
}

// What a use adds to the instance of a scope: the elements and vertices of
// its target's instance.
struct InstantiationBudget::ContentPass {
  InstantiationBudget& budget;
  std::vector<State>& state;

  bool follows(const Reference& ref) const { return ref.is_use && ref.resolved != kNone; }
  void start(std::size_t s) {
    budget.added_elements_[s] = 0;
    budget.added_vertices_[s] = 0;
  }
  void add_reference(std::size_t s, const Reference&, std::size_t target) {
    budget.added_elements_[s] = add_capped(budget.added_elements_[s], budget.content_elements(target), budget.cap_);
    budget.added_vertices_[s] = add_capped(budget.added_vertices_[s], budget.content_vertices(target), budget.cap_);
  }
  void add_nested(std::size_t s, std::size_t child) {
    budget.added_elements_[s] = add_capped(budget.added_elements_[s], budget.added_elements_[child], budget.cap_);
    budget.added_vertices_[s] = add_capped(budget.added_vertices_[s], budget.added_vertices_[child], budget.cap_);
  }
};

// What a reference adds to the instances of a scope: its weight times the
// instances of its target.
struct InstantiationBudget::InstancePass {
  InstantiationBudget& budget;
  std::vector<State>& state;

  bool follows(const Reference& ref) const { return budget.instantiates(ref); }
  void start(std::size_t s) { budget.added_instances_[s] = 0; }
  void add_reference(std::size_t s, const Reference& ref, std::size_t target) {
    budget.added_instances_[s] =
        add_capped(budget.added_instances_[s],
                   multiply_capped(budget.weight_of(ref), budget.instances(target), budget.cap_), budget.cap_);
  }
  void add_nested(std::size_t s, std::size_t child) {
    budget.added_instances_[s] = add_capped(budget.added_instances_[s], budget.added_instances_[child], budget.cap_);
  }
};

// Depth-first from `root` with an explicit stack, each scope counted once.
// What a scope adds is what the references made directly in it add, and what
// each scope nested in it adds, taken whole: so every reference is read once
// however deep the scopes nest. A reference to a scope still being counted is
// a cycle and adds nothing, as does one made inside its own target (a use of
// an ancestor, a marker whose content names the marker).
template <typename Pass>
void InstantiationBudget::walk(std::size_t root, Pass& pass) {
  if (pass.state[root] != State::Unseen) return;
  stack_.clear();
  const auto open = [&](std::size_t s) {
    pass.state[s] = State::Open;
    pass.start(s);
    stack_.push_back(Frame{s, scopes_[s].first_ref, scopes_[s].first_child});
  };
  open(root);
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    const Scope& scope = scopes_[frame.scope];
    const std::size_t limit = frame.next_child == kNone ? scope.end_ref : scopes_[frame.next_child].first_ref;
    if (frame.next_ref < limit) {
      const Reference& ref = refs_[frame.next_ref];
      if (!pass.follows(ref) || makes_cycle(ref) || pass.state[ref.resolved] == State::Open) {
        ++frame.next_ref;
      } else if (pass.state[ref.resolved] == State::Unseen) {
        open(ref.resolved);
      } else {
        pass.add_reference(frame.scope, ref, ref.resolved);
        ++frame.next_ref;
      }
      continue;
    }
    if (frame.next_child != kNone) {
      const std::size_t child = frame.next_child;
      if (pass.state[child] == State::Unseen) {
        open(child);
        continue;
      }
      if (pass.state[child] == State::Done) pass.add_nested(frame.scope, child);
      frame.next_ref = scopes_[child].end_ref;
      frame.next_child = scopes_[child].next_sibling;
      continue;
    }
    pass.state[frame.scope] = State::Done;
    stack_.pop_back();
  }
}

InstanceCount InstantiationBudget::count_instances() {
  InstanceCount result;
  result.written_elements = elements_;
  const std::uint64_t budget = budget_for(elements_);
  cap_ = budget + 1;
  std::uint64_t total = std::min(elements_, cap_);
  // Scopes still open (a document cut short) end here; a pending owner
  // is the last element, so it has no child.
  pending_owner_ = 0;
  while (!open_.empty()) close_scope();
  scratch_used_ = true;
  resolve_targets();
  const std::size_t n = scopes_.size();
  added_instances_.assign(n, 0);
  instance_state_.assign(n, State::Unseen);
  if (use_refs_ > 0) {
    added_elements_.assign(n, 0);
    added_vertices_.assign(n, 0);
    content_state_.assign(n, State::Unseen);
    ContentPass content{*this, content_state_};
    for (const Reference& ref : refs_) {
      if (ref.scale != Scale::Once && instantiates(ref)) walk(ref.scope, content);
    }
  }
  InstancePass instance{*this, instance_state_};
  for (const Reference& ref : refs_) {
    if (total > budget) break;
    if (!instantiates(ref) || makes_cycle(ref)) continue;
    walk(ref.resolved, instance);
    total = add_capped(total, multiply_capped(weight_of(ref), instances(ref.resolved), cap_), cap_);
  }
  // A style sheet's reference may be taken by every element, or for a
  // marker at every vertex: its selectors are not matched here.
  for (std::size_t i = 0; i < sheet_refs_.size() && total <= budget; ++i) {
    const std::size_t t = sheet_resolved_[i];
    if (t == kNone || (sheet_resolved_kind_[i] & kAnyResource) == 0) continue;
    walk(t, instance);
    const std::uint64_t takers = sheet_resolved_kind_[i] == kMarker ? vertices_ : elements_;
    total = add_capped(total, multiply_capped(takers, instances(t), cap_), cap_);
  }
  result.instances = total;
  result.over_budget = total > budget;
  return result;
}

}  // namespace svg_sift::filter
