// platform_text.h — the user-visible sentences that name the office suite. The Windows build
// names Word/WPS; on Linux the same sentences name LibreOffice, which does the work there.
#pragma once

namespace kestrin::platform_text {

// The preview cannot run because no office suite was found.
inline constexpr const char* kPreviewNeedsOffice = "真实预览需本机安装 LibreOffice";

// The on-demand office check of an extraction has not answered yet.
inline constexpr const char* kCheckingOffice = "正在检测 LibreOffice…";

// A .doc or .pdf source cannot be read without the office suite.
inline constexpr const char* kSourceNeedsOffice =
    "所选 .doc/.pdf 需要本机安装 LibreOffice 才能解析";

// The hint shown when an extraction finds no office suite: heading and body ("\n" breaks
// a line).
inline constexpr const char* kOfficeHintTitle = "需要安装 LibreOffice";
inline constexpr const char* kOfficeHintBody =
    "本程序的预览、导出 PDF，以及 .doc / .pdf 文档的智能抽取，都依赖本机安装的 "
    "LibreOffice。\n\n"
    "未检测到可用的 LibreOffice，请先安装后再使用上述功能：\n"
    "• Debian / Ubuntu：sudo apt install libreoffice-writer\n"
    "• 其他发行版：用系统的软件包管理器安装 LibreOffice Writer\n\n"
    "安装完成后，重新打开本程序即可自动识别。";

// A batch to PDF or OFD, or one from a spreadsheet other than .csv, cannot run without the
// office suite.
inline constexpr const char* kBatchPDFNeedsOffice = "生成 PDF 需要本机安装 LibreOffice";
inline constexpr const char* kBatchOFDNeedsOffice = "生成 OFD 需要本机安装 LibreOffice";
inline constexpr const char* kBatchPDFAndOFDNeedOffice = "生成 PDF 和 OFD 需要本机安装 LibreOffice";
inline constexpr const char* kSheetNeedsOffice =
    "读取 .xlsx / .xls / .ods 表格需要本机安装 LibreOffice（也可另存为 CSV 后选择）";

// The preview panel's hint while it has no pages.
inline constexpr const char* kPreviewEmptyHint =
    "真实版面由本机 LibreOffice 逐页渲染，还原打印排版；选择模板并填写字段后自动生成";

}  // namespace kestrin::platform_text
