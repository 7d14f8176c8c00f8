// The walk below a folder for svg-sift -r: names in byte order, exclusions,
// an explicit stack instead of recursion.
#include "cli/walk.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>

#include "cli/files.hpp"
#include "common/ascii.hpp"

namespace svg_sift::cli {

namespace {

// Folders a repository holds that are not its own content.
constexpr std::array<std::string_view, 7> kDefaultExcludedFolders = {
    ".git", "node_modules", ".venv", "venv", "__pycache__", "build", "dist"};

// One piece of a pattern.
struct GlobToken {
  enum Kind : std::uint8_t { Byte, AnyByte, Set, Star, AnyParts, AnyFolders } kind;
  char byte = 0;
  std::string_view set;  // Set: the text between [ and ], a leading ! or ^ negating it
};

std::vector<GlobToken> glob_tokens(std::string_view pattern) {
  std::vector<GlobToken> tokens;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '*') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '*') {
        const bool folders = i + 2 < pattern.size() && pattern[i + 2] == '/';
        tokens.push_back({folders ? GlobToken::AnyFolders : GlobToken::AnyParts, 0, {}});
        i += folders ? 3 : 2;
      } else {
        tokens.push_back({GlobToken::Star, 0, {}});
        ++i;
      }
    } else if (c == '?') {
      tokens.push_back({GlobToken::AnyByte, 0, {}});
      ++i;
    } else if (c == '[') {
      // A "]" right after "[" (or "[!") belongs to the set; without a
      // closing "]" the "[" is a plain byte.
      std::size_t close = i + 1;
      if (close < pattern.size() && (pattern[close] == '!' || pattern[close] == '^')) ++close;
      if (close < pattern.size() && pattern[close] == ']') ++close;
      close = pattern.find(']', close);
      if (close == std::string_view::npos) {
        tokens.push_back({GlobToken::Byte, c, {}});
        ++i;
      } else {
        // The brackets are dropped but a leading ! or ^ is kept, so "[!a-c]" stores "!a-c".
        tokens.push_back({GlobToken::Set, 0, pattern.substr(i + 1, close - i - 1)});
        i = close + 1;
      }
    } else {
      tokens.push_back({GlobToken::Byte, c, {}});
      ++i;
    }
  }
  return tokens;
}

// Ranges compare unsigned bytes, and a '-' first or last is a literal byte. The result flips when
// negated, so "!a-z" matches 'A'.
bool in_set(std::string_view set, char c) {
  const bool negated = !set.empty() && (set[0] == '!' || set[0] == '^');
  if (negated) set.remove_prefix(1);
  const auto b = static_cast<unsigned char>(c);
  bool matched = false;
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i + 2 < set.size() && set[i + 1] == '-') {
      matched = matched || (static_cast<unsigned char>(set[i]) <= b && b <= static_cast<unsigned char>(set[i + 2]));
      i += 2;
    } else {
      matched = matched || set[i] == c;
    }
  }
  return matched != negated;
}

}  // namespace

// Dynamic programming over text positions, costing tokens times length. For example, "*.svg" on
// "x.svg": Star marks every position as reachable, then each Byte advances one step, leaving
// can[5] set.
bool glob_match(std::string_view pattern, std::string_view text) {
  // can[j]: the tokens so far match text[0, j). Patterns and names are short.
  const std::size_t n = text.size();
  std::vector<char> can(n + 1, 0);
  std::vector<char> next(n + 1, 0);
  can[0] = 1;
  for (const GlobToken& token : glob_tokens(pattern)) {
    std::fill(next.begin(), next.end(), 0);
    bool reach = false;
    switch (token.kind) {
      case GlobToken::Star:
      case GlobToken::AnyParts:
        for (std::size_t j = 0; j <= n; ++j) {
          // Star cannot pass a '/': reach resets after each slash, so a match begun before it
          // stops there.
          if (j > 0 && token.kind == GlobToken::Star && text[j - 1] == '/') reach = false;
          reach = reach || can[j];
          next[j] = reach;
        }
        break;
      case GlobToken::AnyFolders:
        // Nothing, or anything that ends with "/".
        for (std::size_t j = 0; j <= n; ++j) {
          // reach holds can[k] for some k < j, so a non-empty stretch ending in '/' qualifies. At
          // j 0 reach is false, so text[j - 1] is never read.
          next[j] = can[j] || (reach && text[j - 1] == '/');
          reach = reach || can[j];
        }
        break;
      default:
        for (std::size_t j = 0; j < n; ++j) {
          if (!can[j]) continue;
          const char c = text[j];
          next[j + 1] = token.kind == GlobToken::Byte ? c == token.byte
                        : token.kind == GlobToken::AnyByte ? c != '/'
                                                           : c != '/' && in_set(token.set, c);
        }
        break;
    }
    can.swap(next);
  }
  return can[n] != 0;
}

