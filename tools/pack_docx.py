#!/usr/bin/env python3
"""Deterministic packer for the built-in fill templates.

Each folder tools/templates/<ID>/ holds the XML parts of one template
([Content_Types].xml, _rels/.rels, word/document.xml, ...). This script zips
every such folder into data/fill_templates/<ID>.docx so that the same sources
always give byte-identical files:

  - entry order: "[Content_Types].xml" first, then every other file in
    ascending byte order of its archive name (UTF-8, "/" separators);
  - every entry deflated (zlib's default level), time stamp 1980-01-01 00:00:00,
    made by MS-DOS, no extra fields, no comments, no file attributes;
  - file bytes are taken exactly as they are on disk.

Every part is checked to be well-formed XML before it is packed.

Usage (from anywhere):
  python3 tools/pack_docx.py            regenerate all templates
  python3 tools/pack_docx.py --check    exit 1 if a committed .docx is missing
                                        or differs from what the sources give
  python3 tools/pack_docx.py --check ID ...   (or regenerate) only these IDs

Standard library only.
"""
import io
import os
import sys
import zipfile
import xml.dom.minidom

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC_DIR = os.path.join(REPO, "tools", "templates")
OUT_DIR = os.path.join(REPO, "data", "fill_templates")

FIXED_TIME = (1980, 1, 1, 0, 0, 0)
FIRST_ENTRY = "[Content_Types].xml"


def template_ids():
    """Template source folders, in byte order of their names."""
    ids = []
    for name in os.listdir(SRC_DIR):
        path = os.path.join(SRC_DIR, name)
        if os.path.isdir(path) and not name.startswith((".", "_")):
            ids.append(name)
    return sorted(ids, key=lambda s: s.encode("utf-8"))


def collect_entries(src):
    """(archive name, bytes) of every file below src, in the fixed order."""
    entries = {}
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for fn in filenames:
            full = os.path.join(dirpath, fn)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            with open(full, "rb") as f:
                entries[rel] = f.read()
    if FIRST_ENTRY not in entries:
        raise SystemExit("%s: missing %s" % (src, FIRST_ENTRY))
    rest = sorted((n for n in entries if n != FIRST_ENTRY), key=lambda s: s.encode("utf-8"))
    return [(n, entries[n]) for n in [FIRST_ENTRY] + rest]


def check_well_formed(src, entries):
    for name, data in entries:
        if name.endswith(".xml") or name.endswith(".rels"):
            try:
                xml.dom.minidom.parseString(data)
            except Exception as e:  # noqa: BLE001 - report any parser error
                raise SystemExit("%s/%s: not well-formed XML: %s" % (src, name, e))


def build(tid):
    """The .docx bytes for template tid."""
    src = os.path.join(SRC_DIR, tid)
    entries = collect_entries(src)
    check_well_formed(src, entries)
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as zf:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0
            info.create_version = 20
            info.extract_version = 20
            info.external_attr = 0
            info.internal_attr = 0
            info.flag_bits = 0
            info.comment = b""
            info.extra = b""
            zf.writestr(info, data)
    return buf.getvalue()


def main(argv):
    check = "--check" in argv
    wanted = [a for a in argv if not a.startswith("--")]
    unknown = [a for a in argv if a.startswith("--") and a != "--check"]
    if unknown:
        print("usage: pack_docx.py [--check] [ID ...]", file=sys.stderr)
        return 2
    ids = template_ids()
    if wanted:
        missing = [w for w in wanted if w not in ids]
        if missing:
            print("no template source: %s" % ", ".join(missing), file=sys.stderr)
            return 2
        ids = wanted
    if not ids:
        print("no template sources in %s" % SRC_DIR, file=sys.stderr)
        return 1
    bad = 0
    for tid in ids:
        data = build(tid)
        out = os.path.join(OUT_DIR, tid + ".docx")
        if check:
            try:
                with open(out, "rb") as f:
                    have = f.read()
            except OSError:
                have = None
            if have != data:
                print("differs from its sources: %s (run python3 tools/pack_docx.py)"
                      % os.path.relpath(out, REPO), file=sys.stderr)
                bad += 1
            else:
                print("ok %s" % os.path.relpath(out, REPO))
        else:
            os.makedirs(OUT_DIR, exist_ok=True)
            with open(out, "wb") as f:
                f.write(data)
            print("wrote %s (%d bytes)" % (os.path.relpath(out, REPO), len(data)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
