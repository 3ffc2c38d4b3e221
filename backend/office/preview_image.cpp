#include "backend/office/preview_image.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "backend/base/fsutil.h"
#include "backend/templates/templates.h"

namespace kestrin {

namespace {

// keepForExamination leaves what a failed or all-blank preview had in a new "ks-preview-*"
// folder; it lasts until the program ends.
void keepForExamination(const std::string& docx, const std::string& pdf, const Error& err) {
  std::string dir;
  if (makeTempDir("ks-preview-", dir)) return;
  if (!docx.empty()) (void)writeFile(joinPath(dir, "preview.docx"), docx, 0600);
  if (!pdf.empty()) (void)writeFile(joinPath(dir, "preview.pdf"), pdf, 0600);
  if (err) (void)writeFile(joinPath(dir, "error.txt"), err.message(), 0600);
}

}  // namespace

Error PreviewPageImages(const std::string& templateID, FieldValues& fields,
                        const PageSink& onPage) {
  // A plain preview lays the document out once and reads nothing back.
  return PreviewPageImages(templateID, fields, onPage, {.preview = true, .warnings = false}, nullptr);
}

Error PreviewPageImages(const std::string& templateID, FieldValues& fields,
                        const PageSink& onPage, const LayoutOptions& opts,
                        LaidOutDocument* report) {
  // A template that does not exist leaves nothing to examine.
  std::string templatePath;
  if (Error err = resolveFillTemplateFile(templateID, templatePath)) return err;
  LayoutOptions preview = opts;
  preview.preview = true;
  LaidOutDocument laid;
  if (Error err = LayOutDocument(templateID, fields, preview, laid)) {
    keepForExamination(laid.docx, laid.pdf, err);
    return err;
  }
  // One page with content is enough to know the document has some.
  std::atomic<bool> content{false};
  Error err = drawPDFPages(laid.pdf, [&](int index, int count, RGBAImage&& page) {
    if (!content && !isImageAllWhite(page)) content = true;
    return onPage(index, count, std::move(page));
  });
  if (err) {
    keepForExamination(laid.docx, laid.pdf, err);
    return Error::Wrap("渲染失败", err);
  }
  if (!content) keepForExamination(laid.docx, laid.pdf, {});
  if (report) {
    laid.pdf.clear();
    laid.docx.clear();
    *report = std::move(laid);
  }
  return {};
}

Error PreviewPages(const std::string& templateID, FieldValues& fields,
                   std::vector<std::string>& pages) {
  pages.clear();
  std::mutex mu;
  Error err = PreviewPageImages(templateID, fields, [&](int index, int count, RGBAImage&& page) {
    std::string png;
    if (Error perr = encodePNG(page, png))
      return Error::Wrap("第 " + std::to_string(index + 1) + " 页渲染失败: PNG 编码失败", perr);
    std::lock_guard<std::mutex> lock(mu);
    pages.resize(size_t(count));
    pages[size_t(index)] = std::move(png);
    return Error();
  });
  if (err) pages.clear();
  return err;
}

std::string rendererError(const std::string& outDir, const std::string& runError) {
  std::string text;
  if (!readFile(joinPath(outDir, "error.txt"), text, 1 << 20) && !text.empty()) return text;
  return runError;
}

bool isImageAllWhite(const RGBAImage& img) {
  const int w = img.width, h = img.height;
  if (w <= 0 || h <= 0) return true;
  // Read as premultiplied 16-bit channels, a colour is 0xFFFF white only when it is opaque
  // and its red, green and blue are all 255: any transparency lowers the channels.
  auto white = [&](int x, int y) {
    const uint8_t* p = img.pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
    return p[3] == 255 && p[0] == 255 && p[1] == 255 && p[2] == 255;
  };
  if (!white(0, 0) || !white(w - 1, 0) || !white(0, h - 1) || !white(w - 1, h - 1) ||
      !white(w / 2, h / 2))
    return false;
  for (int y = 0; y < h; y += 10)
    for (int x = 0; x < w; x += 10)
      if (!white(x, y)) return false;
  return true;
}

std::string formatDuration(std::chrono::milliseconds d) {
  long long ms = d.count();
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  if (ms < 0) ms = -ms;
  if (ms < 1000) return sign + std::to_string(ms) + "ms";
  long long hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60;
  long long fraction = ms % 1000;
  std::string out = sign;
  if (hours > 0) out += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  out += std::to_string(seconds);
  if (fraction > 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03lld", fraction);
    std::string digits(buf);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + "s";
}

}  // namespace kestrin
