#!/usr/bin/env python3
"""Makes the small Word fixtures of the source-text and fill tests, as Word writes them.

Usage: gen_word_fixtures.py [--check]
  (no argument)  write the fixtures into tests/fixtures/text and tests/fixtures/templates
  --check        exit 1 when a committed fixture is missing or holds other entries or bytes
                 than the sources below give (entry names and contents are compared, not the
                 compressed bytes)

Source documents (tests/fixtures/text), each showing one thing the text must get right:

  textbox.docx      a paragraph with a floating text box (alternate content: a DrawingML copy
                    and a VML copy of the same box) between its own runs, anchored with
                    position offsets
  fields.docx       a table of contents field over several paragraphs, a date field, a page
                    field in the footer: instructions and stored results
  tabs.docx         tabs, line breaks and carriage returns inside runs, tab stops in the
                    paragraph properties
  numbering.docx    Chinese number formats, a multi-level list with its restarts, start and
                    level overrides, numbering through paragraph styles, a level text with a
                    character reference
  document2.docx    the main part named word/document2.xml, its numbering part numbering2.xml,
                    both found only through the relationships (as Word Online writes them)
  pretty.docx       body and header written with line breaks and indentation between tags
  legacy.docx       two pages with a footnote and a FILENAME field, saved as .doc by
                    LibreOffice when a test runs
  labels.docx       list levels without a label (format none, empty level text), a level
                    without a start, decimalZero, an instance that overrides start and level
  ns0.docx          the main, numbering and header parts with WordprocessingML bound to ns0:
                    and to the default namespace, as XML tools write them
  symbols.docx      an emoji as Word 2016 writes it (w16se:symEx in alternate content, the
                    character in the fallback), w:sym characters of Symbol and Wingdings
  duplicate.docx    word/document.xml twice in the archive: the first one counts
  unicodepath.docx  two parts whose Info-ZIP Unicode-path extra fields name each other: the
                    raw name word/document.xml says word/other.xml and the other way round
                    (LibreOffice goes by the raw names)
  gb18030.txt, utf16le.txt, utf16be.txt
                    the same notice saved as Notepad on Chinese Windows saves "ANSI" and
                    "Unicode" text

User templates (tests/fixtures/templates):

  textbox.docx      placeholders inside a VML text box, the first of them split right after its
                    opening braces, another in a DrawingML text box, one in the paragraph that
                    holds the boxes
  splitbraces.docx  placeholders split between their two opening braces: in a plain paragraph,
                    in a paragraph with a tab, beside a drawing, in a header
  bound.docx        placeholders in content controls bound to the title of docProps/core.xml,
                    to a custom XML part, and to a part that does not exist

Standard library only; the entries are deflated with a fixed time stamp.
"""
import io
import os
import struct
import sys
import warnings
import zipfile
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEXT_DIR = os.path.join(REPO, "tests", "fixtures", "text")
TEMPLATE_DIR = os.path.join(REPO, "tests", "fixtures", "templates")
FIXED_TIME = (1980, 1, 1, 0, 0, 0)

