// office_text.h — the sentences that name the office engine. They name LibreOffice here;
// keeping them together lets a build for another platform name its own office suite.
#pragma once

namespace kestrin::officeText {

// The engine cannot be started: it is missing or refuses to run.
inline constexpr const char* kStartFailed = "无法启动 LibreOffice（请确认已安装 LibreOffice）";
// A .doc source could not be opened, or not be saved as .docx.
inline constexpr const char* kOpenSourceFailed = "LibreOffice 打开源文档失败";
inline constexpr const char* kSaveDocxFailed = "LibreOffice 另存 docx 失败";
// A filled document could not be opened, or not be exported as PDF.
inline constexpr const char* kOpenDocumentFailed = "LibreOffice 打开文档失败";
inline constexpr const char* kOpenDocumentHint = "（请确认生成的 docx 文件结构完整）";
inline constexpr const char* kExportPDFFailed = "LibreOffice 导出 PDF 失败";
// A spreadsheet could not be written out as CSV.
inline constexpr const char* kSheetToCSVFailed = "LibreOffice 将表格转为 CSV 失败";
// Follows "渲染超时(2m0s)", "导出超时(2m0s)" or "转换超时(2m0s)" when the office engine runs
// out of time on a preview, a PDF export or a .doc conversion.
inline constexpr const char* kRenderTimeoutHint = "，请确认 LibreOffice 未弹出对话框";

}  // namespace kestrin::officeText
