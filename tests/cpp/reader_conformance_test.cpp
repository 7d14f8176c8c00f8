// The W3C XML conformance suite through the reader: every not-well-formed case
// must fail and every well-formed standalone case must read, except the cases
// listed below, where this reader's fixed rules answer differently.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "reader_test_util.hpp"

namespace svg_sift::xml {
namespace {

// The rules behind every expected difference.
constexpr const char* kNoExternal =
    "no external entity or DTD is loaded: external entities are known by name with empty text, so errors in "
    "external files and misuse of external or unparsed entities go unseen";
// Only the id of an entry decides whether a difference is expected; the rule string travels with
// the id into the map and is never compared with anything. A new kind of difference needs a new
// constant here and its ids in the table.
constexpr const char* kNoValidation =
    "no validation: ELEMENT, ATTLIST and NOTATION declarations are skipped up to their >, notation names are "
    "not checked";
// Used for a single entry, x-rmt-008b.
constexpr const char* kVersion = "version must be exactly 1.0 or 1.1";
// Used for two not-wf entries, 074 and 104.
constexpr const char* kQueued =
    "replacement text in content is read as if it stood at the reference, so it need not be a balanced entity";
constexpr const char* kLiteralInAttribute = "entity text in an attribute value is taken literally, not read again";
constexpr const char* kUnusedEntities =
    "general references in a stored entity value are resolved only when the entity is used";
constexpr const char* kPeInValue = "parameter-entity references in an entity value are expanded";
// Used only for rmt-e3e-13.
constexpr const char* kUndeclared = "a reference to an undeclared general entity fails";
constexpr const char* kNamespaces =
    "namespaces: only element and attribute names are checked for colons; duplicate attributes compare prefix "
    "and local name; xmlns:p=\"\" fails; only the listed declaration checks are made";
// Used for the two ibm-valid entries, where the difference runs the other way from the not-wf
// entries: the suite expects them to read and the reader refuses them.
constexpr const char* kNameLimit = "a name of more than 1001 bytes fails (name length limit)";
// Used only for rmt-e2e-50.
constexpr const char* kNoLineEnds = "no line-end normalisation: an XML 1.1 NEL is not a line end, so not whitespace";
constexpr const char* kRestricted11 =
    "XML 1.1 restricted characters are refused only in character data and attribute values";
// Used only for ibm02n13, while the neighbouring P02 entries take kRestricted11; the two rules
// split restricted characters by where they appear.
constexpr const char* kCharRef11 =
    "XML 1.1 character references may name restricted characters, also inside entity values";

// One line of the expected-differences table. An entry whose id is empty is dropped when the map
// is built, so it neither excuses a case nor fails as listed but not run.
struct Expected {
  // Must equal the manifest's "id" field exactly, case included, since lookup is by std::map key;
  // the table mixes "P29" and "p28a" spellings because the ids do.
  const char* id;
  // Points at one of the rule constants above; the test stores it but decides nothing by it.
  const char* rule;
};

// Every case the reader answers differently from the suite.
const Expected kExpectedDifferences[] = {
    {"not-wf-sa-058", kNoValidation},
    {"not-wf-sa-059", kNoValidation},
    {"not-wf-sa-060", kNoValidation},
    {"not-wf-sa-064", kNoValidation},
    {"not-wf-sa-065", kNoValidation},
    {"not-wf-sa-066", kNoValidation},
    {"not-wf-sa-067", kNoValidation},
    {"not-wf-sa-068", kNoValidation},
    {"not-wf-sa-074", kQueued},
    {"not-wf-sa-075", kLiteralInAttribute},
    {"not-wf-sa-077", kLiteralInAttribute},
    {"not-wf-sa-078", kNoValidation},
    {"not-wf-sa-079", kNoValidation},
    {"not-wf-sa-080", kNoValidation},
    {"not-wf-sa-081", kNoExternal},
    {"not-wf-sa-082", kNoExternal},
    {"not-wf-sa-083", kNoValidation},
    {"not-wf-sa-084", kNoExternal},
    {"not-wf-sa-087", kNoValidation},
    {"not-wf-sa-104", kQueued},
    {"not-wf-sa-115", kLiteralInAttribute},
    {"not-wf-sa-122", kNoValidation},
    {"not-wf-sa-123", kNoValidation},
    {"not-wf-sa-124", kNoValidation},
    {"not-wf-sa-125", kNoValidation},
    {"not-wf-sa-126", kNoValidation},
    {"not-wf-sa-127", kNoValidation},
    {"not-wf-sa-128", kNoValidation},
    {"not-wf-sa-129", kNoValidation},
    {"not-wf-sa-130", kNoValidation},
    {"not-wf-sa-131", kNoValidation},
    {"not-wf-sa-132", kNoValidation},
    {"not-wf-sa-133", kNoValidation},
    {"not-wf-sa-134", kNoValidation},
    {"not-wf-sa-135", kNoValidation},
    {"not-wf-sa-136", kNoValidation},
    {"not-wf-sa-137", kNoValidation},
    {"not-wf-sa-138", kNoValidation},
    {"not-wf-sa-139", kNoValidation},
    {"not-wf-sa-158", kNoValidation},
    {"not-wf-sa-160", kPeInValue},
    {"not-wf-sa-161", kNoValidation},
    {"not-wf-sa-162", kPeInValue},
    {"not-wf-sa-180", kNoValidation},
    {"not-wf-sa-183", kNoValidation},
    {"not-wf-sa-184", kNoValidation},
    {"not-wf-not-sa-001", kNoExternal},
    {"not-wf-not-sa-003", kNoExternal},
    {"not-wf-not-sa-004", kNoExternal},
    {"not-wf-not-sa-006", kNoExternal},
    {"not-wf-not-sa-007", kNoExternal},
    {"not-wf-not-sa-008", kNoExternal},
    {"not-wf-not-sa-009", kNoExternal},
    {"not-wf-ext-sa-001", kNoExternal},
    {"not-wf-ext-sa-002", kNoExternal},
    {"not-wf-ext-sa-003", kNoExternal},
    {"attlist01", kNoValidation},
    {"attlist02", kNoValidation},
    {"attlist03", kNoValidation},
    {"attlist04", kNoValidation},
    {"attlist05", kNoValidation},
    {"attlist06", kNoValidation},
    {"attlist07", kNoValidation},
    {"attlist08", kNoValidation},
    {"attlist09", kNoValidation},
    {"cond01", kNoExternal},
    {"cond02", kNoExternal},
    {"content01", kNoValidation},
    {"content02", kNoValidation},
    {"content03", kNoValidation},
    {"decl01", kNoExternal},
    {"nwf-dtd00", kNoValidation},
    {"nwf-dtd01", kNoValidation},
    {"dtd07", kNoExternal},
    {"encoding07", kNoExternal},
    {"sgml04", kNoValidation},
    {"sgml05", kNoValidation},
    {"sgml06", kNoValidation},
    {"sgml07", kNoValidation},
    {"sgml08", kNoValidation},
    {"sgml09", kNoValidation},
    {"sgml10", kNoValidation},
    {"sgml11", kNoValidation},
    {"sgml12", kNoValidation},
    {"sgml13", kNoValidation},
    {"o-p09fail1", kNoExternal},
    {"o-p09fail2", kNoExternal},
    {"o-p12fail1", kNoValidation},
    {"o-p12fail2", kNoValidation},
    {"o-p12fail3", kNoValidation},
    {"o-p12fail4", kNoValidation},
    {"o-p12fail5", kNoValidation},
    {"o-p12fail6", kNoValidation},
    {"o-p12fail7", kNoValidation},
    {"o-p30fail1", kNoExternal},
    {"o-p31fail1", kNoExternal},
    {"o-p45fail2", kNoValidation},
    {"o-p45fail3", kNoValidation},
    {"o-p45fail4", kNoValidation},
    {"o-p46fail1", kNoValidation},
    {"o-p46fail2", kNoValidation},
    {"o-p46fail3", kNoValidation},
    {"o-p46fail4", kNoValidation},
    {"o-p46fail5", kNoValidation},
    {"o-p46fail6", kNoValidation},
    {"o-p47fail1", kNoValidation},
    {"o-p47fail2", kNoValidation},
    {"o-p47fail3", kNoValidation},
    {"o-p47fail4", kNoValidation},
    {"o-p48fail1", kNoValidation},
    {"o-p48fail2", kNoValidation},
    {"o-p51fail1", kNoValidation},
    {"o-p51fail2", kNoValidation},
    {"o-p51fail3", kNoValidation},
    {"o-p51fail4", kNoValidation},
    {"o-p51fail5", kNoValidation},
    {"o-p51fail6", kNoValidation},
    {"o-p51fail7", kNoValidation},
    {"o-p52fail1", kNoValidation},
    {"o-p52fail2", kNoValidation},
    {"o-p53fail1", kNoValidation},
    {"o-p53fail2", kNoValidation},
    {"o-p53fail3", kNoValidation},
    {"o-p53fail4", kNoValidation},
    {"o-p53fail5", kNoValidation},
    {"o-p54fail1", kNoValidation},
    {"o-p55fail1", kNoValidation},
    {"o-p56fail1", kNoValidation},
    {"o-p56fail2", kNoValidation},
    {"o-p56fail3", kNoValidation},
    {"o-p56fail4", kNoValidation},
    {"o-p56fail5", kNoValidation},
    {"o-p57fail1", kNoValidation},
    {"o-p58fail1", kNoValidation},
    {"o-p58fail2", kNoValidation},
    {"o-p58fail3", kNoValidation},
    {"o-p58fail4", kNoValidation},
    {"o-p58fail5", kNoValidation},
    {"o-p58fail6", kNoValidation},
    {"o-p58fail7", kNoValidation},
    {"o-p58fail8", kNoValidation},
    {"o-p59fail1", kNoValidation},
    {"o-p59fail2", kNoValidation},
    {"o-p59fail3", kNoValidation},
    {"o-p60fail1", kNoValidation},
    {"o-p60fail2", kNoValidation},
    {"o-p60fail3", kNoValidation},
    {"o-p60fail4", kNoValidation},
    {"o-p60fail5", kNoValidation},
    {"o-p61fail1", kNoExternal},
    {"o-p62fail1", kNoExternal},
    {"o-p62fail2", kNoExternal},
    {"o-p63fail1", kNoExternal},
    {"o-p63fail2", kNoExternal},
    {"o-p64fail1", kNoExternal},
    {"o-p64fail2", kNoExternal},
    {"ibm-not-wf-p28a-ibm28an01.xml", kNoExternal},
    {"ibm-not-wf-P29-ibm29n03.xml", kNoValidation},
    {"ibm-not-wf-P29-ibm29n04.xml", kPeInValue},
    {"ibm-not-wf-P29-ibm29n07.xml", kNoValidation},
    {"ibm-not-wf-P30-ibm30n01.xml", kNoExternal},
    {"ibm-not-wf-P31-ibm31n01.xml", kNoExternal},
    {"ibm-not-wf-P41-ibm41n10.xml", kNoExternal},
    {"ibm-not-wf-P41-ibm41n11.xml", kNoExternal},
    {"ibm-not-wf-P41-ibm41n12.xml", kNoExternal},
    {"ibm-not-wf-P41-ibm41n13.xml", kLiteralInAttribute},
    {"ibm-not-wf-P41-ibm41n14.xml", kLiteralInAttribute},
    {"ibm-not-wf-P45-ibm45n01.xml", kNoValidation},
    {"ibm-not-wf-P45-ibm45n02.xml", kNoValidation},
    {"ibm-not-wf-P45-ibm45n03.xml", kNoValidation},
    {"ibm-not-wf-P45-ibm45n04.xml", kNoValidation},
    {"ibm-not-wf-P45-ibm45n05.xml", kNoValidation},
    {"ibm-not-wf-P45-ibm45n06.xml", kNoValidation},
    {"ibm-not-wf-P46-ibm46n01.xml", kNoValidation},
    {"ibm-not-wf-P46-ibm46n02.xml", kNoValidation},
    {"ibm-not-wf-P46-ibm46n03.xml", kNoValidation},
    {"ibm-not-wf-P46-ibm46n04.xml", kNoValidation},
    {"ibm-not-wf-P46-ibm46n05.xml", kNoValidation},
    {"ibm-not-wf-P47-ibm47n01.xml", kNoValidation},
    {"ibm-not-wf-P47-ibm47n02.xml", kNoValidation},
    {"ibm-not-wf-P47-ibm47n03.xml", kNoValidation},
    {"ibm-not-wf-P47-ibm47n04.xml", kNoValidation},
    {"ibm-not-wf-P47-ibm47n05.xml", kNoValidation},
    {"ibm-not-wf-P47-ibm47n06.xml", kNoValidation},
    {"ibm-not-wf-P48-ibm48n01.xml", kNoValidation},
    {"ibm-not-wf-P48-ibm48n02.xml", kNoValidation},
    {"ibm-not-wf-P48-ibm48n03.xml", kNoValidation},
    {"ibm-not-wf-P48-ibm48n04.xml", kNoValidation},
    {"ibm-not-wf-P48-ibm48n05.xml", kNoValidation},
    {"ibm-not-wf-P48-ibm48n06.xml", kNoValidation},
    {"ibm-not-wf-P48-ibm48n07.xml", kNoValidation},
    {"ibm-not-wf-P49-ibm49n01.xml", kNoValidation},
    {"ibm-not-wf-P49-ibm49n02.xml", kNoValidation},
    {"ibm-not-wf-P49-ibm49n03.xml", kNoValidation},
    {"ibm-not-wf-P49-ibm49n04.xml", kNoValidation},
    {"ibm-not-wf-P49-ibm49n05.xml", kNoValidation},
    {"ibm-not-wf-P49-ibm49n06.xml", kNoValidation},
    {"ibm-not-wf-P50-ibm50n01.xml", kNoValidation},
    {"ibm-not-wf-P50-ibm50n02.xml", kNoValidation},
    {"ibm-not-wf-P50-ibm50n03.xml", kNoValidation},
    {"ibm-not-wf-P50-ibm50n04.xml", kNoValidation},
    {"ibm-not-wf-P50-ibm50n05.xml", kNoValidation},
    {"ibm-not-wf-P50-ibm50n06.xml", kNoValidation},
    {"ibm-not-wf-P50-ibm50n07.xml", kNoValidation},
    {"ibm-not-wf-P51-ibm51n01.xml", kNoValidation},
    {"ibm-not-wf-P51-ibm51n02.xml", kNoValidation},
    {"ibm-not-wf-P51-ibm51n03.xml", kNoValidation},
    {"ibm-not-wf-P51-ibm51n04.xml", kNoValidation},
    {"ibm-not-wf-P51-ibm51n05.xml", kNoValidation},
    {"ibm-not-wf-P51-ibm51n06.xml", kNoValidation},
    {"ibm-not-wf-P51-ibm51n07.xml", kNoValidation},
    {"ibm-not-wf-P52-ibm52n01.xml", kNoValidation},
    {"ibm-not-wf-P52-ibm52n03.xml", kNoValidation},
    {"ibm-not-wf-P52-ibm52n05.xml", kNoValidation},
    {"ibm-not-wf-P53-ibm53n01.xml", kNoValidation},
    {"ibm-not-wf-P53-ibm53n02.xml", kNoValidation},
    {"ibm-not-wf-P53-ibm53n03.xml", kNoValidation},
    {"ibm-not-wf-P53-ibm53n04.xml", kNoValidation},
    {"ibm-not-wf-P53-ibm53n05.xml", kNoValidation},
    {"ibm-not-wf-P53-ibm53n06.xml", kNoValidation},
    {"ibm-not-wf-P53-ibm53n07.xml", kNoValidation},
    {"ibm-not-wf-P53-ibm53n08.xml", kNoValidation},
    {"ibm-not-wf-P54-ibm54n01.xml", kNoValidation},
    {"ibm-not-wf-P54-ibm54n02.xml", kNoValidation},
    {"ibm-not-wf-P55-ibm55n01.xml", kNoValidation},
    {"ibm-not-wf-P55-ibm55n02.xml", kNoValidation},
    {"ibm-not-wf-P55-ibm55n03.xml", kNoValidation},
    {"ibm-not-wf-P56-ibm56n01.xml", kNoValidation},
    {"ibm-not-wf-P56-ibm56n02.xml", kNoValidation},
    {"ibm-not-wf-P56-ibm56n03.xml", kNoValidation},
    {"ibm-not-wf-P56-ibm56n04.xml", kNoValidation},
    {"ibm-not-wf-P56-ibm56n05.xml", kNoValidation},
    {"ibm-not-wf-P56-ibm56n06.xml", kNoValidation},
    {"ibm-not-wf-P56-ibm56n07.xml", kNoValidation},
    {"ibm-not-wf-P57-ibm57n01.xml", kNoValidation},
    {"ibm-not-wf-P58-ibm58n01.xml", kNoValidation},
    {"ibm-not-wf-P58-ibm58n02.xml", kNoValidation},
    {"ibm-not-wf-P58-ibm58n03.xml", kNoValidation},
    {"ibm-not-wf-P58-ibm58n04.xml", kNoValidation},
    {"ibm-not-wf-P58-ibm58n05.xml", kNoValidation},
    {"ibm-not-wf-P58-ibm58n06.xml", kNoValidation},
    {"ibm-not-wf-P58-ibm58n07.xml", kNoValidation},
    {"ibm-not-wf-P58-ibm58n08.xml", kNoValidation},
    {"ibm-not-wf-P59-ibm59n01.xml", kNoValidation},
    {"ibm-not-wf-P59-ibm59n02.xml", kNoValidation},
    {"ibm-not-wf-P59-ibm59n03.xml", kNoValidation},
    {"ibm-not-wf-P59-ibm59n04.xml", kNoValidation},
    {"ibm-not-wf-P59-ibm59n05.xml", kNoValidation},
    {"ibm-not-wf-P59-ibm59n06.xml", kNoValidation},
    {"ibm-not-wf-P60-ibm60n01.xml", kNoValidation},
    {"ibm-not-wf-P60-ibm60n02.xml", kNoValidation},
    {"ibm-not-wf-P60-ibm60n03.xml", kNoValidation},
    {"ibm-not-wf-P60-ibm60n04.xml", kNoValidation},
    {"ibm-not-wf-P60-ibm60n05.xml", kNoValidation},
    {"ibm-not-wf-P60-ibm60n06.xml", kNoValidation},
    {"ibm-not-wf-P60-ibm60n07.xml", kNoValidation},
    {"ibm-not-wf-P60-ibm60n08.xml", kNoValidation},
    {"ibm-not-wf-P61-ibm61n01.xml", kNoExternal},
    {"ibm-not-wf-P62-ibm62n01.xml", kNoExternal},
    {"ibm-not-wf-P62-ibm62n02.xml", kNoExternal},
    {"ibm-not-wf-P62-ibm62n03.xml", kNoExternal},
    {"ibm-not-wf-P62-ibm62n04.xml", kNoExternal},
    {"ibm-not-wf-P62-ibm62n05.xml", kNoExternal},
    {"ibm-not-wf-P62-ibm62n06.xml", kNoExternal},
    {"ibm-not-wf-P62-ibm62n07.xml", kNoExternal},
    {"ibm-not-wf-P62-ibm62n08.xml", kNoExternal},
    {"ibm-not-wf-P63-ibm63n01.xml", kNoExternal},
    {"ibm-not-wf-P63-ibm63n02.xml", kNoExternal},
    {"ibm-not-wf-P63-ibm63n03.xml", kNoExternal},
    {"ibm-not-wf-P63-ibm63n04.xml", kNoExternal},
    {"ibm-not-wf-P63-ibm63n05.xml", kNoExternal},
    {"ibm-not-wf-P63-ibm63n06.xml", kNoExternal},
    {"ibm-not-wf-P63-ibm63n07.xml", kNoExternal},
    {"ibm-not-wf-P64-ibm64n01.xml", kNoExternal},
    {"ibm-not-wf-P64-ibm64n02.xml", kNoExternal},
    {"ibm-not-wf-P64-ibm64n03.xml", kNoExternal},
    {"ibm-not-wf-P65-ibm65n01.xml", kNoExternal},
    {"ibm-not-wf-P65-ibm65n02.xml", kNoExternal},
    {"ibm-not-wf-P68-ibm68n07.xml", kNoValidation},
    {"ibm-not-wf-P68-ibm68n08.xml", kNoExternal},
    {"ibm-not-wf-P69-ibm69n06.xml", kUnusedEntities},
    {"ibm-not-wf-P69-ibm69n07.xml", kUnusedEntities},
    {"ibm-not-wf-P77-ibm77n01.xml", kNoExternal},
    {"ibm-not-wf-P77-ibm77n02.xml", kNoExternal},
    {"ibm-not-wf-P77-ibm77n03.xml", kNoExternal},
    {"ibm-not-wf-P77-ibm77n04.xml", kNoExternal},
    {"ibm-not-wf-P78-ibm78n01.xml", kNoExternal},
    {"ibm-not-wf-P78-ibm78n02.xml", kNoExternal},
    {"ibm-not-wf-P79-ibm79n01.xml", kNoExternal},
    {"ibm-not-wf-P79-ibm79n02.xml", kNoExternal},
    {"ibm-not-wf-P82-ibm82n02.xml", kNoValidation},
    {"ibm-not-wf-P82-ibm82n03.xml", kNoValidation},
    {"ibm-not-wf-P82-ibm82n04.xml", kNoValidation},
    {"ibm-not-wf-P82-ibm82n06.xml", kNoValidation},
    {"ibm-not-wf-P82-ibm82n08.xml", kNoValidation},
    {"ibm-not-wf-P83-ibm83n01.xml", kNoValidation},
    {"ibm-not-wf-P83-ibm83n03.xml", kNoValidation},
    {"ibm-not-wf-P83-ibm83n04.xml", kNoValidation},
    {"ibm-not-wf-P83-ibm83n05.xml", kNoValidation},
    {"ibm-not-wf-P83-ibm83n06.xml", kNoValidation},
    {"ibm-valid-P85-ibm85v01.xml", kNameLimit},
    {"ibm-valid-P87-ibm87v01.xml", kNameLimit},
    {"ibm-1-1-not-wf-P02-ibm02n11.xml", kRestricted11},
    {"ibm-1-1-not-wf-P02-ibm02n12.xml", kRestricted11},
    {"ibm-1-1-not-wf-P02-ibm02n13.xml", kCharRef11},
    {"ibm-1-1-not-wf-P02-ibm02n38.xml", kRestricted11},
    {"ibm-1-1-not-wf-P02-ibm02n39.xml", kRestricted11},
    {"ibm-1-1-not-wf-P02-ibm02n41.xml", kRestricted11},
    {"ibm-1-1-not-wf-P02-ibm02n64.xml", kNoExternal},
    {"ibm-1-1-not-wf-P02-ibm02n65.xml", kNoExternal},
    {"ibm-1-1-not-wf-P02-ibm02n66.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n02.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n03.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n04.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n05.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n06.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n10.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n11.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n12.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n14.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n16.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n17.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n18.xml", kNoExternal},
    {"ibm-1-1-not-wf-P77-ibm77n21.xml", kNoExternal},
    {"rmt-e2e-38", kNoExternal},
    {"rmt-e2e-50", kNoLineEnds},
    {"rmt-001", kNoExternal},
    {"rmt-002", kNoExternal},
    {"rmt-003", kNoExternal},
    {"rmt-004", kNoExternal},
    {"rmt-005", kNoExternal},
    {"rmt-ns10-009", kNamespaces},
    {"rmt-ns10-010", kNamespaces},
    {"rmt-ns10-011", kNamespaces},
    {"rmt-ns10-012", kNamespaces},
    {"rmt-ns10-030", kNamespaces},
    {"rmt-ns10-033", kNamespaces},
    {"rmt-ns10-036", kNamespaces},
    {"rmt-ns10-042", kNamespaces},
    {"rmt-ns10-043", kNamespaces},
    {"rmt-ns10-044", kNamespaces},
    {"rmt-ns11-003", kNamespaces},
    {"rmt-ns11-004", kNamespaces},
    {"rmt-e3e-12", kNoValidation},
    {"rmt-e3e-13", kUndeclared},
    {"rmt-ns-e1.0-13c", kNamespaces},
    {"x-rmt-008b", kVersion},
};

// Reads the whole file in binary mode, so the reader gets the bytes with no newline translation.
// If the file cannot be opened the stream copies nothing and an empty string is returned instead
// of an error; for the manifest, nlohmann::json::parse then throws on the empty text and the test
// stops before any case runs.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // Streaming the file buffer copies every byte up to end of file in one statement, embedded zero
  // bytes included.
  s << in.rdbuf();
  return s.str();
}

// Reads the document from an exact-size heap copy, so that the address
// sanitizer sees any read past its end.
bool reader_accepts(const std::string& bytes) {
  // Allocates exactly bytes.size() chars, so the document's last byte is the last byte of the heap
  // block. An empty document still gets one byte allocated, but the view below keeps length zero,
  // so the reader sees no bytes either way.
  std::unique_ptr<char[]> copy(new char[bytes.size() + (bytes.empty() ? 1 : 0)]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  // No terminating zero is copied, so any read one byte past the view lands outside the
  // allocation. The bool returned is taken as the reader's verdict on the document.
  return testing::reads(std::string_view(copy.get(), bytes.size()));
}

// Runs each manifest case through the reader and fails in three ways: a difference from the suite
// with no table entry, a table entry whose case now agrees, and a table id the manifest never ran.
// ADD_FAILURE lets the loop go on, so one run reports every mismatch at once.
TEST(ReaderConformance, W3cSuite) {
  // SVG_SIFT_TEST_DATA must be defined at build time as the data directory; the manifest and every
  // case path are taken relative to its xmlconf subdirectory.
  const std::string root = std::string(SVG_SIFT_TEST_DATA) + "/xmlconf/";
  // The manifest is expected to hold a "cases" array, each with id, type and path, and a "skipped"
  // collection printed in the summary.
  const nlohmann::json manifest = nlohmann::json::parse(read_file(root + "manifest.json"));
  // Maps id to rule. emplace keeps the first entry when an id occurs twice, so a duplicate in the
  // table collapses into one expectation rather than failing.
  std::map<std::string, std::string> expected;
  for (const Expected& e : kExpectedDifferences) {
    if (*e.id != '\0') expected.emplace(e.id, e.rule);
  }
  // Tallies cases by type and outcome under keys such as "not-wf agrees"; std::map keeps them
  // sorted by key for the summary.
  std::map<std::string, int> counts;
  // Records every id the manifest ran, so the last loop can find table entries that matched
  // nothing.
  std::set<std::string> seen;
  for (const auto& c : manifest["cases"]) {
    // Each field converts to std::string, which throws if the JSON value is not a string.
    const std::string id = c["id"];
    const std::string type = c["type"];
    // Case paths are relative to root.
    const std::string bytes = read_file(root + std::string(c["path"]));
    const bool accepted = reader_accepts(bytes);
    // Only the "not-wf" type marks a document the reader must refuse; any other type must be
    // accepted, since the reader does not validate and documents that are only invalid still read.
    const bool should_accept = type != "not-wf";
    // For example, a not-wf case the reader accepts gives should_accept false and accepted true,
    // so differs is true; a listed id then counts as expected-different, an unlisted one fails.
    const bool differs = accepted != should_accept;
    const bool listed = expected.count(id) != 0;
    seen.insert(id);
    // The message names the case, its type, its path and which way the reader went, which is what
    // a new table entry or a change to the reader needs.
    if (differs && !listed) {
      ADD_FAILURE() << "unexplained: " << id << " (" << type << ", " << std::string(c["path"]) << ") reader "
                    << (accepted ? "accepts" : "refuses");
    }
    // A listed case that now agrees also fails, so the table holds only cases that still differ;
    // when the reader gains a rule, the entries it covers must be removed in the same change.
    if (!differs && listed) ADD_FAILURE() << "listed but agrees with the suite: " << id;
    // The key joins type and outcome, for example "valid agrees" or "not-wf expected-different".
    ++counts[type + (differs ? " expected-different" : " agrees")];
  }
  // Catches table ids that are misspelt or no longer in the manifest; the rule is bound but not
  // read.
  for (const auto& [id, rule] : expected) {
    if (seen.count(id) == 0) ADD_FAILURE() << "listed but not run: " << id;
  }
  std::ostringstream summary;
  for (const auto& [k, v] : counts) summary << k << ": " << v << "\n";
  // Skipped entries are reported only, never run or counted, and do not make the test fail.
  for (const auto& [k, v] : manifest["skipped"].items()) summary << "skipped (" << k << "): " << v << "\n";
  // The summary goes to stdout rather than into a failure, so the counts appear in the log whether
  // or not the test passes.
  std::cout << summary.str();
}

}  // namespace
}  // namespace svg_sift::xml
