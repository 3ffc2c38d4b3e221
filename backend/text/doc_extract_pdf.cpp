// The PDF path of ExtractText, through poppler.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <exception>
#include <memory>
#include <mutex>

#include "backend/text/doc_extract.h"

namespace kestrin {

namespace {

// poppler reports every damaged object of a hostile or broken PDF on standard error; the
// outcome reaches the user through the returned error instead.
void silencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

Error extractPDFText(std::string_view content, std::string& text) {
  text.clear();
  silencePoppler();
  if (content.size() > size_t(INT_MAX)) return Error::New("解析 PDF 失败: 文件过大");
  // No password: a document encrypted with an empty user password still opens.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(content.data(), int(content.size())));
  if (!doc) return Error::New("解析 PDF 失败: 文件已损坏或不是 PDF");
  if (doc->is_locked()) return Error::New("解析 PDF 失败: 文档受密码保护");

  int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page)
      return Error::New("提取 PDF 文本失败: 无法读取第 " + std::to_string(i + 1) + " 页");
    try {
      // Reading order, as a person reads the page, rather than the physical layout.
      poppler::byte_array utf8 =
          page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      // Each page's text ends in a form feed, which keeps the pages apart.
      text.append(utf8.data(), utf8.size());
    } catch (const std::exception&) {
      // poppler's C++ layer throws only when memory runs out while it builds the text.
      text.clear();
      return Error::New("读取 PDF 文本失败: 第 " + std::to_string(i + 1) + " 页的文本过大，内存不足");
    }
  }
  return {};
}

}  // namespace kestrin
