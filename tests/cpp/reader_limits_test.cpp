// Reader limits at their exact boundaries, the amplification guard, and
// truncated documents.
#include <gtest/gtest.h>

#include <string>

#include "common/limits.hpp"
#include "reader_test_util.hpp"

namespace svg_sift::xml {
namespace {

using testing::reads;
using testing::render;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

TEST(ReaderLimits, NameLength) {
  const std::string ok(1001, 'n');
  const std::string long_name(1002, 'n');
  EXPECT_TRUE(reads("<" + ok + "/>"));
  EXPECT_FALSE(reads("<" + long_name + "/>"));
  EXPECT_TRUE(reads("<a " + ok + "='1'/>"));
  EXPECT_FALSE(reads("<a " + long_name + "='1'/>"));
  EXPECT_TRUE(reads("<a><?" + ok + "?></a>"));
  EXPECT_FALSE(reads("<a><?" + long_name + "?></a>"));
  EXPECT_TRUE(reads("<!DOCTYPE a [<!ENTITY " + ok + " 'x'>]><a/>"));
  EXPECT_FALSE(reads("<!DOCTYPE a [<!ENTITY " + long_name + " 'x'>]><a/>"));
  // The limit is checked as a character is added: 1000 bytes and one more
  // character of any length pass; 1001 bytes and one more fail.
  EXPECT_TRUE(reads("<" + std::string(1000, 'n') + "\xC3\xA9/>"));
  EXPECT_FALSE(reads("<" + std::string(1001, 'n') + "\xC3\xA9/>"));
  // A prefixed name counts whole.
  EXPECT_TRUE(reads("<p:" + std::string(999, 'n') + " xmlns:p='u'/>"));
  EXPECT_FALSE(reads("<p:" + std::string(1000, 'n') + " xmlns:p='u'/>"));
}

TEST(ReaderLimits, AttributeCount) {
  auto tag = [](int attributes, int declarations) {
    std::string s = "<a";
    for (int i = 0; i < attributes; ++i) s += " a" + std::to_string(i) + "='v'";
    for (int i = 0; i < declarations; ++i) s += " xmlns:p" + std::to_string(i) + "='u'";
    return s + "/>";
  };
  EXPECT_TRUE(reads(tag(200, 0)));
  EXPECT_FALSE(reads(tag(201, 0)));
  EXPECT_TRUE(reads(tag(200, 300)));
  const std::string doc = tag(200, 3);
  XmlReader reader(doc);
  reader.next_event();
  const XmlEvent* e = reader.next_event();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->attributes.size(), 200u);
  EXPECT_EQ(e->declarations.size(), 3u);
}

TEST(ReaderLimits, AttributeValueLength) {
  ReaderLimits limits;
  limits.max_attribute_value_bytes = 10;
  // Both quotes: a short double-quoted value is read from the block at its
  // name, a single-quoted one by the value scan.
  for (const std::string q : {"'", "\""}) {
    EXPECT_TRUE(reads("<a b=" + q + std::string(11, 'v') + q + "/>", limits)) << q;
    EXPECT_FALSE(reads("<a b=" + q + std::string(12, 'v') + q + "/>", limits)) << q;
    EXPECT_FALSE(reads("<a b=" + q + std::string(13, 'v') + q + " c=" + q + "v" + q + "/>", limits)) << q;
    EXPECT_TRUE(reads("<a b=" + q + std::string(10, 'v') + "&lt;" + q + "/>", limits)) << q;
    EXPECT_FALSE(reads("<a b=" + q + std::string(11, 'v') + "&lt;" + q + "/>", limits)) << q;
    EXPECT_TRUE(reads("<a b=" + q + std::string(10, 'v') + "\xC3\xA9" + q + "/>", limits)) << q;
    EXPECT_FALSE(reads("<a b=" + q + std::string(11, 'v') + "\xC3\xA9" + q + "/>", limits)) << q;
  }
  EXPECT_FALSE(reads("<!DOCTYPE a [<!ENTITY e 'vvvvvvvvvvvv'>]><a b='&e;'/>", limits));
  EXPECT_TRUE(reads("<!DOCTYPE a [<!ENTITY e 'vvvvvvvvvvv'>]><a b='&e;'/>", limits));
}

TEST(ReaderLimits, DataLength) {
  ReaderLimits limits;
  limits.max_data_bytes = 10;
  EXPECT_TRUE(reads("<a>" + std::string(11, 't') + "</a>", limits));
  EXPECT_FALSE(reads("<a>" + std::string(12, 't') + "</a>", limits));
  EXPECT_FALSE(reads("<a>" + std::string(11, 't') + "&amp;</a>", limits));
  EXPECT_TRUE(reads("<a>" + std::string(6, 't') + "<!---->" + std::string(6, 't') + "</a>", limits));
  // CDATA characters are added without the check, but the run goes on after it.
  EXPECT_TRUE(reads("<a><![CDATA[" + std::string(30, 'c') + "]]></a>", limits));
  EXPECT_FALSE(reads("<a><![CDATA[" + std::string(30, 'c') + "]]>t</a>", limits));
  EXPECT_TRUE(reads("<a><?p " + std::string(11, 'd') + "?></a>", limits));
  EXPECT_FALSE(reads("<a><?p " + std::string(12, 'd') + "?></a>", limits));
  // Replacement text adds to the run like any other (the subset's own text
  // must fit too).
  limits.max_data_bytes = 40;
  for (const std::string decl : {"<!DOCTYPE a [<!ENTITY e 'eeeee'>]>", "<!DOCTYPE a [<!ENTITY e 'eeeee<b/>'>]>"}) {
    EXPECT_TRUE(reads(decl + "<a><b/>" + std::string(36, 't') + "&e;</a>", limits)) << decl;
    EXPECT_FALSE(reads(decl + "<a><b/>" + std::string(37, 't') + "&e;</a>", limits)) << decl;
  }
  limits.max_data_bytes = 10;
  // A character reference adds one character, of up to four bytes.
  EXPECT_TRUE(reads("<a>" + std::string(10, 't') + "&#x1F600;</a>", limits));
  EXPECT_FALSE(reads("<a>" + std::string(10, 't') + "&#x1F600;&#xE9;</a>", limits));
  EXPECT_FALSE(reads("<a>" + std::string(11, 't') + "&#xE9;</a>", limits));
  EXPECT_TRUE(reads("<a>" + std::string(8, 't') + "&#xE9;&#x20AC;</a>", limits));
  EXPECT_FALSE(reads("<a>" + std::string(9, 't') + "&#xE9;&#x20AC;</a>", limits));
  // Single bytes between references, each added on its own.
  EXPECT_TRUE(reads("<a>t&amp;t&amp;t&amp;t&amp;t&amp;t</a>", limits));
  EXPECT_FALSE(reads("<a>t&amp;t&amp;t&amp;t&amp;t&amp;tt</a>", limits));
  EXPECT_FALSE(reads("<a>t&amp;t&amp;t&amp;t&amp;t&amp;t&amp;<b/></a>", limits));
  // The document type declaration fails as soon as its text is longer.
  limits.max_data_bytes = 12;
  EXPECT_TRUE(reads("<!DOCTYPE a><a/>", limits));
  EXPECT_FALSE(reads("<!DOCTYPE ab><a/>", limits));
}

TEST(ReaderLimits, DataLengthAtItsRealSize) {
  const std::size_t limit = limits::kMaxDataBytes;
  std::string doc = "<a>" + std::string(limit + 1, 't') + "</a>";
  EXPECT_TRUE(reads(doc));
  doc.insert(3, "t");
  EXPECT_FALSE(reads(doc));
}

TEST(ReaderLimits, ExpansionCount) {
  const std::string decl = "<!DOCTYPE a [<!ENTITY x 'X'>";
  // The outer reference counts: 1 + 2 succeed, 1 + 3 fail.
  EXPECT_EQ(render(decl + "<!ENTITY e '&x;&x;'>]><a>&e;</a>"), "doc(1.0 UTF-8) <a> c\"XX\" </a> end");
  EXPECT_EQ(render(decl + "<!ENTITY e '&x;&x;&x;'>]><a>&e;</a>"), "doc(1.0 UTF-8) <a> ERROR");
  // Nesting: three levels succeed, four fail.
  const std::string chain = "<!DOCTYPE a [<!ENTITY d 'D'><!ENTITY c '&d;'><!ENTITY b '&c;'><!ENTITY a '&b;'>]>";
  EXPECT_EQ(render(chain + "<a>&b;</a>"), "doc(1.0 UTF-8) <a> c\"D\" </a> end");
  EXPECT_EQ(render(chain + "<a>&a;</a>"), "doc(1.0 UTF-8) <a> ERROR");
  // Empty replacement text is not an expansion.
  EXPECT_TRUE(reads("<!DOCTYPE a [<!ENTITY z ''><!ENTITY e '&z;&z;&z;&z;&z;'>]><a>&e;</a>"));
  // References in the document itself each start afresh.
  EXPECT_TRUE(reads(decl + "<!ENTITY e '&x;&x;'>]><a>" + repeat("&e;", 1000) + "</a>"));
  // A self-referring entity stops at the count.
  EXPECT_FALSE(reads("<!DOCTYPE a [<!ENTITY e 'x&e;'>]><a>&e;</a>"));
  // Parameter entities inside the subset count too.
  const std::string pe = "<!DOCTYPE a [<!ENTITY % d ''><!ENTITY % c '%d;'><!ENTITY % b '%c;'>";
  EXPECT_TRUE(reads("<!DOCTYPE a [<!ENTITY % p3 ' '><!ENTITY % p2 '&#37;p3;'><!ENTITY % p1 '&#37;p2;'>%p1;]><a/>"));
  EXPECT_FALSE(reads(
      "<!DOCTYPE a [<!ENTITY % p4 ' '><!ENTITY % p3 '&#37;p4;'><!ENTITY % p2 '&#37;p3;'><!ENTITY % p1 "
      "'&#37;p2;'>%p1;]><a/>"));
  EXPECT_TRUE(reads(pe + "]><a/>"));
}

TEST(ReaderLimits, PendingExpansionText) {
  // Expanding y from inside e leaves exactly `pad` characters of e waiting.
  auto doc = [](std::size_t pad) {
    return "<!DOCTYPE a [<!ENTITY y 'Y'><!ENTITY e '&y;" + std::string(pad, 'p') + "'>]><a>&e;</a>";
  };
  EXPECT_TRUE(reads(doc(limits::kMaxPendingExpansionChars)));
  EXPECT_FALSE(reads(doc(limits::kMaxPendingExpansionChars + 1)));
  // Characters, not bytes, are counted.
  auto doc2 = [](std::size_t pad) {
    return "<!DOCTYPE a [<!ENTITY y 'Y'><!ENTITY e '&y;" + repeat("\xC3\xA9", pad) + "'>]><a>&e;</a>";
  };
  EXPECT_TRUE(reads(doc2(limits::kMaxPendingExpansionChars)));
  EXPECT_FALSE(reads(doc2(limits::kMaxPendingExpansionChars + 1)));
  // Expanding y from inside m from inside e leaves the rest of m and the rest
  // of e waiting; in `wide` the rest of e is two bytes a character.
  auto nested = [](std::size_t rest_of_m, std::size_t rest_of_e, bool wide) {
    const std::string e_rest = wide ? repeat("\xC3\xA9", rest_of_e) : std::string(rest_of_e, 'p');
    return "<!DOCTYPE a [<!ENTITY y 'Y'><!ENTITY m '&y;" + std::string(rest_of_m, 'q') + "'><!ENTITY e '&m;" +
           e_rest + "'>]><a>&e;&e;</a>";
  };
  const std::size_t half = limits::kMaxPendingExpansionChars / 2;
  for (bool wide : {false, true}) {
    EXPECT_TRUE(reads(nested(half, limits::kMaxPendingExpansionChars - half, wide))) << wide;
    EXPECT_FALSE(reads(nested(half, limits::kMaxPendingExpansionChars - half + 1, wide))) << wide;
    EXPECT_FALSE(reads(nested(half + 1, limits::kMaxPendingExpansionChars - half, wide))) << wide;
  }
}

// A document whose entity of `length` characters is referenced `count` times,
// padded with a comment of spaces to exactly `total` characters (when given).
std::string amplifier(std::size_t length, std::size_t count, std::size_t total, bool in_attribute) {
  std::string doc = "<!DOCTYPE a [<!ENTITY e '" + std::string(length, 'x') + "'>]>";
  doc += in_attribute ? "<a b='" + repeat("&e;", count) + "'/>" : "<a>" + repeat("&e;", count) + "</a>";
  if (total > 0) {
    const std::size_t frame = std::string_view("<!---->").size();
    EXPECT_GE(total, doc.size() + frame);
    doc += "<!--" + std::string(total - doc.size() - frame, ' ') + "-->";
    EXPECT_EQ(doc.size(), total);
  }
  return doc;
}

TEST(ReaderLimits, AmplificationGuard) {
  const std::size_t budget = limits::kMaxExpansionTotalChars;
  ASSERT_EQ(budget % 65536, 0u);
  const std::size_t count = budget / 65536;
  for (bool in_attribute : {false, true}) {
    // A small input: the total bound decides. Exactly the budget passes.
    const std::string at_budget = amplifier(65536, count, 0, in_attribute);
    ASSERT_LT(at_budget.size() * limits::kMaxExpansionRatio, budget);
    EXPECT_TRUE(reads(at_budget)) << in_attribute;
    // One character more fails.
    std::string over = at_budget;
    over.insert(over.find("]>"), "<!ENTITY f 'z'>");
    over.insert(over.find(in_attribute ? "'/>" : "</a>"), "&f;");
    EXPECT_FALSE(reads(over)) << in_attribute;

    // A larger input: the ratio decides. 10,080,000 characters of expansion
    // need an input of at least 100,800 characters.
    const std::size_t total = 90000 * 112 / limits::kMaxExpansionRatio;
    EXPECT_TRUE(reads(amplifier(90000, 112, total, in_attribute))) << in_attribute;
    EXPECT_FALSE(reads(amplifier(90000, 112, total - 1, in_attribute))) << in_attribute;
  }
}

TEST(ReaderLimits, TruncatedDocumentsFailCleanly) {
  const std::string docs[] = {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE svg [\n<!ENTITY e \"<g a='&#x41;'/>\">\n"
      "<!ENTITY % p \"<!ENTITY f 'F'>\">%p;<!ATTLIST svg a CDATA '>'>]>\n"
      "<!-- c --><?pi d?><svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:x=\"X\" x:b=\"&amp;&lt;\">"
      "t&e;&f;<![CDATA[c]]>\xC3\xA9<x:y/></svg>",
      "\xEF\xBB\xBF<a b='1'\r\n c=\"2\">\t<b>&#65;&#x42;</b></a>",
      std::string("\xFF\xFE<\0a\0>\0\x3D\xD8\x00\xDE<\0/\0a\0>\0", 20),
      "<?xml version='1.0' encoding='latin1'?><a>\xE9</a>",
  };
  for (const std::string& doc : docs) {
    ASSERT_TRUE(reads(doc)) << doc;
    for (std::size_t n = 0; n < doc.size(); ++n) {
      // An exact-size heap copy lets the address sanitizer catch over-reads.
      std::unique_ptr<char[]> copy(new char[n + 1]);
      std::copy(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(n), copy.get());
      EXPECT_FALSE(reads(std::string_view(copy.get(), n))) << n << ": " << doc.substr(0, n);
    }
  }
}

}  // namespace
}  // namespace svg_sift::xml
