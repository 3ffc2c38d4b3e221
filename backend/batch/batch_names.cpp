#include "backend/batch/batch_names.h"

#include <algorithm>

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

// forEachPlaceholder calls onText for the text between placeholders and onName for the
// trimmed name of each "{{NAME}}"; it returns false when a "{{" is never closed.
template <typename OnText, typename OnName>
bool forEachPlaceholder(std::string_view pattern, OnText onText, OnName onName) {
  size_t at = 0;
  while (at < pattern.size()) {
    size_t open = pattern.find("{{", at);
    if (open == std::string_view::npos) break;
    size_t close = pattern.find("}}", open + 2);
    if (close == std::string_view::npos) return false;
    onText(pattern.substr(at, open - at));
    onName(std::string(trimSpace(pattern.substr(open + 2, close - open - 2))));
    at = close + 2;
  }
  onText(pattern.substr(std::min(at, pattern.size())));
  return true;
}

std::string lowerLatin(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool isDeviceName(std::string_view stem) {
  // Windows takes these names as devices, whatever follows the first dot.
  std::string base = lowerLatin(stem.substr(0, stem.find('.')));
  base = std::string(trimSpace(base));
  static const char* const fixed[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* name : fixed)
    if (base == name) return true;
  if (base.rfind("com", 0) != 0 && base.rfind("lpt", 0) != 0) return false;
  // COM0 to COM9, and COM¹, COM², COM³ with the superscript digits; the same for LPT.
  const std::string_view number = std::string_view(base).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00B9" ||
         number == "\u00B2" || number == "\u00B3";
}

// invisibleInName reports the characters that a name must not carry: those that change the
// direction of the text around them (a name could then show another extension than it has)
// and those without width.
bool invisibleInName(char32_t r) {
  return (r >= 0x200B && r <= 0x200F) || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2060 && r <= 0x2064) || (r >= 0x2066 && r <= 0x2069) || r == 0x061C ||
         r == 0xFEFF;
}

// foldCase maps a letter to its small form where file systems that ignore case (Windows,
// macOS) take both for the same: Latin, also with accents and in full width, Greek, Cyrillic.
char32_t foldCase(char32_t r) {
  if ((r >= 'A' && r <= 'Z') || (r >= 0xC0 && r <= 0xDE && r != 0xD7) ||
      (r >= 0x391 && r <= 0x3AB && r != 0x3A2) || (r >= 0x410 && r <= 0x42F) ||
      (r >= 0xFF21 && r <= 0xFF3A))
    return r + 0x20;
  if (r >= 0x400 && r <= 0x40F) return r + 0x50;
  // Latin Extended-A pairs capitals and small letters one after the other.
  if ((r >= 0x100 && r <= 0x137) || (r >= 0x14A && r <= 0x177)) return r | 1;
  if ((r >= 0x139 && r <= 0x148) || (r >= 0x179 && r <= 0x17E)) return (r & 1) ? r + 1 : r;
  return r;
}

std::string foldedKey(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    i += decodeRune(s, i, r);
    appendRune(out, foldCase(r));
  }
  return out;
}

// trimEnds removes white space and dots from both ends.
std::string_view trimEnds(std::string_view s) {
  for (;;) {
    std::string_view t = trimSpace(s);
    while (!t.empty() && t.front() == '.') t.remove_prefix(1);
    while (!t.empty() && t.back() == '.') t.remove_suffix(1);
    if (t.size() == s.size()) return t;
    s = t;
  }
}

}  // namespace

Error checkNamePattern(const std::string& pattern, const std::vector<std::string>& fields) {
  std::string bad;
  bool found = false;
  bool closed = forEachPlaceholder(
      pattern, [](std::string_view) {},
      [&](const std::string& name) {
        if (found || name == kRowNumberName) return;
        if (std::find(fields.begin(), fields.end(), name) == fields.end()) {
          found = true;
          bad = name;
        }
      });
  if (!closed) return Error::New("文件名模式 " + pattern + " 中的“{{”没有闭合");
  if (found && bad.empty()) return Error::New("文件名模式中的 {{}} 没有写字段名");
  if (found) return Error::New("文件名模式中的 {{" + bad + "}} 不是模板的字段");
  return {};
}

std::string expandNamePattern(const std::string& pattern, const FieldValues& values, int row) {
  std::string out;
  forEachPlaceholder(
      pattern, [&](std::string_view text) { out += text; },
      [&](const std::string& name) {
        if (auto it = values.find(name); it != values.end()) out += it->second;
        else if (name == kRowNumberName) out += std::to_string(row);
      });
  return out;
}

std::string safeFileStem(std::string_view name) {
  std::string cleaned;
  cleaned.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t r;
    size_t len = decodeRune(name, i, r);
    switch (r) {
      case '\n': case '\r': case '\t':
        cleaned += ' ';
        break;
      case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        cleaned += '_';
        break;
      default:
        if (r < 0x20 || r == 0x7F) cleaned += '_';
        else if (!invisibleInName(r)) appendRune(cleaned, r);
    }
    i += len;
  }
  std::string stem(trimEnds(cleaned));
  if (isDeviceName(stem)) {
    std::string prefixed(1, '_');
    prefixed += stem;
    stem = std::move(prefixed);
  }
  if (stem.size() > kMaxStemBytes) {
    size_t at = 0;
    while (at < stem.size()) {
      char32_t r;
      size_t len = decodeRune(stem, at, r);
      if (at + len > kMaxStemBytes) break;
      at += len;
    }
    stem = std::string(trimEnds(std::string_view(stem).substr(0, at)));
  }
  return stem;
}

std::string BatchNamer::unique(const std::string& stem) {
  const std::string key = foldedKey(stem);
  auto it = next_.find(key);
  if (it == next_.end()) {
    next_.emplace(key, 2);
    return stem;
  }
  for (int n = it->second;; ++n) {
    std::string candidate = stem + "（" + std::to_string(n) + "）";
    std::string candidateKey = foldedKey(candidate);
    if (next_.count(candidateKey)) continue;
    next_[key] = n + 1;
    next_.emplace(std::move(candidateKey), 2);
    return candidate;
  }
}

}  // namespace kestrin
