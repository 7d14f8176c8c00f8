#!/usr/bin/env python3
"""Copies the W3C XML conformance cases the reader tests use into tests/data/xmlconf
and writes manifest.json, the list of those cases, from the suite's catalogs.

Usage: tools/xmlconf_manifest.py <unpacked xmlconf folder> <tests/data/xmlconf>
"""
import collections
import json
import os
import re
import shutil
import sys

# Each catalog and the folder its URIs are relative to (xmlconf.xml gives the
# misc catalog a wrong xml:base; its files are next to it).
CATALOGS = [
    "xmltest/xmltest.xml",
    "japanese/japanese.xml",
    "sun/sun-valid.xml",
    "sun/sun-invalid.xml",
    "sun/sun-not-wf.xml",
    "sun/sun-error.xml",
    "oasis/oasis.xml",
    "ibm/ibm_oasis_invalid.xml",
    "ibm/ibm_oasis_not-wf.xml",
    "ibm/ibm_oasis_valid.xml",
    "ibm/xml-1.1/ibm_invalid.xml",
    "ibm/xml-1.1/ibm_not-wf.xml",
    "ibm/xml-1.1/ibm_valid.xml",
    "eduni/errata-2e/errata2e.xml",
    "eduni/xml-1.1/xml11.xml",
    "eduni/namespaces/1.0/rmt-ns10.xml",
    "eduni/namespaces/1.1/rmt-ns11.xml",
    "eduni/errata-3e/errata3e.xml",
    "eduni/namespaces/errata-1e/errata1e.xml",
    "eduni/errata-4e/errata4e.xml",
    "eduni/misc/ht-bh.xml",
]

TEST = re.compile(r"<TEST\b([^>]*)>(.*?)</TEST>", re.S)
ATTR = re.compile(r"""([A-Za-z:]+)\s*=\s*(?:"([^"]*)"|'([^']*)')""")


def skip_reason(a):
    """Why a case is not run, or None."""
    edition = a.get("EDITION")
    if edition and "5" not in edition.split():
        return "edition: only for editions before the fifth"
    if a.get("NAMESPACE") == "no":
        return "namespace: meant for processors without namespaces"
    if a["TYPE"] == "error":
        return "error: the processor may report the error or not"
    if a["TYPE"] != "not-wf" and a.get("ENTITIES", "none") != "none":
        return "external: needs external entities or an external subset to be loaded"
    return None


def main():
    src, dst = sys.argv[1], sys.argv[2]
    cases, skipped = [], collections.Counter()
    for catalog in CATALOGS:
        base = os.path.dirname(catalog)
        text = open(os.path.join(src, catalog), encoding="utf-8").read()
        for m in TEST.finditer(text):
            a = {k: v1 or v2 for k, v1, v2 in ATTR.findall(m.group(1))}
            reason = skip_reason(a)
            if reason:
                skipped[reason] += 1
                continue
            path = os.path.normpath(os.path.join(base, a["URI"]))
            cases.append({
                "id": a["ID"],
                "type": a["TYPE"],
                "path": path,
                "entities": a.get("ENTITIES", "none"),
                "version": a.get("VERSION", ""),
            })
    if os.path.isdir(dst):
        for name in os.listdir(dst):
            if os.path.isdir(os.path.join(dst, name)):
                shutil.rmtree(os.path.join(dst, name))
    os.makedirs(dst, exist_ok=True)
    for rel in ["xmlconf.xml", "testcases.dtd"] + CATALOGS + [c["path"] for c in cases]:
        os.makedirs(os.path.dirname(os.path.join(dst, rel)), exist_ok=True)
        shutil.copyfile(os.path.join(src, rel), os.path.join(dst, rel))
    with open(os.path.join(dst, "manifest.json"), "w", encoding="utf-8") as f:
        # One case per line keeps the file small and its diffs readable.
        f.write('{"skipped": ' + json.dumps(dict(sorted(skipped.items()))) + ',\n "cases": [\n')
        f.write(",\n".join(json.dumps(c, ensure_ascii=False) for c in cases))
        f.write("\n]}\n")
    counts = collections.Counter(c["type"] for c in cases)
    print(len(cases), "cases:", dict(counts), "skipped:", dict(skipped))


if __name__ == "__main__":
    main()
