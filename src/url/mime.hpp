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

}  // namespace svg_sift::url