NS = ('xmlns:wpc="http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas" '
      'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
      'xmlns:o="urn:schemas-microsoft-com:office:office" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:v="urn:schemas-microsoft-com:vml" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:w10="urn:schemas-microsoft-com:office:word" '
      'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
      'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" '
      'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'mc:Ignorable="w14"')
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
MAIN = "application/vnd.openxmlformats-officedocument.wordprocessingml."


def r(text, rpr=""):
    space = ' xml:space="preserve"' if text != text.strip() else ""
    return '<w:r>%s<w:t%s>%s</w:t></w:r>' % (rpr, space, text)


def p(content, ppr=""):
    return '<w:p w:rsidR="00A1" w:rsidRDefault="00A1">%s%s</w:p>' % (ppr, content)


def num_ppr(num_id, ilvl=0, style=""):
    style = '<w:pStyle w:val="%s"/>' % style if style else ""
    return ('<w:pPr>%s<w:numPr><w:ilvl w:val="%d"/><w:numId w:val="%d"/></w:numPr></w:pPr>'
            % (style, ilvl, num_id))


def style_ppr(style):
    return '<w:pPr><w:pStyle w:val="%s"/></w:pPr>' % style


def document(body):
    return DECL + '<w:document %s><w:body>%s<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>' % (NS, body)


def header(kind, body):
    return DECL + '<w:%s %s>%s</w:%s>' % (kind, NS, body, kind)


def package(main="word/document.xml", parts=(), rels=()):
    """The parts of a .docx: content types, package relationships, the main part's
    relationships to parts (name relative to the main part's folder, type) and the parts."""
    folder, base = main.rsplit("/", 1)
    overrides = ['<Override PartName="/%s" ContentType="%s"/>' % (main, MAIN + "document.main+xml")]
    kinds = {"numbering": "numbering", "styles": "styles", "header": "header", "footer": "footer",
             "footnotes": "footnotes", "customXml": "customXml"}
    for name, kind in rels:
        overrides.append('<Override PartName="/%s/%s" ContentType="%s"/>'
                         % (folder, name, MAIN + kinds[kind] + "+xml"))
    out = [
        ("[Content_Types].xml", DECL +
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>%s</Types>' % "".join(overrides)),
        ("_rels/.rels", DECL +
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Type="%sofficeDocument" Target="/%s"/></Relationships>' % (REL, main)),
        ("%s/_rels/%s.rels" % (folder, base), DECL +
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>'
         % "".join('<Relationship Id="rId%d" Type="%s%s" Target="%s"/>' % (i + 1, REL, kind, name)
                   for i, (name, kind) in enumerate(rels))),
    ]
    return out + list(parts)


# ---- source documents ----

def anchored_box(inner):
    """A floating text box in alternate content: a DrawingML copy and a VML copy of the same
    paragraphs, positioned by offsets (which are numbers in the XML, not text)."""
    return (
        '<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>'
        '<wp:anchor distT="0" distB="0" distL="114300" distR="114300" simplePos="0" relativeHeight="251659264" '
        'behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>'
        '<wp:positionH relativeFrom="column"><wp:posOffset>2501900</wp:posOffset></wp:positionH>'
        '<wp:positionV relativeFrom="paragraph"><wp:posOffset>2171700</wp:posOffset></wp:positionV>'
        '<wp:extent cx="1828800" cy="457200"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapNone/>'
        '<wp:docPr id="1" name="文本框 1"/><a:graphic><a:graphicData '
        'uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:wsp>'
        '<wps:cNvSpPr txBox="1"/><wps:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1828800" cy="457200"/>'
        '</a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>'
        '%s</w:txbxContent></wps:txbx><wps:bodyPr rot="0" vert="horz"/></wps:wsp></a:graphicData>'
        '</a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict>'
        '<v:shape id="文本框 1" o:spid="_x0000_s1026" type="#_x0000_t202" '
        'style="position:absolute;margin-left:197pt;margin-top:171pt;width:144pt;height:36pt">'
        '<v:textbox><w:txbxContent>%s</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>'
        '</mc:AlternateContent></w:r>' % (inner, inner))


def textbox_docx():
    box = p(r("框内文字"))
    body = (p(r("兹证明") + anchored_box(box) + r("张三同志系我单位职工。")) +
            p(r("特此证明。")))
    return package(parts=[("word/document.xml", document(body))])


def fld(kind):
    return '<w:r><w:fldChar w:fldCharType="%s"/></w:r>' % kind


def instr(text):
    return '<w:r><w:instrText xml:space="preserve">%s</w:instrText></w:r>' % text


TAB = '<w:r><w:tab/></w:r>'


def fields_docx():
    toc = (p(fld("begin") + instr(' TOC \\o "1-3" \\h \\z \\u ') + fld("separate") +
             '<w:hyperlink w:anchor="_Toc1" w:history="1">' + r("一、总则") + TAB + r("1") +
             '</w:hyperlink>', style_ppr("TOC1")) +
           p('<w:hyperlink w:anchor="_Toc2" w:history="1">' + r("二、附则") + TAB + r("2") +
             '</w:hyperlink>' + fld("end"), style_ppr("TOC1")))
    date = p(r("日期：") + fld("begin") + instr(' DATE \\@ "yyyy年M月d日" ') + fld("separate") +
             r("2024年5月6日") + fld("end"))
    footer = p(r("第") + '<w:fldSimple w:instr=" PAGE \\* ARABIC "><w:r><w:t>1</w:t></w:r></w:fldSimple>' +
               r("页"))
    rels = [("footer1.xml", "footer")]
    parts = [("word/document.xml", document(toc + date)),
             ("word/footer1.xml", header("ftr", footer))]
    return package(parts=parts, rels=rels)


def tabs_docx():
    tab_stops = '<w:pPr><w:tabs><w:tab w:val="left" w:pos="2100"/></w:tabs></w:pPr>'
    body = (p(r("籍贯：") + TAB + r("张三"), tab_stops) +
            p('<w:r><w:t>第一行</w:t><w:br/><w:t>第二行</w:t></w:r>') +
            p('<w:r><w:t>上</w:t><w:cr/><w:t>下</w:t><w:tab/><w:t>右</w:t></w:r>'))
    return package(parts=[("word/document.xml", document(body))])


def level(ilvl, fmt, text, start=1, extra=""):
    return ('<w:lvl w:ilvl="%d" w:tplc="04090019"><w:start w:val="%d"/><w:numFmt w:val="%s"/>%s'
            '<w:lvlText w:val="%s"/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="420"/></w:pPr></w:lvl>'
            % (ilvl, start, fmt, extra, text))


def abstract(aid, levels, extra=""):
    return ('<w:abstractNum w:abstractNumId="%d" w15:restartNumberingAfterBreak="0">'
            '<w:multiLevelType w:val="hybridMultilevel"/>%s%s</w:abstractNum>' % (aid, extra, levels))


def num(nid, aid, overrides=""):
    return '<w:num w:numId="%d"><w:abstractNumId w:val="%d"/>%s</w:num>' % (nid, aid, overrides)


NUMBERING_NS = NS.replace('mc:Ignorable="w14"', 'xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml" mc:Ignorable="w14 w15"')


def numbering_part(abstracts, nums):
    return DECL + '<w:numbering %s>%s%s</w:numbering>' % (NUMBERING_NS, abstracts, nums)


def styles_part(styles):
    return DECL + '<w:styles %s>%s</w:styles>' % (NS, styles)


def numbering_docx():
    abstracts = (
        abstract(0, level(0, "japaneseCounting", "%1、")) +
        abstract(1, level(0, "chineseCountingThousand", "第%1条")) +
        abstract(2, level(0, "ideographTraditional", "%1.")) +
        abstract(3, level(0, "decimalEnclosedCircle", "%1")) +
        abstract(4, level(0, "decimalFullWidth", "%1．")) +
        abstract(5, level(0, "chineseLegalSimplified", "%1、")) +
        # The outline of official documents: 一、 then 1. under it, restarting, and a third
        # level 1.1 that only the first level restarts.
        abstract(6, level(0, "chineseCounting", "%1、") + level(1, "decimal", "%2.") +
                 level(2, "decimal", "%2.%3", extra='<w:lvlRestart w:val="1"/>')) +
        abstract(7, level(0, "decimal", "%1&gt;")) +
        # Headings: 第一章, then 1.1 in legal numbering under it.
        abstract(8, level(0, "chineseCounting", "第%1章") +
                 level(1, "decimal", "%1.%2", extra='<w:isLgl/>')))
    nums = (num(1, 0) + num(2, 1) + num(3, 2) + num(4, 3) + num(5, 4) + num(6, 5) + num(7, 6) +
            num(8, 7) + num(9, 8) +
            # A second list on definition 1 that starts at 5, and one whose first level is
            # replaced by a level of its own.
            num(10, 1, '<w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/></w:lvlOverride>') +
            num(11, 0, '<w:lvlOverride w:ilvl="0"><w:lvl w:ilvl="0"><w:start w:val="1"/>'
                       '<w:numFmt w:val="decimal"/><w:lvlText w:val="(%1)"/></w:lvl></w:lvlOverride>'))
    styles = (
        '<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>'
        '<w:style w:type="paragraph" w:styleId="1"><w:name w:val="heading 1"/><w:basedOn w:val="a"/>'
        '<w:pPr><w:numPr><w:numId w:val="9"/></w:numPr></w:pPr></w:style>'
        '<w:style w:type="paragraph" w:styleId="2"><w:name w:val="heading 2"/><w:basedOn w:val="1"/>'
        '<w:pPr><w:numPr><w:ilvl w:val="1"/></w:numPr></w:pPr></w:style>')
    body = "".join([
        p(r("日文计数甲"), num_ppr(1)), p(r("日文计数乙"), num_ppr(1)),
        p(r("条款"), num_ppr(2)),
        p(r("天干"), num_ppr(3)), p(r("天干二"), num_ppr(3)),
        p(r("圈码"), num_ppr(4)), p(r("全角"), num_ppr(5)), p(r("大写"), num_ppr(6)),
        p(r("总体要求"), num_ppr(7, 0)), p(r("目标"), num_ppr(7, 1)), p(r("细则"), num_ppr(7, 2)),
        p(r("措施"), num_ppr(7, 1)), p(r("细则"), num_ppr(7, 2)),
        p(r("保障"), num_ppr(7, 0)), p(r("组织"), num_ppr(7, 1)), p(r("细则"), num_ppr(7, 2)),
        p(r("箭头"), num_ppr(8)),
        p(r("总则"), style_ppr("1")), p(r("目的"), style_ppr("2")), p(r("范围"), style_ppr("2")),
        p(r("附则"), style_ppr("1")), p(r("解释"), style_ppr("2")),
        p(r("改号"), num_ppr(10)), p(r("替换"), num_ppr(11)),
        p(r("不编号"), '<w:pPr><w:pStyle w:val="1"/><w:numPr><w:numId w:val="0"/></w:numPr></w:pPr>'),
    ])
    rels = [("numbering.xml", "numbering"), ("styles.xml", "styles")]
    parts = [("word/document.xml", document(body)),
             ("word/numbering.xml", numbering_part(abstracts, nums)),
             ("word/styles.xml", styles_part(styles))]
    return package(parts=parts, rels=rels)


def document2_docx():
    abstracts = abstract(0, level(0, "chineseCounting", "%1、"))
    body = p(r("网页版保存的文档")) + p(r("工作目标"), num_ppr(1)) + p(r("工作安排"), num_ppr(1))
    rels = [("numbering2.xml", "numbering")]
    parts = [("word/document2.xml", document(body)),
             ("word/numbering2.xml", numbering_part(abstracts, num(1, 0)))]
    return package(main="word/document2.xml", parts=parts, rels=rels)


def pretty(xml):
    """Indents every element on a line of its own, as XML editors save it."""
    xml = xml[len(DECL):]
    out, depth, i = [DECL.rstrip()], 0, 0
    while i < len(xml):
        j = xml.index(">", i) + 1
        tag = xml[i:j]
        k = xml.find("<", j)
        text = xml[j:k] if k > j else ""
        closing, empty = tag.startswith("</"), tag.endswith("/>") or tag.startswith("<?")
        if closing:
            depth -= 1
        if text and not closing and not empty:
            end = xml.index(">", k) + 1
            out.append("  " * depth + tag + text + xml[k:end])
            i = end
            continue
        out.append("  " * depth + tag)
        if not closing and not empty:
            depth += 1
        i = j
    return "\n".join(out) + "\n"


def pretty_docx():
    body = p(r("第一段")) + p(r("第二段")) + '<w:tbl><w:tr><w:tc>' + p(r("单元格")) + '</w:tc></w:tr></w:tbl>'
    rels = [("header1.xml", "header")]
    parts = [("word/document.xml", pretty(document(body))),
             ("word/header1.xml", pretty(header("hdr", p(r("页眉")) + p(""))))]
    return package(parts=parts, rels=rels)


def legacy_docx():
    """Two pages, a footnote on the first, a FILENAME field on the second."""
    footnote_ref = '<w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:footnoteReference w:id="1"/></w:r>'
    body = (p(r("关于报送材料的通知") + footnote_ref) + p(r("各单位：请按时报送。")) +
            p('<w:r><w:br w:type="page"/></w:r>' + r("第二页")) +
            p(r("文件：") + fld("begin") + instr(" FILENAME ") + fld("separate") + r("旧名.doc") +
              fld("end")))
    notes = ('<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
             '<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/>'
             '</w:r></w:p></w:footnote><w:footnote w:id="1">' +
             p('<w:r><w:footnoteRef/></w:r>' + r("脚注文字")) + '</w:footnote>')
    rels = [("footnotes.xml", "footnotes")]
    parts = [("word/document.xml", document(body)),
             ("word/footnotes.xml", header("footnotes", notes))]
    return package(parts=parts, rels=rels)


def labels_docx():
    no_start = ('<w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/>'
                '<w:lvlJc w:val="left"/></w:lvl>')
    abstracts = (
        abstract(0, level(0, "none", "")) +                  # heading outline without numbers
        abstract(1, level(0, "decimal", "")) +               # a number format, no label text
        abstract(2, no_start) +
        abstract(3, level(0, "decimalZero", "%1.")) +
        abstract(4, level(0, "chineseCounting", "%1、")) +
        abstract(5, level(0, "chineseCounting", "%1、")) +
        abstract(6, level(0, "chineseCounting", "%1、")))
    # Each override has a definition of its own: instances of one definition continue one
    # another's numbers in LibreOffice, which this reader does not follow.
    nums = (num(1, 0) + num(2, 1) + num(3, 2) + num(4, 3) + num(5, 4) +
            num(6, 5, '<w:lvlOverride w:ilvl="0"><w:startOverride w:val="3"/></w:lvlOverride>') +
            num(7, 6, '<w:lvlOverride w:ilvl="0"><w:lvl w:ilvl="0"><w:start w:val="1"/>'
                      '<w:numFmt w:val="upperLetter"/><w:lvlText w:val="%1)"/></w:lvl></w:lvlOverride>'))
    body = "".join([
        p(r("总则"), num_ppr(1)), p(r("分则"), num_ppr(1)),
        p(r("无标签"), num_ppr(2)),
        p(r("从零"), num_ppr(3)), p(r("接着"), num_ppr(3)),
        p(r("补零"), num_ppr(4)),
        p(r("原样"), num_ppr(5)), p(r("从三"), num_ppr(6)), p(r("字母"), num_ppr(7)),
        p(r("再原样"), num_ppr(5)),
    ])
    rels = [("numbering.xml", "numbering")]
    parts = [("word/document.xml", document(body)),
             ("word/numbering.xml", numbering_part(abstracts, nums))]
    return package(parts=parts, rels=rels)


W_URI = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def ns0_docx():
    """WordprocessingML under ns0: (body, numbering) and as the default namespace (header)."""
    def ns0(xml):
        return (xml.replace("<w:", "<ns0:").replace("</w:", "</ns0:").replace(" w:", " ns0:")
                .replace('xmlns:ns0="' + W_URI, 'xmlns:ns0="' + W_URI))
    body = (p(r("{{标题}}")) + p(r("一、") + r("工作目标"), num_ppr(1)) +
            p(r("二、") + r("工作安排"), num_ppr(1)))
    doc = ns0(document(body)).replace('xmlns:ns0="' + W_URI + '"', "", 0)
    doc = doc.replace('<ns0:document ', '<ns0:document xmlns:ns0="%s" ' % W_URI, 1)
    doc = doc.replace('xmlns:w="%s" ' % W_URI, "")
    numbering = ns0(numbering_part(abstract(0, level(0, "chineseCounting", "%1、")), num(1, 0)))
    numbering = numbering.replace('xmlns:w="%s" ' % W_URI, "")
    numbering = numbering.replace('<ns0:numbering ', '<ns0:numbering xmlns:ns0="%s" ' % W_URI, 1)
    hdr = (DECL + '<hdr xmlns="%s"><p><r><t>页眉文字</t></r></p></hdr>' % W_URI)
    rels = [("numbering.xml", "numbering"), ("header1.xml", "header")]
    parts = [("word/document.xml", doc), ("word/numbering.xml", numbering),
             ("word/header1.xml", hdr)]
    return package(parts=parts, rels=rels)


SYMEX_NS = 'xmlns:w16se="http://schemas.microsoft.com/office/word/2015/wordml/symex"'


def symbols_docx():
    emoji = ('<mc:AlternateContent><mc:Choice Requires="w16se"><w:r><w:rPr><w:rFonts w:ascii="Segoe UI Emoji" '
             'w:hAnsi="Segoe UI Emoji"/></w:rPr><w16se:symEx w16se:font="Segoe UI Emoji" w16se:char="1F44D"/>'
             '</w:r></mc:Choice><mc:Fallback><w:r><w:rPr><w:rFonts w:ascii="Segoe UI Emoji"/></w:rPr>'
             '<w:t>👍</w:t></w:r></mc:Fallback></mc:AlternateContent>')
    def sym(font, char):
        return '<w:r><w:sym w:font="%s" w:char="%s"/></w:r>' % (font, char)
    body = (p(r("收到") + emoji + r("谢谢")) +
            p(sym("Wingdings", "F0FC") + r("已完成") + sym("Symbol", "F0B7") + r("要点") +
              sym("Wingdings 3", "F07D") + r("末尾")))
    doc = document(body).replace('mc:Ignorable="w14"', SYMEX_NS + ' mc:Ignorable="w14 w16se"')
    return package(parts=[("word/document.xml", doc)])


def duplicate_docx():
    parts = package(parts=[("word/document.xml", document(p(r("{{标题}}")) + p(r("第一份正文"))))])
    return parts + [("word/document.xml", document(p(r("第二份正文"))))]


def unicode_path(name):
    """The Info-ZIP Unicode-path extra field (0x7075) that gives an entry another name: version
    1, the checksum of the raw name it stands for, the new name in UTF-8."""
    raw = name.encode("utf-8")
    return struct.pack("<HHBI", 0x7075, 5 + len(raw), 1, 0) + raw


def unicodepath_docx():
    parts = package(parts=[("word/document.xml", document(p(r("{{标题}}")) + p(r("按原名读出的正文"))))])
    other = ("word/other.xml", document(p(r("{{落款单位}}")) + p(r("按附加字段改名的正文"))))
    return parts[:-1] + [parts[-1] + (unicode_path("word/other.xml"),),
                         other + (unicode_path("word/document.xml"),)]


NOTICE = "关于开展安全检查的通知\r\n各单位：\r\n请于5月6日前报送自查报告。€\r\n"


# ---- user templates ----

def vml_box(inner):
    return ('<w:r><w:pict><v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" '
            'path="m,l,21600r21600,l21600,xe"/><v:shape id="文本框 2" o:spid="_x0000_s1027" '
            'type="#_x0000_t202" style="position:absolute;width:200pt;height:60pt">'
            '<v:textbox><w:txbxContent>%s</w:txbxContent></v:textbox></v:shape></w:pict></w:r>' % inner)


def textbox_template():
    rpr = '<w:rPr><w:rFonts w:eastAsia="方正小标宋简体"/><w:sz w:val="44"/></w:rPr>'
    vml = vml_box(p(r("{{", rpr) + r("标题}}", rpr)) + p(r("主送：") + r("{{主送机关}}")))
    dml = anchored_box(p(r("{{发文单位}}")))
    body = (p(r("{{文号}}") + vml + r("（") + r("{") + r("{密级}}") + r("）")) +
            p(dml + r("{{成文日期}}")) + p(r("{{正文}}")))
    return package(parts=[("word/document.xml", document(body))])


def splitbraces_template():
    drawing = ('<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">'
               '<wp:extent cx="5400000" cy="12700"/><wp:docPr id="3" name="直线 3"/>'
               '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"/>'
               '</a:graphic></wp:inline></w:drawing></w:r>')
    tab_ppr = '<w:pPr><w:tabs><w:tab w:val="right" w:pos="7800"/></w:tabs></w:pPr>'
    body = (p(r("名称：") + r("{") + r("{名称}}")) +
            p(r("{") + r("{发文单位}}") + TAB + r("  {{印发日期}}印发"), tab_ppr) +
            p(r("{{文") + r("号}}") + drawing) +
            p(r("{") + r("{") + r("正文}}")))
    rels = [("header1.xml", "header")]
    parts = [("word/document.xml", document(body)),
             ("word/header1.xml", header("hdr", p(r("{") + r("{页眉}}"))))]
    return package(parts=parts, rels=rels)


CORE_STORE = "{6C3C8BC8-F283-45AE-878A-BAB7291924A1}"
CUSTOM_STORE = "{5D0C2D4B-6A43-4C39-8B0E-1E0D6C9A7F21}"


def bound_sdt(binding, text):
    return ('<w:sdt><w:sdtPr><w:alias w:val="标题"/><w:tag w:val="title"/>%s<w:text/></w:sdtPr>'
            '<w:sdtContent>%s</w:sdtContent></w:sdt>' % (binding, p(r(text))))


def bound_template():
    core = ('<w:dataBinding w:prefixMappings="xmlns:ns0=\'http://purl.org/dc/elements/1.1/\' '
            'xmlns:ns1=\'http://schemas.openxmlformats.org/package/2006/metadata/core-properties\' " '
            'w:xpath="/ns1:coreProperties[1]/ns0:title[1]" w:storeItemID="%s"/>' % CORE_STORE)
    custom = ('<w:dataBinding w:prefixMappings="xmlns:ns0=\'urn:kestrin:notice\'" '
              'w:xpath="/ns0:notice[1]/ns0:issuer[1]" w:storeItemID="%s"/>' % CUSTOM_STORE)
    missing = ('<w:dataBinding w:xpath="/root[1]/field[1]" '
               'w:storeItemID="{00000000-0000-0000-0000-000000000000}"/>')
    body = (bound_sdt(core, "{{标题}}") + bound_sdt(custom, "{{发文单位}}") +
            bound_sdt(missing, "{{主送机关}}") + p(r("正文")))
    core_xml = (DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
                'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>旧标题</dc:title>'
                '<dc:creator>办公室</dc:creator></cp:coreProperties>')
    item = DECL + '<ns0:notice xmlns:ns0="urn:kestrin:notice"><ns0:issuer>旧单位</ns0:issuer></ns0:notice>'
    props = (DECL + '<ds:datastoreItem ds:itemID="%s" '
             'xmlns:ds="http://schemas.openxmlformats.org/officeDocument/2006/customXml">'
             '<ds:schemaRefs/></ds:datastoreItem>' % CUSTOM_STORE)
    item_rels = (DECL + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 '<Relationship Id="rId1" Type="%scustomXmlProps" Target="itemProps1.xml"/>'
                 '</Relationships>' % REL)
    rels = [("../customXml/item1.xml", "customXml")]
    out = package(parts=[("word/document.xml", document(body))], rels=rels)
    types = out[0][1].replace(
        "</Types>",
        '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
        '<Override PartName="/customXml/itemProps1.xml" ContentType="application/vnd.openxmlformats-officedocument.customXmlProperties+xml"/></Types>')
    types = types.replace('<Override PartName="/word/../customXml/item1.xml" ContentType="%scustomXml+xml"/>' % MAIN, "")
    package_rels = out[1][1].replace(
        "</Relationships>",
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" '
        'Target="docProps/core.xml"/></Relationships>')
    return ([("[Content_Types].xml", types), ("_rels/.rels", package_rels)] + out[2:] +
            [("docProps/core.xml", core_xml), ("customXml/item1.xml", item),
             ("customXml/_rels/item1.xml.rels", item_rels), ("customXml/itemProps1.xml", props)])


def fixtures():
    """(path, parts or bytes) of every fixture."""
    docx = {
        os.path.join(TEXT_DIR, "textbox.docx"): textbox_docx(),
        os.path.join(TEXT_DIR, "fields.docx"): fields_docx(),
        os.path.join(TEXT_DIR, "tabs.docx"): tabs_docx(),
        os.path.join(TEXT_DIR, "numbering.docx"): numbering_docx(),
        os.path.join(TEXT_DIR, "document2.docx"): document2_docx(),
        os.path.join(TEXT_DIR, "pretty.docx"): pretty_docx(),
        os.path.join(TEXT_DIR, "legacy.docx"): legacy_docx(),
        os.path.join(TEXT_DIR, "labels.docx"): labels_docx(),
        os.path.join(TEXT_DIR, "ns0.docx"): ns0_docx(),
        os.path.join(TEXT_DIR, "symbols.docx"): symbols_docx(),
        os.path.join(TEXT_DIR, "duplicate.docx"): duplicate_docx(),
        os.path.join(TEXT_DIR, "unicodepath.docx"): unicodepath_docx(),
        os.path.join(TEMPLATE_DIR, "textbox.docx"): textbox_template(),
        os.path.join(TEMPLATE_DIR, "splitbraces.docx"): splitbraces_template(),
        os.path.join(TEMPLATE_DIR, "bound.docx"): bound_template(),
    }
    raw = {
        os.path.join(TEXT_DIR, "gb18030.txt"): NOTICE.encode("gb18030"),
        os.path.join(TEXT_DIR, "utf16le.txt"): b"\xff\xfe" + NOTICE.encode("utf-16-le"),
        os.path.join(TEXT_DIR, "utf16be.txt"): b"\xfe\xff" + NOTICE.encode("utf-16-be"),
    }
    return docx, raw


def zip_bytes(parts):
    buf = io.BytesIO()
    with warnings.catch_warnings(), zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        warnings.simplefilter("ignore")  # duplicate.docx has a name twice on purpose
        for name, data, *extra in parts:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            if extra:
                # The checksum in a Unicode-path field is the one of the entry's raw name.
                field = bytearray(extra[0])
                field[5:9] = struct.pack("<I", zlib.crc32(name.encode("utf-8")))
                info.extra = bytes(field)
            z.writestr(info, data.encode("utf-8"))
    return buf.getvalue()


def entries(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return [(i.filename, z.read(i)) for i in z.infolist()]


def main():
    check = sys.argv[1:] == ["--check"]
    docx, raw = fixtures()
    stale = []
    for path, parts in docx.items():
        data = zip_bytes(parts)
        if check:
            try:
                with open(path, "rb") as f:
                    if entries(f.read()) != entries(data):
                        stale.append(path)
            except (OSError, zipfile.BadZipFile):
                stale.append(path)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for path, data in raw.items():
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(path)
            except OSError:
                stale.append(path)
            continue
        with open(path, "wb") as f:
            f.write(data)
    for path in stale:
        print("%s differs from what tools/gen_word_fixtures.py gives" % os.path.relpath(path, REPO))
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
