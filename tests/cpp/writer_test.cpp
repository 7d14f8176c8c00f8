// Writer bytes for event sequences: layout, escaping, namespace declarations.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "xml/writer.hpp"

namespace svg_sift::xml {
namespace {

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// A tiny event script: builds writer calls with the empty prefix bound to `ns`.
class Script {
 public:
  explicit Script(std::string_view ns = "S") : ns_(ns), writer_(out_) {}
  Script& doc(std::string_view version = "1.0") {
    last_ = writer_.start_document(version, "utf-8", Standalone::Absent);
    return *this;
  }
  Script& open(std::string_view name, std::vector<XmlAttribute> attrs = {}) {
    return open_in(name, ns_, std::move(attrs));
  }
  Script& open_in(std::string_view name, std::string_view ns, std::vector<XmlAttribute> attrs = {}) {
    NamespaceBinding b{"", ns};
    writer_.start_element({name, {}, ns}, attrs, std::span<const NamespaceBinding>(&b, 1));
    return *this;
  }
  Script& close(std::string_view name) {
    writer_.end_element({name, {}, ns_});
    return *this;
  }
  Script& text(std::string_view t) {
    writer_.characters(t);
    return *this;
  }
  XmlWriter& writer() { return writer_; }
  std::string out() const { return out_.str(); }
  XmlWriteError last() const { return last_; }

 private:
  std::string_view ns_;
  OutputBuffer out_;
  XmlWriter writer_;
  XmlWriteError last_;
};

std::string lines(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) {
    if (!s.empty()) s += '\n';
    s += p;
  }
  return s;
}

XmlAttribute attr(std::string_view name, std::string_view value) { return {{name, {}, {}}, value}; }

TEST(Writer, ChildElementsAreIndented) {
  Script s;
  s.doc().open("svg", {attr("viewBox", "0 0 10 10")}).open("g").open("rect", {attr("width", "10")});
  s.close("rect").open("circle", {attr("r", "2")}).close("circle").close("g").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg xmlns=\"S\" viewBox=\"0 0 10 10\">", "  <g>",
                            "    <rect width=\"10\"/>", "    <circle r=\"2\"/>", "  </g>", "</svg>"}));
}

TEST(Writer, TextKeepsItsOwnLayout) {
  Script s;
  s.doc().open("svg").text("\n  ").open("rect").close("rect").text("\n").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg xmlns=\"S\">", "  <rect/>", "</svg>"}));
}

TEST(Writer, MixedContent) {
  Script s;
  s.doc().open("svg").open("text").text("a").open("tspan").text("b").close("tspan").close("text");
  s.close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg xmlns=\"S\">", "  <text>a<tspan>b</tspan>", "  </text>",
                            "</svg>"}));
}

TEST(Writer, TextBetweenSiblings) {
  Script s;
  s.doc().open("svg").open("g").close("g").text("t").open("g").close("g").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg xmlns=\"S\">", "  <g/>t<g/>", "</svg>"}));
}

TEST(Writer, StartTagAfterSiblingEndTagIsIndented) {
  Script s;
  s.doc().open("svg").text("x").open("g").close("g").open("g").close("g").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg xmlns=\"S\">x<g/>", "  <g/>", "</svg>"}));
}

TEST(Writer, EmptyTextPreventsEmptyElementTag) {
  Script s;
  s.doc().open("svg").open("style").text("").close("style").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg xmlns=\"S\">", "  <style></style>", "</svg>"}));
}

TEST(Writer, Escaping) {
  Script s;
  s.doc("1.1").open("svg", {attr("aria-label", "a<b & \"c\"\nd\te'f>")});
  s.text("x < y & z > \"q\" 'r'").close("svg");
  EXPECT_EQ(s.out(),
            "<?xml version=\"1.1\" encoding=\"utf-8\"?>\n"
            "<svg xmlns=\"S\" aria-label=\"a&lt;b &amp; &quot;c&quot;&#xA;d\te&apos;f&gt;\">"
            "x &lt; y &amp; z &gt; \"q\" 'r'</svg>");
}

