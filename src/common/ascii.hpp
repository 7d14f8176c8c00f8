// ASCII case, the one home for the whole library: only A-Z fold, whatever the
// locale, as the XML, URL, MIME and CSS rules all ask.
#pragma once

#include <cstddef>
#include <string_view>

namespace svg_sift {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether `text` lowercased is `lower` (which is given in lowercase).
constexpr bool equals_ascii_ci(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

// Whether `text` lowercased ends with `lower_suffix` (given in lowercase).
constexpr bool ends_with_ascii_ci(std::string_view text, std::string_view lower_suffix) {
  return text.size() >= lower_suffix.size() &&
         equals_ascii_ci(text.substr(text.size() - lower_suffix.size()), lower_suffix);
}

}  // namespace svg_sift
