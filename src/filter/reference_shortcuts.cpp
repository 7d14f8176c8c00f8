// The entry of the reference policy: shortcuts for the commonest references,
// each answering exactly as the policy's URL parser does, in front of it.
#include "filter/reference_shortcuts.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/ascii.hpp"
#include "common/byte_block.hpp"
#include "common/limits.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"

namespace svg_sift::filter {
namespace {

// Byte classes for the shortcuts, one table lookup per byte.
enum : std::uint8_t {
  // Kept as it is in a fragment: printable ASCII outside the fragment
  // percent-encode set. https://url.spec.whatwg.org/#fragment-percent-encode-set
  kFragmentVerbatim = 1,
  // Kept as it is in a relative path, and never part of a scheme, an escape,
  // a query or a backslash that the parser would turn into a slash.
  kPlainPath = 2,
  // May open a plain relative path: no dot segment, no absolute path.
  kPlainPathStart = 4,
};

constexpr auto kReferenceByteClass = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0x21; c <= 0x7E; ++c) classes[c] = kFragmentVerbatim;
  for (unsigned char c : std::string_view("\"<>`")) classes[c] = 0;
  for (int c = '0'; c <= '9'; ++c) classes[c] |= kPlainPath | kPlainPathStart;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] |= kPlainPath | kPlainPathStart;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] |= kPlainPath | kPlainPathStart;
  classes['_'] |= kPlainPath | kPlainPathStart;
  for (unsigned char c : std::string_view("-.~/")) classes[c] |= kPlainPath;
  return classes;
}();

// Whether all 16 bytes at `p` are kFragmentVerbatim and none is "(": the
// block adds nothing to the fragment loop below but its length.
bool is_verbatim_block(const char* p) {
  const ByteBlock block = load_block(p);
  // Printable ASCII is 0x21 to 0x7E; below 0x21 the subtraction wraps.
  const BlockMask outside = (block - 0x21) >= 0x7E - 0x21 + 1;
  return !any_lane(outside | (block == '"') | (block == '<') | (block == '>') | (block == '`') |
                   (block == '('));
}

bool is_dot_segment(std::string_view segment) { return segment == "." || segment == ".."; }

