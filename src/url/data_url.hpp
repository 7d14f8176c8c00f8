// The Fetch Standard's data: URL processor and Infra's forgiving-base64 decode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/mime.hpp"

namespace svg_sift::url {

// https://fetch.spec.whatwg.org/#data-url-struct
struct DataUrl {
  MimeType mime_type;
  std::string body;  // bytes
};

// https://fetch.spec.whatwg.org/#data-url-processor
// `input` is parsed with the basic URL parser first (without a base); a
// non-data: URL or any failure answers nullopt. Every step is taken in full,
// as the standard writes it.
std::optional<DataUrl> process_data_url(std::string_view input);

// The same processor over a URL already parsed, worked out only as far as a
// caller asks: whether it succeeds, then the MIME type's type and subtype,
// and the whole record and the decoded body only on demand. A base64 body is
// checked to decode without being decoded, and a bare "type/subtype" header
// in lower case is read in place, so the usual question (is this data: URL's
// type in a list?) costs one scan of the URL and no allocation.
class DataUrlView {
 public:
  // `serialized_without_fragment` is the serialization of a URL whose scheme
  // is "data", without its fragment; it must outlive the view.
  explicit DataUrlView(std::string_view serialized_without_fragment);
  DataUrlView(const DataUrlView&) = delete;
  DataUrlView& operator=(const DataUrlView&) = delete;

  // Whether the processor succeeds; the accessors below need it to.
  bool processed() const { return processed_; }

  // The record's type and subtype (ASCII lowercase).
  std::string_view type() const {
    if (!essence_settled_) settle_essence();
    return type_;
  }
  std::string_view subtype() const {
    if (!essence_settled_) settle_essence();
    return subtype_;
  }
  // The whole record, parameters included; built on first use.
  const MimeType& mime_type() const;
  // The body, percent-decoded and base64-decoded when the header says so;
  // built on first use.
  const std::string& body() const;

 private:
  void settle_essence() const;

  std::string_view header_;        // stripped, without the base64 marker
  std::string_view encoded_body_;  // still percent-encoded
  bool base64_ = false;
  bool processed_ = false;
  mutable bool essence_settled_ = false;
  mutable std::string_view type_;
  mutable std::string_view subtype_;
  mutable std::string lowered_;  // a bare header written with capitals, lowercased
  mutable std::optional<MimeType> record_;
  mutable std::optional<std::string> body_;
};

// https://infra.spec.whatwg.org/#forgiving-base64-decode
// `input` is a string of code points given as UTF-8.
std::optional<std::string> forgiving_base64_decode(std::string_view input);

}  // namespace svg_sift::url
