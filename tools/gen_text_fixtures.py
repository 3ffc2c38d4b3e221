#!/usr/bin/env python3
"""Makes the source-document fixtures of the text-extraction tests with LibreOffice.

Usage: gen_text_fixtures.py [OUT_DIR [SEED_DIR]]
       (defaults: tests/fixtures/text and tests/fuzz/seeds beside tools/)

Every fixture comes from a source written out below, so the set can be made again at any
time (`soffice` from libreoffice-writer-nogui must be on PATH):

  lists.docx, lists.doc   Writer document (flat ODT source) with a Chinese-numbered list
                          (一、), a decimal list (1.), a bracketed list (（一）), a table,
                          a two-line header and a footer; saved as .docx and as Word 97 .doc.
  lists.lo.txt            LibreOffice's own text export of lists.docx.
  wordlists.docx          a small Word-style .docx (numbering.xml with chineseCounting and
                          decimal levels) opened and saved again by LibreOffice.
  wordlists.lo.txt        LibreOffice's own text export of wordlists.docx.
  pages.pdf               three pages whose lines name their page, in order.
  pages-owner.pdf         the same, encrypted with an owner password only (opens freely).
  pages-locked.pdf        the same, encrypted with the user password "secret".

The seeds of the .docx fuzz target go to SEED_DIR without LibreOffice: a small .docx whose
entries are stored, not deflated, so that mutations reach the XML, and its document and
numbering parts on their own.

Word processors stamp dates and random IDs into what they write, so files made again differ
in bytes but not in the text the tests read.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text"')

LISTS_FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document %s>
 <office:styles>
  <text:list-style style:name="CN">
   <text:list-level-style-number text:level="1" style:num-format="一, 二, 三, ..." style:num-suffix="、"/>
  </text:list-style>
  <text:list-style style:name="DEC">
   <text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/>
  </text:list-style>
  <text:list-style style:name="PAREN">
   <text:list-level-style-number text:level="1" style:num-format="一, 二, 三, ..." style:num-prefix="（" style:num-suffix="）"/>
  </text:list-style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"/><style:header-style/><style:footer-style/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>办公室</text:p><text:p>2024</text:p></style:header>
   <style:footer><text:p>页脚文字</text:p></style:footer>
  </style:master-page>
 </office:master-styles>
 <office:body><office:text>
  <text:p>关于开展安全检查的通知</text:p>
  <text:list text:style-name="CN">
   <text:list-item><text:p>工作目标</text:p></text:list-item>
   <text:list-item><text:p>工作安排</text:p></text:list-item>
   <text:list-item><text:p>有关要求</text:p></text:list-item>
  </text:list>
  <text:p>各单位要高度重视。</text:p>
  <text:list text:style-name="DEC">
   <text:list-item><text:p>总体要求</text:p></text:list-item>
   <text:list-item><text:p>时间安排</text:p></text:list-item>
  </text:list>
  <text:list text:style-name="PAREN">
   <text:list-item><text:p>加强领导</text:p></text:list-item>
   <text:list-item><text:p>落实责任</text:p></text:list-item>
  </text:list>
  <table:table table:name="T1"><table:table-column table:number-columns-repeated="2"/>
   <table:table-row><table:table-cell><text:p>姓名</text:p></table:table-cell><table:table-cell><text:p>张三</text:p></table:table-cell></table:table-row>
  </table:table>
  <text:p>特此通知。</text:p>
 </office:text></office:body>
</office:document>
""" % NS

PAGES_FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document %s>
 <office:automatic-styles>
  <style:style style:name="PB" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:p>第一页 甲</text:p>
  <text:p text:style-name="PB">第二页 乙</text:p>
  <text:p text:style-name="PB">第三页 丙</text:p>
 </office:text></office:body>