// Appends `tail` when it is a path of kPlainPath bytes without a dot segment,
// followed or not by a fragment of kFragmentVerbatim bytes: the parser keeps
// every such byte as it is and has no segment to drop, so the answer is the
// tail itself, with each "(" of the fragment escaped. False, with `out`
// untouched, for any other tail.
bool append_plain_tail(std::string_view tail, std::string& out) {
  // "#" is not kPlainPath, so one table lookup settles a byte of the path.
  std::size_t hash = 0;
  for (; hash < tail.size(); ++hash) {
    if (!(kReferenceByteClass[static_cast<unsigned char>(tail[hash])] & kPlainPath)) {
      if (tail[hash] == '#') break;
      return false;
    }
  }
  const std::string_view path = tail.substr(0, hash);
  for (std::size_t segment = 0; segment <= path.size();) {
    std::size_t slash = path.find('/', segment);
    if (slash == std::string_view::npos) slash = path.size();
    if (is_dot_segment(path.substr(segment, slash - segment))) return false;
    segment = slash + 1;
  }
  std::size_t parens = 0;
  std::size_t i = hash + 1;
  while (i < tail.size() && tail.size() - i >= 16 && is_verbatim_block(tail.data() + i)) {
    i += 16;
  }
  for (; i < tail.size(); ++i) {
    const char c = tail[i];
    if (!(kReferenceByteClass[static_cast<unsigned char>(c)] & kFragmentVerbatim)) return false;
    parens += c == '(';
  }
  if (parens == 0) {
    out.append(tail);
    return true;
  }
  out.reserve(out.size() + tail.size() + 2 * parens);
  for (const char c : tail) {
    if (c == '(') {
      out.append("%28");
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// Whether the host parser takes `host` as a domain: plain ASCII without "%"
// is only lowercased, letters, digits, "." and "-" are no forbidden domain
// code points, and a last label (a final "." aside) that opens with a letter
// is neither all digits nor an IPv4 number, so it does not end in a number.
// https://url.spec.whatwg.org/#concept-host-parser
bool is_plain_domain(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '.' && c != '-') return false;
  }
  if (host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return false;
  const std::size_t dot = host.rfind('.');
  const char opening = dot == std::string_view::npos ? host.front() : dot + 1 < host.size() ? host[dot + 1] : '.';
  return (opening >= 'a' && opening <= 'z') || (opening >= 'A' && opening <= 'Z');
}

// The lanes of the 16 bytes at `p` that a plain fragment url( may not hold:
// bytes outside printable ASCII, and " < > ` ( ) ' and backslash.
unsigned fragment_url_stops(const char* p) {
  const ByteBlock block = load_block(p);
  const BlockMask outside = (block - 0x21) >= 0x7E - 0x21 + 1;
  return lane_bits(outside | (block == '"') | (block == '<') | (block == '>') | (block == '`') | (block == '(') |
                   (block == ')') | (block == '\'') | (block == '\\'));
}

// Whether a fragment url( may not hold `c`, as fragment_url_stops has it.
bool is_fragment_url_stop(char c) {
  return !(kReferenceByteClass[static_cast<unsigned char>(c)] & kFragmentVerbatim) || c == '(' || c == ')' ||
         c == '\'' || c == '\\';
}

// fragment_url_stops for the bytes of a plain value (XmlAttribute::plain),
// which holds no byte outside printable ASCII but tab, and none of " < > ':
// what is left to find is space, tab, ` ( ) and backslash.
// (block | 1) == ')' finds "(" and ")".
unsigned plain_fragment_url_stops(const char* p) {
  const ByteBlock block = load_block(p);
  return lane_bits(below_or_high(block, 0x21) | ((block | 1) == ')') | (block == '`') | (block == '\\'));
}

bool is_plain_fragment_url_stop(char c) {
  return static_cast<unsigned char>(c) <= ' ' || c == '(' || c == ')' || c == '`' || c == '\\';
}

// is_plain_fragment_url with the lanes of 16 bytes and the byte that stop the
// name given.
template <unsigned (*BlockStops)(const char*), bool (*IsStop)(char)>
bool is_fragment_url_by(std::string_view css) {
  constexpr std::string_view kOpen = "url(#";
  if (css.size() <= kOpen.size() || !css.starts_with(kOpen) || css.back() != ')') return false;
  const char* p = css.data() + kOpen.size();
  const char* const end = css.data() + css.size() - 1;
  for (; end - p >= 16; p += 16) {
    if (BlockStops(p) != 0) return false;
  }
  if (p == end) return true;
  if (end - css.data() >= 16) {
    // The last 16 bytes of the name, without the lanes already read.
    return (BlockStops(end - 16) >> (16 - (end - p))) == 0;
  }
  for (; p != end; ++p) {
    if (IsStop(*p)) return false;
  }
  return true;
}

}  // namespace

// bench/filter_throughput on the corpus: 6% fewer instructions; url_bench fragment-only: 214 against 976.
bool append_plain_reference(std::string_view reference, std::string& out) {
  if (reference.empty()) return false;
  if (reference[0] != '#' && !(kReferenceByteClass[static_cast<unsigned char>(reference[0])] & kPlainPathStart)) {
    return false;
  }
  return append_plain_tail(reference, out);
}

// bench/url_bench absolute URL without a query: 826 instructions against 3722.
bool append_plain_absolute_reference(std::string_view reference, std::string& out) {
  std::size_t authority = 0;
  if (reference.starts_with("https://")) {
    authority = 8;
  } else if (reference.starts_with("http://")) {
    authority = 7;
  } else {
    return false;
  }
  if (reference.size() > limits::kMaxUrlInputBytes) return false;
  const std::size_t path_start = reference.find('/', authority);
  if (path_start == std::string_view::npos) return false;
  if (!is_plain_domain(reference.substr(authority, path_start - authority))) return false;
  const std::string_view tail = reference.substr(path_start);
  if (tail == "/" || tail.starts_with("/#") || tail.starts_with("//") || tail.starts_with(kRelpathPrefix)) {
    return false;
  }
  return append_plain_tail(tail, out);
}

// bench/filter_throughput on the corpus: 3.8% fewer instructions (a url(#id) value: about 130 against 780).
bool is_plain_fragment_url(std::string_view css) {
  return is_fragment_url_by<fragment_url_stops, is_fragment_url_stop>(css);
}

// peer_throughput filter on the corpus (callgrind): 0.5 million instructions a pass fewer than is_plain_fragment_url.
bool is_plain_fragment_url_in_plain_value(std::string_view css) {
  return is_fragment_url_by<plain_fragment_url_stops, is_plain_fragment_url_stop>(css);
}

// bench/filter_throughput on the corpus without an allowlist: 0.8% fewer instructions.
bool has_data_scheme(std::string_view reference) {
  constexpr std::string_view kData = "data:";
  std::size_t pos = 0;
  while (pos < reference.size() && static_cast<unsigned char>(reference[pos]) <= 0x20) ++pos;
  std::size_t matched = 0;
  for (; pos < reference.size() && matched < kData.size(); ++pos) {
    const char c = reference[pos];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (ascii_lower(c) != kData[matched]) return false;
    ++matched;
  }
  return matched == kData.size();
}

// bench/filter_throughput --data on the corpus: 0.6% fewer instructions; url_bench data: URL: 1362 against 1851.
std::optional<std::string_view> data_url_without_parser(std::string_view reference) {
  constexpr std::string_view kData = "data:";
  if (!reference.starts_with(kData) || reference.size() == kData.size() || reference[kData.size()] == '/') {
    return std::nullopt;
  }
  if (static_cast<unsigned char>(reference.back()) <= 0x20) return std::nullopt;
  for (const char removed : {'\t', '\n', '\r'}) {
    if (reference.find(removed) != std::string_view::npos) return std::nullopt;
  }
  const std::size_t hash = reference.find('#');
  const std::size_t comma = reference.find(',');
  if (comma == std::string_view::npos || comma > hash) return std::nullopt;
  for (std::size_t i = kData.size(); i < comma; ++i) {
    const auto b = static_cast<unsigned char>(reference[i]);
    if (b < 0x20 || b > 0x7E || b == '?') return std::nullopt;
  }
  return reference.substr(0, hash);
}

bool sanitize_reference(const SvgFilter& filter, std::string_view reference, std::string& out) {
  if (append_plain_reference(reference, out) || append_plain_absolute_reference(reference, out)) return true;
  if (filter.data_url_hook() == nullptr) {
    // Without a hook every data: URL goes, however long it is.
    if (has_data_scheme(reference)) return false;
  } else if (const std::optional<std::string_view> without_fragment = data_url_without_parser(reference)) {
    if (!keeps_data_url(filter, *without_fragment)) return false;
    out.append(reference);
    return true;
  }
  return sanitize_reference_by_parser(filter, reference, out);
}

}  // namespace svg_sift::filter
