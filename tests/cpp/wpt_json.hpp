// Loading web-platform-tests JSON vectors, and exact-size copies of inputs.
#pragma once

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace svg_sift::testing {

// WPT files hold strings that JavaScript turns into USVStrings: a lone
// surrogate escape stands for U+FFFD. The JSON reader refuses lone
// surrogates, so they are rewritten to \uFFFD before reading.
inline std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, char lo, char hi) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    const char a = static_cast<char>(text[i + 2] | 0x20), b = static_cast<char>(text[i + 3] | 0x20);
    return a == 'd' && b >= lo && b <= hi;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.append(text, i, 2);
      i += 2;
    } else if (surrogate_at(i, '8', 'b')) {
      if (surrogate_at(i + 6, 'c', 'f')) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
    } else if (surrogate_at(i, 'c', 'f')) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out += text[i++];
    }
  }
  return out;
}

inline nlohmann::json load_wpt_json(const std::string& relative_path) {
  std::ifstream file(std::string(SVG_SIFT_TEST_DATA) + "/" + relative_path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

// A copy of `s` in a heap block of exactly its size, so that the address
// sanitizer reports any read past its end.
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view s) : size_(s.size()), data_(new char[s.size()]) {
    if (size_ != 0) std::memcpy(data_.get(), s.data(), size_);
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

}  // namespace svg_sift::testing
