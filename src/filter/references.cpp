// The reference policy: every reference becomes a relative one (path, query,
// fragment), or an allowed data: URL kept as written, or is dropped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "common/byte_block.hpp"
#include "common/limits.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"
#include "url/data_url.hpp"
#include "url/url.hpp"

namespace svg_sift::filter {
namespace {

// References are resolved against this base, so that relative ones stay
// recognisable: their path begins with kRelpathPrefix.
constexpr std::string_view kRelativeBase = "https://127.0.0.1/__relpath_prefix__/";
constexpr std::string_view kRelpathPrefix = "/__relpath_prefix__/";

const url::Url& relative_base() {
  static const url::Url base = url::parse_url(kRelativeBase).value();
  return base;
}

// The data: branch: keep the reference exactly as written when the hook
// accepts its processed form.
bool sanitize_data_url(const SvgFilter& filter, std::string_view serialized_without_fragment) {
  const DataUrlHook* hook = filter.data_url_hook();
  if (hook == nullptr) return false;
  if (!hook->reads_body()) {
    if (const std::optional<url::MimeTypeEssence> essence = url::process_bare_data_url_essence(serialized_without_fragment)) {
      if (const std::optional<DataUrlVerdict> verdict = hook->decide_by_essence(*essence)) {
        return *verdict == DataUrlVerdict::Keep;
      }
    }
    auto mime_type = url::process_data_url_mime_type(serialized_without_fragment);
    if (!mime_type) return false;
    return hook->decide(url::DataUrl{std::move(*mime_type), {}}) == DataUrlVerdict::Keep;
  }
  const auto data_url = url::process_data_url_serialized(serialized_without_fragment);
  if (!data_url) return false;
  return hook->decide(*data_url) == DataUrlVerdict::Keep;
}

// One reduction of `reference`, appended to `out`. `reread` is set when the
// answer came from a URL with a non-special scheme, whose path and query keep
// what a browser resolving the answer against an http(s) page reads
// differently: a backslash there is a slash, an apostrophe in the query is
// escaped, dot segments behind a backslash collapse.
bool reduce(const SvgFilter& filter, std::string_view reference, std::string& out, bool& reread) {
  reread = false;
  // The URL is serialized straight into `out`, then cut down in place to its
  // path, query and fragment, so a reference costs no string but the answer.
  const std::size_t start = out.size();
  // Room for the base and the reference, which holds any plain ASCII
  // reference's serialization, so the answer is the only allocation.
  out.reserve(start + kRelativeBase.size() + reference.size() + 8);
  const auto parsed = url::parse_url_into(reference, &relative_base(), out);
  if (!parsed) return false;
  const url::UrlComponents& c = parsed.value();
  const auto drop = [&] {
    out.resize(start);
    return false;
  };

  if (std::string_view(out).substr(start, c.scheme_end) == "data") {
    const std::size_t end = c.fragment_start == url::kAbsent ? out.size() : start + c.fragment_start;
    const bool keep = sanitize_data_url(filter, std::string_view(out).substr(start, end - start));
    out.resize(start);
    if (keep) out.append(reference);
    return keep;
  }
  // Non-hierarchical references (javascript:, mailto:, ...) have no path to keep.
  if (c.has_opaque_path) return drop();
  reread = !c.special;

  std::size_t path_start = start + c.path_start;
  const std::size_t path_end = c.query_start != url::kAbsent      ? start + c.query_start
                               : c.fragment_start != url::kAbsent ? start + c.fragment_start
                                                                  : out.size();
  if (std::string_view(out).substr(path_start, path_end - path_start).starts_with(kRelpathPrefix)) {
    path_start += kRelpathPrefix.size();
  }
  // Everything before the path (scheme, host, the base's prefix) goes.
  out.erase(start, path_start - start);
  const std::size_t path_length = path_end - path_start;
  const std::string_view path = std::string_view(out).substr(start, path_length);
  // A path beginning with "//" would read back as a host; so would "/\",
  // which a non-special scheme keeps in its path but a browser resolving the
  // answer against an http(s) page reads as "//".
  if (path.starts_with("//") || path.starts_with("/\\")) return drop();
  // The root alone (with or without a fragment) is no useful reference.
  if (path == "/" && c.query_start == url::kAbsent) return drop();

  // Colons in the path are escaped so that no path can pass for a scheme, and
  // every "(" so that no answer opens a function when it lands in CSS; the
  // escapes are made in place, from the back.
  const std::string_view answer = std::string_view(out).substr(start);
  std::size_t extra = 0;
  for (std::size_t i = answer.find('('); i != std::string_view::npos; i = answer.find('(', i + 1)) extra += 2;
  for (std::size_t i = path.find(':'); i != std::string_view::npos; i = path.find(':', i + 1)) extra += 2;
  if (extra == 0) return true;
  std::size_t read = out.size();
  out.resize(out.size() + extra);
  std::size_t write = out.size();
  while (read > start) {
    const char ch = out[--read];
    if (ch == '(' || (ch == ':' && read < start + path_length)) {
      out[--write] = ch == '(' ? '8' : 'a';
      out[--write] = ch == '(' ? '2' : '3';
      out[--write] = '%';
    } else {
      out[--write] = ch;
    }
  }
  return true;
}

// Byte classes for the shortcuts below, one table lookup per byte.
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

// The answer for the two shapes nearly every reference has, a fragment alone
// and a plain relative path with or without a fragment, exactly as the parser
// would give it: such a reference resolves below the base's prefix, so the
// answer is the reference itself, with each "(" of the fragment escaped.
// False, with `out` untouched, for any other reference.
bool append_plain_reference(std::string_view reference, std::string& out) {
  if (reference.empty()) return false;
  if (reference[0] != '#' && !(kReferenceByteClass[static_cast<unsigned char>(reference[0])] & kPlainPathStart)) {
    return false;
  }
  return append_plain_tail(reference, out);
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

// The answer for an absolute http: or https: URL with a plain domain and a
// plain path, the commonest reference after the relative ones, exactly as the
// parser would give it: the parser keeps such a path as it is and the policy
// drops all before it, so the answer is the path and fragment as written.
// Paths that the policy treats apart ("/" alone, "//", the base's prefix) and
// every other reference answer false, with `out` untouched.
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

// Whether the URL parser would give `reference` the scheme "data": leading C0
// controls and spaces are stripped, tabs and newlines are ignored, and the
// scheme is folded to lowercase. https://url.spec.whatwg.org/#concept-basic-url-parser
bool has_data_scheme(std::string_view reference) {
  constexpr std::string_view kData = "data:";
  std::size_t pos = 0;
  while (pos < reference.size() && static_cast<unsigned char>(reference[pos]) <= 0x20) ++pos;
  std::size_t matched = 0;
  for (; pos < reference.size() && matched < kData.size(); ++pos) {
    char c = reference[pos];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != kData[matched]) return false;
    ++matched;
  }
  return matched == kData.size();
}

// The reference up to its fragment when it is a data: URL that the data: URL
// processor reads as it would read the URL parser's serialization of it, so
// that the parser can be skipped; nullopt when the parser must decide. That
// holds when the scheme is written "data:" with no slash after it (an opaque
// path follows), no byte is one the parser removes (tab, newline, a trailing
// control or space), and the header up to the first comma is printable ASCII
// without "?", which the parser copies unchanged. The body may still differ
// from the serialization, but only by escapes that the parser adds for bytes
// that are never "%" or a hex digit, and the processor reads the body
// percent-decoded, which undoes exactly those escapes.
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

// The data: branch for a reference that data_url_without_parser accepts: kept
// as written, as the parser's data: branch keeps it, or dropped; nullopt for
// any other reference. Out of line, so that the shortcuts of sanitize_reference
// stay a small function.
SVG_SIFT_NOINLINE std::optional<bool> sanitize_data_url_without_parser(const SvgFilter& filter,
                                                                       std::string_view reference, std::string& out) {
  const std::optional<std::string_view> without_fragment = data_url_without_parser(reference);
  if (!without_fragment) return std::nullopt;
  if (!sanitize_data_url(filter, *without_fragment)) return false;
  out.append(reference);
  return true;
}

}  // namespace

bool sanitize_reference(const SvgFilter& filter, std::string_view reference, std::string& out) {
  if (append_plain_reference(reference, out) || append_plain_absolute_reference(reference, out)) return true;
  // Without a hook every data: URL goes, however long it is.
  if (filter.data_url_hook() == nullptr) {
    if (has_data_scheme(reference)) return false;
  } else if (const std::optional<bool> kept = sanitize_data_url_without_parser(filter, reference, out)) {
    return *kept;
  }
  return sanitize_reference_by_parser(filter, reference, out);
}

bool sanitize_reference_by_parser(const SvgFilter& filter, std::string_view reference,
                                  std::string& out) {
  const std::size_t start = out.size();
  bool reread = false;
  if (!reduce(filter, reference, out, reread)) return false;
  if (reread) {
    // Reduce the answer once more, as the relative reference it will be read
    // as; that reading is special, so once is enough.
    const std::string first = out.substr(start);
    out.resize(start);
    if (!reduce(filter, first, out, reread)) return false;
  }
  // Only a doubled prefix leaves the answer beginning with the prefix, and the
  // next pass would remove it again: "x/..//__relpath_prefix__/y" would give
  // "/__relpath_prefix__/y" and then "y". No real reference looks like this.
  if (std::string_view(out).substr(start).starts_with(kRelpathPrefix)) {
    out.resize(start);
    return false;
  }
  return true;
}

}  // namespace svg_sift::filter
