// The reference policy: every reference becomes a relative one (path, query,
// fragment), or an allowed data: URL kept as written, or is dropped.
#include <cstddef>
#include <string>
#include <string_view>

#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"
#include "url/data_url.hpp"
#include "url/url.hpp"

namespace svg_sift::filter {
namespace {

const url::Url& relative_base() {
  static const url::Url base = url::parse_url(kRelativeBase).value();
  return base;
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
    const bool keep = keeps_data_url(filter, std::string_view(out).substr(start, end - start));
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

}  // namespace

bool keeps_data_url(const SvgFilter& filter, std::string_view serialized_without_fragment) {
  const DataUrlHook* hook = filter.data_url_hook();
  if (hook == nullptr) return false;
  const url::DataUrlView data_url(serialized_without_fragment);
  return data_url.processed() && hook->decide(data_url) == DataUrlVerdict::Keep;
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
