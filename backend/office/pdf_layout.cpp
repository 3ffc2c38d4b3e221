#include "backend/office/pdf_layout.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "backend/base/pngio.h"
#include "backend/base/textutil.h"
#include "backend/office/pdfpages.h"

namespace kestrin {

namespace {

struct Word {
  double left, right, top, foot, fontSize;
  std::string text;
  bool spaceAfter;
  std::string font;  // of its first Chinese character, or of its first
  bool chineseFont;  // whether font is that of a Chinese character
  double centre() const { return (top + foot) / 2; }
};

Error openPDF(const std::string& pdf, std::unique_ptr<poppler::document>& doc) {
  if (pdf.empty() || pdf.size() > size_t(INT_MAX)) return Error::New("排版结果（PDF）无法读取");
  // The document reads pdf in place; pdf outlives it.
  doc.reset(poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  if (!doc || doc->is_locked()) return Error::New("排版结果（PDF）无法读取");
  if (doc->pages() > kMaxLayoutPages)
    return Error::New("排版结果超过 " + std::to_string(kMaxLayoutPages) + " 页，不予测量");
  return {};
}

// fontName drops the tag ("ABCDEF+") that marks an embedded subset from a font's name.
std::string fontName(std::string name) {
  size_t plus = name.find('+');
  if (plus == 6) name.erase(0, 7);
  return name;
}

// rowsOf groups the words of one page into rows: a word joins the row before it when each
// one's box holds the other's vertical centre.
void rowsOf(int page, std::vector<Word>& words, std::vector<TextRow>& out) {
  std::stable_sort(words.begin(), words.end(),
                   [](const Word& a, const Word& b) { return a.centre() < b.centre(); });
  size_t first = 0;
  while (first < words.size()) {
    double top = words[first].top, foot = words[first].foot;
    size_t end = first + 1;
    for (; end < words.size(); ++end) {
      const Word& w = words[end];
      double rowCentre = (top + foot) / 2;
      if (w.centre() > foot || rowCentre < w.top || rowCentre > w.foot) break;
      top = std::min(top, w.top);
      foot = std::max(foot, w.foot);
    }
    std::stable_sort(words.begin() + long(first), words.begin() + long(end),
                     [](const Word& a, const Word& b) { return a.left < b.left; });
    TextRow row;
    bool chineseSeen = false;
    row.page = page;
    row.top = top;
    row.foot = foot;
    row.left = words[first].left;
    row.right = words[first].right;
    for (size_t i = first; i < end; ++i) {
      const Word& w = words[i];
      row.left = std::min(row.left, w.left);
      row.right = std::max(row.right, w.right);
      row.fontSize = std::max(row.fontSize, w.fontSize);
      row.text += w.text;
      if (!chineseSeen && (w.chineseFont || i == first)) row.font = w.font;
      chineseSeen = chineseSeen || w.chineseFont;
      if (w.spaceAfter && i + 1 < end) row.text += ' ';
    }
    out.push_back(std::move(row));
    first = end;
  }
}

}  // namespace

Error readPDFLayout(const std::string& pdf, PDFLayout& out) {
  out = PDFLayout();
  std::unique_ptr<poppler::document> doc;
  if (Error err = openPDF(pdf, doc)) return err;
  size_t wordCount = 0;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) return Error::New("排版结果（PDF）第 " + std::to_string(i + 1) + " 页无法读取");
    poppler::rectf box = page->page_rect();
    out.pages.push_back({box.width(), box.height()});
    std::vector<Word> words;
    for (const poppler::text_box& t : page->text_list(poppler::page::text_list_include_font)) {
      if (++wordCount > kMaxLayoutWords)
        return Error::New("排版结果的文字超过 " + std::to_string(kMaxLayoutWords) + " 个词，不予测量");
      if (t.rotation() != 0 || t.get_wmode() == poppler::text_box::vertical_wmode) continue;
      poppler::byte_array utf8 = t.text().to_utf8();
      std::string text(utf8.begin(), utf8.end());
      if (trimSpace(text).empty()) continue;
      poppler::rectf b = t.bbox();
      // Without font information the size follows from the box, which spans 1.3 em.
      double size = t.has_font_info() ? t.get_font_size() : b.height() / 1.3;
      if (!(size > 0)) size = b.height() / 1.3;
      // The font of the first Chinese character: a heading that opens with a Western bracket
      // shows its level's face only from its first Chinese character on.
      int glyph = 0, chinese = -1;
      for (size_t k = 0; k < text.size() && chinese < 0; ++glyph) {
        char32_t r;
        k += decodeRune(text, k, r);
        if (r >= 0x2E80) chinese = glyph;
      }
      std::string font;
      if (t.has_font_info()) font = fontName(t.get_font_name(chinese < 0 ? 0 : chinese));
      words.push_back({b.left(), b.right(), b.top(), b.bottom(), size, std::move(text),
                       t.has_space_after(), std::move(font), chinese >= 0});
    }
    rowsOf(i + 1, words, out.rows);
  }
  return {};
}

