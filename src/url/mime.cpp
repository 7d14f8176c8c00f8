// MIME type parsing and serializing (MIME Sniffing Standard), over code points.
#include "url/mime.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "common/ascii.hpp"
#include "common/name_table.hpp"
#include "common/utf8.hpp"

namespace svg_sift::url {
namespace {

// Decodes UTF-8 to code points; a malformed sequence becomes U+FFFD, which no
// MIME type production accepts anyway.
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0, length = 0; i < s.size(); i += length) out += decode_utf8_or_replacement(s, i, length);
  return out;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) append_utf8(out, cp);
  return out;
}

// ASCII text is its own UTF-8.
std::string to_utf8(std::string&& s) { return std::move(s); }
std::string to_utf8(std::string_view s) { return std::string(s); }

// https://fetch.spec.whatwg.org/#http-whitespace
constexpr bool is_http_whitespace(char32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// https://mimesniff.spec.whatwg.org/#http-token-code-point
constexpr bool is_http_token_code_point(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  constexpr std::u32string_view others = U"!#$%&'*+-.^_`|~";
  return others.find(c) != std::u32string_view::npos;
}

// https://mimesniff.spec.whatwg.org/#http-quoted-string-token-code-point
constexpr bool is_http_quoted_string_token_code_point(char32_t c) {
  return c == '\t' || (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFF);
}

template <class Char>
bool solely(std::basic_string_view<Char> s, bool (*predicate)(char32_t)) {
  for (const Char c : s) {
    if (!predicate(c)) return false;
  }
  return true;
}

template <class Char>
std::basic_string<Char> ascii_lowercase(std::basic_string_view<Char> s) {
  std::basic_string<Char> out(s);
  for (Char& c : out) {
    if (static_cast<char32_t>(c) < 0x80) c = static_cast<Char>(ascii_lower(static_cast<char>(c)));
  }
  return out;
}

// https://fetch.spec.whatwg.org/#collect-an-http-quoted-string, with extract-value set to true.
template <class Char>
std::basic_string<Char> collect_http_quoted_string(std::basic_string_view<Char> input, std::size_t& position) {
  std::basic_string<Char> value;
  // Advance position by 1 (past the opening U+0022).
  ++position;
  for (;;) {
    // Append the result of collecting a sequence of code points that are not U+0022 (") or U+005C (\) to value.
    while (position < input.size() && input[position] != '"' && input[position] != '\\') value += input[position++];
    // If position is past the end of input, then break.
    if (position >= input.size()) break;
    const Char quote_or_backslash = input[position++];
    if (quote_or_backslash == '\\') {
      // If position is past the end of input, then append U+005C (\) to value and break.
      if (position >= input.size()) {
        value += Char('\\');
        break;
      }
      value += input[position++];
    } else {
      break;
    }
  }
  return value;
}

// The parser over code points: char32_t, or char when the input is ASCII and so
// its own code points (every delimiter and every production's code point below
// U+0080 is then the same byte).
template <class Char>
std::optional<MimeType> parse_mime_type_code_points(std::basic_string_view<Char> input) {
  using View = std::basic_string_view<Char>;
  // Remove any leading and trailing HTTP whitespace from input.
  while (!input.empty() && is_http_whitespace(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_http_whitespace(input.back())) input.remove_suffix(1);
  std::size_t position = 0;
  // Let type be the result of collecting a sequence of code points that are not U+002F (/).
  const std::size_t slash = input.find(Char('/'));
  const View type = input.substr(0, slash);
  // If type is the empty string or does not solely contain HTTP token code points, then return failure.
  if (type.empty() || !solely<Char>(type, is_http_token_code_point)) return std::nullopt;
  // If position is past the end of input, then return failure.
  if (slash == View::npos) return std::nullopt;
  position = slash + 1;
  // Let subtype be the result of collecting a sequence of code points that are not U+003B (;).
  std::size_t end = input.find(Char(';'), position);
  if (end == View::npos) end = input.size();
  View subtype = input.substr(position, end - position);
  position = end;
  // Remove any trailing HTTP whitespace from subtype.
  while (!subtype.empty() && is_http_whitespace(subtype.back())) subtype.remove_suffix(1);
  // If subtype is the empty string or does not solely contain HTTP token code points, then return failure.
  if (subtype.empty() || !solely<Char>(subtype, is_http_token_code_point)) return std::nullopt;

  MimeType mime_type;
  mime_type.type = to_utf8(ascii_lowercase<Char>(type));
  mime_type.subtype = to_utf8(ascii_lowercase<Char>(subtype));
  // The names of the parameters set so far, so that a later one of the same
  // name is found at once however many came before. The table holds views of
  // the copies in `set_names`, which stay where they are as more are added.
  NameTable<bool> names;
  std::deque<std::string> set_names;
  // While position is not past the end of input:
  while (position < input.size()) {
    // Advance position by 1. (This skips past U+003B (;).)
    ++position;
    // Collect a sequence of code points that are HTTP whitespace from input given position.
    while (position < input.size() && is_http_whitespace(input[position])) ++position;
    // Let parameterName be the result of collecting a sequence of code points that are not U+003B (;) or U+003D (=).
    const std::size_t name_start = position;
    while (position < input.size() && input[position] != ';' && input[position] != '=') ++position;
    const std::basic_string<Char> parameter_name = ascii_lowercase<Char>(input.substr(name_start, position - name_start));
    // If position is not past the end of input, then: If the code point at position is U+003B (;), then continue.
    if (position < input.size()) {
      if (input[position] == ';') continue;
      // Advance position by 1. (This skips past U+003D (=).)
      ++position;
    }
    // If position is past the end of input, then break.
    if (position >= input.size()) break;
    std::basic_string<Char> parameter_value;
    if (input[position] == '"') {
      // If the code point at position is U+0022 ("), then: Set parameterValue to the result of collecting an
      // HTTP quoted string; collect a sequence of code points that are not U+003B (;).
      parameter_value = collect_http_quoted_string<Char>(input, position);
      while (position < input.size() && input[position] != ';') ++position;
    } else {
      // Otherwise: Set parameterValue to the result of collecting a sequence of code points that are not U+003B (;).
      const std::size_t value_start = position;
      while (position < input.size() && input[position] != ';') ++position;
      View value = input.substr(value_start, position - value_start);
      // Remove any trailing HTTP whitespace from parameterValue. If parameterValue is the empty string, then continue.
      while (!value.empty() && is_http_whitespace(value.back())) value.remove_suffix(1);
      if (value.empty()) continue;
      parameter_value = value;
    }
    // If all of the following are true ... then set mimeType's parameters[parameterName] to parameterValue.
    if (!parameter_name.empty() && solely<Char>(parameter_name, is_http_token_code_point) &&
        solely<Char>(parameter_value, is_http_quoted_string_token_code_point)) {
      // ... and mimeType's parameters[parameterName] does not exist.
      std::string name = to_utf8(parameter_name);
      const std::uint64_t key = names.key_of(name);
      if (names.find(name, key) == nullptr) {
        names.insert(set_names.emplace_back(name), key, true);
        mime_type.parameters.emplace_back(std::move(name), to_utf8(parameter_value));
      }
    }
  }
  return mime_type;
}

// https://mimesniff.spec.whatwg.org/#http-token-code-point, for one byte.
constexpr std::array<bool, 256> kHttpTokenByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x80; ++c) t[c] = is_http_token_code_point(static_cast<char32_t>(c));
  return t;
}();