void Excludes::add(std::string_view pattern) {
  while (pattern.starts_with("./")) pattern.remove_prefix(2);
  while (pattern.size() > 1 && pattern.back() == '/') pattern.remove_suffix(1);
  if (pattern.find('/') == std::string_view::npos) {
    names_.emplace_back(pattern);
  } else {
    if (pattern.starts_with("/")) pattern.remove_prefix(1);
    paths_.emplace_back(pattern);
  }
}

bool Excludes::excluded(std::string_view name, std::string_view relative, const fs::path& path, bool folder) const {
  if (defaults_) {
    // By default any hidden entry, file or folder, is left out, and the named folders only when
    // they are folders.
    if (name.starts_with(".")) return true;
    if (folder && std::find(kDefaultExcludedFolders.begin(), kDefaultExcludedFolders.end(), name) !=
                      kDefaultExcludedFolders.end()) {
      return true;
    }
  }
  for (const std::string& pattern : names_) {
    if (glob_match(pattern, name)) return true;
  }
  for (const std::string& pattern : paths_) {
    if (glob_match(pattern, relative)) return true;
  }
  if (folder) {
    for (const fs::path& kept_out : folders_) {
      std::error_code error;
      // With an error code, fs::equivalent answers false on error, such as for a folder in
      // folders_ that no longer exists.
      if (fs::equivalent(path, kept_out, error)) return true;
    }
  }
  return false;
}

// The suffix is compared after ascii_lower, so "A.SVG" passes; a name of just ".svg" passes too.
bool has_svg_extension(std::string_view name) {
  constexpr std::string_view kSuffix = ".svg";
  if (name.size() < kSuffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - kSuffix.size());
  for (std::size_t i = 0; i < kSuffix.size(); ++i) {
    if (ascii_lower(tail[i]) != kSuffix[i]) return false;
  }
  return true;
}

// Depth-first, with children in ascending name order. An unreadable entry adds a message to errors
// and the walk goes on. root itself is never tested against the excludes.
void find_svg_files(const fs::path& root, const Excludes& excludes, std::vector<FoundFile>& files,
                    std::vector<std::string>& errors) {
  struct Pending {
    fs::path path;
    fs::path relative;
  };
  auto push_entries = [&](const fs::path& folder, const fs::path& relative, std::vector<Pending>& pending) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
      errors.push_back(path_to_utf8(folder) + ": " + error_text(error));
      return;
    }
    std::vector<fs::path> names;
    // An error partway through the listing keeps the names read so far.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      names.push_back(it->path().filename());
      if (error) break;
    }
    if (error) errors.push_back(path_to_utf8(folder) + ": " + error_text(error));
    // Pushed last name first, so the first name is visited first.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (const fs::path& name : names) pending.push_back({folder / name, relative / name});
  };

  std::vector<Pending> pending;
  push_entries(root, {}, pending);
  while (!pending.empty()) {
    Pending entry = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    // symlink_status describes the link itself, so a symbolic link is neither a folder nor a
    // regular file and is skipped.
    const fs::file_status status = fs::symlink_status(entry.path, error);
    if (error) {
      errors.push_back(path_to_utf8(entry.path) + ": " + error_text(error));
      continue;
    }
    const std::string name = path_to_utf8(entry.path.filename());
    const std::string relative = path_to_utf8(entry.relative, true);
    if (fs::is_directory(status)) {
      if (!excludes.excluded(name, relative, entry.path, true)) push_entries(entry.path, entry.relative, pending);
    } else if (fs::is_regular_file(status) && has_svg_extension(name) &&
               !excludes.excluded(name, relative, entry.path, false)) {
      const std::uintmax_t size = fs::file_size(entry.path, error);
      // A size that cannot be read is recorded as 0, and the file stays listed.
      files.push_back({std::move(entry.path), std::move(entry.relative), error ? 0 : size});
    }
  }
}

}  // namespace svg_sift::cli
