// Loads the .svg files the benchmarks run on into memory, in path order.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace svg_sift::bench {

struct SvgFile {
  std::filesystem::path path;
  std::string bytes;
};

// Every .svg file under `root`, or `root` itself when it is a file.
inline std::vector<SvgFile> load_svg_files(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> paths;
  if (std::filesystem::is_regular_file(root)) {
    paths.push_back(root);
  } else {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && entry.path().extension() == ".svg") paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<SvgFile> files;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files.push_back(SvgFile{path, s.str()});
  }
  return files;
}

}  // namespace svg_sift::bench
