// The data: URL hook that keeps a URL only when the caller listed its MIME type.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "filter/svg_filter.hpp"

namespace svg_sift::filter {

// Type name to subtype names, stored byte for byte as the caller gave them.
using DataUrlMimeAllowlist = std::unordered_map<std::string, std::vector<std::string>>;

class MimeAllowlistHook final : public DataUrlHook {
 public:
  explicit MimeAllowlistHook(DataUrlMimeAllowlist allowlist) : allowlist_(std::move(allowlist)) {}

  // Keep exactly when the record's type is a key and its subtype is in that
  // key's list, both compared as bytes. Parameters and body play no part.
  DataUrlVerdict decide(const url::DataUrl& data_url) const override {
    auto it = allowlist_.find(data_url.mime_type.type);
    if (it == allowlist_.end()) return DataUrlVerdict::Drop;
    for (const std::string& subtype : it->second) {
      if (subtype == data_url.mime_type.subtype) return DataUrlVerdict::Keep;
    }
    return DataUrlVerdict::Drop;
  }
  bool reads_body() const override { return false; }

 private:
  DataUrlMimeAllowlist allowlist_;
};

}  // namespace svg_sift::filter
