// The data: URL hook that keeps a URL only when the caller listed its MIME type.
#pragma once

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
  DataUrlVerdict decide(const url::DataUrlView& data_url) const override {
    const std::string_view type = data_url.type();
    const std::string_view subtype = data_url.subtype();
    for (const auto& [listed_type, listed_subtype] : pairs_) {
      if (listed_type == type && listed_subtype == subtype) return DataUrlVerdict::Keep;
    }
    return DataUrlVerdict::Drop;
  }

 private:
  DataUrlMimePairs pairs_;
};

}  // namespace svg_sift::filter
