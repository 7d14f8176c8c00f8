// Domain to ASCII: UTS #46 processing with the options the URL Standard sets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace svg_sift::url {

// https://url.spec.whatwg.org/#concept-domain-to-ascii for a domain that is not
// plain ASCII (the domain parser only lowercases ASCII ones): Unicode ToASCII
// with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, CheckBidi and
// CheckJoiners on, non-transitional, IgnoreInvalidPunycode off. `domain` is
// UTF-8. Appends the ASCII result to `out` and answers true, or answers false
// leaving `out` as it was.
bool unicode_to_ascii(std::string_view domain, std::string& out);

// https://www.rfc-editor.org/rfc/rfc3492 with the parameters of IDNA, on a
// label without its "xn--" prefix. Answers nullopt on bad input or overflow.
std::optional<std::u32string> punycode_decode(std::string_view input);
std::optional<std::string> punycode_encode(std::u32string_view input);

// https://unicode.org/reports/tr15/: Normalization Form C.
std::u32string to_nfc(std::u32string_view input);

}  // namespace svg_sift::url
