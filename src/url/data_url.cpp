// Placeholder data: URL processor until the URL parser lands.
#include "url/data_url.hpp"

namespace svg_sift::url {

std::optional<DataUrl> process_data_url(std::string_view) { return std::nullopt; }
std::optional<std::string> forgiving_base64_decode(std::string_view) { return std::nullopt; }
std::optional<MimeType> parse_mime_type(std::string_view) { return std::nullopt; }
std::string MimeType::serialize() const { return type + "/" + subtype; }

}  // namespace svg_sift::url
