#include "backend/office/layout_rules.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The labels that open the lines of a closing block above its 印发 line.
constexpr std::string_view kClosingLabels[] = {"抄送", "抄报", "呈报", "报送", "分送"};

bool opensClosingLine(std::string_view squeezed) {
  for (std::string_view label : kClosingLabels)
    if (startsWith(squeezed, label)) return true;
  return false;
}

// oneLineApart reports whether row b follows row a on the next line, on the same page or, at a
// page break, from the last line of a page to the first line of the next.
bool oneLineApart(const TextRow& a, const TextRow& b, const PageFrame& frame) {
  const double slack = frame.pitch / 2;
  if (a.page == b.page) return std::abs(b.middle() - a.middle() - frame.pitch) < slack;
  return b.page == a.page + 1 && std::abs(a.middle() - frame.lastRowOn(a.page)) < slack &&
         std::abs(b.middle() - frame.firstRow) < slack;
}

}  // namespace

Error measurePageFrame(const PDFLayout& sample, std::string_view body, PageFrame& out) {
  out = PageFrame();
  const std::string text = squeezeSpace(body);
  auto isBody = [&text](const TextRow& r) {
    std::string s = squeezeSpace(r.text);
    return !s.empty() && text.find(s) != std::string::npos;
  };
  std::vector<const TextRow*> second;
  const TextRow* lastOnFirst = nullptr;
  for (const TextRow& r : sample.rows) {
    if (!isBody(r)) continue;
    if (r.page == 1) lastOnFirst = &r;
    if (r.page == 2) second.push_back(&r);
  }
  if (sample.pages.size() < 3 || second.size() < 3 || !lastOnFirst)
    return Error::New("样例正文未排满第二页");

  out.rows = int(second.size());
  out.firstRow = second.front()->middle();
  out.lastRow[0] = lastOnFirst->middle();
  out.lastRow[1] = second.back()->middle();
  out.pitch = (out.lastRow[1] - out.firstRow) / (out.rows - 1);
  out.left = second.front()->left;
  out.right = second.front()->right;
  for (size_t i = 0; i < second.size(); ++i) {
    if (i > 0 && std::abs(second[i]->middle() - second[i - 1]->middle() - out.pitch) > out.pitch / 10)
      return Error::New("正文行距不固定");
    out.left = std::min(out.left, second[i]->left);
    out.right = std::max(out.right, second[i]->right);
  }
  // A full line starts at the left edge (no first-line indent) and reaches the right one; the
  // count most lines share is the text block's.
  std::map<size_t, int> counts;
  for (const TextRow* r : second)
    if (r->left - out.left < 1 && out.right - r->right < r->fontSize / 2)
      ++counts[runeCount(squeezeSpace(r->text))];
  int best = 0;
  for (const auto& [chars, n] : counts)
    if (n > best) best = n, out.charsPerLine = int(chars);
  return {};
}

int pageNumberOf(const TextRow& row) {
  std::string s = squeezeSpace(row.text);
  auto dashes = [&s](size_t i) {
    size_t start = i;
    for (;;) {
      char32_t r;
      size_t n = i < s.size() ? decodeRune(s, i, r) : 0;
      if (n == 0 || !(r == U'—' || r == U'–' || r == U'-' || r == U'－' || r == U'―')) break;
      i += n;
    }
    return i - start;
  };
  size_t lead = dashes(0);
  size_t digits = lead;
  int number = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9' && number < 100000)
    number = number * 10 + (s[digits++] - '0');
  if (lead == 0 || digits == lead) return -1;
  size_t trail = dashes(digits);
  return trail > 0 && digits + trail == s.size() ? number : -1;
}

bool inTextBlock(const TextRow& row, const PageFrame& frame) {
  return row.middle() < frame.lastRowOn(row.page) + frame.pitch / 2 && pageNumberOf(row) < 0;
}

ClosingBlock findClosingBlock(const PDFLayout& layout, const PageFrame& frame) {
  ClosingBlock block;
  std::vector<size_t> inside;
  for (size_t i = 0; i < layout.rows.size(); ++i)
    if (inTextBlock(layout.rows[i], frame)) inside.push_back(i);
  size_t at = inside.size();
  while (at > 0 && !endsWith(squeezeSpace(layout.rows[inside[at - 1]].text), "印发")) --at;
  if (at == 0) return block;
  block.found = true;
  block.first = block.last = inside[at - 1];
  for (size_t k = at - 1; k > 0; --k) {
    const TextRow& above = layout.rows[inside[k - 1]];
    if (!oneLineApart(above, layout.rows[inside[k]], frame)) break;
    if (opensClosingLine(squeezeSpace(above.text))) block.first = inside[k - 1];
  }
  for (size_t i : inside)
    if (i >= block.first && i <= block.last) ++block.lines;
  return block;
}

