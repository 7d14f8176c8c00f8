// The filter, its reader and C++ XML peers (pugixml, expat, libxml2) plus
// UTF-8 validation and memcpy, timed in one process on the same in-memory
// documents, with rounds interleaved; bench/cpp_peers.py drives it and turns
// its JSON into tables.
//
// Usage:
//   peer_throughput time FOLDER [--rounds N] [--target-ms MS]
//       per size group and round, the seconds of one pass of each contender
//   peer_throughput files FOLDER [--rounds N]
//       per file, the best seconds of a few contenders, with the file's bytes,
//       elements and attributes (for fitting cost per attribute and element)
//   peer_throughput instructions CONTENDER FOLDER [--per-file]
//       under callgrind, one stats dump per size group (or per file)
//   peer_throughput once CONTENDER FOLDER [--passes K]
//       K passes over every file, for a sampling profiler
// Every mode but "instructions" writes JSON to standard output.
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define SIFT_HAVE_CALLGRIND 1
#else
#define SIFT_HAVE_CALLGRIND 0
#endif

#include "filter/svg_filter.hpp"
#include "svg_files.hpp"
#include "xml/decoder.hpp"
#include "xml/reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct File {
  std::string path;  // relative to the folder
  std::string bytes;
};

std::vector<File> load(const std::filesystem::path& root) {
  std::vector<File> files;
  for (svg_sift::bench::SvgFile& f : svg_sift::bench::load_svg_files(root)) {
    files.push_back(File{std::filesystem::relative(f.path, root).generic_string(), std::move(f.bytes)});
  }
  return files;
}

// Keeps a result alive as far as the optimiser can tell.
template <typename T>
void keep(const T* p) {
  asm volatile("" : : "r"(p) : "memory");
}

// Size groups, disjoint, so that every reported set (the five buckets, the
// documents under 2 KiB, the whole corpus) is a sum of groups.
struct Group {
  const char* name;
  std::size_t below;  // sizes in [previous group's below, below)
};
constexpr Group kGroups[] = {
    {"0-1K", 1024},         {"1K-2K", 2 * 1024},     {"2K-4K", 4 * 1024},
    {"4K-16K", 16 * 1024},  {"16K-64K", 64 * 1024},  {"64K+", static_cast<std::size_t>(-1)},
};
constexpr std::size_t kGroupCount = sizeof kGroups / sizeof kGroups[0];

std::size_t group_of(std::size_t size) {
  std::size_t g = 0;
  while (size >= kGroups[g].below) ++g;
  return g;
}

// --------------------------------------------------------------------------
// Contenders. Each processes one document per call, as a caller would with
// one document in hand; state a library keeps between documents is kept
// here too. Each answers false when the document was refused.

// What the Python entry does per call: a fresh filter, and the output copied
// once into a block of its exact size, there a new bytes object, here a
// malloc'd block freed at once.
class FilterContender {
 public:
  bool operator()(std::string_view doc) {
    svg_sift::filter::SvgFilter filter;
    BlockSink sink;
    const bool ok = filter.filter_document(doc, sink).ok;
    keep(sink.block);
    std::free(sink.block);
    return ok;
  }

 private:
  struct BlockSink final : svg_sift::filter::OutputSink {
    char* block = nullptr;
    char* room_for(std::size_t size) override {
      block = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
      return block;
    }
  };
};

// The reader alone, reset per document as the filter's reader is.
class ReaderContender {
 public:
  bool operator()(std::string_view doc) {
    if (!reader_) {
      reader_ = std::make_unique<svg_sift::xml::XmlReader>(doc);
    } else {
      reader_->reset(doc);
    }
    for (;;) {
      const svg_sift::xml::XmlEvent* e = reader_->next_event();
      if (e == nullptr) return false;
      if (e->kind == svg_sift::xml::EventKind::EndDocument) return true;
    }
  }

 private:
  std::unique_ptr<svg_sift::xml::XmlReader> reader_;
};

class MemcpyContender {
 public:
  bool operator()(std::string_view doc) {
    if (doc.size() > copy_.size()) copy_.resize(doc.size() * 2);
    std::memcpy(copy_.data(), doc.data(), doc.size());
    keep(copy_.data());
    return true;
  }

 private:
  std::vector<char> copy_;
};

bool utf8_contender(std::string_view doc) {
  const svg_sift::xml::Decoded decoded = svg_sift::xml::validate_utf8(doc);
  keep(&decoded);
  return !decoded.failed;
}

template <unsigned Options>
bool pugixml_parse(std::string_view doc) {
  pugi::xml_document document;
  const bool ok = document.load_buffer(doc.data(), doc.size(), Options);
  keep(&document);
  return ok;
}

