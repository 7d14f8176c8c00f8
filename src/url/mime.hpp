// MIME type records: parsing and serialising as the MIME Sniffing Standard says.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace svg_sift::url {

// https://mimesniff.spec.whatwg.org/#mime-type-representation
struct MimeType {
  std::string type;     // ASCII lowercase
  std::string subtype;  // ASCII lowercase
  std::vector<std::pair<std::string, std::string>> parameters;  // names lowercase, in order

  // https://mimesniff.spec.whatwg.org/#serialize-a-mime-type
  std::string serialize() const;
};

// https://mimesniff.spec.whatwg.org/#parse-a-mime-type
// The input is a string of code points given as UTF-8.
std::optional<MimeType> parse_mime_type(std::string_view input);

// A type and subtype as written, before the ASCII lowercasing that the record
// gives them.
struct MimeTypeEssence {
  std::string_view type;
  std::string_view subtype;
};

// The commonest input, a type and a subtype made of HTTP token code points and
// nothing else: the parser would trim nothing, split it at the "/" and find no
// parameter. The two halves of such an input; nullopt for any other, which
// only the parser can answer.
std::optional<MimeTypeEssence> split_bare_mime_type(std::string_view input);

}  // namespace svg_sift::url
