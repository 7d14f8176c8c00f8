// Filter throughput on a folder of SVG files (or one file), in one process,
// for profiling the whole pipeline; can also write every output for comparison.
//
// Usage: filter_throughput PATH [rounds] [--data] [--dump OUTDIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "filter/mime_allowlist.hpp"
#include "filter/svg_filter.hpp"
#include "svg_files.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using File = svg_sift::bench::SvgFile;

// A fresh filter per document, as the Python entry makes one per call, with
// a hook only when there is an allowlist.
std::size_t run_once(const std::vector<File>& files, bool data, std::vector<std::string>* outputs) {
  std::size_t failures = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    svg_sift::filter::SvgFilter filter;
    if (data) {
      svg_sift::filter::DataUrlMimePairs allowlist;
      allowlist.reserve(5);
      for (const char* subtype : {"png", "jpeg", "gif", "webp", "svg+xml"}) allowlist.emplace_back("image", subtype);
      filter.set_data_url_hook(
          std::make_unique<svg_sift::filter::MimeAllowlistHook>(std::move(allowlist)));
    }
    std::string output;
    output.reserve(files[i].bytes.size() + files[i].bytes.size() / 4 + 64);
    const svg_sift::filter::FilterResult result = filter.filter_document(files[i].bytes, output);
    if (!result.ok) {
      ++failures;
      output = "<failed>";
    }
    if (outputs != nullptr) (*outputs)[i] = std::move(output);
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: filter_throughput PATH [rounds] [--data] [--dump OUTDIR]\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  int rounds = 5;
  bool data = false;
  std::filesystem::path dump;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0) {
      data = true;
    } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
      dump = argv[++i];
    } else {
      rounds = std::atoi(argv[i]);
    }
  }
  const std::vector<File> files = svg_sift::bench::load_svg_files(root);
  std::size_t total = 0;
  for (const File& f : files) total += f.bytes.size();

  if (!dump.empty()) {
    std::vector<std::string> outputs(files.size());
    run_once(files, data, &outputs);
    std::filesystem::create_directories(dump);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::filesystem::path rel = std::filesystem::is_regular_file(root)
                                            ? files[i].path.filename()
                                            : std::filesystem::relative(files[i].path, root);
      std::filesystem::create_directories((dump / rel).parent_path());
      std::ofstream(dump / rel, std::ios::binary) << outputs[i];
    }
    return 0;
  }

  double best = 1e30;
  std::size_t failures = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    failures = run_once(files, data, nullptr);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::printf("%zu files, %.2f MB, %zu failed: best %.2f ms, %.1f MB/s\n", files.size(),
              static_cast<double>(total) / 1e6, failures, best * 1e3,
              static_cast<double>(total) / 1e6 / best);
  return 0;
}