// Appends to a string whose capacity is kept between documents, as the
// filter's output buffer is.
class StringWriter final : public pugi::xml_writer {
 public:
  std::string text;
  void write(const void* data, std::size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

// The filter's nearest peer: parse, then serialise indented by two spaces.
class PugixmlSaveContender {
 public:
  bool operator()(std::string_view doc) {
    pugi::xml_document document;
    if (!document.load_buffer(doc.data(), doc.size(), pugi::parse_default)) return false;
    writer_.text.clear();
    document.save(writer_, "  ", pugi::format_default, pugi::encoding_utf8);
    keep(writer_.text.data());
    return true;
  }

 private:
  StringWriter writer_;
};

void XMLCALL expat_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL expat_end(void*, const XML_Char*) {}
void XMLCALL expat_text(void*, const XML_Char*, int) {}

// Namespace processing on, as the filter resolves namespaces; a fresh parser
// per document.
bool expat_contender(std::string_view doc) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  XML_SetElementHandler(parser, expat_start, expat_end);
  XML_SetCharacterDataHandler(parser, expat_text);
  const bool ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) != XML_STATUS_ERROR;
  XML_ParserFree(parser);
  return ok;
}

// No network, no messages on stderr, no limit on text sizes; entities are
// not substituted (libxml2's default).
constexpr int kLibxml2Options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

bool libxml2_reader_contender(std::string_view doc) {
  xmlTextReaderPtr reader = xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                               kLibxml2Options);
  if (reader == nullptr) return false;
  int status;
  while ((status = xmlTextReaderRead(reader)) == 1) {
  }
  xmlFreeTextReader(reader);
  return status == 0;
}

bool libxml2_dump_contender(std::string_view doc) {
  xmlDocPtr document = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, kLibxml2Options);
  if (document == nullptr) return false;
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(document, &text, &size, "UTF-8", 1);
  keep(text);
  xmlFree(text);
  xmlFreeDoc(document);
  return true;
}

struct Contender {
  const char* name;
  std::function<bool(std::string_view)> run;
};

// A contender whose state (buffers, a reader) lives as long as the run.
template <typename State>
std::function<bool(std::string_view)> stateful() {
  auto state = std::make_shared<State>();
  return [state](std::string_view doc) { return (*state)(doc); };
}

std::vector<Contender> make_contenders() {
  return {
      {"memcpy", stateful<MemcpyContender>()},
      {"utf8", utf8_contender},
      {"pugixml-minimal", pugixml_parse<pugi::parse_minimal>},
      {"reader", stateful<ReaderContender>()},
      {"pugixml-default", pugixml_parse<pugi::parse_default>},
      {"filter", stateful<FilterContender>()},
      {"pugixml-default+save", stateful<PugixmlSaveContender>()},
      {"libxml2-reader", libxml2_reader_contender},
      {"libxml2-parse+dump", libxml2_dump_contender},
      {"expat", expat_contender},
  };
}

Contender* find(std::vector<Contender>& contenders, std::string_view name) {
  for (Contender& c : contenders) {
    if (name == c.name) return &c;
  }
  std::fprintf(stderr, "unknown contender %.*s; known:", static_cast<int>(name.size()), name.data());
  for (const Contender& c : contenders) std::fprintf(stderr, " %s", c.name);
  std::fprintf(stderr, "\n");
  std::exit(2);
}

// One pass over `docs`; answers the number refused.
std::size_t pass(Contender& c, const std::vector<const File*>& docs) {
  std::size_t refused = 0;
  for (const File* f : docs) refused += c.run(f->bytes) ? 0 : 1;
  return refused;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void json_string(std::string_view s) {
  std::putchar('"');
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      std::printf("\\%c", c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      std::printf("\\u%04x", static_cast<unsigned>(c));
    } else {
      std::putchar(c);
    }
  }
  std::putchar('"');
}

std::vector<std::vector<const File*>> by_group(const std::vector<File>& files) {
  std::vector<std::vector<const File*>> groups(kGroupCount);
  for (const File& f : files) groups[group_of(f.bytes.size())].push_back(&f);
  return groups;
}

// --------------------------------------------------------------------------
// Modes

