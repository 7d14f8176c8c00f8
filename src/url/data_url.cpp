// The data: URL processor (Fetch) and forgiving-base64 decode (Infra).
#include "url/data_url.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/ascii.hpp"
#include "common/byte_block.hpp"
#include "url/percent_encode.hpp"
#include "url/url.hpp"

namespace svg_sift::url {
namespace {

// https://infra.spec.whatwg.org/#ascii-whitespace
constexpr bool is_ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The forgiving-base64 alphabet: value of each byte, or -1.
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}();

// Ends with ";" then any number of U+0020 then "base64", ignoring ASCII case.
bool ends_with_base64_marker(std::string_view mime_type, std::size_t& semicolon) {
  if (mime_type.size() < 7) return false;
  if (!ends_with_ascii_ci(mime_type, "base64")) return false;
  std::size_t i = mime_type.size() - 6;
  while (i > 0 && mime_type[i - 1] == ' ') --i;
  if (i == 0 || mime_type[i - 1] != ';') return false;
  semicolon = i - 1;
  return true;
}

}  // namespace

std::optional<std::string> forgiving_base64_decode(std::string_view input) {
  // Remove all ASCII whitespace from data.
  std::string data;
  data.reserve(input.size());
  for (char c : input) {
    if (!is_ascii_whitespace(c)) data += c;
  }
  // If data's code point length divides by 4 leaving no remainder, then: if data ends with one or two U+003D (=)
  // code points, then remove them from data.
  if (data.size() % 4 == 0 && !data.empty() && data.back() == '=') {
    data.pop_back();
    if (!data.empty() && data.back() == '=') data.pop_back();
  }
  // If data's code point length divides by 4 leaving a remainder of 1, return failure.
  if (data.size() % 4 == 1) return std::nullopt;
  // If data contains a code point that is not one of U+002B (+), U+002F (/), ASCII alphanumeric, return failure.
  std::string output;
  output.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : data) {
    const int value = kBase64Values[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits == 24) {
      output += static_cast<char>((buffer >> 16) & 0xFF);
      output += static_cast<char>((buffer >> 8) & 0xFF);
      output += static_cast<char>(buffer & 0xFF);
      buffer = 0;
      bits = 0;
    }
  }
  // If buffer is not empty, it holds 12 or 18 bits: discard the last 4 or 2 and keep the bytes.
  if (bits == 12) {
    output += static_cast<char>((buffer >> 4) & 0xFF);
  } else if (bits == 18) {
    output += static_cast<char>((buffer >> 10) & 0xFF);
    output += static_cast<char>((buffer >> 2) & 0xFF);
  }
  return output;
}

namespace {

// The serialized URL split as the data: URL processor splits it.
struct DataUrlParts {
  std::string_view mime_type;     // stripped, without the base64 marker
  std::string_view encoded_body;  // still percent-encoded
  bool base64 = false;
};

std::optional<DataUrlParts> split_data_url(std::string_view input) {
  // Remove the leading "data:" from input.
  if (!input.starts_with("data:")) return std::nullopt;
  input.remove_prefix(5);
  // Let mimeType be the result of collecting a sequence of code points that are not equal to U+002C (,).
  const std::size_t comma = input.find(',');
  // If position is past the end of input, then return failure.
  if (comma == std::string_view::npos) return std::nullopt;
  DataUrlParts parts;
  parts.mime_type = input.substr(0, comma);
  parts.encoded_body = input.substr(comma + 1);
  // Strip leading and trailing ASCII whitespace from mimeType.
  std::string_view& mime_type = parts.mime_type;
  while (!mime_type.empty() && is_ascii_whitespace(mime_type.front())) mime_type.remove_prefix(1);
  while (!mime_type.empty() && is_ascii_whitespace(mime_type.back())) mime_type.remove_suffix(1);
  // If mimeType ends with U+003B (;), followed by zero or more U+0020 SPACE, followed by "base64", then remove
  // the last 6 code points, trailing U+0020 SPACE and the last U+003B (;) from mimeType.
  std::size_t semicolon = 0;
  if (ends_with_base64_marker(mime_type, semicolon)) {
    parts.base64 = true;
    mime_type = mime_type.substr(0, semicolon);
  }
  return parts;
}

// The processor's MIME type record for the header `mime_type`. Never nullopt:
// the optional is what the callers return, so the record is built in place.
std::optional<MimeType> data_url_mime_type(std::string_view mime_type) {
  // If mimeType starts with ";", then prepend "text/plain" to mimeType.
  std::optional<MimeType> record =
      mime_type.starts_with(';') ? parse_mime_type(std::string("text/plain").append(mime_type)) : parse_mime_type(mime_type);
  // If mimeTypeRecord is failure, then set mimeTypeRecord to text/plain;charset=US-ASCII.
  if (!record) record.emplace(MimeType{"text", "plain", {{"charset", "US-ASCII"}}});
  return record;
}

// Byte classes of a base64 body, for the check that needs no decoded bytes.
enum : std::uint8_t { kBase64Other, kBase64Alphabet, kBase64Whitespace, kBase64Percent, kBase64Padding };

constexpr std::array<std::uint8_t, 256> kBase64BodyClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (kBase64Values[c] >= 0) t[c] = kBase64Alphabet;
    if (is_ascii_whitespace(static_cast<char>(c))) t[c] = kBase64Whitespace;
  }
  t['%'] = kBase64Percent;
  t['='] = kBase64Padding;
  return t;
}();