// Short and long texts take different roads: both must escape & < > and
// nothing else, wherever those stand.
std::string escaped_text(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

TEST(Writer, TextEscapingAtEveryLength) {
  // Dense escapes, and sparse ones between runs of plain bytes.
  const std::string dense = "a&<>\"'\n\r\t\u00E9\U0001F600";
  const std::string sparse = "abcdefghi&jklmnopqrs<tuvwxyzABC>DEFGHIJKLM=";
  for (const std::string& pattern : {dense, sparse}) {
    for (std::size_t n : {0, 1, 5, 8, 9, 16, 63, 64, 65, 200}) {
      std::string text;
      for (std::size_t i = 0; text.size() < n; ++i) text += pattern[i % pattern.size()];
      text.resize(n);
      Script s;
      s.doc().open("svg").text(text).text(text).close("svg");
      const std::string escaped = escaped_text(text);
      EXPECT_EQ(s.out(), std::string(kDecl) + "\n<svg xmlns=\"S\">" + escaped + escaped + "</svg>") << text;
    }
  }
  // One escape at each place of short texts around the 16- and 8-byte pieces
  // they are read in: first and last byte of a piece, and each of the last
  // few bytes, read as one word.
  for (std::size_t n : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 64}) {
    for (std::size_t at = 0; at < n; ++at) {
      std::string text(n, 'x');
      text[at] = "&<>"[at % 3];
      Script s;
      s.doc().open("svg").text(text).close("svg");
      EXPECT_EQ(s.out(), std::string(kDecl) + "\n<svg xmlns=\"S\">" + escaped_text(text) + "</svg>") << text;
    }
  }
}

// Short texts are copied inline when they hold nothing to escape; the
// general path is the oracle. Texts of every length up to past the inline
// limit, plain or with one escaped, non-ASCII or (in 1.1) restricted byte at
// each place, after a start tag or after text, in both versions, landing at
// every place near the end of the first output block.
TEST(Writer, ShortTextsAgreeWithTheGeneralPath) {
  std::vector<std::string> texts;
  for (std::size_t n = 0; n <= 20; ++n) {
    texts.emplace_back(n, 'x');
    for (std::size_t at = 0; at < n; ++at) {
      for (const char special : {'&', '<', '>', '\x01', '\xC3'}) {
        std::string text(n, static_cast<char>('a' + n));
        text[at] = special;
        texts.push_back(text);
      }
    }
  }
  std::size_t compared = 0;
  for (const std::string_view version : {"1.0", "1.1"}) {
    for (const bool after_text : {false, true}) {
      for (std::size_t filler = 3990; filler < 4090; filler += 3) {
        for (std::size_t t = 0; t < texts.size(); t += 1 + filler % 5) {
          OutputBuffer fast_out;
          OutputBuffer general_out;
          XmlWriter fast(fast_out);
          XmlWriter general(general_out);
          for (XmlWriter* w : {&fast, &general}) {
            w->start_document(version, "utf-8", Standalone::Absent);
            w->start_element({"svg", {}, "S"}, {}, {});
            w->characters_general(std::string(filler, 'f'));
            w->start_element({"g", {}, "S"}, {}, {});
            if (after_text) w->characters_general("t");
          }
          fast.characters(texts[t]);
          general.characters_general(texts[t]);
          for (XmlWriter* w : {&fast, &general}) {
            w->end_element({"g", {}, "S"});
            w->end_element({"svg", {}, "S"});
          }
          ASSERT_EQ(fast_out.str(), general_out.str()) << version << " " << filler << " " << texts[t];
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 10000u);
}

// XML 1.1 admits its restricted characters only as references; written raw
// they made output that fails to read back.
TEST(Writer, RestrictedCharactersOfXml11AreReferences) {
  Script s;
  s.doc("1.1").open("svg", {attr("aria-label", "a\x01\x7F\u0085\u0086b")});
  s.text("\x1F\t\u0080\u009F\u00A0").close("svg");
  EXPECT_EQ(s.out(),
            "<?xml version=\"1.1\" encoding=\"utf-8\"?>\n"
            "<svg xmlns=\"S\" aria-label=\"a&#x1;&#x7F;\u0085&#x86;b\">"
            "&#x1F;\t&#x80;&#x9F;\u00A0</svg>");
  Script v10;
  v10.doc("1.0").open("svg", {attr("a", "\x7F\u0086")}).text("\x7F\u0080").close("svg");
  EXPECT_EQ(v10.out(), std::string(kDecl) + "\n<svg xmlns=\"S\" a=\"\x7F\u0086\">\x7F\u0080</svg>");
}

TEST(Writer, CarriageReturnEscapedInAttributesOnly) {
  Script s;
  s.doc().open("svg", {attr("d", "1\r2")}).text("3\r\n4").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg xmlns=\"S\" d=\"1&#xD;2\">3\r\n4</svg>"}));
}

