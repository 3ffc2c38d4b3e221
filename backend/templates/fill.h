// fill.h — turns a template and a field-value map into a filled document.
//
// The document XML is rewritten as text: placeholders split between runs are joined, the
// paragraph rules of fill_util.h expand the body, the attachments, the contact line and the
// blank lines, and the remaining placeholders are replaced paragraph by paragraph; the
// paragraphs of text boxes count as paragraphs of their own. Only the main document, the
// headers and the footers are touched, and the data that their filled content controls are
// bound to (bound_controls.h); every other entry is copied as it is, and an entry whose name
// an earlier one has is left out, as Word reads only the first.
#pragma once
#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/base/zipio.h"
#include "backend/templates/fields.h"

namespace kestrin {

// FillTemplate writes a filled copy of the template at templatePath to outPath, replacing any
// file there. In export mode (preview false) every placeholder of a field in values is
// replaced, an empty value by nothing; in preview mode empty fields keep their placeholders
// visible, except 附件, 联系人 and 联系电话, and an empty 正文 keeps its paragraph.
// values gains empty 联系人 and 联系电话 entries where they are missing.
// It fails when the archive cannot be read, when a part with placeholders writes
// WordprocessingML with another prefix than "w:" ("模板的 word/document.xml 没有用 Word 通常的 w: 前缀书写（…）…"),
// when an entry copied unchanged does not match its checksum (a damaged template), when a
// rewritten part is not well-formed XML ("word/document.xml 不是合法的 XML（…）"), or when the
// output cannot be written; nothing is written then. The error is not wrapped.
Error FillTemplate(const std::string& templatePath, const std::string& outPath,
                   FieldValues& values, bool preview);

// fillTemplateArchive is FillTemplate with the template already open and the filled .docx
// returned in out instead of written to a file.
Error fillTemplateArchive(const ZipArchive& tmpl, FieldValues& values, bool preview,
                          std::string& out);

// fillXML rewrites one document part; it never fails.
std::string fillXML(std::string part, FieldValues& values, bool preview);

// removeBookmarks deletes the self-closing bookmark start and end elements of part.
std::string removeBookmarks(std::string_view part);

// normalizeTokenRuns joins each placeholder that the word processor split over the text
// elements of a paragraph ("{{", "标题", "}}", or "{", "{标题}}"), wherever the boundaries
// fall: its characters move into the text element where it starts, so it takes that run's
// properties, and the elements it came from keep the rest of their text (or none). No markup
// is added or removed, so hyperlinks, fields and tracked changes between the pieces stay
// intact.
std::string normalizeTokenRuns(std::string_view para);

// fillParagraphSingle replaces the placeholders of one paragraph. A paragraph with a tab, a
// shape or nested paragraphs is filled inside its runs; any other is rebuilt as one run when
// its text changes.
std::string fillParagraphSingle(std::string_view para, const FieldValues& values, bool preview);

// replaceTokensFlat replaces the placeholders anywhere in a part that has no paragraph.
std::string replaceTokensFlat(std::string_view part, const FieldValues& values, bool preview);

// firstTextRpr returns the run properties of the paragraph's first run that holds text, or "".
std::string_view firstTextRpr(std::string_view para);

// hasShapeInPara reports whether the paragraph holds a picture, drawing or VML shape.
bool hasShapeInPara(std::string_view para);

}  // namespace kestrin
