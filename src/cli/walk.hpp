// Finding the SVG files below a folder, with the folders and names a
// repository keeps out of the way, and --exclude patterns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace svg_sift::cli {

namespace fs = std::filesystem;

// A shell-style pattern: * and ? match within one path part, ** across
// parts, [abc], [a-z] and [!abc] one character of a set. Compared byte by
// byte, case-sensitively.
bool glob_match(std::string_view pattern, std::string_view text);

// Names that a walk leaves out, by pattern or by the default rules.
class Excludes {
 public:
  // A pattern without / is matched against each file and folder name; one
  // with / against the path below the walked folder, parts joined by /.
  void add(std::string_view pattern);
  // Hidden names (a leading dot) and the folders that hold tools' copies,
  // caches and build products.
  void use_defaults(bool on) { defaults_ = on; }
  // Also leaves out this folder, wherever the walk meets it (an output folder
  // inside the walked one).
  void add_folder(const fs::path& folder) { folders_.push_back(folder); }

  bool excluded(std::string_view name, std::string_view relative, const fs::path& path, bool folder) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> paths_;
  std::vector<fs::path> folders_;
  bool defaults_ = true;
};

// Whether a file name ends in .svg, in any letter case.
bool has_svg_extension(std::string_view name);

struct FoundFile {
  fs::path path;
  fs::path relative;  // below the walked folder
  std::uint64_t size = 0;
};

// Every regular file named *.svg below `root` that `excludes` lets through,
// depth first with each folder's names in byte order, so runs are
// repeatable. Symbolic links are not followed (they could lead out of the
// tree or round in a loop). A folder that cannot be read is reported in
// `errors` and the walk goes on.
void find_svg_files(const fs::path& root, const Excludes& excludes, std::vector<FoundFile>& files,
                    std::vector<std::string>& errors);

}  // namespace svg_sift::cli