TEST(Writer, EmptyDefaultNamespaceIsNeverDeclared) {
  Script s("");
  s.doc().open("svg").open("g").close("g").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg>", "  <g/>", "</svg>"}));
}

TEST(Writer, RedeclarationFollowsNearestEnclosingBinding) {
  Script s;
  s.doc().open_in("svg", "A").open_in("g", "B").open_in("g", "A").close("g").close("g").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg xmlns=\"A\">", "  <g xmlns=\"B\">", "    <g xmlns=\"A\"/>",
                            "  </g>", "</svg>"}));
}

TEST(Writer, BindingIsDeclaredAgainAfterItsScopeCloses) {
  Script s;
  s.doc().open_in("svg", "").open_in("g", "A").close("g").open_in("g", "A").close("g").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg>", "  <g xmlns=\"A\"/>", "  <g xmlns=\"A\"/>", "</svg>"}));
}

// The SVG namespace as the default with nothing in scope is pushed and
// declared by a fast path: random nestings of bindings from a pool holding
// it (as the constant and as a copy) must come out as the same nestings with
// a URI of its length that no fast path knows, the general path, written in
// its place. A view of the constant's first bytes is no SVG namespace.
TEST(Writer, TheSvgDefaultIsWrittenAsAnyOtherUriWouldBe) {
  const std::string svg_copy(kSvgNamespace);
  const std::string stand_in = "http://www.w3.org/2000/svX";
  const std::string svg_start(kSvgNamespace.substr(0, 20));
  ASSERT_EQ(stand_in.size(), kSvgNamespace.size());
  std::uint32_t state = 2024;
  const auto next = [&state](std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  for (int round = 0; round < 400; ++round) {
    // Each step: open with up to two bindings, or close; two roots in a row
    // now and then, each beginning with nothing in scope.
    struct Step {
      int kind;  // 0 open, 1 close
      std::vector<std::pair<std::string, int>> bindings;  // prefix, pool index
    };
    std::vector<Step> steps;
    int depth = 0;
    for (int i = 0; i < 12; ++i) {
      if (depth > 0 && next(3) == 0) {
        steps.push_back({1, {}});
        --depth;
        continue;
      }
      Step step{0, {}};
      const std::uint32_t n = next(3);
      if (n >= 1) step.bindings.push_back({"", static_cast<int>(next(5))});
      if (n == 2) step.bindings.push_back({next(2) == 0 ? "x" : "xlink", static_cast<int>(next(5))});
      steps.push_back(step);
      ++depth;
    }
    while (depth-- > 0) steps.push_back({1, {}});
    const auto run = [&steps](const std::array<std::string_view, 5>& pool, std::string_view version) {
      OutputBuffer out;
      XmlWriter w(out);
      w.start_document(version, "utf-8", Standalone::Absent);
      for (const Step& step : steps) {
        if (step.kind == 1) {
          w.end_element({"e", {}, {}});
          continue;
        }
        std::vector<NamespaceBinding> bindings;
        for (const auto& [prefix, index] : step.bindings) bindings.push_back({prefix, pool[index]});
        w.start_element({"e", {}, {}}, std::span<const XmlAttribute>{}, bindings);
      }
      return out.str();
    };
    for (std::string_view version : {"1.0", "1.1"}) {
      std::string general = run({stand_in, stand_in, "", "u", svg_start}, version);
      for (std::size_t at = general.find(stand_in); at != std::string::npos; at = general.find(stand_in, at)) {
        general.replace(at, stand_in.size(), kSvgNamespace);
      }
      ASSERT_EQ(run({kSvgNamespace, svg_copy, "", "u", kSvgNamespace.substr(0, 20)}, version), general) << round;
    }
  }
}

TEST(Writer, DeclarationWrittenAutomatically) {
  Script s;
  s.open("svg").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg xmlns=\"S\"/>"}));
}