// Per group, every contender's pass is repeated `reps` times, reps chosen so
// that the filter's turn lasts about target_ms; contenders take turns in an
// order rotated every round, so that drift on a shared machine falls on all.
int time_mode(const std::vector<File>& files, int rounds, double target_ms) {
  std::vector<Contender> contenders = make_contenders();
  const auto groups = by_group(files);
  Contender& filter = *find(contenders, "filter");

  std::vector<int> reps(kGroupCount, 1);
  std::vector<std::vector<std::size_t>> refused(kGroupCount, std::vector<std::size_t>(contenders.size()));
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    if (groups[g].empty()) continue;
    for (std::size_t c = 0; c < contenders.size(); ++c) refused[g][c] = pass(contenders[c], groups[g]);
    const auto t0 = Clock::now();
    pass(filter, groups[g]);
    const double once = std::max(seconds_since(t0), 1e-7);
    reps[g] = std::max(1, static_cast<int>(std::ceil(target_ms / 1e3 / once)));
  }

  // seconds[g][c][r]: one pass over group g by contender c in round r.
  std::vector<std::vector<std::vector<double>>> seconds(
      kGroupCount, std::vector<std::vector<double>>(contenders.size()));
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t g = 0; g < kGroupCount; ++g) {
      if (groups[g].empty()) continue;
      for (std::size_t k = 0; k < contenders.size(); ++k) {
        const std::size_t c = (k + static_cast<std::size_t>(r)) % contenders.size();
        const auto t0 = Clock::now();
        for (int i = 0; i < reps[g]; ++i) pass(contenders[c], groups[g]);
        seconds[g][c].push_back(seconds_since(t0) / reps[g]);
      }
    }
    std::fprintf(stderr, "round %d of %d\n", r + 1, rounds);
  }

  std::printf("{\"rounds\": %d, \"contenders\": [", rounds);
  for (std::size_t c = 0; c < contenders.size(); ++c) {
    if (c) std::printf(", ");
    json_string(contenders[c].name);
  }
  std::printf("],\n \"groups\": [");
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    std::size_t bytes = 0;
    for (const File* f : groups[g]) bytes += f->bytes.size();
    std::printf("%s\n  {\"name\": \"%s\", \"documents\": %zu, \"bytes\": %zu, \"reps\": %d, \"refused\": [",
                g ? "," : "", kGroups[g].name, groups[g].size(), bytes, reps[g]);
    for (std::size_t c = 0; c < contenders.size(); ++c) std::printf("%s%zu", c ? ", " : "", refused[g][c]);
    std::printf("], \"seconds\": {");
    for (std::size_t c = 0; c < contenders.size(); ++c) {
      std::printf("%s\"%s\": [", c ? ", " : "", contenders[c].name);
      for (std::size_t r = 0; r < seconds[g][c].size(); ++r) std::printf("%s%.9g", r ? ", " : "", seconds[g][c][r]);
      std::printf("]");
    }
    std::printf("}}");
  }
  std::printf("]}\n");
  return 0;
}

struct Counts {
  std::size_t elements = 0;
  std::size_t attributes = 0;
  std::size_t declarations = 0;
};

Counts count(std::string_view doc) {
  Counts counts;
  svg_sift::xml::XmlReader reader(doc);
  for (;;) {
    const svg_sift::xml::XmlEvent* e = reader.next_event();
    if (e == nullptr || e->kind == svg_sift::xml::EventKind::EndDocument) break;
    if (e->kind == svg_sift::xml::EventKind::StartElement) {
      ++counts.elements;
      counts.attributes += e->attributes.size();
      counts.declarations += e->declarations.size();
    }
  }
  return counts;
}

// Per file, each contender runs the file often enough to last about 20 µs;
// the best of the rounds is kept.
int files_mode(const std::vector<File>& files, int rounds) {
  std::vector<Contender> all = make_contenders();
  std::vector<Contender*> contenders;
  for (const char* name : {"filter", "reader", "pugixml-minimal", "pugixml-default+save"}) {
    contenders.push_back(find(all, name));
  }
  Contender& filter = *contenders[0];
  std::vector<int> reps(files.size());
  std::vector<bool> refused(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    refused[i] = !filter.run(files[i].bytes);
    const auto t0 = Clock::now();
    filter.run(files[i].bytes);
    reps[i] = std::clamp(static_cast<int>(std::ceil(20e-6 / std::max(seconds_since(t0), 1e-9))), 1, 1000);
  }
  std::vector<std::vector<double>> best(contenders.size(), std::vector<double>(files.size(), 1e30));
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      for (std::size_t k = 0; k < contenders.size(); ++k) {
        const std::size_t c = (k + static_cast<std::size_t>(r)) % contenders.size();
        const auto t0 = Clock::now();
        for (int n = 0; n < reps[i]; ++n) contenders[c]->run(files[i].bytes);
        best[c][i] = std::min(best[c][i], seconds_since(t0) / reps[i]);
      }
    }
    std::fprintf(stderr, "round %d of %d\n", r + 1, rounds);
  }
  std::printf("{\"contenders\": [");
  for (std::size_t c = 0; c < contenders.size(); ++c) {
    if (c) std::printf(", ");
    json_string(contenders[c]->name);
  }
  std::printf("], \"files\": [");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Counts n = count(files[i].bytes);
    std::printf("%s\n {\"path\": ", i ? "," : "");
    json_string(files[i].path);
    std::printf(", \"bytes\": %zu, \"elements\": %zu, \"attributes\": %zu, \"declarations\": %zu, "
                "\"filter_refused\": %s, \"seconds\": [",
                files[i].bytes.size(), n.elements, n.attributes, n.declarations, refused[i] ? "true" : "false");
    for (std::size_t c = 0; c < contenders.size(); ++c) std::printf("%s%.9g", c ? ", " : "", best[c][i]);
    std::printf("]}");
  }
  std::printf("]}\n");
  return 0;
}

