// The data: URL hook that keeps a URL only when the caller listed its MIME type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filter/svg_filter.hpp"
#include "url/data_url.hpp"

namespace svg_sift::filter {

// Type name to subtype names, stored byte for byte as the caller gave them.
using DataUrlMimeAllowlist = std::unordered_map<std::string, std::vector<std::string>>;

// The same allowlist flattened to (type, subtype) pairs: what the hook keeps,
// and what the Python entry builds directly, since it builds one for every
// call and a handful of pairs are found faster in a row than through a hash
// table that costs allocations to build. A type listed with no subtypes has no
// pair, and keeps nothing either way.
using DataUrlMimePairs = std::vector<std::pair<std::string, std::string>>;

class MimeAllowlistHook final : public DataUrlHook {
 public:
  explicit MimeAllowlistHook(DataUrlMimePairs pairs) : pairs_(std::move(pairs)) {}
  explicit MimeAllowlistHook(const DataUrlMimeAllowlist& allowlist) {
    for (const auto& [type, subtypes] : allowlist) {
      for (const std::string& subtype : subtypes) pairs_.emplace_back(type, subtype);
    }
  }

  // Keep exactly when the record's type is a key and its subtype is in that
  // key's list, both compared as bytes. Parameters and body play no part.
  DataUrlVerdict decide(const url::DataUrl& data_url) const override {
    for (const auto& [type, subtype] : pairs_) {
      if (type == data_url.mime_type.type && subtype == data_url.mime_type.subtype) return DataUrlVerdict::Keep;
    }
    return DataUrlVerdict::Drop;
  }
  bool reads_body() const override { return false; }
  // The same answer as decide() on the record: each entry is compared with
  // the ASCII lowercasing of the text as written, byte by byte.
  std::optional<DataUrlVerdict> decide_by_essence(const url::MimeTypeEssence& essence) const override {
    for (const auto& [type, subtype] : pairs_) {
      if (equals_lowercased(essence.type, type) && equals_lowercased(essence.subtype, subtype)) {
        return DataUrlVerdict::Keep;
      }
    }
    return DataUrlVerdict::Drop;
  }

 private:
  static bool equals_lowercased(std::string_view written, std::string_view entry) {
    if (written.size() != entry.size()) return false;
    for (std::size_t i = 0; i < entry.size(); ++i) {
      const char c = written[i];
      if (entry[i] != ((c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c)) return false;
    }
    return true;
  }

  DataUrlMimePairs pairs_;
};

}  // namespace svg_sift::filter