TEST(Writer, SecondDeclarationFailsAndWritesNothing) {
  Script s;
  s.open("svg");
  const std::string before = s.out();
  s.doc();
  EXPECT_EQ(s.last().kind, WriteErrorKind::SecondDeclaration);
  EXPECT_EQ(s.out(), before);

  Script t;
  t.doc();
  EXPECT_EQ(t.last().kind, WriteErrorKind::None);
  t.doc();
  EXPECT_EQ(t.last().kind, WriteErrorKind::SecondDeclaration);
}

TEST(Writer, NamespaceValuesAreEscaped) {
  Script s("a\"b&c");
  s.open("svg").close("svg");
  EXPECT_EQ(s.out(), lines({kDecl, "<svg xmlns=\"a&quot;b&amp;c\"/>"}));
}

TEST(Writer, PrefixedBindingsAndNames) {
  OutputBuffer out;
  XmlWriter w(out);
  std::vector<NamespaceBinding> bindings{{"", "S"}, {"x", "X"}, {"xml", "http://www.w3.org/XML/1998/namespace"}};
  std::vector<XmlAttribute> attrs{{{"href", "x", "X"}, "#a"}};
  w.start_element({"svg", "s", "S"}, attrs, bindings);
  w.end_element({"svg", "s", "S"});
  EXPECT_EQ(out.str(), lines({kDecl, "<s:svg xmlns=\"S\" xmlns:x=\"X\" x:href=\"#a\"/>"}));
}

// The usual declaration is written as one constant: it must be the one the
// general path writes, and every other declaration must come from that path.
TEST(Writer, DeclarationIsTheGeneralPathsAtEveryArgument) {
  for (std::string_view version : {"1.0", "1.1", "1.00", "1"}) {
    for (std::string_view encoding : {"utf-8", "UTF-8", "utf-16", "utf-", "", "iso-8859-1-and-some-more-bytes"}) {
      for (Standalone standalone : {Standalone::Absent, Standalone::Yes, Standalone::No}) {
        OutputBuffer general;
        append_declaration(general, version, encoding, standalone);
        OutputBuffer out;
        XmlWriter w(out);
        // A copy, so that nothing can hang on where the text lies.
        const std::string encoding_copy(encoding);
        EXPECT_EQ(w.start_document(version, encoding_copy, standalone).kind, WriteErrorKind::None);
        EXPECT_EQ(out.str(), general.str()) << version << " " << encoding << " " << static_cast<int>(standalone);
        // What follows sees the declaration as written: a line break before
        // the root, and restricted characters as references in XML 1.1 alone.
        const NamespaceBinding binding{"", "S"};
        w.start_element({"svg", {}, "S"}, {}, std::span<const NamespaceBinding>(&binding, 1));
        w.characters("\x01");
        w.end_element({"svg", {}, "S"});
        EXPECT_EQ(out.str(), general.str() + "\n<svg xmlns=\"S\">" + (version == "1.1" ? "&#x1;" : "\x01") + "</svg>")
            << version << " " << encoding << " " << static_cast<int>(standalone);
      }
    }
  }
  OutputBuffer general;
  append_declaration(general, "1.0", "utf-8", Standalone::Absent);
  Script s;
  s.open("svg").close("svg");
  EXPECT_EQ(s.out(), general.str() + "\n<svg xmlns=\"S\"/>");
}

