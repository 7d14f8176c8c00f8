// The reader's fast paths against its general paths, the oracle: the same
// events, plain marks and failures over the conformance suite, the shared
// corpus when it is beside the clone, and generated documents made to sit on
// every edge a fast path tests (block and word boundaries, limits, the end of
// the input and of entity replacement text), each with all its prefixes. Each
// runs with both builds of the start tag where there are two (for SSE2 alone
// and for AVX).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reader_trace.hpp"
#include "xml/reader_impl.hpp"

namespace svg_sift::xml::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the two builds agree on `doc`, and on each of its prefixes when
// asked; reports the first disagreement.
::testing::AssertionResult agree(const std::string& doc, const TraceLimits& limits = {}, bool prefixes = false) {
  for (std::size_t n = prefixes ? 0 : doc.size(); n <= doc.size(); ++n) {
    // An exact-size copy, so that a read past the end is caught by the
    // address sanitizer.
    const std::string piece = doc.substr(0, n);
    const std::string fast = reader_trace(piece, limits);
    const std::string general = general_trace(piece, limits);
    if (fast != general) {
      return ::testing::AssertionFailure() << "document " << ::testing::PrintToString(piece) << "\nfast:\n"
                                           << fast << "\ngeneral:\n"
                                           << general;
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::filesystem::path> files_below(const std::filesystem::path& root, std::string_view extension) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  }
  return files;
}

// The parameter: whether the start tag's build for AVX runs. A processor
// without AVX skips that half.
class ReaderFastPaths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
#if defined(SVG_SIFT_VEX_COPIES)
    if (GetParam() && !cpu_has_avx()) GTEST_SKIP() << "no AVX here";
    chosen_ = vex_start_tag;
    vex_start_tag = GetParam();
#endif
  }
  void TearDown() override {
#if defined(SVG_SIFT_VEX_COPIES)
    vex_start_tag = chosen_;
#endif
  }

 private:
  bool chosen_ = false;
};

#if defined(SVG_SIFT_VEX_COPIES)
INSTANTIATE_TEST_SUITE_P(StartTagBuilds, ReaderFastPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Avx" : "Sse2"; });
#else
INSTANTIATE_TEST_SUITE_P(StartTagBuilds, ReaderFastPaths, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "One"; });
#endif

TEST_P(ReaderFastPaths, AgreeOnTheConformanceSuite) {
  const auto files = files_below(std::string(SVG_SIFT_TEST_DATA) + "/xmlconf", ".xml");
  ASSERT_GT(files.size(), 1000u);
  for (const auto& path : files) EXPECT_TRUE(agree(read_file(path))) << path;
}

TEST_P(ReaderFastPaths, AgreeOnTheSharedCorpus) {
  const std::filesystem::path corpus = SVG_SIFT_SHARED_CORPUS;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << corpus << " is not here";
  for (const auto& path : files_below(corpus, ".svg")) EXPECT_TRUE(agree(read_file(path))) << path;
}

