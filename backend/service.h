// service.h — the back end's start-up, the Word export, the PDF export and the OFD export.
#pragma once
#include <string>

#include "backend/base/error.h"
#include "backend/office/auto_layout.h"
#include "backend/templates/fields.h"

namespace kestrin {

// Init loads the template catalogue, then the model settings and the system configuration.
// It never fails: each step falls back to empty data.
void Init();

// FillAndExport applies the field defaults to values, fills the catalogue template with this
// ID into a private temporary folder ("ks-export-*") and copies the result to outPath; the
// folder is removed on every way out. preview chooses the fill engine's preview mode (the
// desktop export always uses export mode). It fails with "未找到模板: ID",
// "临时目录创建失败: …", "填充失败: …" or "写出文件失败: …"; a file already at outPath is
// then left as it was.
// With autoBlankLines the office engine first lays the document out to compute 空行
// (LayOutDocument), and the .docx carries that number; where that layout fails, the .docx
// carries 空行 as given and the report's autoBlankSkipped reads "版记自动落底未执行: …".
// report, when given, receives the 空行 chosen and the warnings of the layout (its pdf stays
// empty).
Error FillAndExport(const std::string& templateID, FieldValues& values,
                    const std::string& outPath, bool preview = false, bool autoBlankLines = false,
                    LaidOutDocument* report = nullptr);

// ExportPDF applies the field defaults to values, fills the catalogue template with this ID
// in export mode and has the office engine lay it out, and returns the bytes of the PDF in
// pdf; the filled document stays in memory. It fails with "未找到模板: ID", "填充失败: …" or
// "导出 PDF 失败: …" (the engine's message follows: for a missing engine the one that says
// it cannot start, after 120 s "导出超时(2m0s)，请确认 LibreOffice 未弹出对话框").
// With autoBlankLines the PDF is LayOutDocument's final layout, with 空行 computed so that the
// closing block sits at the foot of the last page (two or three runs of the engine); where
// they cannot be computed, the report's autoBlankSkipped says why (LayOutDocument), and the
// export goes ahead. report, when given, receives the 空行 chosen and
// the warnings of the layout (its pdf stays empty, the bytes are in pdf); without report and
// autoBlankLines the PDF is not read back.
Error ExportPDF(const std::string& templateID, FieldValues& values, std::string& pdf,
                bool autoBlankLines = false, LaidOutDocument* report = nullptr);

// ExportOFD lays the document out exactly as ExportPDF does and converts that PDF into an
// OFD package (PdfToOfd), returned in ofd; its document information names the title from
// 标题, the program and its version and today's date. Every failure reads
// "导出 OFD 失败: …" (the layout's "导出 PDF 失败: " prefix replaced); ofd is then empty.
// autoBlankLines and report work as for ExportPDF.
Error ExportOFD(const std::string& templateID, FieldValues& values, std::string& ofd,
                bool autoBlankLines = false, LaidOutDocument* report = nullptr);

}  // namespace kestrin