</office:document>
""" % NS

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def word_level(ilvl, fmt, text, start="1"):
    start = '<w:start w:val="%s"/>' % start if start else ''
    return ('<w:lvl w:ilvl="%d">%s<w:numFmt w:val="%s"/>'
            '<w:lvlText w:val="%s"/><w:lvlJc w:val="left"/></w:lvl>' % (ilvl, start, fmt, text))


WORD_NUMBERING = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<w:numbering %s>'
    '<w:abstractNum w:abstractNumId="0">%s</w:abstractNum>'
    '<w:abstractNum w:abstractNumId="1">%s</w:abstractNum>'
    '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>'
    '<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>'
    '</w:numbering>' % (W, word_level(0, "chineseCounting", "%1、"), word_level(0, "decimal", "%1."))
)


def word_paragraph(text, num_id=0):
    ppr = ''
    if num_id:
        ppr = '<w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="%d"/></w:numPr></w:pPr>' % num_id
    return '<w:p>%s<w:r><w:t>%s</w:t></w:r></w:p>' % (ppr, text)


WORD_DOCUMENT = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<w:document %s><w:body>%s<w:sectPr/></w:body></w:document>' % (W, "".join([
        word_paragraph("关于做好年度总结工作的函"),
        word_paragraph("总结范围", 1),
        word_paragraph("报送时间", 1),
        word_paragraph("联系方式", 1),
        word_paragraph("材料一式两份。"),
        word_paragraph("电子版", 2),
        word_paragraph("纸质版", 2),
    ]))
)

WORD_PARTS = [
    ("[Content_Types].xml",
     '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
     '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
     '<Default Extension="xml" ContentType="application/xml"/>'
     '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
     '<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>'
     '</Types>'),
    ("_rels/.rels",
     '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
     '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
     '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
     '</Relationships>'),
    ("word/_rels/document.xml.rels",
     '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
     '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
     '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>'
     '</Relationships>'),
    ("word/document.xml", WORD_DOCUMENT),
    ("word/numbering.xml", WORD_NUMBERING),
]


SEED_DOCUMENT = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<w:document %s><w:body>%s'
    '<w:p><w:r><w:t>保留</w:t></w:r><w:del w:id="1"><w:r><w:delText>删除</w:delText></w:r></w:del>'
    '<w:ins w:id="2"><w:r><w:t>插入&amp;&#x4E2D;&copy</w:t></w:r></w:ins></w:p>'
    '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>姓名</w:t></w:r></w:p></w:tc>'
    '<w:tc><w:p><w:r><w:t>张三</w:t></w:r></w:p></w:tc></w:tr></w:tbl>'
    '<w:p/><w:p><w:pPr><w:numPr><w:ilvl w:val="1"/><w:numId w:val="1"/></w:numPr></w:pPr>'
    '<w:r><w:t>（一）二级</w:t></w:r></w:p><w:sectPr/></w:body></w:document>' % (W, "".join([
        word_paragraph("一、工作目标", 1),
        word_paragraph("1. 总体要求", 2),
    ]))
)

SEED_NUMBERING = WORD_NUMBERING.replace(
    '<w:abstractNum w:abstractNumId="0">%s' % word_level(0, "chineseCounting", "%1、"),
    '<w:abstractNum w:abstractNumId="0">%s%s' % (word_level(0, "chineseCounting", "%1、"),
                                                  word_level(1, "upperRoman", "%1.%2", "")))


def write_seeds(seed_dir):
    os.makedirs(seed_dir, exist_ok=True)
    parts = [(n, d) for n, d in WORD_PARTS if n not in ("word/document.xml", "word/numbering.xml")]
    parts += [("word/document.xml", SEED_DOCUMENT), ("word/numbering.xml", SEED_NUMBERING),
              ("word/header1.xml", '<w:hdr %s>%s</w:hdr>' % (W, word_paragraph("办公室")))]
    with zipfile.ZipFile(os.path.join(seed_dir, "stored.docx"), "w", zipfile.ZIP_STORED) as z:
        for name, data in parts:
            z.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), data)
    with open(os.path.join(seed_dir, "document.xml"), "w", encoding="utf-8", newline="") as f:
        f.write(SEED_DOCUMENT)
    with open(os.path.join(seed_dir, "numbering.xml"), "w", encoding="utf-8", newline="") as f:
        f.write(SEED_NUMBERING)


def soffice(profile, outdir, target, source):
    subprocess.run(
        ["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + profile,
         "--convert-to", target, "--outdir", outdir, source],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def convert(profile, work, source, target, out_path):
    outdir = tempfile.mkdtemp(dir=work)
    soffice(profile, outdir, target, source)
    made = os.listdir(outdir)
    if len(made) != 1:
        raise SystemExit("LibreOffice made %r from %s" % (made, source))
    shutil.move(os.path.join(outdir, made[0]), out_path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "fixtures", "text")
    seeds = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "tests", "fuzz", "seeds")
    os.makedirs(out, exist_ok=True)
    write_seeds(seeds)
    work = tempfile.mkdtemp(prefix="kestrin-fixtures-")
    try:
        profile = os.path.join(work, "profile")
        lists = os.path.join(work, "lists.fodt")
        pages = os.path.join(work, "pages.fodt")
        word = os.path.join(work, "wordlists.docx")
        with open(lists, "w", encoding="utf-8") as f:
            f.write(LISTS_FODT)
        with open(pages, "w", encoding="utf-8") as f:
            f.write(PAGES_FODT)
        with zipfile.ZipFile(word, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in WORD_PARTS:
                z.writestr(name, data)

        docx = 'docx:MS Word 2007 XML'
        text = 'txt:Text (encoded):UTF8'
        convert(profile, work, lists, docx, os.path.join(out, "lists.docx"))
        convert(profile, work, lists, "doc:MS Word 97", os.path.join(out, "lists.doc"))
        convert(profile, work, os.path.join(out, "lists.docx"), text, os.path.join(out, "lists.lo.txt"))
        convert(profile, work, word, docx, os.path.join(out, "wordlists.docx"))
        convert(profile, work, os.path.join(out, "wordlists.docx"), text,
                os.path.join(out, "wordlists.lo.txt"))
        convert(profile, work, pages, "pdf", os.path.join(out, "pages.pdf"))
        convert(profile, work, pages,
                'pdf:writer_pdf_Export:{"RestrictPermissions":{"type":"boolean","value":"true"},'
                '"PermissionPassword":{"type":"string","value":"owner"}}',
                os.path.join(out, "pages-owner.pdf"))
        convert(profile, work, pages,
                'pdf:writer_pdf_Export:{"EncryptFile":{"type":"boolean","value":"true"},'
                '"DocumentOpenPassword":{"type":"string","value":"secret"}}',
                os.path.join(out, "pages-locked.pdf"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for folder in (out, seeds):
        for name in sorted(os.listdir(folder)):
            print("%8d  %s" % (os.path.getsize(os.path.join(folder, name)), os.path.join(folder, name)))


if __name__ == "__main__":
    main()