// One reader reset from document to document, as the filter reuses it,
// against each document read afresh without fast paths: a reset that skips
// what the last document left untouched must leave nothing behind. Each
// document comes whole and then cut in half, so that many stop part-way with
// bindings, open elements and a tag's attributes in hand.
::testing::AssertionResult agree_when_reused(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> docs;
  for (const auto& path : files) {
    const std::string doc = read_file(path);
    docs.push_back(doc);
    docs.push_back(doc.substr(0, doc.size() / 2));
  }
  XmlReader reader{std::string_view{}};
  for (std::size_t i = 0; i < docs.size(); ++i) {
    reader.reset(docs[i]);
    const std::string reused = trace_of(reader);
    const std::string fresh = general_trace(docs[i], {});
    if (reused != fresh) {
      return ::testing::AssertionFailure() << "document " << i << " " << ::testing::PrintToString(docs[i])
                                           << "\nreused:\n" << reused << "\nfresh, general:\n" << fresh;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ReaderFastPaths, AgreeWhenReusedOverTheSuiteAndTheCorpus) {
  EXPECT_TRUE(agree_when_reused(files_below(std::string(SVG_SIFT_TEST_DATA) + "/xmlconf", ".xml")));
  const std::filesystem::path corpus = SVG_SIFT_SHARED_CORPUS;
  if (std::filesystem::is_directory(corpus)) EXPECT_TRUE(agree_when_reused(files_below(corpus, ".svg")));
}

// Names of every length around the 16-byte blocks and the limit, prefixed or
// not, ended by each kind of byte.
std::vector<std::string> names() {
  std::vector<std::string> out;
  for (std::size_t n : {1, 2, 7, 8, 9, 10, 14, 15, 16, 17, 31, 32, 33}) {
    std::string name(n, 'n');
    if (n > 2) name[n / 2] = '-';
    out.push_back(name);
    out.push_back("p:" + name);
    out.push_back(name + ":l");
    if (n > 1) out.push_back(name.substr(0, n - 1) + "\xC3\xA9");  // é at the end of a block
  }
  for (const char* odd : {"a:b:c", ":a", "a:", "\xC3\xA9t\xC3\xA9", "a.b_c-d9", "x\xE2\x80\xBFy", "9a", "a:9", "a/b",
                          "a,b", "a@b", "Z[b", "z{b", "a`b", "a^b", "a\x7F"}) {
    out.push_back(odd);
  }
  return out;
}

// Attribute values whose stop bytes (quotes, <, &, controls, 0xEF, > and
// bytes from 0x7F up for the plain mark) fall at every place of the first
// blocks, after plain bytes or after a byte that makes the value not plain.
std::vector<std::string> values() {
  std::vector<std::string> out = {"", "0 0 24 24"};
  for (const std::string special : {"&amp;", "&#x41;", "\t", "\n", ">", "\x7F", "\xC3\xA9", "\xEF\xBF\xBD", "<", "'",
                                    "\x01", "\xEF\xBF\xBE", "\xE4\xB8\xAD"}) {
    for (std::size_t at : {0, 1, 8, 14, 15, 16, 17, 31, 32, 47, 48}) {
      out.push_back(std::string(at, 'v') + special + "w");
    }
    for (const std::string lead : {">", "\xC3\xA9"}) {
      for (std::size_t at : {0, 13, 14, 15, 29, 30}) out.push_back(lead + std::string(at, 'v') + special + "w");
    }
  }
  out.push_back(std::string(40, 'v'));
  out.push_back(std::string(70, 'v') + ">" + std::string(40, 'v'));
  std::string cjk;
  for (int i = 0; i < 20; ++i) cjk += "\xE4\xB8\xAD";
  out.push_back(cjk);
  out.push_back(cjk + "&amp;" + cjk);
  return out;
}

TEST_P(ReaderFastPaths, AgreeOnGeneratedNamesAndValues) {
  const std::vector<TraceLimits> limits = {{}, {16, 16, 64}, {8, 8, 64}};
  // With input to spare after the tag, as the block scans want, and without.
  const std::string tails[] = {"", "<!--" + std::string(40, 'x') + "-->"};
  const std::string dtd = "<!DOCTYPE r [<!ENTITY e 'x'><!ENTITY long-entity-name '<t a=\"1\"/>'>]>";
  for (const std::string& name : names()) {
    for (const std::string& value : values()) {
      for (const char quote : {'"', '\''}) {
        std::string v = value;
        if (v.find(quote) != std::string::npos) continue;
        const std::string attribute = name + "=" + quote + v + quote;
        for (const std::string& doc : {
                 "<r xmlns:p='u' " + attribute + "/>",
                 "<r xmlns:p='u'><" + name + " " + attribute + "></" + name + "></r>",
                 "<r xmlns:p='u'><" + name + "></" + name + " ></r>",
                 "<r xmlns:p='u'><" + name + "></" + name + "x></r>",
                 "<?xml version='1.1'?><r xmlns:p='u' " + attribute + "/>",
             }) {
          for (const std::string& tail : tails) {
            for (const TraceLimits& l : limits) ASSERT_TRUE(agree(doc + tail, l));
          }
        }
      }
    }
    // References, in content and in entity replacement text.
    for (const std::string& doc : {
             dtd + "<r>&" + name + ";</r>",
             dtd + "<r>a&e;&lt;&" + name + ";b</r>",
             dtd + "<r>&long-entity-name;&long-entity-name;</r>",
             dtd + "<r a='&e;&" + name + ";'/>",
             // A tag in replacement text, whose end the frame's read-ahead follows.
             "<!DOCTYPE r [<!ENTITY t '<" + name + " " + name + "=\"1\"/>'>]><r xmlns:p='u'>&t;</r>",
         }) {
      for (const std::string& tail : tails) ASSERT_TRUE(agree(doc + tail));
    }
  }
}

// An attribute read from the one block at its name and the block after:
// names of every length that leaves '=' and the quote in the first block or
// not, and a value whose first stop (or a byte that stops the scan early,
// '?', '|' or '~') falls at every place of the two blocks and beyond.
TEST_P(ReaderFastPaths, AgreeOnAttributesReadFromTheBlockAtTheirName) {
  const std::string specials[] = {"?", "|", "~", "'", "\"", "&amp;", "<", ">", "\x7F", "\xC3\xA9", "\t", "\x01", "="};
  const std::string tails[] = {"/>", "/>" + std::string(40, ' ')};
  for (std::size_t n = 1; n <= 16; ++n) {
    const std::string name = std::string(n - 1, 'a') + "9";
    for (const std::string& special : specials) {
      for (std::size_t at = 0; at <= 40; ++at) {
        for (const char quote : {'"', '\''}) {
          const std::string value = std::string(at, 'v') + special + "w";
          for (const std::string& tail : tails) {
            const std::string doc = "<r " + name + "=" + quote + value + quote + " b='1'" + tail;
            ASSERT_TRUE(agree(doc)) << doc;
          }
        }
      }
      // Near the end of the input, at every length.
      ASSERT_TRUE(agree("<r " + name + "=\"" + std::string(20, 'v') + special + "\"/>", {}, true));
    }
    // Names about the longest the block takes, under a name limit at that length and past it.
    for (const std::size_t max_name_bytes : {std::size_t{13}, std::size_t{14}}) {
      const std::string doc = "<r " + name + "=\"1\" b=\"2\"/>" + std::string(16, ' ');
      ASSERT_TRUE(agree(doc, {.max_name_bytes = max_name_bytes})) << doc;
    }
    // The element's name, read from the same classification, ended by each kind of byte.
    for (const std::string stop : {" ", ">", "/>", "\t", ":", ":l", "\xC3\xA9", "=", "!", "\x7F"}) {
      const std::string element = "z" + name.substr(1);
      ASSERT_TRUE(agree("<" + element + stop + " a='1'/>" + std::string(16, ' '), {}, true));
    }
  }
}

// Tags of 2 to 18 attributes drawn from names that differ in one byte, in
// their length or in their prefix, with and without a repeated name, so that
// names of equal and of different name bits meet in every order.
TEST_P(ReaderFastPaths, AgreeOnDuplicateAttributes) {
  const std::string pool[] = {"x", "y", "x1", "y1", "cx", "xx", "width", "widtx", "p:x", "q:x", "p:width",
                              "stroke-width", "stroke-widt", "a-b-c-d-e-f-g-h", "fill", "id", "xmlns:p", "xmlns:q", "xmlns"};
  constexpr std::size_t kPool = sizeof pool / sizeof pool[0];
  for (std::size_t start = 0; start < kPool; ++start) {
    for (std::size_t n = 2; n <= kPool; ++n) {
      std::string tag;
      for (std::size_t i = 0; i < n; ++i) tag += " " + pool[(start + i * 7) % kPool] + "='v'";
      for (const std::string& extra : {std::string(), " " + pool[start] + "='w'"}) {
        ASSERT_TRUE(agree("<r xmlns:p='u' xmlns:q='u'><e" + tag + extra + "/></r>"));
      }
    }
  }
}

// Declarations of the SVG and XLink namespace names, which are matched whole,
// against near misses: a byte changed, cut or added at either end, the other
// quote, a reference, the other name, a repeated or misplaced declaration,
// under a value limit below the names' lengths, each with all its prefixes.
TEST_P(ReaderFastPaths, AgreeOnUsualNamespaceDeclarations) {
  std::vector<std::string> uris = {"http://www.w3.org/2000/svg", "http://www.w3.org/1999/xlink"};
  for (const std::string uri : {uris[0], uris[1]}) {
    uris.push_back(uri.substr(1));
    uris.push_back(uri.substr(0, uri.size() - 1));
    uris.push_back(uri + "/");
    uris.push_back(uri + "'");
    uris.push_back(uri + "\"");
    uris.push_back(uri.substr(0, 10) + "&amp;" + uri.substr(10));
    uris.push_back(uri.substr(0, 4) + "&#x3A;" + uri.substr(5));
    for (std::size_t i = 0; i < uri.size(); ++i) {
      std::string changed = uri;
      changed[i] ^= 1;
      uris.push_back(changed);
    }
  }
  uris.push_back("http://www.w3.org/XML/1998/namespace");
  for (const std::string& uri : uris) {
    for (const char quote : {'"', '\''}) {
      const std::string value = quote + uri + quote;
      for (const std::string& doc : {
               "<svg xmlns=" + value + "/>",
               "<svg xmlns =\n" + value + " width='1'></svg>",
               "<svg xmlns" + value + "/>",
               "<svg xmlns\t= \r" + value + "/>",
               "<svg xmlns:xlink=" + value + " xmlns=" + value + "><a xlink:href='#a'/></svg>",
               "<x:svg xmlns:x=" + value + "/>",
               "<svg xmlns=" + value + " xmlns=" + value + "/>",
               "<svg xmlns:xml=" + value + "/>",
               "<svg xmlns:xmlns=" + value + "/>",
               "<svg xmlns=" + value + "a/>",
               "<?xml version='1.1'?><svg xmlns=" + value + "><g xmlns=" + value + "/></svg>",
               "<r xmlns='u'><svg xmlns=" + value + "><g/></svg><g/></r>",
               // In entity replacement text, which ends where the frame does.
               std::string("<!DOCTYPE r [<!ENTITY t ") + (quote == '"' ? '\'' : '"') + "<svg xmlns=" + value +
                   "/>" + (quote == '"' ? '\'' : '"') + ">]><r>&t;</r>",
           }) {
        for (const TraceLimits& l : {TraceLimits{}, TraceLimits{32, 27, 64}, TraceLimits{32, 25, 64}}) {
          ASSERT_TRUE(agree(doc, l, true));
        }
      }
    }
  }
}

// The usual XML declaration, matched whole, against its near misses: other
// labels and cases, quotes, spacing, standalone, version 1.1 and a label that
// switches the encoding, after a byte order mark or not, each with all its
// prefixes.
TEST_P(ReaderFastPaths, AgreeOnXmlDeclarations) {
  const std::string declarations[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",  "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
      "<?xml version=\"1.0\" encoding=\"Utf-8\"?>",  "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
      "<?xml version='1.0' encoding='UTF-8'?>",      "<?xml version=\"1.0\" encoding='UTF-8'?>",
      "<?xml version=\"1.0\" encoding=\"UTF-8'?>",   "<?xml version=\"1.0\" encoding=\"UTF-8\"?",
      "<?xml version=\"1.1\" encoding=\"UTF-8\"?>",  "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?\x3E", "<?xml  version=\"1.0\" encoding=\"UTF-8\"?>",
      "<?xml version=\"1.0\"?>",
  };
  for (const std::string& declaration : declarations) {
    for (const std::string& bom : {std::string(), std::string("\xEF\xBB\xBF")}) {
      for (const std::string& body : {std::string("\n<svg a='\xC3\xA9'/>\n"), std::string("<svg/>")}) {
        ASSERT_TRUE(agree(bom + declaration + body, {}, true));
      }
    }
  }
}

// White space between tags, and runs that only start like it: ended by text,
// a reference, a comment or the end of entity replacement text, around the
// data-length limit, in both versions.
TEST_P(ReaderFastPaths, AgreeOnWhiteSpaceBeforeTags) {
  const std::string dtd = "<!DOCTYPE r [<!ENTITY s ' \n'><!ENTITY t ' <a/> '><!ENTITY u '\t'>]>";
  const std::string spaces[] = {" ",  "\n", "\r\n", "\t \n  ", std::string(20, ' '), std::string(15, ' '),
                                std::string(16, ' '), "\n" + std::string(16, ' ') + "\t ", "\n" + std::string(14, ' ') + "\r\n  "};
  for (const std::string& space : spaces) {
    for (const std::string after : {"<a/>", "</r>", "x<a/>", "&amp;<a/>", "&#32;<a/>", "<!--c--><a/>", "<?p?><a/>",
                                    "&s;<a/>", "&t;", "&u;&s;", "]]>", "\x01", "\xC2\x85<a/>"}) {
      for (const std::string& prolog : {std::string(), std::string("<?xml version='1.1'?>"), dtd}) {
        // The comment after the root leaves a block's worth of input after
        // each run; the prefixes cut it at every byte.
        const std::string doc = prolog + "<r>" + space + after + space + "</r><!-- sixteen bytes or more -->";
        for (const TraceLimits& l : {TraceLimits{}, TraceLimits{16, 16, 4}, TraceLimits{16, 16, 20}}) {
          ASSERT_TRUE(agree(doc, l, true));
        }
      }
    }
  }
}

TEST_P(ReaderFastPaths, AgreeOnEveryPrefixOfMixedDocuments) {
  const std::string docs[] = {
      "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'alpha'><!ENTITY b '&a;<g id=\"x\"/>'>]>"
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='24'>"
      "<g stroke-width='2' fill='none'>&b;<path d='M0 0L10 10Z' xlink:href='#a'/></g>&amp;&#233;&a;"
      "<text x='1' y='2' x='3'>t</text></svg>",
      "<r><a b='1' c='2' d='3' e='4' f='5' g='6' h='7' i='8' j='9' k='10' l='11' m='12' n='13' o='14' p='15' "
      "q='16' r='17' a='dup'/></r>",
      "<r xmlns:a='u'><x a:b='1' b='2' a:c='3' xmlns:b='v' b:b='4'/></r  >",
      "<r><![CDATA[x]]>&#x10FFFF;<?pi data?><!--c--></r><!--after-->",
      "<r xmlns:a='u' xmlns:b='v'><x a:k='1' b:k='2' k='3'/><x a:k='1' k='2' a:k='3'/></r>",
  };
  for (const std::string& doc : docs) {
    for (const TraceLimits& l : {TraceLimits{}, TraceLimits{3, 4, 16}}) EXPECT_TRUE(agree(doc, l, true));
  }
}

// Every byte after '<' in content: after a tag, after text, after white space
// and at the end of entity replacement text, each with its prefixes.
TEST_P(ReaderFastPaths, AgreeOnEveryByteAfterALessThan) {
  for (int c = 0; c < 256; ++c) {
    const std::string tag = "<" + std::string(1, static_cast<char>(c));
    for (const std::string& doc : {"<r><a/>" + tag + "b/></r>", "<r>t" + tag + "?></r>", "<r>\n " + tag + "-->x</r>",
                                   "<!DOCTYPE r [<!ENTITY e '" + tag + "a/>'>]><r>&e;</r>"}) {
      ASSERT_TRUE(agree(doc, {}, c == ':' || c == '/' || c == '?' || c == '!' || c == 'A' || c == 0xC3));
    }
  }
}

// Every way on from a value, each in a document of its own so that the ways
// that fail do not hide the others: one space or more before a name, a name
// straight after the value, the tag's end after a space, and a space before a
// byte that starts no name.
TEST_P(ReaderFastPaths, AgreeOnTheWayFromAValueToTheNextName) {
  const std::string tails[] = {"b='2'/>", " b='2'/>", "\tb='2'/>", "\nb='2'/>", "_b='2'/>", "B='2'/>", ":b='2'/>",
                               "p:b='2'/>", ">", "/>", " >", "/ >", "-b='2'/>", "1='2'/>", "\xC3\xA9='2'/>", "'/>",
                               "a='2'/>", "b='2' c='3' d='4'/>", "b='2'"};
  for (const std::string& tail : tails) {
    for (const std::string& doc : {"<r xmlns:p='u'><e a='1' " + tail + "</r>", "<r xmlns:p='u'><e a='1'" + tail + "</r>"}) {
      for (const TraceLimits& l : {TraceLimits{}, TraceLimits{3, 4, 16}}) EXPECT_TRUE(agree(doc, l, true)) << doc;
    }
  }
}

// The events a caller sees, each start with its attributes' plain marks; with
// `take`, the caller handles each empty element's end from its start event and
// skips it with next_event_after_empty_end(), as the filter does.
std::string empty_end_trace(std::string_view input, bool take) {
  XmlReader reader(input);
  std::string out;
  const XmlEvent* e = reader.next_event();
  for (;;) {
    if (e == nullptr) {
      const XmlReadError& error = reader.error();
      return out + "ERROR " + std::to_string(static_cast<int>(error.kind)) + " " + std::to_string(error.line) + ":" +
             std::to_string(error.column);
    }
    out += render_event(*e);
    if (e->kind == EventKind::StartElement) {
      for (const XmlAttribute& a : e->attributes) out += a.plain ? " p" : " -";
    }
    out += '\n';
    if (e->kind == EventKind::EndDocument) return out;
    if (take && e->kind == EventKind::StartElement && e->empty_element) {
      XmlEvent end = *e;
      end.kind = EventKind::EndElement;
      out += render_event(end);
      out += '\n';
      e = reader.next_event_after_empty_end();
    } else {
      e = reader.next_event();
    }
  }
}

// Taking empty ends must leave the events a caller sees as they were: over the
// conformance suite, the shared corpus and documents whose empty elements
// declare prefixes, end the root or stand where a failure follows.
TEST(ReaderEmptyEnds, TakingThemKeepsTheEvents) {
  std::vector<std::string> docs;
  for (const auto& path : files_below(std::string(SVG_SIFT_TEST_DATA) + "/xmlconf", ".xml")) {
    docs.push_back(read_file(path));
  }
  const std::filesystem::path corpus = SVG_SIFT_SHARED_CORPUS;
  if (std::filesystem::is_directory(corpus)) {
    for (const auto& path : files_below(corpus, ".svg")) docs.push_back(read_file(path));
  }
  for (const char* doc : {"<a/>", "<a/><!-- c -->", "<a/>x", "<a/><b/>", "<a><b/><c></c><d/></a>",
                          "<a xmlns:p='u'><p:b xmlns:p='v'/><p:c/></a>", "<p:a xmlns:p='u'/>", "<a><b xmlns='w'/>t</a>",
                          "<a><b/></c>", "<a><b/>", "<a><b/ >&x;</a>", "<a><b x='1' y='2'/><b/></a>"}) {
    docs.push_back(doc);
  }
  // Every prefix of a document whose empty elements stand before white space,
  // text, tags, references, markup and the end of entity replacement text.
  const std::string mixed =
      "<!DOCTYPE a [<!ENTITY e '<b/>'><!ENTITY f ' <b/>\n'>]><a xmlns:p='u'><b/>\n  <b/>t<b/>&amp;<b/><!--c--><b/>"
      "<?p?><b/><![CDATA[x]]><g><b/></g><p:b/><b xmlns:q='v'/>&e;&f;<b/></a>";
  for (std::size_t n = 0; n <= mixed.size(); ++n) docs.push_back(mixed.substr(0, n));
  for (const std::string& doc : docs) {
    EXPECT_EQ(empty_end_trace(doc, true), empty_end_trace(doc, false)) << doc.substr(0, 200);
  }
}

}  // namespace
}  // namespace svg_sift::xml::testing