// A namespace URI with nothing to escape is copied in one piece: every URI
// must come out as the escaping path writes the same text as an attribute
// value, in either version and under every kind of prefix.
TEST(Writer, NamespaceUrisAreWrittenAsAttributeValuesAre) {
  std::vector<std::string> uris = {"", "S", "http://www.w3.org/2000/svg", "urn:a b\tc", std::string(300, 'u'),
                                   "a&b", "<>", "q\"'", "l\nf\rc", "\x7F\xC2\x85\xC2\x86\x01",
                                   std::string(40, 'v') + "&"};
  std::uint32_t state = 12345;
  const std::string_view alphabet = "abcXYZ019:/.-_ \t&<>\"'\n\r\x7F\x01";
  for (int i = 0; i < 300; ++i) {
    std::string uri;
    for (std::size_t k = 0, n = i % 40; k < n; ++k) {
      state = state * 1103515245u + 12345u;
      // Mostly plain, now and then a byte to escape.
      uri += (state >> 24) % 8 == 0 ? alphabet[(state >> 8) % alphabet.size()] : alphabet[(state >> 8) % 14];
    }
    uris.push_back(uri);
  }
  for (std::string_view version : {"1.0", "1.1"}) {
    for (std::string_view prefix : {"", "x", "xml", "xmlns", "a-rather-long-prefix"}) {
      for (const std::string& uri : uris) {
        OutputBuffer out;
        XmlWriter w(out);
        w.start_document(version, "utf-8", Standalone::Absent);
        const NamespaceBinding bindings[] = {{prefix, uri}, {"y", uri}};
        const std::vector<XmlAttribute> attrs = {attr("a", uri)};
        w.start_element({"svg", prefix, uri}, attrs, bindings);
        w.end_element({"svg", prefix, uri});
        const std::string written = out.str();
        const std::size_t value = written.find(" a=\"");
        ASSERT_NE(value, std::string::npos) << written;
        const std::string escaped = written.substr(value + 4, written.rfind('"') - value - 4);
        std::string declarations;
        if (prefix.empty() ? !uri.empty() : prefix != "xml" && prefix != "xmlns") {
          declarations = (prefix.empty() ? std::string(" xmlns") : " xmlns:" + std::string(prefix)) + "=\"" + escaped + "\"";
        }
        declarations += " xmlns:y=\"" + escaped + "\"";
        EXPECT_NE(written.find(declarations + " a=\""), std::string::npos) << version << " " << prefix << " " << written;
      }
    }
  }
}

