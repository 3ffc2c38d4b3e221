/*
 * Helpers for a renderer's results: choosing which error text to report, deciding by sampling
 * whether an RGBA image is all white, and writing a duration compactly.
 */
#include "backend/preview_image.h"

#include <cstdio>

#include "backend/fsutil.h"

namespace kestrin {

std::string rendererError(const std::string& outDir, const std::string& runError) {
  std::string text;
  // The error.txt in outDir, read up to 1 << 20 bytes, replaces runError only when readFile
  // returns false and the text is not empty.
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
  // After the corners and centre, every tenth pixel of every tenth row is sampled, so pixels
  // between grid points are never read; an empty image counts as white.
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
  // For 3723450 ms: hours 1, minutes 62 % 60 = 2, seconds 3723 % 60 = 3, fraction 450 trimmed to
  // 45, giving "1h2m3.45s".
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