// How many bytes at the start of `input` are in the base64 alphabet.
std::size_t base64_alphabet_run(std::string_view input) {
  std::size_t i = 0;
  // Setting bit 5 maps "A"-"Z" onto "a"-"z" and nothing else onto them; "/"
  // (0x2F) runs on into the digits.
  for (; i + kBlockSize <= input.size(); i += kBlockSize) {
    const ByteBlock bytes = load_block(input.data() + i);
    const unsigned alphabet =
        lane_bits((((bytes | 0x20) - 'a') < 26) | ((bytes - '/') < 11) | (bytes == '+'));
    if (alphabet != 0xFFFF) return i + static_cast<std::size_t>(std::countr_zero(~alphabet));
  }
  while (i < input.size() && kBase64Values[static_cast<unsigned char>(input[i])] >= 0) ++i;
  return i;
}

// Whether forgiving_base64_decode(percent_decode(encoded_body)) succeeds, reading
// each byte once and building neither string. That decode removes whitespace,
// then drops one or two final "=" when the length is a multiple of 4, fails on a
// length of 4n+1, and fails on any byte left outside the alphabet. So the body
// is good exactly when, whitespace aside, alphabet bytes are followed by at most
// two "=", any "=" at all comes with a multiple-of-4 length, and the alphabet
// bytes do not number 4n+1.
bool percent_encoded_base64_decodes(std::string_view encoded_body) {
  std::size_t length = 0;
  std::size_t padding = 0;
  for (std::size_t i = 0; i < encoded_body.size(); ++i) {
    // Alphabet bytes before any "=" only count, so a run of them is taken whole.
    if (padding == 0) {
      const std::size_t run = base64_alphabet_run(encoded_body.substr(i));
      length += run;
      i += run;
      if (i == encoded_body.size()) break;
    }
    auto byte = static_cast<unsigned char>(encoded_body[i]);
    std::uint8_t byte_class = kBase64BodyClass[byte];
    // https://url.spec.whatwg.org/#percent-decode: "%" and two hex digits stand for one byte.
    if (byte_class == kBase64Percent && i + 2 < encoded_body.size() && is_ascii_hex_digit(encoded_body[i + 1]) &&
        is_ascii_hex_digit(encoded_body[i + 2])) {
      byte = static_cast<unsigned char>(hex_value(encoded_body[i + 1]) * 16 + hex_value(encoded_body[i + 2]));
      byte_class = kBase64BodyClass[byte];
      i += 2;
    }
    switch (byte_class) {
      case kBase64Alphabet:
        if (padding != 0) return false;
        ++length;
        break;
      case kBase64Whitespace:
        break;
      case kBase64Padding:
        ++padding;
        ++length;
        break;
      default:  // kBase64Other, or a "%" that stands for itself
        return false;
    }
  }
  if (padding != 0 && (padding > 2 || length % 4 != 0)) return false;
  return (length - padding) % 4 != 1;
}

// The body as the processor makes it: percent-decoded, then base64-decoded
// when the header says so; nullopt when that decode fails.
std::optional<std::string> decode_body(const DataUrlParts& parts) {
  // Let body be the percent-decoding of encodedBody.
  std::string body = percent_decode(parts.encoded_body);
  if (!parts.base64) return body;
  // Set body to the forgiving-base64 decode of the isomorphic decode of body. A byte above 0x7F decodes to
  // a code point outside the alphabet, so the bytes can be decoded directly.
  return forgiving_base64_decode(body);
}

}  // namespace

std::optional<DataUrl> process_data_url(std::string_view input) {
  const Result<Url> parsed = parse_url(input);
  if (!parsed || parsed->scheme() != "data") return std::nullopt;
  const std::optional<DataUrlParts> parts = split_data_url(parsed->href_without_fragment());
  if (!parts) return std::nullopt;
  std::optional<std::string> body = decode_body(*parts);
  if (!body) return std::nullopt;
  return DataUrl{std::move(*data_url_mime_type(parts->mime_type)), std::move(*body)};
}

DataUrlView::DataUrlView(std::string_view serialized_without_fragment) {
  const std::optional<DataUrlParts> parts = split_data_url(serialized_without_fragment);
  if (!parts) return;
  header_ = parts->mime_type;
  encoded_body_ = parts->encoded_body;
  base64_ = parts->base64;
  // Percent-decoding never fails, so only a base64 body can fail the processor.
  // bench/filter_throughput --data: 16% fewer instructions than decoding the body.
  processed_ = !base64_ || percent_encoded_base64_decodes(encoded_body_);
}

void DataUrlView::settle_essence() const {
  essence_settled_ = true;
  // A bare header is the record's type and subtype, lowercased; any other is
  // read from the record. bench/url_bench data: URL: 1362 instructions against 1731.
  if (const std::optional<MimeTypeEssence> bare = split_bare_mime_type(header_)) {
    std::string_view essence = header_;
    if (std::any_of(header_.begin(), header_.end(), [](char c) { return ascii_lower(c) != c; })) {
      lowered_.resize(header_.size());
      std::transform(header_.begin(), header_.end(), lowered_.begin(), ascii_lower);
      essence = lowered_;
    }
    type_ = essence.substr(0, bare->type.size());
    subtype_ = essence.substr(bare->type.size() + 1);
    return;
  }
  type_ = mime_type().type;
  subtype_ = mime_type().subtype;
}

const MimeType& DataUrlView::mime_type() const {
  if (!record_) record_ = std::move(*data_url_mime_type(header_));
  return *record_;
}

const std::string& DataUrlView::body() const {
  if (!body_) {
    std::optional<std::string> decoded = decode_body(DataUrlParts{header_, encoded_body_, base64_});
    body_ = decoded ? std::move(*decoded) : std::string();
  }
  return *body_;
}

}  // namespace svg_sift::url
