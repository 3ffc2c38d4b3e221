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

}  // namespace kestrin::platform_text
