#include "backend/office/preview_image.h"

#include <cstdio>

#include "backend/base/fsutil.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/fill.h"
#include "backend/templates/templates.h"

namespace kestrin {

Error PreviewPages(const std::string& templateID, FieldValues& fields,
                   std::vector<std::string>& pages) {
  pages.clear();
  std::string templatePath;
  if (Error err = resolveFillTemplateFile(templateID, templatePath)) return err;
  // The folder stays after a failure or an all-blank result, so that the filled document,
  // the pages and the renderer's error.txt can be looked at.
  RemoveOnExit folder;
  if (Error err = makeTempDir("ks-preview-", folder.path))
    return Error::Wrap("临时目录创建失败", err);
  const std::string& dir = folder.path;

  applyFieldDefaults(templateID, fields);
  std::string docx = joinPath(dir, "preview.docx");
  if (Error err = FillTemplate(templatePath, docx, fields, /*preview=*/true)) {
    folder.keep = true;
    return Error::Wrap("填充失败", err);
  }
  std::vector<std::string> paths;
  if (Error err = renderViaSubprocess(docx, dir, paths)) {
    folder.keep = true;
    return err;
  }
  bool content = false;
  for (size_t k = 0; k < paths.size(); ++k) {
    std::string bytes;
    if (Error err = readFile(paths[k], bytes)) {
      folder.keep = true;
      pages.clear();
      return Error::Wrap("读取第 " + std::to_string(k + 1) + " 页失败", err);
    }
    // One page with content is enough to know the document has some; the rest need not be
    // decoded.
    RGBAImage img;
    if (!content && !decodePNG(bytes, img) && !isImageAllWhite(img)) content = true;
    pages.push_back(std::move(bytes));
  }
  if (!content) folder.keep = true;
  return {};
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