namespace {

// drawPage draws page (1 for the first) of the PDF at two pixels a point, so that a rule of a
// point or less still covers a whole pixel row; pxPerPt receives the scale.
Error drawPage(const std::string& pdf, int page, RGBAImage& img, double& pxPerPt) {
  std::unique_ptr<poppler::document> doc;
  if (Error err = openPDF(pdf, doc)) return err;
  if (page < 1 || page > doc->pages()) return Error::New("排版结果（PDF）没有第 " + std::to_string(page) + " 页");
  std::unique_ptr<poppler::page> p(doc->create_page(page - 1));
  if (!p) return Error::New("排版结果（PDF）第 " + std::to_string(page) + " 页无法读取");
  constexpr double dpi = 144;
  if (Error err = renderPDFPage(*p, dpi, img)) return err;
  pxPerPt = double(img.width) / p->page_rect().width();
  return {};
}

}  // namespace

Error horizontalRules(const std::string& pdf, int page, double minWidth, std::vector<double>& out) {
  out.clear();
  RGBAImage img;
  double pxPerPt = 1;
  if (Error err = drawPage(pdf, page, img, pxPerPt)) return err;
  const int minRun = int(minWidth * pxPerPt);
  int ruleStart = -1;
  for (int y = 0; y <= img.height; ++y) {
    bool isRule = false;
    if (y < img.height) {
      int run = 0;
      const uint8_t* px = img.pixels.data() + size_t(y) * size_t(img.width) * 4;
      for (int x = 0; x < img.width && !isRule; ++x, px += 4) {
        uint8_t lo = std::min({px[0], px[1], px[2]}), hi = std::max({px[0], px[1], px[2]});
        // Dark and without colour: black or grey, never the red of the header.
        run = (hi < 110 && hi - lo < 40) ? run + 1 : 0;
        isRule = run >= minRun;
      }
    }
    if (isRule && ruleStart < 0) ruleStart = y;
    if (!isRule && ruleStart >= 0) {
      out.push_back((ruleStart + y) / 2.0 / pxPerPt);
      ruleStart = -1;
    }
  }
  return {};
}

Error redPrint(const std::string& pdf, int page, double minWidth, RedPrint& out) {
  out = RedPrint();
  RGBAImage img;
  double pxPerPt = 1;
  if (Error err = drawPage(pdf, page, img, pxPerPt)) return err;
  const int minRun = int(minWidth * pxPerPt);
  // Each pixel row: where its red begins and ends, and its longest red run.
  struct RowRed {
    int first = -1, last = -1, runStart = 0, runEnd = 0;
  };
  std::vector<RowRed> rows(size_t(std::max(img.height, 0)));
  for (int y = 0; y < img.height; ++y) {
    RowRed& r = rows[size_t(y)];
    const uint8_t* px = img.pixels.data() + size_t(y) * size_t(img.width) * 4;
    int run = 0;
    for (int x = 0; x < img.width; ++x, px += 4) {
      // Strong red only: the soft edges of anti-aliasing and black text do not count.
      bool red = px[0] > 150 && px[1] < 110 && px[2] < 110 && px[0] - std::max(px[1], px[2]) > 80;
      if (!red) {
        run = 0;
        continue;
      }
      if (r.first < 0) r.first = x;
      r.last = x;
      if (++run > r.runEnd - r.runStart) r.runStart = x + 1 - run, r.runEnd = x + 1;
    }
  }
  int ruleStart = -1, firstRuleRow = img.height;
  RedRule rule;
  for (int y = 0; y <= img.height; ++y) {
    bool isRule = y < img.height && rows[size_t(y)].runEnd - rows[size_t(y)].runStart >= minRun;
    if (isRule) {
      const RowRed& r = rows[size_t(y)];
      if (ruleStart < 0) {
        ruleStart = y;
        firstRuleRow = std::min(firstRuleRow, y);
        rule.left = r.runStart / pxPerPt;
        rule.right = r.runEnd / pxPerPt;
      }
      rule.left = std::min(rule.left, r.runStart / pxPerPt);
      rule.right = std::max(rule.right, r.runEnd / pxPerPt);
    } else if (ruleStart >= 0) {
      rule.y = (ruleStart + y) / 2.0 / pxPerPt;
      out.rules.push_back(rule);
      ruleStart = -1;
    }
  }
  for (int y = 0; y < firstRuleRow; ++y) {
    const RowRed& r = rows[size_t(y)];
    if (r.first < 0) continue;
    if (!out.markFound) {
      out.markFound = true;
      out.markTop = y / pxPerPt;
      out.markLeft = r.first / pxPerPt;
      out.markRight = (r.last + 1) / pxPerPt;
    }
    out.markBottom = (y + 1) / pxPerPt;
    out.markLeft = std::min(out.markLeft, r.first / pxPerPt);
    out.markRight = std::max(out.markRight, (r.last + 1) / pxPerPt);
  }
  return {};
}

}  // namespace kestrin