size_t rowAboveBlock(const PDFLayout& layout, const PageFrame& frame, const ClosingBlock& block) {
  if (!block.found) return std::string::npos;
  for (size_t i = block.first; i > 0; --i)
    if (inTextBlock(layout.rows[i - 1], frame)) return i - 1;
  return std::string::npos;
}

int linesBelow(const TextRow& row, const PageFrame& frame) {
  long n = std::lround((frame.lastRowOn(row.page) - row.middle()) / frame.pitch);
  return int(std::max(0L, n));
}

bool closingBlockAtFoot(const PDFLayout& layout, const PageFrame& frame, const ClosingBlock& block) {
  if (!block.found) return false;
  const TextRow& first = layout.rows[block.first];
  const TextRow& last = layout.rows[block.last];
  if (first.page != last.page || last.page != int(layout.pages.size())) return false;
  for (size_t i = block.last + 1; i < layout.rows.size(); ++i)
    if (inTextBlock(layout.rows[i], frame)) return false;
  return std::abs(last.middle() - frame.lastRowOn(last.page)) < frame.pitch / 2;
}

size_t rowShowing(const PDFLayout& layout, std::string_view text, size_t before) {
  const std::string want = squeezeSpace(text);
  if (want.empty()) return std::string::npos;
  for (size_t i = std::min(before, layout.rows.size()); i > 0; --i)
    if (squeezeSpace(layout.rows[i - 1].text) == want) return i - 1;
  return std::string::npos;
}

int linesOfTitle(const PDFLayout& layout, std::string_view title) {
  const std::string want = squeezeSpace(title);
  if (want.empty()) return 0;
  for (size_t i = 0; i < layout.rows.size(); ++i) {
    size_t shown = 0;  // bytes of want shown by rows i … j
    for (size_t j = i; j < layout.rows.size(); ++j) {
      std::string piece = squeezeSpace(layout.rows[j].text);
      if (piece.empty() || want.compare(shown, piece.size(), piece) != 0) break;
      shown += piece.size();
      if (shown == want.size()) return int(j - i + 1);
    }
  }
  return 0;
}

std::vector<int> blankPages(const PDFLayout& layout, const PageFrame& frame) {
  std::vector<bool> shows(layout.pages.size() + 1, false);
  for (const TextRow& r : layout.rows)
    if (r.page >= 1 && size_t(r.page) < shows.size() && inTextBlock(r, frame)) shows[r.page] = true;
  std::vector<int> blank;
  for (size_t p = 1; p < shows.size(); ++p)
    if (!shows[p]) blank.push_back(int(p));
  return blank;
}

std::string_view layoutWarningText(LayoutWarning w) {
  switch (w) {
    case LayoutWarning::SignatureWithoutBody: return "落款与正文不在同一页";
    case LayoutWarning::TitleOverThreeLines: return "标题超过三行";
    case LayoutWarning::ClosingBlockDoesNotFit: return "版记无法排在末页";
  }
  return "";
}

std::vector<LayoutWarning> layoutWarnings(const PDFLayout& layout, const PageFrame* frame,
                                          const ShownTexts& shown, bool blockPlaced) {
  std::vector<LayoutWarning> out;
  ClosingBlock block;
  if (frame) block = findClosingBlock(layout, *frame);
  const size_t end = block.found ? block.first : layout.rows.size();

  size_t sig = rowShowing(layout, shown.signer, end);
  if (sig == std::string::npos) sig = rowShowing(layout, shown.date, end);
  if (sig != std::string::npos) {
    bool bodyAbove = false;
    for (size_t i = sig; i > 0 && !bodyAbove; --i) {
      const TextRow& r = layout.rows[i - 1];
      if (r.page != layout.rows[sig].page) break;
      bodyAbove = pageNumberOf(r) < 0;
    }
    if (!bodyAbove) out.push_back(LayoutWarning::SignatureWithoutBody);
  }

  if (linesOfTitle(layout, shown.title) > 3) out.push_back(LayoutWarning::TitleOverThreeLines);

  if (frame && block.found &&
      (block.lines > frame->rows || (blockPlaced && !closingBlockAtFoot(layout, *frame, block))))
    out.push_back(LayoutWarning::ClosingBlockDoesNotFit);
  return out;
}

}  // namespace kestrin
