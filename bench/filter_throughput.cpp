// Filter throughput on a folder of SVG files (or one file), in one process,
// for profiling the whole pipeline; can also write every output for comparison.
//
// Usage: filter_throughput PATH [rounds] [--data] [--dump OUTDIR] [--instances N]
//
// --instances N lists the N files whose output would make a renderer
// instantiate the most, by total and by ratio to the written elements.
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
std::size_t run_once(const std::vector<File>& files, bool data, std::vector<std::string>* outputs,
                     std::vector<svg_sift::filter::InstanceCount>* counts = nullptr) {
  // Answers how many documents the filter refused. When `outputs` or `counts` is given, it must
  // already hold files.size() entries, because results are stored by index rather than appended.
  std::size_t failures = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each document gets a new filter and, with `data`, its own hook. Nothing a previous document
    // left in a filter can affect the next one.
    svg_sift::filter::SvgFilter filter;
    if (data) {
      // The allowlist is rebuilt every time because it is moved into the hook. It holds five image
      // subtypes.
      svg_sift::filter::DataUrlMimePairs allowlist;
      allowlist.reserve(5);
      for (const char* subtype : {"png", "jpeg", "gif", "webp", "svg+xml"}) allowlist.emplace_back("image", subtype);
      filter.set_data_url_hook(
          std::make_unique<svg_sift::filter::MimeAllowlistHook>(std::move(allowlist)));
    }
    std::string output;
    // Reserves the input size plus a quarter plus 64 bytes, so an output up to that size needs no
    // reallocation. For example, a 4000-byte file gets 5064 bytes.
    output.reserve(files[i].bytes.size() + files[i].bytes.size() / 4 + 64);
    const svg_sift::filter::FilterResult result = filter.filter_document(files[i].bytes, output);
    if (!result.ok) {
      ++failures;
      // A refused document is written as a fixed marker. In a dump, this shows which file failed
      // instead of leaving a partial output.
      output = "<failed>";
    }
    if (outputs != nullptr) (*outputs)[i] = std::move(output);
    // Instance counts are stored whether or not the filter succeeded.
    if (counts != nullptr) (*counts)[i] = result.instances;
  }
  return failures;
}

}  // namespace

// Three modes are checked in order: dump, instance listing, then timing. The first mode that
// applies returns, so `--dump` overrides `--instances` and neither one times anything.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: filter_throughput PATH [rounds] [--data] [--dump OUTDIR] [--instances N]\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  int rounds = 5;
  bool data = false;
  std::filesystem::path dump;
  std::size_t list_instances = 0;
  // Any argument that is not a recognised flag is read as the round count, so the last such
  // argument wins.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0) {
      data = true;
    } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
      dump = argv[++i];
    } else if (std::strcmp(argv[i], "--instances") == 0 && i + 1 < argc) {
      list_instances = static_cast<std::size_t>(std::atoi(argv[++i]));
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
      // For a single-file PATH the dump keeps only the file name. For a folder it keeps the layout
      // relative to the root, e.g. root/a/b.svg becomes OUTDIR/a/b.svg.
      const std::filesystem::path rel = std::filesystem::is_regular_file(root)
                                            ? files[i].path.filename()
                                            : std::filesystem::relative(files[i].path, root);
      // Nested relative paths need their folders created before the file is opened.
      std::filesystem::create_directories((dump / rel).parent_path());
      std::ofstream(dump / rel, std::ios::binary) << outputs[i];
    }
    return 0;
  }

  if (list_instances > 0) {
    std::vector<svg_sift::filter::InstanceCount> counts(files.size());
    run_once(files, data, nullptr, &counts);
    // Sorts indices rather than files, so `counts`, `files` and `ratio` stay aligned.
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // This is instances per written element. A file with no written elements gets 0.0, which puts
    // it last by ratio. For example, 500 instances over 20 elements prints as 25.00 x.
    const auto ratio = [&](std::size_t i) {
      return counts[i].written_elements == 0 ? 0.0
                                             : static_cast<double>(counts[i].instances) /
                                                   static_cast<double>(counts[i].written_elements);
    };
    const auto show = [&](const char* title) {
      std::printf("%s\n", title);
      // Prints at most `list_instances` rows, or every file when there are fewer.
      for (std::size_t k = 0; k < std::min(list_instances, order.size()); ++k) {
        const std::size_t i = order[k];
        std::printf("  %10llu instances %8llu elements %8.2f x  %s%s\n",
                    static_cast<unsigned long long>(counts[i].instances),
                    static_cast<unsigned long long>(counts[i].written_elements), ratio(i),
                    files[i].path.c_str(), counts[i].over_budget ? "  (over budget)" : "");
      }
    };
    // The loader returns files in path order, so the stable sort breaks ties in total by path.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return counts[a].instances > counts[b].instances; });
    show("largest totals:");
    // This sort starts from the totals order, so equal ratios stay ranked by total.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ratio(a) > ratio(b); });
    show("largest ratios:");
    return 0;
  }

  // Keeps the fastest round. `failures` reports only the last round, since every round runs the
  // same input.
  double best = 1e30;
  std::size_t failures = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    failures = run_once(files, data, nullptr);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  // Throughput is computed from the best round, e.g. 50 MB in 0.25 s gives 200.0 MB/s.
  std::printf("%zu files, %.2f MB, %zu failed: best %.2f ms, %.1f MB/s\n", files.size(),
              static_cast<double>(total) / 1e6, failures, best * 1e3,
              static_cast<double>(total) / 1e6 / best);
  return 0;
}