// A warm-up over the largest document and a few others builds what a
// contender builds once (tables, library state, buffers at their largest);
// then each group's pass, or with `per_file` each file, is counted on its own
// and dumped under its group's name or the file's index.
int instructions_mode(const std::vector<File>& files, std::string_view name, bool per_file) {
#if SIFT_HAVE_CALLGRIND
  std::vector<Contender> contenders = make_contenders();
  Contender& c = *find(contenders, name);
  const auto largest = std::max_element(files.begin(), files.end(), [](const File& a, const File& b) {
    return a.bytes.size() < b.bytes.size();
  });
  c.run(largest->bytes);
  for (std::size_t i = 0; i < files.size() && i < 16; ++i) c.run(files[i].bytes);
  if (per_file) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      CALLGRIND_ZERO_STATS;
      c.run(files[i].bytes);
      CALLGRIND_DUMP_STATS_AT(std::to_string(i).c_str());
    }
    return 0;
  }
  const auto groups = by_group(files);
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    CALLGRIND_ZERO_STATS;
    pass(c, groups[g]);
    CALLGRIND_DUMP_STATS_AT(kGroups[g].name);
  }
  return 0;
#else
  (void)files;
  (void)name;
  (void)per_file;
  std::fprintf(stderr, "built without valgrind/callgrind.h\n");
  return 2;
#endif
}

// Out of line under a name of its own, so that a profiler can be told to
// count only inside it (callgrind's --toggle-collect=*profiled_passes*).
[[gnu::noinline]] std::size_t profiled_passes(Contender& c, const std::vector<const File*>& docs, int passes) {
  std::size_t refused = 0;
  for (int i = 0; i < passes; ++i) refused = pass(c, docs);
  return refused;
}

int once_mode(const std::vector<File>& files, std::string_view name, int passes) {
  std::vector<Contender> contenders = make_contenders();
  Contender& c = *find(contenders, name);
  std::vector<const File*> docs;
  for (const File& f : files) docs.push_back(&f);
  const auto t0 = Clock::now();
  const std::size_t refused = profiled_passes(c, docs, passes);
  std::printf("{\"contender\": \"%s\", \"passes\": %d, \"seconds\": %.6f, \"refused\": %zu}\n", c.name, passes,
              seconds_since(t0), refused);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: peer_throughput time FOLDER [--rounds N] [--target-ms MS]\n"
               "       peer_throughput files FOLDER [--rounds N]\n"
               "       peer_throughput instructions CONTENDER FOLDER [--per-file]\n"
               "       peer_throughput once CONTENDER FOLDER [--passes K]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view mode = argv[1];
  const bool named = mode == "instructions" || mode == "once";
  if (named && argc < 4) return usage();
  const std::string_view contender = named ? argv[2] : "";
  const std::filesystem::path folder = argv[named ? 3 : 2];
  int rounds = 15;
  int passes = 20;
  double target_ms = 20;
  bool per_file = false;
  for (int i = named ? 4 : 3; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--per-file") {
      per_file = true;
      --i;
    } else if (i + 1 == argc) {
      return usage();
    } else if (option == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--passes") {
      passes = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--target-ms") {
      target_ms = std::max(0.1, std::atof(argv[i + 1]));
    } else {
      return usage();
    }
  }
  const std::vector<File> files = load(folder);
  if (files.empty()) {
    std::fprintf(stderr, "no .svg files under %s\n", folder.c_str());
    return 2;
  }
  xmlInitParser();
  int status = 2;
  if (mode == "time") {
    status = time_mode(files, rounds, target_ms);
  } else if (mode == "files") {
    status = files_mode(files, rounds);
  } else if (mode == "instructions") {
    status = instructions_mode(files, contender, per_file);
  } else if (mode == "once") {
    status = once_mode(files, contender, passes);
  } else {
    usage();
  }
  xmlCleanupParser();
  return status;
}
