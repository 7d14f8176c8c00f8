// Attribute policy: namespaces, href placement, the table, value normalisation, hand-offs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

#include "allocation_counter.hpp"
#include "filter/attribute_policy.hpp"
#include "filter/mime_allowlist.hpp"
#include "filter/policies.hpp"
#include "filter/svg_filter.hpp"

namespace svg_sift::filter {

// Lets gtest print a verdict by its name in a failure message rather than as its underlying
// integer. The switch has no default, so a value outside the three listed cases prints nothing.
void PrintTo(AttributeVerdict verdict, std::ostream* os) {
  switch (verdict) {
    case AttributeVerdict::Unchanged:
      *os << "Unchanged";
      return;
    case AttributeVerdict::Rewritten:
      *os << "Rewritten";
      return;
    case AttributeVerdict::Dropped:
      *os << "Dropped";
      return;
  }
}

namespace {

using V = AttributeVerdict;
using namespace std::string_view_literals;

// The namespace name bound to the xml prefix. The first cases use it to show that xml:space,
// xml:lang and xml:base are dropped even when correctly bound.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// One check of filter_attribute: the attribute's three name parts and value, the local name of the
// element it stands on, and the verdict expected.
struct AttributeCase {
  std::string_view prefix;
  std::string_view ns;
  std::string_view local;
  std::string_view value;
  std::string_view element;
  AttributeVerdict verdict;
  // Read only when both the expected and the actual verdict are Rewritten. Otherwise the empty
  // default is never compared.
  std::string_view rewritten = {};  // the new value, when the verdict is Rewritten
};

// Prints a case as prefix:local="value" on <element>, so a failure inside a loop of cases names
// the case. The prefix and its colon are left out when the prefix is empty.
std::ostream& operator<<(std::ostream& os, const AttributeCase& c) {
  os << (c.prefix.empty() ? "" : std::string(c.prefix) + ":") << c.local << "=\"" << c.value
     << "\" on <" << c.element << ">";
  return os;
}

// The table entry is looked up by the local name alone. A prefixed name such as xlink:href
// therefore reaches the policy with the same entry as a plain href, and the namespace decides the
// rest.
void expect_verdict(const SvgFilter& filter, const AttributeCase& c) {
  // The driver reuses its buffers, so the value must be replaced, not appended to.
  std::string rewritten = "stale";
  // The inner braces give the name as local, prefix, then namespace. The value follows.
  const xml::XmlAttribute attribute{{c.local, c.prefix, c.ns}, c.value};
  const AttributeVerdict verdict =
      filter_attribute(filter, attribute, find_attribute(attribute.name.local), c.element, rewritten).verdict;
  EXPECT_EQ(verdict, c.verdict) << c;
  // A wrong verdict has already failed above. The value is compared only when both verdicts are
  // Rewritten, because on any other verdict the contents of rewritten are not checked.
  if (verdict == V::Rewritten && c.verdict == V::Rewritten) EXPECT_EQ(rewritten, c.rewritten) << c;
}

// The dropped cases here are xml: attributes, XLink attributes other than href, attributes in
// unknown namespaces, and href under a namespace that differs from the XLink one by any byte. So
// is href on an element outside the kept set, which includes Use, since element names match
// case-sensitively.
TEST(AttributePolicy, NamespacesAndHrefPlacement) {
  const AttributeCase cases[] = {
      {"xml", kXmlNamespace, "space", "preserve", "text", V::Dropped},
      {"xml", kXmlNamespace, "lang", "en", "text", V::Dropped},
      {"xml", kXmlNamespace, "base", "/", "svg", V::Dropped},
      {"", "", "lang", "en", "text", V::Unchanged},
      {"xlink", kXlinkNamespace, "title", "t", "use", V::Dropped},
      {"xlink", kXlinkNamespace, "show", "new", "use", V::Dropped},
      {"xlink", kXlinkNamespace, "role", "r", "use", V::Dropped},
      {"xlink", kXlinkNamespace, "arcrole", "r", "use", V::Dropped},
      {"x", "http://example.com/ns", "fill", "red", "rect", V::Dropped},
      {"x", "http://example.com/ns", "data-x", "1", "rect", V::Dropped},
      // The XLink namespace name is compared byte for byte.
      {"xlink", "http://www.w3.org/1999/xlink/", "href", "#a", "use", V::Dropped},
      {"xlink", "HTTP://www.w3.org/1999/xlink", "href", "#a", "use", V::Dropped},
      {"svg", kSvgNamespace, "href", "#a", "use", V::Dropped},
      // href stands only on the six reference-bearing elements.
      {"", "", "href", "#a", "a", V::Dropped},
      {"", "", "href", "#a", "textPath", V::Dropped},
      {"", "", "href", "#a", "rect", V::Dropped},
      {"", "", "href", "#a", "mpath", V::Dropped},
      {"", "", "href", "#a", "tref", V::Dropped},
      {"", "", "href", "#a", "filter", V::Dropped},
      {"", "", "href", "#a", "color-profile", V::Dropped},
      {"", "", "href", "#a", "Use", V::Dropped},
      {"xlink", kXlinkNamespace, "href", "#a", "a", V::Dropped},
      {"xlink", kXlinkNamespace, "href", "#a", "textPath", V::Dropped},
      {"xlink", kXlinkNamespace, "href", "#a", "rect", V::Dropped},
      // Refused by the reference policy: the attribute goes, alone.
      {"", "", "href", "javascript:alert(1)", "use", V::Dropped},
      {"xlink", kXlinkNamespace, "href", "javascript:alert(1)", "image", V::Dropped},
      {"", "", "href", "data:image/png;base64,AAAA", "image", V::Dropped},
  };
  // A default-constructed filter has no data URL hook. The last case shows that a data: image
  // reference is then dropped.
  const SvgFilter filter;
  for (const AttributeCase& c : cases) expect_verdict(filter, c);
}

// Table names match case-sensitively, so Width and WIDTH miss and are dropped. The aria- and data-
// families are recognised only by their exact lowercase prefix with its hyphen; the bare prefix
// alone (aria-, data-) is kept, while aria, datax and Aria-label are dropped.
TEST(AttributePolicy, NamesInAndOutsideTheTable) {
  const AttributeCase cases[] = {
      {"", "", "width", "10", "rect", V::Unchanged},
      {"", "", "width", " 10 ", "rect", V::Rewritten, "10"},
      {"", "", "Width", "10", "rect", V::Dropped},
      {"", "", "WIDTH", "10", "rect", V::Dropped},
      {"", "", "onclick", "alert(1)", "rect", V::Dropped},
      {"", "", "onload", "alert(1)", "svg", V::Dropped},
      {"", "", "on", "x", "svg", V::Dropped},
      {"", "", "id", " a ", "g", V::Rewritten, "a"},
      {"", "", "k", " 1 ", "feComposite", V::Rewritten, "1"},
      // Verbatim: untouched, even with White_Space and non-ASCII text.
      {"", "", "title", "Gr\u00fc\u00dfe", "svg", V::Unchanged},
      {"", "", "description", " Gr\u00fc\u00dfe\u00a0", "svg", V::Unchanged},
      {"", "", "baseProfile", " full ", "svg", V::Unchanged},
      // aria- names are General; data- names are written as received.
      {"", "", "aria-label", " Hello ", "g", V::Rewritten, "Hello"},
      {"", "", "aria-label", " Gr\u00fc\u00dfe ", "g", V::Rewritten, " Gre "},
      {"", "", "aria-", "x", "g", V::Unchanged},
      {"", "", "aria", "x", "g", V::Dropped},
      {"", "", "Aria-label", "x", "g", V::Dropped},
      {"", "", "data-x", " Gr\u00fc\u00dfe ", "g", V::Unchanged},
      {"", "", "data-", "x", "g", V::Unchanged},
      {"", "", "data", "x", "g", V::Dropped},
      {"", "", "datax", "x", "g", V::Dropped},
      {"", "", "Data-x", "x", "g", V::Dropped},
      {"", "", "xmlnsx", "x", "g", V::Dropped},
  };
  const SvgFilter filter;
  for (const AttributeCase& c : cases) expect_verdict(filter, c);
}

// A worked example: "\tx\n" trims to "x" and is Rewritten, and " \r\n" trims to nothing and is
// also Rewritten. An empty value has nothing to change and stays Unchanged. Inner ASCII white
// space such as the tab in "a\tb" is kept as it is, while a non-ASCII White_Space character inside
// a value becomes one space.
TEST(AttributePolicy, NormalizeValue) {
  const AttributeCase cases[] = {
      {"", "", "id", "a\u00a0b", "g", V::Rewritten, "a b"},
      {"", "", "id", "a\tb", "g", V::Unchanged},
      {"", "", "id", "\tx\n", "g", V::Rewritten, "x"},
      {"", "", "id", "", "g", V::Unchanged},
      {"", "", "id", " \r\n", "g", V::Rewritten, ""},
      // Controls inside plain ASCII stay, U+007F included.
      {"", "", "id",
       "a\x01\x1f\x7f"
       "b",
       "g", V::Unchanged},
      // Trimming alone may leave plain ASCII: no rebuild, inner tab kept.
      {"", "", "id", "\u00a0a\tb\u3000", "g", V::Rewritten, "a\tb"},
      // The rebuild starts from the whole value: outer White_Space becomes spaces.
      {"", "", "id", "\u00a0\u00e9\t", "g", V::Rewritten, "  "},
      {"", "", "id", "x\u3000y\u2029", "g", V::Rewritten, "x y "},
      {"", "", "id", "a\u0080\u0084b", "g", V::Rewritten, "ab"},
      {"", "", "id", "a\u0085b", "g", V::Rewritten, "a b"},
      {"", "", "id", "a\x01\x7f\u00e9", "g", V::Rewritten, "a\x01\x7f"},
      {"", "", "id", "\U0001F600x\u4e2d", "g", V::Rewritten, "x"},
      {"", "", "id", "\u00e9", "g", V::Rewritten, ""},
  };
  const SvgFilter filter;
  for (const AttributeCase& c : cases) expect_verdict(filter, c);
}

// A value the reader marked plain takes a shorter path to the same answer.
TEST(AttributePolicy, PlainValuesNormalizeAlike) {
  // Every value here is ASCII spaces, tabs and printable characters, which the plain path takes.
  // Each call gets its own storage, so the two results are built independently of each other
  // before being compared.
  for (const std::string_view value : {"", " ", "\t \t", "a", " a b ", "\ta\tb\t", "  0 0 24 24\t", "x  "}) {
    std::string plain_storage;
    std::string storage;
    EXPECT_EQ(normalize_value(value, plain_storage, true), normalize_value(value, storage, false))
        << "[" << value << "]";
  }
}

// Each White_Space character is tried at both ends of "x" and between "a" and "b". Each listed
// non-White_Space character is tried at both ends of " x ", where it must be removed rather than
// trimmed.
TEST(AttributePolicy, EveryWhiteSpaceCharacterIsTrimmedAndOthersAreNot) {
  const std::string_view white_space[] = {
      "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  // Neighbours of White_Space characters and look-alikes without the property.
  const std::string_view not_white_space[] = {"\u0084", "\u0086", "\u009f", "\u00a1", "\u180e",
                                              "\u1fff", "\u200b", "\u200c", "\u2027", "\u202a",
                                              "\u2030", "\u205e", "\u2060", "\u3001", "\ufeff"};
  const SvgFilter filter;
  for (std::string_view ws : white_space) {
    // For example, with U+3000 the value is its three UTF-8 bytes, then "x", then the same three
    // bytes again. Trimming leaves "x", and the verdict is Rewritten.
    const std::string padded = std::string(ws) + "x" + std::string(ws);
    expect_verdict(filter, {"", "", "id", padded, "g", V::Rewritten, "x"});
    const std::string inner = "a" + std::string(ws) + "b";
    // A one-byte character is ASCII white space, which stays untouched inside a value, as "a\tb"
    // does above. A multi-byte one is rewritten to a single space, giving "a b". The expected text
    // is read only on the Rewritten branch.
    const bool ascii = ws.size() == 1;
    expect_verdict(filter, {"", "", "id", inner, "g", ascii ? V::Unchanged : V::Rewritten, "a b"});
  }
  for (std::string_view other : not_white_space) {
    // Not trimmed, so the value is rebuilt whole: the character goes and the
    // spaces next to it stay.
    const std::string padded = std::string(other) + " x " + std::string(other);
    // The two spaces survive because only White_Space characters at the ends are trimmed.
    expect_verdict(filter, {"", "", "id", padded, "g", V::Rewritten, " x "});
  }
}

// The value is normalised before its target is checked. So " x " and a leading U+00A0 are kept as
// "x", while " fill " is still dropped. A trailing U+200B is not White_Space and is not trimmed,
// and that value is dropped.
TEST(AttributePolicy, AttributeNameTargets) {
  const AttributeCase cases[] = {
      {"", "", "attributeName", "x", "animate", V::Unchanged},
      {"", "", "attributeName", " x ", "animate", V::Rewritten, "x"},
      {"", "", "attributeName", "\u00a0x", "animate", V::Rewritten, "x"},
      {"", "", "attributeName", "id", "set", V::Unchanged},
      {"", "", "attributeName", "k", "animate", V::Unchanged},
      {"", "", "attributeName", "title", "set", V::Unchanged},
      {"", "", "attributeName", "fill", "animate", V::Dropped},
      {"", "", "attributeName", " fill ", "animate", V::Dropped},
      {"", "", "attributeName", "href", "animate", V::Dropped},
      {"", "", "attributeName", "xlink:href", "animate", V::Dropped},
      {"", "", "attributeName", "style", "set", V::Dropped},
      {"", "", "attributeName", "to", "set", V::Dropped},
      {"", "", "attributeName", "clip", "set", V::Dropped},
      {"", "", "attributeName", "role", "set", V::Dropped},
      {"", "", "attributeName", "attributeName", "set", V::Dropped},
      {"", "", "attributeName", "onclick", "set", V::Dropped},
      {"", "", "attributeName", "data-x", "set", V::Dropped},
      {"", "", "attributeName", "aria-label", "set", V::Dropped},
      {"", "", "attributeName", "Fill", "set", V::Dropped},
      {"", "", "attributeName", "x\u200b", "set", V::Dropped},
  };
  const SvgFilter filter;
  for (const AttributeCase& c : cases) expect_verdict(filter, c);
}

// CSS-valued attributes go through the style filter and are never dropped.
TEST(AttributePolicy, CssValuesWithoutKeptReferences) {
  // Every verdict here is Unchanged or Rewritten, as the style filter's output. A leading @import
  // rule goes and the rest of the declarations stay. URLs inside url() and image-set are reduced
  // or emptied as the expected values show.
  const AttributeCase cases[] = {
      {"", "", "fill", "red", "rect", V::Unchanged},
      {"", "", "fill", " red ", "rect", V::Rewritten, "red"},
      {"", "", "to", "blue", "animate", V::Unchanged},
      {"", "", "style", "fill:red;stroke:blue", "rect", V::Unchanged},
      {"", "", "style", "a\\b", "rect", V::Rewritten, ""},
      {"", "", "style", "@import 'x';fill:red", "rect", V::Rewritten, "fill:red"},
      {"", "", "style", "font-family:Gr\u00fc\u00dfe", "text", V::Rewritten, "font-family:Gre"},
      {"", "", "fill", "url(javascript:x)", "rect", V::Rewritten, "url(#)"},
      {"", "", "clip-path", "url(a.png", "rect", V::Rewritten, "url()"},
      {"", "", "style", "background:image-set('p.png' 1x)", "rect", V::Rewritten, "'p.png' 1x)"},
  };
  const SvgFilter filter;
  for (const AttributeCase& c : cases) expect_verdict(filter, c);
}

// These are the six elements on which a fragment href is kept. An accepted xlink:href gives
// Rewritten even with the same value, since it is written under another name. An absolute URL
// keeps only its path and fragment, and a space inside a path becomes %20.
TEST(AttributePolicy, KeptReferences) {
  const AttributeCase cases[] = {
      {"", "", "href", "#a", "use", V::Unchanged},
      {"", "", "href", "#a", "image", V::Unchanged},
      {"", "", "href", "#a", "pattern", V::Unchanged},
      {"", "", "href", "#a", "feImage", V::Unchanged},
      {"", "", "href", "#a", "radialGradient", V::Unchanged},
      {"", "", "href", "#a", "linearGradient", V::Unchanged},
      // An accepted xlink:href is always written as a plain href.
      {"xlink", kXlinkNamespace, "href", "#a", "use", V::Rewritten, "#a"},
      {"", "", "href", " #a ", "use", V::Rewritten, "#a"},
      {"", "", "href", "https://tracker.example/img.png", "image", V::Rewritten, "/img.png"},
      {"", "", "href", "x y.png", "image", V::Rewritten, "x%20y.png"},
      {"", "", "fill", "url(#g)", "rect", V::Unchanged},
      {"", "", "style", "fill:url(#g)", "rect", V::Unchanged},
      {"", "", "fill", "url( '#g' )", "rect", V::Rewritten, "url(#g)"},
      {"", "", "mask", "url(https://tracker.example/m.svg#m)", "g", V::Rewritten, "url(/m.svg#m)"},
  };
  const SvgFilter filter;
  for (const AttributeCase& c : cases) expect_verdict(filter, c);
}

TEST(AttributePolicy, DataUrlsFollowTheAllowlist) {
  // Not const, because the hook is set after construction. The allowlist admits image/png alone,
  // so image/jpeg is dropped. On <a> a png data URL is dropped as well, since href is not kept
  // there at all.
  SvgFilter filter;
  filter.set_data_url_hook(
      std::make_unique<MimeAllowlistHook>(DataUrlMimeAllowlist{{"image", {"png"}}}));
  const AttributeCase cases[] = {
      {"", "", "href", "data:image/png;base64,AAAA", "image", V::Unchanged},
      {"xlink", kXlinkNamespace, "href", "data:image/png;base64,AAAA", "image", V::Rewritten,
       "data:image/png;base64,AAAA"},
      {"", "", "href", "data:image/jpeg;base64,AAAA", "image", V::Dropped},
      {"", "", "href", "data:image/png;base64,AAAA", "a", V::Dropped},
      {"", "", "fill", "url(data:image/png;base64,AAAA)", "rect", V::Unchanged},
  };
  for (const AttributeCase& c : cases) expect_verdict(filter, c);
}

// No value here needs a rewrite, so each verdict is Unchanged or Dropped. The count of allocations
// on this thread must not move across the calls.
TEST(AttributePolicy, CleanValuesCostNoAllocation) {
  const SvgFilter filter;
  const xml::XmlAttribute attributes[] = {
      {{"width", {}, {}}, "10"},        {{"id", {}, {}}, "a\tb"},
      {{"k1", {}, {}}, "0.5"},          {{"aria-label", {}, {}}, "Hello"},
      {{"attributeName", {}, {}}, "x"}, {{"title", {}, {}}, "Gr\u00fc\u00dfe"},
      {{"onclick", {}, {}}, "x"},       {{"href", {}, {}}, "#a"},
  };
  // Made before the count is taken, and shared by every call as expect_verdict's buffer would be.
  // An empty std::string holds no heap block, so the count starts from nothing of its own.
  std::string rewritten;
  const std::size_t before = svg_sift::testing::allocations_on_this_thread();
  for (const xml::XmlAttribute& attribute : attributes) {
    const AttributeVerdict verdict =
        filter_attribute(filter, attribute, find_attribute(attribute.name.local), "rect", rewritten).verdict;
    EXPECT_NE(verdict, V::Rewritten) << attribute.name.local;
  }
  EXPECT_EQ(svg_sift::testing::allocations_on_this_thread(), before);
}

// A whole-document case: a body placed inside an SVG root, and the text expected between the
// root's start tag and its end tag.
struct DocumentCase {
  std::string_view body;      // the children of an SVG root
  std::string_view expected;  // the output after the declaration and the root's start tag
};

// Whole documents through the reader, the driver and the writer: the verdicts
// above as they reach the output.
TEST(AttributePolicy, ThroughTheFilter) {
  // For example, the first case sorts its kept attributes by name into class, x, y. onclick is
  // dropped, and so is Width, which is outside the table.
  const DocumentCase cases[] = {
      {R"svg(<rect y="2" x="1" class="c" onclick="alert(1)" Width="3"/>)svg",
       R"svg(<rect class="c" x="1" y="2"/>)svg"},
      // Rewritten values join the sorted list.
      {R"svg(<rect y=" 2 " x="1" width="&#xA0;3"/>)svg", R"svg(<rect width="3" x="1" y="2"/>)svg"},
      {R"svg(<use xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="#a" xlink:title="t"/>)svg",
       R"svg(<use href="#a"/>)svg"},
      {R"svg(<use xmlns:xlink="http://www.w3.org/1999/xlink" href="javascript:x" xlink:href="#a"/>)svg",
       R"svg(<use/>)svg"},
      {R"svg(<a href="#a"><text xml:space="preserve" lang="en">t</text></a>)svg",
       "<a>\n    <text lang=\"en\">t</text>\n  </a>"},
      {R"svg(<image href="https://tracker.example/i.png" data-x="Gr&#xFC;&#xDF;e"/>)svg",
       "<image data-x=\"Gr\u00fc\u00dfe\" href=\"/i.png\"/>"},
      {R"svg(<rect style="@import 'x';fill:url( &quot;#g&quot; )" fill="url(#h) red"/>)svg",
       R"svg(<rect fill="url(#h) red" style="fill:url(#g)"/>)svg"},
      // Long values are tested for "(", backslash and "@" 16 bytes at a time.
      {R"svg(<rect style="fill:red;stroke:blue;opacity:1;mask:url(https://tracker.example/m.svg#m)"/>)svg",
       R"svg(<rect style="fill:red;stroke:blue;opacity:1;mask:url(/m.svg#m)"/>)svg"},
      {R"svg(<rect style="a:\62 ;fill:red;stroke:blue;opacity:1;b:c"/>)svg",
       R"svg(<rect style="fill:red;stroke:blue;opacity:1;b:c"/>)svg"},
      {R"svg(<style>a{fill:url(http://tracker.example/f.svg#f)}b{c:image-set("p.png" 1x)}</style>)svg",
       R"svg(<style>a{fill:url(/f.svg#f)}b{"p.png" 1x)}</style>)svg"},
      {R"svg(<animate attributeName="href" to="x"/><set attributeName=" x " to="1"/>)svg",
       "<animate to=\"x\"/>\n  <set attributeName=\"x\" to=\"1\"/>"},
  };
  for (const DocumentCase& c : cases) {
    // The root binds the SVG namespace as the default, so the children are SVG elements without a
    // prefix.
    const std::string document =
        "<svg xmlns=\"http://www.w3.org/2000/svg\">" + std::string(c.body) + "</svg>";
    // The declaration and the root's start tag as the writer emits them, each followed by a line
    // feed.
    constexpr std::string_view kHead =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
    // Children of the root are indented by two spaces, and deeper levels by two more each, as the
    // four spaces before <text> in the <a> case show. The root's end tag gets a line of its own.
    const std::string expected = std::string(kHead) + "  " + std::string(c.expected) + "\n</svg>";
    std::string output;
    // A fresh filter with the default policy is used for each document. ASSERT_TRUE ends the whole
    // test at the first document that fails, not just that case.
    const FilterResult result = SvgFilter().filter_document(document, output);
    ASSERT_TRUE(result.ok) << c.body;
    EXPECT_EQ(output, expected) << c.body;
  }
}

// The table as built into the program (see ConstantNameTable's test of the same).
TEST(AttributeTable, FreeSlotsMatchNoNameAsBuilt) { EXPECT_TRUE(kAttributeTable.free_slots_match_no_name()); }

// Every entry's name must map back to its own kind. The misses include an embedded NUL, which the
// sv literal keeps and a plain literal would cut off, as well as prefixed names, case variants, a
// leading space and a name far longer than any listed.
TEST(AttributeTable, FindsEveryEntryAndNothingElse) {
  for (const AttributeEntry& entry : attribute_table_entries()) {
    const std::optional<AttributeKind> kind = find_attribute_kind(entry.name);
    ASSERT_TRUE(kind.has_value()) << entry.name;
    EXPECT_EQ(*kind, entry.kind) << entry.name;
  }
  const std::string long_name(1000, 'a');
  const std::string_view misses[] = {"",           "Width",      "widt",   "widthx", "width\0"sv,
                                     "xlink:href", "aria-label", "data-x", "onload", "xmlns:x",
                                     "FILL",       " fill",      long_name};
  for (std::string_view name : misses) EXPECT_FALSE(find_attribute_kind(name).has_value()) << name;
}

// The lookup compares the words it hashes, and only the bytes between them
// in a name over sixteen bytes: every name one byte away from a table name
// (changed, cut short or lengthened) is found exactly when the table holds it.
TEST(AttributeTable, NamesOneByteAwayAreFoundOnlyWhenListed) {
  // A linear search of the entries, the reference answer that the hashed find_attribute must agree
  // with.
  const auto listed = [](std::string_view name) -> const AttributeEntry* {
    for (const AttributeEntry& entry : attribute_table_entries()) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  };
  const auto check = [&](std::string_view name) {
    const AttributeEntry* found = find_attribute(name);
    const AttributeEntry* expected = listed(name);
    // Stopping here returns from the lambda before the next line can dereference a null expected.
    ASSERT_EQ(found == nullptr, expected == nullptr) << name;
    if (found != nullptr) EXPECT_EQ(found->name, expected->name) << name;
  };
  for (const AttributeEntry& entry : attribute_table_entries()) {
    const std::string name(entry.name);
    check(name);
    // The name cut short at the end and at the front, and lengthened by one byte.
    check(name.substr(0, name.size() - 1));
    check(name.substr(1));
    check(name + "-");
    for (std::size_t i = 0; i < name.size(); ++i) {
      // Flipping bit 0x20 swaps the case of an ASCII letter, so 'w' (0x77) becomes 'W' (0x57).
      // next is the byte one above the original.
      const char flipped = static_cast<char>(name[i] ^ 0x20);
      const char next = static_cast<char>(name[i] + 1);
      // Seven replacements are tried at each position. When one equals the byte already there,
      // such as '-' at a hyphen, changed is the table name itself and must be found.
      for (const char c : {'\0', 'A', 'z', '-', '\xFF', flipped, next}) {
        std::string changed = name;
        changed[i] = c;
        check(changed);
      }
    }
  }
}

}  // namespace
}  // namespace svg_sift::filter