TEST(Writer, StandaloneIsWrittenWhenGiven) {
  OutputBuffer out;
  XmlWriter w(out);
  w.start_document("1.0", "utf-8", Standalone::No);
  EXPECT_EQ(out.str(), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>");
}

TEST(Writer, IndentationIsCappedForDeepNesting) {
  Script s;
  const int depth = 100;
  for (int i = 0; i < depth; ++i) s.open("g");
  for (int i = 0; i < depth; ++i) s.close("g");
  const std::string out = s.out();
  // Line k (1-based among element lines) is indented min(k - 1, 30) units.
  std::size_t longest_indent = 0;
  std::size_t pos = 0;
  while ((pos = out.find('\n', pos)) != std::string::npos) {
    ++pos;
    std::size_t n = 0;
    while (pos + n < out.size() && out[pos + n] == ' ') ++n;
    longest_indent = std::max(longest_indent, n);
  }
  EXPECT_EQ(longest_indent, 60u);
  EXPECT_NE(out.find("\n" + std::string(58, ' ') + "<g>\n" + std::string(60, ' ') + "<g>"),
            std::string::npos);
  EXPECT_LT(out.size(), static_cast<std::size_t>(depth) * 150);
}

// End tags of names of every length, with and without a prefix, after text
// and after markup, at every offset in the output's blocks: the end tag
// written inline and the one that first takes room or copies a long name
// give the same bytes, held here to the layout built by hand.
TEST(Writer, EndTagsOfEveryNameLengthAtEveryBlockOffset) {
  Script s;
  s.open("r");
  std::string expected = std::string(kDecl) + "\n<r xmlns=\"S\">";
  std::size_t step = 0;
  for (const std::size_t prefix_size : {0, 1, 5, 64, 65, 70}) {
    const std::string prefix(prefix_size, 'p');
    for (std::size_t local_size = 1; local_size <= 150; ++local_size) {
      const std::string local(local_size, static_cast<char>('a' + local_size % 26));
      const std::string qualified = prefix.empty() ? local : prefix + ":" + local;
      const QualifiedName name{local, prefix, "S"};
      // Text of a length that moves the next tag through a block's end.
      const std::string text((step * 37) % 211, 't');
      s.writer().start_element(name, {}, {});
      if (step % 2 == 0) {
        s.text(text);
        expected += "\n  <" + qualified + ">" + text + "</" + qualified + ">";
      } else {
        s.open("g").close("g");
        expected += "\n  <" + qualified + ">\n    <g/>\n  </" + qualified + ">";
      }
      s.writer().end_element(name);
      ++step;
    }
  }
  s.close("r");
  expected += "\n</r>";
  EXPECT_TRUE(s.out() == expected);
}

// Pieces of every size, written through each way in, across many blocks of
// growing size, read back in order.
TEST(OutputBuffer, KeepsEveryByteInOrderAcrossBlocks) {
  OutputBuffer buffer;
  std::string expected;
  std::size_t step = 0;
  while (expected.size() < (std::size_t{12} << 20)) {
    const std::size_t n = (step * 7919) % 3000;
    const std::string piece(n, static_cast<char>('a' + step % 26));
    switch (step % 5) {
      case 0:
        buffer.append(piece);
        break;
      case 1:
        if (n > 0) std::memcpy(buffer.extend(n), piece.data(), n);
        break;
      case 2: {
        // Room beyond the piece may be written over; only committed bytes count.
        char* at = buffer.room(n + 64);
        std::memset(at, '#', n + 64);
        if (n > 0) std::memcpy(at, piece.data(), n);
        buffer.commit(at + n);
        break;
      }
      case 3: {
        // The piece in two halves, the second in room asked for from where
        // the first ends, which may be a new block.
        const std::size_t half = n / 2;
        char* at = buffer.room(half);
        if (half > 0) std::memcpy(at, piece.data(), half);
        at = buffer.room_from(at + half, n - half);
        if (n > half) std::memcpy(at, piece.data() + half, n - half);
        buffer.commit(at + (n - half));
        break;
      }
      default:
        for (char c : piece) buffer.push_back(c);
    }
    expected += piece;
    ++step;
    // While the output fits one block, size() and copy_to() take their
    // short way: held to append_to(), which walks the blocks.
    if (expected.size() < 20000) {
      std::string walked;
      buffer.append_to(walked);
      ASSERT_EQ(buffer.size(), walked.size());
      std::string copied(walked.size(), '\0');
      buffer.copy_to(copied.data());
      ASSERT_TRUE(copied == walked && walked == expected);
    }
  }
  ASSERT_EQ(buffer.size(), expected.size());
  EXPECT_TRUE(buffer.str() == expected);
  std::string copied(expected.size(), '\0');
  buffer.copy_to(copied.data());
  EXPECT_TRUE(copied == expected);
  std::string appended = "head";
  buffer.append_to(appended);
  EXPECT_TRUE(appended == "head" + expected);
}

// A buffer cleared for reuse starts empty, and one reserved for a document
// takes it without a further block.
TEST(OutputBuffer, ClearAndReserve) {
  OutputBuffer buffer;
  buffer.append(std::string(10000, 'x'));
  buffer.clear(1 << 20);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.str(), "");
  buffer.reserve(100000);
  char* first = buffer.extend(1);
  char* next = buffer.extend(99999);
  EXPECT_EQ(next, first + 1);
  buffer.clear(0);
  EXPECT_EQ(buffer.size(), 0u);
  buffer.append("after");
  EXPECT_EQ(buffer.str(), "after");

  // Several blocks cleared down to the first, which is kept, and an empty
  // buffer cleared.
  OutputBuffer blocks;
  blocks.clear(1 << 20);
  EXPECT_EQ(blocks.size(), 0u);
  for (int i = 0; i < 20; ++i) blocks.append(std::string(3000, static_cast<char>('a' + i)));
  blocks.clear(1 << 20);
  EXPECT_EQ(blocks.size(), 0u);
  blocks.append("again");
  EXPECT_EQ(blocks.str(), "again");
}

}  // namespace
}  // namespace svg_sift::xml
