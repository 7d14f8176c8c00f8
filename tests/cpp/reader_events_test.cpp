// Reader event sequences for small documents: structure, text splitting,
// references, entities, namespaces and the failures among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_test_util.hpp"
#include "xml/name_tables.hpp"

namespace svg_sift::xml {
namespace {

using testing::render;

struct Case {
  const char* input;
  const char* events;
};

void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(render(c.input), c.events) << "input: " << c.input;
}

TEST(ReaderEvents, DocumentStructure) {
  run_table({
      {"<svg/>", "doc(1.0 UTF-8) <svg> </svg> end"},
      {"<?xml version=\"1.0\"?><svg/>", "doc(1.0 UTF-8) <svg> </svg> end"},
      {"<?xml version='1.1' encoding='utf-8' standalone='yes'?><a/>", "doc(1.1 utf-8 yes) <a> </a> end"},
      {"<?xml version=\"1.0\" standalone=\"no\" ?><a/>", "doc(1.0 UTF-8 no) <a> </a> end"},
      {"<?xml version=\"2.0\"?><a/>", "ERROR"},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", "ERROR"},
      {"<?xml version=\"1.0\"encoding=\"utf-8\"?><a/>", "ERROR"},
      {"<?xml encoding=\"utf-8\"?><a/>", "ERROR"},
      {" <?xml version=\"1.0\"?><a/>", "doc(1.0 UTF-8) ERROR"},
      {"<a/><?xml version=\"1.0\"?>", "doc(1.0 UTF-8) <a> </a> ERROR"},
      {"<a><?XmL x?></a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"", "ERROR"},
      {"\xEF\xBB\xBF", "ERROR"},
      {"  ", "doc(1.0 UTF-8) ERROR"},
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<?pi data here?>\n<a/>\n<!-- d -->\n<?q?>\n",
       "doc(1.0 UTF-8) ?pi data here <a> </a> ?q end"},
      {"<a/>x", "doc(1.0 UTF-8) <a> </a> ERROR"},
      {"<a/><b/>", "doc(1.0 UTF-8) <a> </a> ERROR"},
      {"<a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a></b>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a><b></a></b>", "doc(1.0 UTF-8) <a> <b> ERROR"},
      {"<a/><!-- open", "doc(1.0 UTF-8) <a> </a> ERROR"},
      {"<a/><?pi open", "doc(1.0 UTF-8) <a> </a> ERROR"},
      {"<a/>&amp;", "doc(1.0 UTF-8) <a> </a> ERROR"},
      {"&amp;<a/>", "doc(1.0 UTF-8) ERROR"},
      {"<!DOCTYPE a><!DOCTYPE a><a/>", "doc(1.0 UTF-8) ERROR"},
      {"<a/><!DOCTYPE a>", "doc(1.0 UTF-8) <a> </a> ERROR"},
      {"<a><!DOCTYPE a></a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<![CDATA[x]]><a/>", "doc(1.0 UTF-8) ERROR"},
      {"<a/><![CDATA[x]]>", "doc(1.0 UTF-8) <a> </a> ERROR"},
      {"<a b='1' b='2'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a b='1'c='2'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a b=1/>", "doc(1.0 UTF-8) ERROR"},
      {"<a b='<'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a><!-- a -- b --></a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a:b:c xmlns:a='u'/>", "doc(1.0 UTF-8) ERROR"},
      {"<:a/>", "doc(1.0 UTF-8) ERROR"},
      {"<a:/>", "doc(1.0 UTF-8) ERROR"},
      {"<1a/>", "doc(1.0 UTF-8) ERROR"},
      {"<\xC3\xA9t\xC3\xA9 \xC3\xA0='1'/>", "doc(1.0 UTF-8) <\xC3\xA9t\xC3\xA9 \xC3\xA0=\"1\"> </\xC3\xA9t\xC3\xA9> end"},
      {"<a>\xC3\x97</a>", "doc(1.0 UTF-8) <a> c\"\xC3\x97\" </a> end"},
      {"<\xC3\x97/>", "doc(1.0 UTF-8) ERROR"},
  });
}

TEST(ReaderEvents, TextRuns) {
  run_table({
      {"<a> <b/> </a>", "doc(1.0 UTF-8) <a> w\" \" <b> </b> w\" \" </a> end"},
      {"<a>x<!--c-->y</a>", "doc(1.0 UTF-8) <a> c\"x\" c\"y\" </a> end"},
      {"<a> <!--c--> </a>", "doc(1.0 UTF-8) <a> w\" \" w\" \" </a> end"},
      {"<a>x<![CDATA[<y>]]>z</a>", "doc(1.0 UTF-8) <a> c\"x\" c\"<y>z\" </a> end"},
      {"<a> <![CDATA[ ]]> </a>", "doc(1.0 UTF-8) <a> w\" \" w\"  \" </a> end"},
      {"<a><![CDATA[]]></a>", "doc(1.0 UTF-8) <a> </a> end"},
      {"<a>x<?p?>y</a>", "doc(1.0 UTF-8) <a> c\"x\" ?p c\"y\" </a> end"},
      {"<a>\r\n\t </a>", "doc(1.0 UTF-8) <a> w\"\r\n\t \" </a> end"},
      {"<a>a\r\nb</a>", "doc(1.0 UTF-8) <a> c\"a\r\nb\" </a> end"},
      {"<a>' \" = > /> ?> --></a>", "doc(1.0 UTF-8) <a> c\"' \" = > /> ?> -->\" </a> end"},
      {"<a>]]></a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>]] ]></a>", "doc(1.0 UTF-8) <a> c\"]] ]>\" </a> end"},
      {"<a>\xC2\xA0</a>", "doc(1.0 UTF-8) <a> c\"\xC2\xA0\" </a> end"},
      {"<a>&#32;</a>", "doc(1.0 UTF-8) <a> w\" \" </a> end"},
      {"<a>&#x20;&#9;x</a>", "doc(1.0 UTF-8) <a> c\" \tx\" </a> end"},
  });
}

TEST(ReaderEvents, References) {
  run_table({
      {"<a>&lt;&gt;&amp;&apos;&quot;</a>", "doc(1.0 UTF-8) <a> c\"<>&'\"\" </a> end"},
      {"<a>&#x41;&#65;&#+65;&#x+4a;&#x4A;</a>", "doc(1.0 UTF-8) <a> c\"AAAJJ\" </a> end"},
      {"<a>&#X41;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&#0;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&#1;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<?xml version='1.1'?><a>&#1;</a>", "doc(1.1 UTF-8) <a> c\"\x01\" </a> end"},
      {"<a>&#;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&#x;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&#12a;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&#xD800;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&#xFFFE;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&#x110000;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&#99999999999999999999;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&#x10FFFF;</a>", "doc(1.0 UTF-8) <a> c\"\xF4\x8F\xBF\xBF\" </a> end"},
      {"<a>&undefined;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&amp</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>& x</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a b=\"1&#10;2\" c='&lt;&#x9;'/>", "doc(1.0 UTF-8) <a b=\"1\n2\" c=\"<\t\"> </a> end"},
      {"<a b=\"x\ty\nz\r\"/>", "doc(1.0 UTF-8) <a b=\"x\ty\nz\r\"> </a> end"},
      {"<a b=\"'\" c='\"'/>", "doc(1.0 UTF-8) <a b=\"'\" c=\"\"\"> </a> end"},
      {"<a b='&bad;'/>", "doc(1.0 UTF-8) ERROR"},
  });
}

// Values rebuilt from references share one scratch buffer per tag, which
// grows (and moves) as the tag goes on: each value must still read right,
// whatever comes between, in the second of two tags too.
TEST(ReaderEvents, ValuesFromReferencesInOneTag) {
  std::string tag = "<r";
  std::string expected = "<r";
  for (int i = 0; i < 8; ++i) {
    const std::string body(static_cast<std::size_t>(40 * i), static_cast<char>('a' + i));
    const std::string name = std::string(1, static_cast<char>('a' + i));
    tag += " " + name + "='" + body + "&amp;" + body + "'";
    expected += " " + name + "=\"" + body + "&" + body + "\"";
    tag += " p" + name + "='" + body + "'";
    expected += " p" + name + "=\"" + body + "\"";
  }
  tag += "/>";
  expected += ">";
  EXPECT_EQ(testing::render("<x>" + tag + tag + "</x>"),
            "doc(1.0 UTF-8) <x> " + expected + " </r> " + expected + " </r> </x> end");
}

// An end tag must carry exactly the open element's name: one that only
// starts with it, in any way a name can go on, does not close it.
TEST(ReaderEvents, EndTagNames) {
  const std::string padding = "<!--" + std::string(40, 'x') + "-->";
  const struct {
    std::string end_tag;
    bool closes;
  } cases[] = {
      {"</p:ab>", true},   {"</p:ab >", true},    {"</p:ab\t\n>", true}, {"</p:abc>", false},
      {"</p:ab1>", false}, {"</p:ab.>", false},   {"</p:ab->", false},   {"</p:ab_>", false},
      {"</p:ab:c>", false}, {"</p:ab\xC3\xA9>", false}, {"</p:ab\xC2\xB7>", false}, {"</p:a>", false},
      {"</P:ab>", false},  {"</p:ab/>", false},   {"</p:ab", false},     {"</p:a", false},
  };
  for (const auto& c : cases) {
    for (const std::string& tail : {std::string(), padding}) {
      const std::string doc = "<r xmlns:p='u'><p:ab>" + c.end_tag + tail + "</r>";
      EXPECT_EQ(testing::reads(doc), c.closes) << doc;
      const std::string at_end = "<p:ab xmlns:p='u'>" + c.end_tag;
      const std::vector<char> exact(at_end.begin(), at_end.end());
      EXPECT_EQ(testing::reads(std::string_view(exact.data(), exact.size())), c.closes) << at_end;
    }
  }
}

TEST(ReaderEvents, Entities) {
  run_table({
      {"<!DOCTYPE svg [<!ENTITY e \"<g/>\">]><svg>&e;</svg>", "doc(1.0 UTF-8) <svg> <g> </g> </svg> end"},
      {"<!DOCTYPE svg [<!ENTITY e \"<g/>\">]><svg a='&e;'/>", "doc(1.0 UTF-8) <svg a=\"<g/>\"> </svg> end"},
      {"<!DOCTYPE a [<!ENTITY e \"x&f;y\"><!ENTITY f \"F\">]><a>1&e;2</a>", "doc(1.0 UTF-8) <a> c\"1xFy2\" </a> end"},
      {"<!DOCTYPE a [<!ENTITY e \"x&f;y\"><!ENTITY f \"F\">]><a b='&e;'/>", "doc(1.0 UTF-8) <a b=\"x&f;y\"> </a> end"},
      {"<!DOCTYPE a [<!ENTITY e \"&#38;lt;\">]><a>&e;</a>", "doc(1.0 UTF-8) <a> c\"<\" </a> end"},
      {"<!DOCTYPE a [<!ENTITY e \"&#60;b/>\">]><a>&e;</a>", "doc(1.0 UTF-8) <a> <b> </b> </a> end"},
      {"<!DOCTYPE a [<!ENTITY e \"1\"><!ENTITY e \"2\">]><a>&e;</a>", "doc(1.0 UTF-8) <a> c\"1\" </a> end"},
      {"<!DOCTYPE a [<!ENTITY % p \"pv\"><!ENTITY e \"[%p;]\">]><a>&e;</a>", "doc(1.0 UTF-8) <a> c\"[pv]\" </a> end"},
      {"<!DOCTYPE a [<!ENTITY % d \"<!ENTITY e 'from-pe'>\">%d;]><a>&e;</a>", "doc(1.0 UTF-8) <a> c\"from-pe\" </a> end"},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"http://example.org/x\">]><a>[&e;]</a>", "doc(1.0 UTF-8) <a> c\"[]\" </a> end"},
      {"<!DOCTYPE a [<!ENTITY e PUBLIC \"-//x//y\" \"x.ent\">]><a b='&e;'/>", "doc(1.0 UTF-8) <a b=\"\"> </a> end"},
      {"<!DOCTYPE a [<!ENTITY e \"\">]><a> &e; </a>", "doc(1.0 UTF-8) <a> w\"  \" </a> end"},
      {"<!DOCTYPE a [<!ENTITY s \" &#9;\"><!ENTITY x \"x\">]><a>&s;<b/>&s;&x;&s;</a>",
       "doc(1.0 UTF-8) <a> w\" \t\" <b> </b> c\" \tx \t\" </a> end"},
      {"<!DOCTYPE a [<!ENTITY e \"]]>\">]><a>&e;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<!DOCTYPE a [<!ENTITY e \"]]\">]><a>&e;></a>", "doc(1.0 UTF-8) <a> c\"]]>\" </a> end"},
      {"<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ATTLIST a b CDATA '>'><!NOTATION n SYSTEM 'x'><!-- c --><?p?>]><a/>",
       "doc(1.0 UTF-8) <a> </a> end"},
      {"<!DOCTYPE a [<!FOO a>]><a/>", "doc(1.0 UTF-8) ERROR"},
      {"<!DOCTYPE a [<!ATTLIST a b CDATA #FIXED 'x'>]><a/>", "doc(1.0 UTF-8) <a> </a> end"},
      {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", "doc(1.0 UTF-8) <a> </a> end"},
      {"<!DOCTYPE a PUBLIC \"-//a//b\" \"a.dtd\" [ ]><a/>", "doc(1.0 UTF-8) <a> </a> end"},
      {"<!DOCTYPE a [<!ENTITY e \"<b>\">]><a>&e;</b></a>", "doc(1.0 UTF-8) <a> <b> </b> </a> end"},
      {"<!DOCTYPE a [<!ENTITY e \"<b\">]><a>&e;/></a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a/>&e;", "doc(1.0 UTF-8) <a> </a> ERROR"},
      {"<!DOCTYPE a [%undefined;]><a/>", "doc(1.0 UTF-8) ERROR"},
      {"<!DOCTYPE a [<!ENTITY e \"&#0;\">]><a/>", "doc(1.0 UTF-8) ERROR"},
      {"<!DOCTYPE a [", "doc(1.0 UTF-8) ERROR"},
  });
}

// Single bytes between references and tags: whitespace or not, and the bytes
// the text scanner must still check, in both versions.
TEST(ReaderEvents, SingleBytesBetweenReferences) {
  run_table({
      {"<a>x&lt;y&amp;z<b/>w</a>", "doc(1.0 UTF-8) <a> c\"x<y&z\" <b> </b> c\"w\" </a> end"},
      {"<a> &lt; <b/> </a>", "doc(1.0 UTF-8) <a> c\" < \" <b> </b> w\" \" </a> end"},
      {"<!DOCTYPE a [<!ENTITY s ' '>]><a> &s;\t<b/></a>", "doc(1.0 UTF-8) <a> w\"  \t\" <b> </b> </a> end"},
      {"<a>]&gt;]<b/></a>", "doc(1.0 UTF-8) <a> c\"]>]\" <b> </b> </a> end"},
      {"<a>\x7F&lt;</a>", "doc(1.0 UTF-8) <a> c\"\x7F<\" </a> end"},
      {"<?xml version='1.1'?><a>\x7F&lt;</a>", "doc(1.1 UTF-8) <a> ERROR"},
      {"<a>\x01&lt;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>\xC3\xA9&lt;</a>", "doc(1.0 UTF-8) <a> c\"\xC3\xA9<\" </a> end"},
  });
}

// Names and references that end where their entity's text ends, and ones cut
// off by it: the readers load words and blocks past the end of the text there.
TEST(ReaderEvents, NamesAtTheEndOfReplacementText) {
  const std::string decls =
      "<!DOCTYPE a [<!ENTITY f 'F'><!ENTITY r '<tspan>t&f;</tspan>'><!ENTITY g 'x&f;'>"
      "<!ENTITY h '&f;&lt;'><!ENTITY open '<bb'><!ENTITY popen \"<p:q xmlns:p='u'\">"
      "<!ENTITY cut '&#38;lt'><!ENTITY cutf '&#38;f'><!ENTITY e '<e/>'>]>";
  const struct {
    const char* content;
    const char* events;
  } cases[] = {
      {"<a>&r;&g;&h;</a>", "doc(1.0 UTF-8) <a> <tspan> c\"tF\" </tspan> c\"xFF<\" </a> end"},
      {"<a>&e;&e;</a>", "doc(1.0 UTF-8) <a> <e> </e> <e> </e> </a> end"},
      {"<a>&open;/></a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&popen;/></a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&cut;;</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&cutf;;</a>", "doc(1.0 UTF-8) <a> ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(decls + c.content), c.events) << c.content;
}

// Names of every length around the eight bytes a short name is packed in,
// names that extend one another, enough of them for the table to grow, a
// second declaration that must lose, and in attribute values too.
TEST(ReaderEvents, EntityNamesOfEveryLength) {
  std::string decls;
  std::string refs;
  std::string expected;
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (std::size_t n = 1; n <= 20; ++n) {
    for (const std::string& name : {letters.substr(0, n), letters.substr(26 - n), "x" + std::string(n - 1, 'y')}) {
      const std::string value = "[" + name + "]";
      decls += "<!ENTITY " + name + " '" + value + "'>";
      decls += "<!ENTITY " + name + " 'second'>";
      refs += "&" + name + ";";
      expected += value;
    }
  }
  const std::string doc = "<!DOCTYPE a [" + decls + "]><a b='" + refs + "'>" + refs + "</a>";
  EXPECT_EQ(render(doc), "doc(1.0 UTF-8) <a b=\"" + expected + "\"> c\"" + expected + "\" </a> end");
  // Names the short-name reader must leave to the general one, or refuse.
  run_table({
      {"<!DOCTYPE a [<!ENTITY a:b 'C'><!ENTITY :a 'D'><!ENTITY a.b-c 'E'><!ENTITY _1 'F'>]>"
       "<a>&a:b;&:a;&a.b-c;&_1;........</a>",
       "doc(1.0 UTF-8) <a> c\"CDEF........\" </a> end"},
      {"<a>&1a;........</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&-a;........</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&a b;........</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&lt ;........</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&ltx;........</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&l;........</a>", "doc(1.0 UTF-8) <a> ERROR"},
      {"<a>&amp;&lt;&gt;&apos;&quot;</a>", "doc(1.0 UTF-8) <a> c\"&<>'\"\" </a> end"},
  });
  for (const char* unknown : {"abx", "zyx", "abcdefgx", "abcdefghx", "abcdefghijklmnopqrstuvwxyz", "xyyyyyyyyz"}) {
    EXPECT_EQ(render("<!DOCTYPE a [" + decls + "]><a>&" + unknown + ";</a>"), "doc(1.0 UTF-8) <a> ERROR") << unknown;
  }
}

TEST(ReaderEvents, Namespaces) {
  run_table({
      {"<svg xmlns='S'/>", "doc(1.0 UTF-8) <svg{S} xmlns=\"S\"> </svg{S}> end"},
      {"<p:a xmlns:p='P' p:b='1' c='2'/>", "doc(1.0 UTF-8) <p:a{P} xmlns:p=\"P\" p:b{P}=\"1\" c=\"2\"> </p:a{P}> end"},
      {"<p:a p:b='1' xmlns:p='P'/>", "doc(1.0 UTF-8) <p:a{P} xmlns:p=\"P\" p:b{P}=\"1\"> </p:a{P}> end"},
      {"<a xmlns='D'><b xmlns=''/><c/></a>",
       "doc(1.0 UTF-8) <a{D} xmlns=\"D\"> <b xmlns=\"\"> </b> <c{D}> </c{D}> </a{D}> end"},
      {"<a xmlns:p='1'><p:b xmlns:p='2'/><p:c/></a>",
       "doc(1.0 UTF-8) <a xmlns:p=\"1\"> <p:b{2} xmlns:p=\"2\"> </p:b{2}> <p:c{1}> </p:c{1}> </a> end"},
      {"<a xml:lang='en'/>", "doc(1.0 UTF-8) <a xml:lang{http://www.w3.org/XML/1998/namespace}=\"en\"> </a> end"},
      {"<x:a/>", "doc(1.0 UTF-8) ERROR"},
      {"<a x:b='1'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a><p:b xmlns:p='P'/><p:c/></a>", "doc(1.0 UTF-8) <a> <p:b{P} xmlns:p=\"P\"> </p:b{P}> ERROR"},
      {"<a xmlns:p=''/>", "doc(1.0 UTF-8) ERROR"},
      {"<a xmlns:xmlns='x'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a xmlns:xml='x'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
       "doc(1.0 UTF-8) <a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"> </a> end"},
      {"<a xmlns='http://www.w3.org/XML/1998/namespace'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a xmlns='http://www.w3.org/2000/xmlns/'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a xmlns='xml'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a xmlns='xmlns'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a xmlns='x' xmlns='y'/>", "doc(1.0 UTF-8) ERROR"},
      // Only `xmlns` itself and the prefix `xmlns` declare.
      {"<a xmlnsx='1' xmln='2' xmlns.p='3'/>", "doc(1.0 UTF-8) <a xmlnsx=\"1\" xmln=\"2\" xmlns.p=\"3\"> </a> end"},
      {"<a xmlns:p='P' xmln:b='1'/>", "doc(1.0 UTF-8) ERROR"},
      {"<a xmlns:p='&lt;u&gt;'><p:b/></a>",
       "doc(1.0 UTF-8) <a xmlns:p=\"<u>\"> <p:b{<u>}> </p:b{<u>}> </a> end"},
  });
}

// Prefixes of every length around eight bytes (up to which a prefix is its
// own key in the reader's index) and longer ones sharing their first eight
// bytes, enough of them that the index grows several times, and each
// redeclared once inside: every name is found in its own binding.
TEST(ReaderEvents, ManyPrefixes) {
  std::vector<std::string> prefixes;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    prefixes.push_back("p" + n);
    prefixes.push_back("abcdefg" + n);
    prefixes.push_back("abcdefgh" + n + "-and-more");
  }
  std::string doc = "<r";
  for (const std::string& p : prefixes) doc += " xmlns:" + p + "='u:" + p + "'";
  doc += ">";
  for (const std::string& p : prefixes) {
    doc += "<" + p + ":e " + p + ":a='1'/><" + p + ":e xmlns:" + p + "='v:" + p + "'/><" + p + ":e/>";
  }
  doc += "</r>";
  XmlReader reader(doc);
  ASSERT_EQ(reader.next_event()->kind, EventKind::StartDocument);
  ASSERT_EQ(reader.next_event()->kind, EventKind::StartElement);
  for (const std::string& p : prefixes) {
    for (const std::string uri : {"u:" + p, "v:" + p, "u:" + p}) {
      const XmlEvent* start = reader.next_event();
      ASSERT_NE(start, nullptr) << p;
      EXPECT_EQ(start->name.prefix, p);
      EXPECT_EQ(start->name.ns, uri);
      for (const XmlAttribute& a : start->attributes) EXPECT_EQ(a.name.ns, uri) << p;
      const XmlEvent* end = reader.next_event();
      ASSERT_NE(end, nullptr) << p;
      EXPECT_EQ(end->name.ns, uri);
    }
  }
  ASSERT_EQ(reader.next_event()->kind, EventKind::EndElement);
  ASSERT_EQ(reader.next_event()->kind, EventKind::EndDocument);

  // A reused reader knows none of the last document's prefixes, and the
  // built-in ones are bound as at the start, even after a document that
  // failed with the default namespace rebound.
  for (const std::string& p : {prefixes[0], prefixes[1], prefixes[2]}) {
    const std::string next = "<" + p + ":e/>";
    reader.reset(next);
    const XmlEvent* e = nullptr;
    while ((e = reader.next_event()) != nullptr && e->kind != EventKind::EndDocument) {
    }
    EXPECT_EQ(e, nullptr) << p;
    EXPECT_EQ(reader.error().kind, ReadErrorKind::Namespace) << p;
  }
  for (const char* failing : {"<r xmlns='D'><q:e/></r>", "<r xmlns='D'><e>"}) {
    reader.reset(failing);
    while (reader.next_event() != nullptr) {
    }
    reader.reset("<e xml:lang='en'/>");
    reader.next_event();
    const XmlEvent* e = reader.next_event();
    ASSERT_NE(e, nullptr) << failing;
    EXPECT_EQ(e->name.ns, "") << failing;
    EXPECT_EQ(e->attributes[0].name.ns, "http://www.w3.org/XML/1998/namespace") << failing;
  }
}

// xlink has a slot of its own from the start, unbound until a document
// declares it, and unbound again in the next document however the last one
// ended; a name with it resolves as through the table.
TEST(ReaderEvents, XlinkIsUnboundUntilDeclared) {
  run_table({
      {"<svg xmlns:xlink='X'><a xlink:href='#a'/></svg>",
       "doc(1.0 UTF-8) <svg xmlns:xlink=\"X\"> <a xlink:href{X}=\"#a\"> </a> </svg> end"},
      {"<svg><a xlink:href='#a'/></svg>", "doc(1.0 UTF-8) <svg> ERROR"},
      {"<xlink:svg xmlns:xlink='X'/>", "doc(1.0 UTF-8) <xlink:svg{X} xmlns:xlink=\"X\"> </xlink:svg{X}> end"},
      {"<svg><a xmlns:xlink='X'/><b xlink:href=''/></svg>", "doc(1.0 UTF-8) <svg> <a xmlns:xlink=\"X\"> </a> ERROR"},
  });
  XmlReader reader("");
  for (const char* last : {"<svg xmlns:xlink='X'><a xlink:href='#a'/>", "<svg xmlns:xlink='X'/>",
                           "<svg xmlns:xlink='X' xmlns:p='P'><p:a/>"}) {
    reader.reset(last);
    while (const XmlEvent* e = reader.next_event()) {
      if (e->kind == EventKind::EndDocument) break;
    }
    reader.reset("<svg><a xlink:href='#a'/></svg>");
    const XmlEvent* e = nullptr;
    while ((e = reader.next_event()) != nullptr && e->kind != EventKind::EndDocument) {
    }
    EXPECT_EQ(e, nullptr) << last;
    EXPECT_EQ(reader.error().kind, ReadErrorKind::Namespace) << last;
  }
  PrefixSlots slots;
  const PrefixSlots::Binding* xlink = slots.find("xlink");
  ASSERT_NE(xlink, nullptr);
  EXPECT_FALSE(xlink->bound());
  EXPECT_EQ(&slots.slot_of("xlink"), xlink);
  EXPECT_EQ(slots.prefix(xlink->slot()), "xlink");
  EXPECT_EQ(slots.find("xlinc"), nullptr);
}

// A start tag makes room for all its declarations before it checks the
// first: a reset gives that room back even when no prefix was added.
TEST(ReaderEvents, PrefixSlotsGiveBackRoomReservedForDeclarations) {
  PrefixSlots slots;
  const std::size_t fresh = slots.storage_bytes();
  slots.reserve(100000);
  EXPECT_GT(slots.storage_bytes(), 100000u);
  slots.reset();
  EXPECT_EQ(slots.slots(), PrefixSlots::kBuiltinSlots);
  EXPECT_LE(slots.storage_bytes(), fresh);
  EXPECT_TRUE(slots.binding(PrefixSlots::kDefaultSlot).bound());
  EXPECT_EQ(slots.binding(PrefixSlots::kDefaultSlot).uri(), "");
  ASSERT_NE(slots.find("xml"), nullptr);
  EXPECT_EQ(slots.find("xml")->uri(), kXmlNamespace);
  EXPECT_EQ(slots.find("p"), nullptr);
}

TEST(ReaderEvents, InScopeBindings) {
  XmlReader reader("<svg xmlns='S'><g xmlns:b='B' xmlns:a='A'/></svg>");
  std::vector<NamespaceBinding> out;
  auto render_bindings = [&] {
    reader.in_scope_bindings(out);
    std::string s;
    for (const NamespaceBinding& b : out) s.append("[").append(b.prefix).append("=").append(b.uri).append("]");
    return s;
  };
  reader.next_event();
  reader.next_event();
  EXPECT_EQ(render_bindings(),
            "[=S][xml=http://www.w3.org/XML/1998/namespace][xmlns=http://www.w3.org/2000/xmlns/]");
  reader.next_event();
  EXPECT_EQ(render_bindings(),
            "[=S][a=A][b=B][xml=http://www.w3.org/XML/1998/namespace][xmlns=http://www.w3.org/2000/xmlns/]");
}

TEST(ReaderEvents, FinalOutcomeRepeats) {
  // The end of the document carries nothing of the events before it: each of
  // its other fields is a default, however the document ended.
  const auto is_bare_end = [](const XmlEvent* e) {
    XmlEvent bare;
    bare.kind = EventKind::EndDocument;
    return e != nullptr && e->kind == bare.kind && e->version == bare.version && e->encoding == bare.encoding &&
           e->standalone == bare.standalone && e->pi_target.empty() && e->pi_data.empty() && !e->pi_has_data &&
           e->name.local.empty() && e->name.prefix.empty() && e->name.ns.empty() && !e->empty_element &&
           e->attributes.empty() && e->declarations.empty() && e->text.empty();
  };
  for (const char* doc : {"<a/>", "<?xml version='1.0' standalone='yes'?><p:a xmlns:p='u' b='c'>t</p:a><?pi d?>",
                          "<a b='c'/><!--e-->\n"}) {
    XmlReader ok(doc);
    const XmlEvent* e = nullptr;
    while ((e = ok.next_event()) != nullptr && e->kind != EventKind::EndDocument) {
    }
    EXPECT_TRUE(is_bare_end(e)) << doc;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(is_bare_end(ok.next_event())) << doc;
  }

  XmlReader bad("<a><b></a>");
  const XmlEvent* e = nullptr;
  while ((e = bad.next_event()) != nullptr) {
  }
  const XmlReadError first = bad.error();
  EXPECT_EQ(first.kind, ReadErrorKind::Structure);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bad.next_event(), nullptr);
    EXPECT_EQ(bad.error().kind, first.kind);
  }
}

TEST(ReaderEvents, ErrorPosition) {
  XmlReader reader("<a>\n  <b>\n  </c>");
  while (reader.next_event() != nullptr) {
  }
  EXPECT_EQ(reader.error().line, 3u);
}

// A short reference is looked up before its bytes are read as a name: one
// found nowhere must still fail as the name reader has it, with the same kind
// and place, whether its bytes make a name or not.
TEST(ReaderEvents, ShortReferencesNotFoundFailAsNamesAre) {
  const struct {
    const char* content;
    ReadErrorKind kind;
    std::uint32_t column;
  } cases[] = {
      {"&abx;........", ReadErrorKind::Reference, 39},
      {"&ab;.........", ReadErrorKind::Reference, 38},
      {"&ltx;........", ReadErrorKind::Reference, 39},
      {"&1a;.........", ReadErrorKind::Syntax, 35},
      {"&a b;........", ReadErrorKind::Reference, 36},
      {"&lt ;........", ReadErrorKind::Reference, 37},
      {"&;...........", ReadErrorKind::Syntax, 35},
  };
  for (const auto& c : cases) {
    const std::string doc = std::string("<!DOCTYPE a [<!ENTITY a 'x'>]><a>") + c.content + "</a>";
    XmlReader reader(doc);
    while (reader.next_event() != nullptr) {
    }
    EXPECT_EQ(reader.error().kind, c.kind) << c.content;
    EXPECT_EQ(reader.error().column, c.column) << c.content;
  }
}

// Two attributes of one tag with the same name fail, however many there are
// and whether or not the tag also declares namespaces.
TEST(ReaderEvents, DuplicateAttributes) {
  std::string many;
  for (int i = 0; i < 20; ++i) many += " a" + std::to_string(i) + "='v'";
  // Names of every length up to 40, alike but for one byte in the middle or
  // at either end, the most ordinary attributes a tag may hold.
  std::string lengths;
  for (int n = 1; n <= 40; ++n) {
    std::string name(static_cast<std::size_t>(n), 'n');
    name[static_cast<std::size_t>(n) / 2] = 'm';
    lengths += " " + name + "='v'";
    if (n >= 2) {
      name.back() = 'e';
      lengths += " " + name + "='v'";
    }
  }
  std::string full;
  for (int i = 0; i < 200; ++i) full += " data-k" + std::to_string(i) + "='v'";
  // Names that an unkeyed hash of their bytes would put in one slot of a
  // table this size.
  std::string crowded;
  for (const char* name : {"c211", "c227", "c385", "c563", "c583", "c586", "c612", "c617", "c736", "c788",
                           "c816", "c836", "c931", "c986", "c1097", "c1099", "c1132", "c1173", "c1274",
                           "c1328", "c1621", "c1653", "c1655", "c1721"}) {
    crowded += " " + std::string(name) + "='v'";
  }
  const struct {
    std::string tag;
    bool fails;
  } cases[] = {
      {"<r a='1' b='2'/>", false},
      {"<r a='1' b='2' a='3'/>", true},
      {"<r ab='1' a='2' ba='3'/>", false},
      {"<r xmlns:p='u' a='1' p:a='2'/>", false},
      {"<r xmlns:p='u' a='1' b='2' a='3'/>", true},
      {"<r xmlns:p='u' xmlns:p='v'/>", true},
      {"<r" + many + "/>", false},
      {"<r" + many + " a7='w'/>", true},
      {"<r" + many.substr(0, 56) + "/>", false},
      {"<r" + many.substr(0, 56) + " a1='w'/>", true},
      {"<r" + lengths + "/>", false},
      {"<r" + lengths + " " + std::string(20, 'n') + "m" + std::string(18, 'n') + "e='w'/>", true},
      {"<r" + lengths + " m='w'/>", true},
      {"<r xmlns:p='u'" + lengths + " p:m='w'/>", false},
      {"<r xmlns:p='u'" + lengths + " xmlns:p='w'/>", true},
      {"<r" + lengths + " xmlns='u' xmlns:nnnnnnm='w' xmlns:nnnnnnm='w'/>", true},
      {"<r" + full + "/>", false},
      {"<r" + full.substr(0, full.rfind(' ')) + " data-k0='w'/>", true},
      {"<r" + crowded + "/>", false},
      {"<r" + crowded + " c1097='w'/>", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::render(c.tag).find("ERROR") != std::string::npos, c.fails) << c.tag;
  }
}

// The plain mark lets the filter write a value unescaped: it must never be set
// on a value that holds a byte to escape or any non-ASCII byte, wherever in a
// long value (a 16-byte block, the 4-byte steps, the tail) that byte sits, and
// whether or not the input goes on for a block past the value.
TEST(ReaderEvents, PlainAttributeValues) {
  const std::string pad(40, 'a');
  struct Case {
    std::string value;
    bool plain;
  };
  std::vector<Case> cases = {
      {"", true}, {"0 0 24 24", true}, {"a\tb", true}, {pad + "~ !#$%()*+,-./:;=?@[]^_`{|}" + pad, true},
      {"&amp;", false}, {"&#65;", false}, {"a>b", false}, {"a\nb", false}, {"a\rb", false},
      {"it's", false}, {"\xc3\xa9", false}, {"\xef\xbb\xbf", false}, {"\x7f", false},
  };
  for (const std::string special : {">", "\n", "\r", "'", "\xc3\xa9", "\x7f"}) {
    for (std::size_t at : {0u, 3u, 17u, 33u, 39u}) {
      cases.push_back({pad.substr(0, at) + special + pad.substr(at), false});
    }
  }
  // Past a tab the scan goes on in blocks: a byte to escape further on still counts.
  for (const std::string special : {">", "\n", "\xc3\xa9"}) cases.push_back({"a\t" + pad + special + pad, false});
  cases.push_back({"a\t" + pad + "\t" + pad, true});
  const std::vector<std::string> tails = {"", "<!--" + std::string(40, 'x') + "-->"};
  for (const Case& c : cases) {
    for (const std::string version : {"1.0", "1.1"}) {
      for (const std::string& tail : tails) {
        const std::string doc = "<?xml version='" + version + "'?><r a=\"" + c.value + "\"/>" + tail;
        XmlReader reader(doc);
        const XmlEvent* e = reader.next_event();
        while (e != nullptr && e->kind != EventKind::StartElement) e = reader.next_event();
        if (e == nullptr) {
          // XML 1.1 admits U+007F only as a character reference.
          EXPECT_TRUE(version == "1.1" && c.value.find('\x7f') != std::string::npos) << c.value;
          continue;
        }
        ASSERT_EQ(e->attributes.size(), 1u);
        EXPECT_EQ(e->attributes[0].plain, c.plain) << version << " " << ::testing::PrintToString(c.value);
        if (c.value.find('&') == std::string::npos) EXPECT_EQ(e->attributes[0].value, c.value);
      }
    }
  }
  // Values that run up to the last byte of the input, each in an exact-size
  // buffer so that the address sanitizer sees any read past it.
  for (std::size_t n = 0; n <= 40; ++n) {
    for (const std::string tail : {"", "\"", "\"/", "\n", "&amp;"}) {
      const std::string text = "<r a=\"" + std::string(n, 'v') + tail;
      const std::vector<char> exact(text.begin(), text.end());
      EXPECT_FALSE(testing::reads(std::string_view(exact.data(), exact.size()))) << text;
    }
  }
}

// Names are read block-wise when at least 32 bytes of input follow, and one
// character at a time near the end of the input: both must give the same
// events and failures for names whose parts end on either side of a 16-byte
// block, with colons, digits and non-ASCII characters in awkward places.
TEST(ReaderEvents, NamesNearAndFarFromTheEnd) {
  std::vector<std::string> parts = {"a", "1a", "-", "\xc3\xa9", "a\xc3\xa9", "a.b-c_d9"};
  for (std::size_t n : {14u, 15u, 16u, 17u, 31u}) {
    parts.push_back(std::string(n, 'k'));
    parts.push_back(std::string(n - 1, 'k') + "\xc3\xa9");
  }
  std::vector<std::string> names;
  for (const std::string& a : parts) {
    names.push_back(a);
    names.push_back(":" + a);
    names.push_back(a + ":");
    for (const std::string& b : parts) {
      names.push_back(a + ":" + b);
      names.push_back(a + ":" + b + ":x");
    }
  }
  const std::string padding = "<!--" + std::string(40, 'x') + "-->";
  // The slow reading is the reference: the padding pushes the same names into
  // the block-wise one.
  auto both = [&](const std::string& head, const std::string& tail) {
    const std::string near_end = testing::render(head + tail);
    const std::string far_from_end = testing::render(head + tail + padding);
    EXPECT_EQ(far_from_end, near_end) << head + tail;
  };
  for (const std::string& name : names) {
    const std::size_t colon = name.find(':');
    std::string declaration;
    if (colon != std::string::npos && colon > 0) declaration = " xmlns:" + name.substr(0, colon) + "='u'";
    both("<r" + declaration + "><" + name, "/></r>");
    both("<r" + declaration + "><" + name, "></" + name + "></r>");
    both("<r" + declaration + " " + name, "='v'/>");
  }
  // Names that run up to the last byte of the input, each in an exact-size
  // buffer so that the address sanitizer sees any read past it.
  for (std::size_t prefix = 1; prefix <= 17; ++prefix) {
    for (std::size_t local = 1; local <= 33; ++local) {
      const std::string text = "<" + std::string(prefix, 'p') + ":" + std::string(local, 'l');
      const std::vector<char> exact(text.begin(), text.end());
      EXPECT_FALSE(testing::reads(std::string_view(exact.data(), exact.size()))) << text;
    }
  }
  EXPECT_EQ(testing::render("<r xmlns:kkkkkkkkkkkkkkkk='u'><kkkkkkkkkkkkkkkk:a kkkkkkkkkkkkkkk='v'/></r>" + padding),
            "doc(1.0 UTF-8) <r xmlns:kkkkkkkkkkkkkkkk=\"u\"> <kkkkkkkkkkkkkkkk:a{u} kkkkkkkkkkkkkkk=\"v\"> "
            "</kkkkkkkkkkkkkkkk:a{u}> </r> end");
}

}  // namespace
}  // namespace svg_sift::xml