// Sets `out` to `s` lowercased, in the string's own storage.
void assign_ascii_lowercase(std::string_view s, std::string& out) {
  out.assign(s);
  for (char& c : out) c = ascii_lower(c);
}

}  // namespace

std::optional<MimeTypeEssence> split_bare_mime_type(std::string_view input) {
  const std::size_t slash = input.find('/');
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == input.size()) return std::nullopt;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (i != slash && !kHttpTokenByte[static_cast<unsigned char>(input[i])]) return std::nullopt;
  }
  return MimeTypeEssence{input.substr(0, slash), input.substr(slash + 1)};
}

std::optional<MimeType> parse_mime_type(std::string_view utf8_input) {
  if (const std::optional<MimeTypeEssence> bare = split_bare_mime_type(utf8_input)) {
    std::optional<MimeType> record(std::in_place);
    assign_ascii_lowercase(bare->type, record->type);
    assign_ascii_lowercase(bare->subtype, record->subtype);
    return record;
  }
  for (const char c : utf8_input) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::u32string code_points = decode_utf8(utf8_input);
      return parse_mime_type_code_points<char32_t>(code_points);
    }
  }
  return parse_mime_type_code_points<char>(utf8_input);
}

// https://mimesniff.spec.whatwg.org/#serialize-a-mime-type
std::string MimeType::serialize() const {
  std::string out = type + "/" + subtype;
  for (const auto& [name, value] : parameters) {
    out += ';';
    out += name;
    out += '=';
    const std::u32string code_points = decode_utf8(value);
    // If value does not solely contain HTTP token code points or value is the empty string, then quote it.
    if (code_points.empty() || !solely<char32_t>(code_points, is_http_token_code_point)) {
      out += '"';
      for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
    } else {
      out += value;
    }
  }
  return out;
}

}  // namespace svg_sift::url
