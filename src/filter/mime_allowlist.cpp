// The allowlist hook's decision, which reads only the type and subtype of the
// data: URL's MIME type.
#include "filter/mime_allowlist.hpp"

#include <string_view>

#include "url/data_url.hpp"

namespace svg_sift::filter {

DataUrlVerdict MimeAllowlistHook::decide(const url::DataUrlView& data_url) const {
  const std::string_view type = data_url.type();
  const std::string_view subtype = data_url.subtype();
  for (const auto& [listed_type, listed_subtype] : pairs_) {
    if (listed_type == type && listed_subtype == subtype) return DataUrlVerdict::Keep;
  }
  return DataUrlVerdict::Drop;
}

}  // namespace svg_sift::filter
