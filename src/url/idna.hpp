// Domain to ASCII: UTS #46 processing with the options the URL Standard sets.
#pragma once

#include <string>
#include <string_view>

namespace svg_sift::url {

// https://url.spec.whatwg.org/#concept-domain-to-ascii (the domain parser ToASCII
// step): Unicode ToASCII with CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength set to `be_strict`, CheckBidi and CheckJoiners on,
// non-transitional, IgnoreInvalidPunycode off. `domain` is UTF-8. Appends the
// ASCII result to `out` and answers true, or answers false leaving `out` as it
// was.
bool unicode_to_ascii(std::string_view domain, bool be_strict, std::string& out);

}  // namespace svg_sift::url
