// doc_extract.h — the plain text of a source document (.txt, .docx, .doc, .pdf): one line per
// paragraph, automatic list numbers written out, deleted tracked changes left out.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/base/zipio.h"
#include "backend/text/doc_numbering.h"

namespace kestrin {

// Limits against hostile documents. A source document is outside input: a few kilobytes of
// DEFLATE can claim gigabytes, so every archive entry is inflated against a cap.
//
// maxSourceDocumentBytes caps the file itself. Word refuses documents above 512 MB and real
// official documents stay far below 50 MB even with scanned images, so 256 MiB leaves room
// for large PDFs while keeping the whole file plus its text well inside a desktop's memory.
inline constexpr size_t maxSourceDocumentBytes = size_t(256) << 20;
// maxDocxPartBytes caps one inflated .docx part. Word keeps at most 32 MB of text in one
// document; with markup that is rarely more than 100 MB of document.xml, so 128 MiB reads
// every document Word itself can write.
inline constexpr size_t maxDocxPartBytes = size_t(128) << 20;
// maxDocxTotalBytes caps all parts read from one .docx together (body, headers, footers), so
// an archive of thousands of small bombs cannot add up to what one large one may not.
inline constexpr size_t maxDocxTotalBytes = size_t(256) << 20;

// kLockedDocument is the message for a Word document that needs its password to be opened.
inline constexpr const char* kLockedDocument = "文档有密码保护，请先取消密码";

// ExtractText returns in text the plain text of the document named fileName (only its
// extension counts, case-insensitively) whose whole content is given. A .txt file may be
// UTF-8, UTF-16 with a byte-order mark or GB18030 (decodeText; the log names the encoding).
// Bytes that are not valid UTF-8 come back as U+FFFD. A .docx that is in fact a legacy Word
// document is read as one; one locked with a password is refused with kLockedDocument. It
// fails with a Chinese message for an
// unsupported extension, a document larger than maxSourceDocumentBytes, or a document that
// cannot be read.
Error ExtractText(const std::string& fileName, std::string_view content, std::string& text);

// extractDocxTextFromBytes returns in text the body of a .docx, one line per paragraph, then
// the text of its headers and footers in archive order. The body is the package's main part
// (found through its officeDocument relationship, "word/document.xml" without one), with the
// list numbers of its numbering and styles parts. The inflated parts and the number text
// share maxDocxTotalBytes. It fails when the bytes are no ZIP archive, the main part cannot
// be read ("读取 document.xml 失败: …"), or the list numbers would pass that budget.
Error extractDocxTextFromBytes(std::string_view content, std::string& text);

// readZipFile reads the first entry (in directory order) whose name is exactly name. It fails
// with "zip 中未找到 NAME" when there is none, and with the archive reader's message when the
// entry cannot be inflated or inflates to more than maxBytes.
Error readZipFile(const ZipArchive& zr, const std::string& name, std::string& out,
                  size_t maxBytes = maxDocxPartBytes);

// extractDocxBodyText appends to text the text of a main document part, one line per
// paragraph, each paragraph's list number from numbering (direct or through its style) in
// front. A paragraph's text is the text of its runs in order: tabs as tabs, breaks as line
// breaks, fields as their stored results; deleted text and the second branch of alternate
// content are left out. Table cells are paragraphs of their own, and so are the paragraphs of
// a text box, written after the paragraph that holds it. It fails only when the list numbers
// pass numbering.textBudget.
Error extractDocxBodyText(std::string_view documentXml, docxNumbering& numbering,
                          std::string& text);

// stripLeadingListNumber returns text without a hand-typed list number at its front when that
// number repeats numberText ("一、工作目标" with "一、" gives "工作目标"); otherwise text
// with its leading spaces and tabs removed.
std::string stripLeadingListNumber(std::string_view text, std::string_view numberText);

// extractPDFText returns in text the text of every page of a PDF, in page order. It fails when
// the PDF cannot be opened (a password is needed, or the bytes are no PDF) or read.
Error extractPDFText(std::string_view content, std::string& text);

// extractDocText returns in text the text of a legacy .doc, converted to .docx by the office
// engine from a copy in a temporary folder that is removed afterwards. The copy has the base
// name of fileName (a path, "\\" or "/" separated; "" for a name of ours), so that fields that
// show the file name show the user's. A .docx under the .doc extension is read as a .docx.
// A document locked with a password is refused at once with kLockedDocument, content of any
// other kind than a Word document (a web page, RTF) with "不是有效的 .doc 文件". It fails
// with the file system's or the conversion's message.
Error extractDocText(std::string_view content, std::string& text,
                     const std::string& fileName = "");

}  // namespace kestrin
