// Reader throughput on a folder of SVG files, next to expat parsing the same
// bytes in the same process, rounds interleaved.
//
// Usage: reader_throughput [folder] [rounds]
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "svg_files.hpp"
#include "xml/reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps only the bytes, in the loader's path order.
std::vector<std::string> load(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (svg_sift::bench::SvgFile& f : svg_sift::bench::load_svg_files(root)) files.push_back(std::move(f.bytes));
  return files;
}

// Pulls every event; answers the number of documents that failed.
std::size_t run_reader(const std::vector<std::string>& files, std::size_t& events) {
  // `events` accumulates into the caller's counter across documents and rounds. It includes the
  // EndDocument event, and events read before a refusal still count.
  std::size_t failures = 0;
  for (const std::string& file : files) {
    // A new reader for each document, matching one expat parser per document.
    svg_sift::xml::XmlReader reader(file);
    for (;;) {
      const svg_sift::xml::XmlEvent* e = reader.next_event();
      if (e == nullptr) {
        ++failures;
        break;
      }
      ++events;
      if (e->kind == svg_sift::xml::EventKind::EndDocument) break;
    }
  }
  return failures;
}

// Passed to expat as user data, so the three handlers below can count callbacks.
struct ExpatCount {
  std::size_t events = 0;
};

void XMLCALL on_start(void* data, const XML_Char*, const XML_Char**) { ++static_cast<ExpatCount*>(data)->events; }
void XMLCALL on_end(void* data, const XML_Char*) { ++static_cast<ExpatCount*>(data)->events; }
// Counts each character-data callback. Expat may split one run of text into several callbacks, so
// its total need not match the reader's event count.
void XMLCALL on_text(void* data, const XML_Char*, int) { ++static_cast<ExpatCount*>(data)->events; }

// expat with namespace processing, one parser per document as the filter does.
std::size_t run_expat(const std::vector<std::string>& files, std::size_t& events) {
  std::size_t failures = 0;
  // One counter serves all documents and is added to `events` once at the end.
  ExpatCount count;
  for (const std::string& file : files) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    XML_SetUserData(parser, &count);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    // `XML_TRUE` marks this buffer as the whole document, so an unclosed element is reported as an
    // error.
    if (XML_Parse(parser, file.data(), static_cast<int>(file.size()), XML_TRUE) == XML_STATUS_ERROR) ++failures;
    XML_ParserFree(parser);
  }
  events += count.events;
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path root = argc > 1 ? argv[1] : "/work/shared/corpus";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::vector<std::string> files = load(root);
  std::size_t bytes = 0;
  for (const std::string& f : files) bytes += f.size();
  std::printf("%zu files, %.2f MB, %d rounds\n", files.size(), static_cast<double>(bytes) / 1e6, rounds);

  std::vector<double> reader_times, expat_times;
  std::size_t reader_failures = 0, expat_failures = 0, reader_events = 0, expat_events = 0;
  // Within each round, the reader and expat run back to back, so both see the same machine state.
  // Failures are kept from the last round.
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    reader_failures = run_reader(files, reader_events);
    auto t1 = Clock::now();
    expat_failures = run_expat(files, expat_events);
    auto t2 = Clock::now();
    reader_times.push_back(std::chrono::duration<double>(t1 - t0).count());
    expat_times.push_back(std::chrono::duration<double>(t2 - t1).count());
  }
  // Sorts a copy of the times. The median is at index size/2, e.g. with 7 rounds it is index 3,
  // the fourth fastest, and the best is the first. Answers the median throughput.
  auto report = [bytes](const char* name, std::vector<double> times, std::size_t failures) {
    std::sort(times.begin(), times.end());
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%-8s median %7.1f MB/s  best %7.1f MB/s  (%zu documents refused)\n", name,
                mb / times[times.size() / 2], mb / times.front(), failures);
    return mb / times[times.size() / 2];
  };
  const double reader = report("reader", reader_times, reader_failures);
  const double expat = report("expat", expat_times, expat_failures);
  // A ratio above 1 means the reader moved more MB/s than expat.
  std::printf("reader / expat (median): %.2f\n", reader / expat);
  return 0;
}
