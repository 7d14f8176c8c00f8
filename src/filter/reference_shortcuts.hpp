// Shortcuts in front of the reference policy's URL parser (references.cpp):
// for the references each one takes, it answers exactly as the parser's way
// does (tests/cpp/reference_shortcuts_test.cpp holds them to it), and it
// declines every other reference.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace svg_sift::filter {

// The answer for the two shapes nearly every reference has, a fragment alone
// and a plain relative path with or without a fragment, exactly as the parser
// would give it: such a reference resolves below the base's prefix, so the
// answer is the reference itself, with each "(" of the fragment escaped.
// False, with `out` untouched, for any other reference.
bool append_plain_reference(std::string_view reference, std::string& out);

// The answer for an absolute http: or https: URL with a plain domain and a
// plain path, the commonest reference after the relative ones, exactly as the
// parser would give it: the parser keeps such a path as it is and the policy
// drops all before it, so the answer is the path and fragment as written.
// Paths that the policy treats apart ("/" alone, "//", the base's prefix) and
// every other reference answer false, with `out` untouched.
bool append_plain_absolute_reference(std::string_view reference, std::string& out);

// Whether `css` is exactly url(#name) with a name of printable ASCII other
// than " < > ` ( ) ' and backslash: the style filter reads it as one url(
// whose reference is a fragment the reference policy keeps as it is and
// which holds nothing that could close url( or start an escape or string,
// so sanitize_style gives it back unchanged. The usual CSS value that holds
// a reference: a paint server, clip path, mask, filter or marker.
bool is_plain_fragment_url(std::string_view css);

// is_plain_fragment_url's answer for a plain value (XmlAttribute::plain:
// printable ASCII, spaces and tabs, none of & < > " '), which needs fewer
// checks per byte. Any other value may be answered wrongly.
bool is_plain_fragment_url_in_plain_value(std::string_view css);

// Whether the URL parser would give `reference` the scheme "data": leading C0
// controls and spaces are stripped, tabs and newlines are ignored, and the
// scheme is folded to lowercase. https://url.spec.whatwg.org/#concept-basic-url-parser
bool has_data_scheme(std::string_view reference);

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
std::optional<std::string_view> data_url_without_parser(std::string_view reference);

}  // namespace svg_sift::filter
