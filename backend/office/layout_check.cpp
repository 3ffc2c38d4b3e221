#include "backend/office/layout_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "backend/base/textutil.h"
#include "backend/office/auto_layout.h"
#include "backend/office/layout_rules.h"
#include "backend/office/pdf_layout.h"
#include "backend/templates/date_text.h"
#include "backend/templates/heading_faces.h"
#include "backend/templates/template_fields.h"

namespace kestrin {

namespace {

// The standard layout, in millimetres.
constexpr double kPaperWidth = 210, kPaperHeight = 297;
constexpr double kBlockLeft = 28, kBlockTop = 37, kBlockWidth = 156, kBlockHeight = 225;
constexpr int kLinesPerPage = 22, kCharsPerLine = 28;
constexpr double kPageNumberGap = 7;
// The issuing authority's mark: its top edge 35 mm below the text block's top edge, or in the
// letter form 30 mm below the page's; the red separator 4 mm below the document number.
constexpr double kMarkBelowBlock = 35, kLetterMarkBelowPage = 30, kSeparatorGap = 4;
constexpr double kTolerance = 1;

double mm(double points) { return points / kPointsPerMM; }

bool near(double value, double want) { return std::abs(value - want) <= kTolerance + 1e-9; }

std::string format(const char* fmt, double a, double b = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

CheckFigure paper(const PDFLayout& layout) {
  CheckFigure f{"纸张", "", "A4 210 × 297 mm", true, !layout.pages.empty()};
  const PageSize* shown = layout.pages.empty() ? nullptr : &layout.pages.front();
  for (size_t i = 0; i < layout.pages.size(); ++i) {
    const PageSize& p = layout.pages[i];
    if (!near(mm(p.width), kPaperWidth) || !near(mm(p.height), kPaperHeight)) {
      f.ok = false;
      shown = &p;
      f.measured = "第 " + std::to_string(i + 1) + " 页 ";
      break;
    }
  }
  if (shown) f.measured += format("%.1f × %.1f mm", mm(shown->width), mm(shown->height));
  return f;
}

CheckFigure pageNumbers(const PDFLayout& layout, const PageFrame& frame) {
  CheckFigure f{"页码", "", "每页都有，一字线距版心下边缘 7 mm，单页居右、双页居左空一字", true,
                true};
  double low = 1e9, high = -1e9;
  for (int page = 1; page <= int(layout.pages.size()) && f.ok; ++page) {
    const TextRow* number = nullptr;
    for (const TextRow& r : layout.rows)
      if (r.page == page && r.middle() > frame.bottom() && pageNumberOf(r) >= 0) number = &r;
    std::string where = "第 " + std::to_string(page) + " 页";
    if (!number) {
      f.ok = false;
      f.measured = where + "没有页码";
      break;
    }
    if (pageNumberOf(*number) != page) {
      f.ok = false;
      f.measured = where + "的页码是 " + std::to_string(pageNumberOf(*number));
      break;
    }
    // The dash sits in the middle of the number's text box.
    double gap = mm((number->top + number->foot) / 2 - frame.bottom());
    low = std::min(low, gap);
    high = std::max(high, gap);
    if (!near(gap, kPageNumberGap)) {
      f.ok = false;
      f.measured = where + format("的页码距版心下边缘 %.1f mm", gap);
      break;
    }
    bool odd = page % 2 == 1;
    double inset = odd ? frame.right - number->right : number->left - frame.left;
    if (!near(mm(inset), mm(number->fontSize))) {
      f.ok = false;
      f.measured = where + format(odd ? "的页码距版心右边缘 %.1f mm" : "的页码距版心左边缘 %.1f mm",
                                  mm(inset));
      break;
    }
  }
  if (f.ok)
    f.measured = "共 " + std::to_string(layout.pages.size()) + " 页都有，" +
                 (low == high ? format("距版心下边缘 %.1f mm", low)
                              : format("距版心下边缘 %.1f–%.1f mm", low, high)) +
                 "，单页居右、双页居左";
  return f;
}

CheckFigure closingBlock(const std::string& pdf, const PDFLayout& layout, const PageFrame& frame,
                         bool hasBlock) {
  CheckFigure f{"版记", "", "末页版心最后一行，末条分隔线与版心下边缘重合", hasBlock, false};
  if (!hasBlock) {
    f.measured = "模板没有版记";
    return f;
  }
  ClosingBlock block = findClosingBlock(layout, frame);
  if (!block.found) {
    f.measured = "排版结果中没有以“印发”结尾的版记行";
    return f;
  }
  const TextRow& last = layout.rows[block.last];
  const int line = int(std::lround((last.middle() - frame.firstRow) / frame.pitch)) + 1;
  const double off = mm(frame.lastRowOn(last.page) - last.middle());
  f.measured = "第 " + std::to_string(last.page) + " 页第 " + std::to_string(line) + " 行（共 " +
               std::to_string(layout.pages.size()) + " 页，每页 " + std::to_string(frame.rows) +
               " 行），" + format("距版心最后一行 %.1f mm", std::abs(off));
  f.ok = closingBlockAtFoot(layout, frame, block) && std::abs(off) <= kTolerance;
  std::vector<double> rules;
  if (!horizontalRules(pdf, last.page, 0.8 * (frame.right - frame.left), rules) && !rules.empty()) {
    double ruleOff = mm(frame.bottom() - rules.back());
    f.measured += format("，末条分隔线距版心下边缘 %.1f mm", std::abs(ruleOff));
    f.ok = f.ok && std::abs(ruleOff) <= kTolerance;
  }
  return f;
}

// isLetter reports whether the template is a letter (函), whose mark sits higher on the page.
bool isLetter(const std::string& templateID) {
  return templateID.find("函") != std::string::npos;
}

CheckFigure authorityMark(const RedPrint& red, const PageFrame& frame,
                          const std::string& templateID) {
  const bool letter = isLetter(templateID);
  CheckFigure f{"发文机关标志", "",
                letter ? "上边缘距页面上边缘 30 mm，居中" : "上边缘距版心上边缘 35 mm，居中", true,
                false};
  if (!red.markFound) {
    f.applies = false;
    f.measured = "首页没有红色的发文机关标志";
    return f;
  }
  const double top = letter ? mm(red.markTop) : mm(red.markTop - frame.top());
  const double off = mm((red.markLeft + red.markRight) / 2 - (frame.left + frame.right) / 2);
  f.measured = format(letter ? "上边缘距页面上边缘 %.1f mm" : "上边缘距版心上边缘 %.1f mm", top) +
               format("，中线偏离版心中线 %.1f mm", std::abs(off));
  f.ok = near(top, letter ? kLetterMarkBelowPage : kMarkBelowBlock) && near(off, 0);
  return f;
}

CheckFigure separator(const RedPrint& red, const PDFLayout& layout, const PageFrame& frame) {
  CheckFigure f{"红色分隔线", "", "与版心等宽（156 mm），在发文字号之下 4 mm", true, false};
  if (red.rules.empty()) {
    f.applies = false;
    f.measured = "首页没有红色分隔线";
    return f;
  }
  const RedRule& rule = red.rules.front();
  const double width = mm(rule.right - rule.left);
  const double shift = mm(rule.left - frame.left);
  f.measured = format("宽 %.1f mm，左端距版心左边缘 %.1f mm", width, std::abs(shift));
  f.ok = near(width, kBlockWidth) && near(shift, 0);
  // The document number is the last line of text above the rule; the gap runs from the
  // characters' lower edge (0.23 em above the text box's foot) to the rule's middle.
  const TextRow* number = nullptr;
  for (const TextRow& r : layout.rows)
    if (r.page == 1 && r.foot <= rule.y) number = &r;
  if (!number) {
    f.measured += "，其上没有发文字号";
    f.ok = false;
    return f;
  }
  const double gap = mm(rule.y - (number->foot - 0.23 * number->fontSize));
  f.measured += format("，距发文字号 %.1f mm", gap);
  f.ok = f.ok && near(gap, kSeparatorGap);
  return f;
}

bool hasAny(const std::string& s, std::initializer_list<const char*> parts) {
  for (const char* p : parts)
    if (s.find(p) != std::string::npos) return true;
  return false;
}

// The kind of face a PDF font name says: sans (黑体), Kai (楷体) or another (the body's).
enum class FaceKind { sans, kai, body };

FaceKind faceKind(const std::string& font) {
  if (hasAny(font, {"Kai", "kai", "KAI", "楷"})) return FaceKind::kai;
  if (hasAny(font, {"Sans", "sans", "Hei", "hei", "黑", "Gothic"})) return FaceKind::sans;
  return FaceKind::body;
}

CheckFigure headingFaces(const PDFLayout& layout) {
  CheckFigure f{"分级标题字体", "", "一级黑体，二级楷体，三级、四级仿宋", true, true};
  static const char* const names[] = {"", "一级", "二级", "三级", "四级"};
  static const FaceKind want[] = {FaceKind::body, FaceKind::sans, FaceKind::kai, FaceKind::body,
                                  FaceKind::body};
  std::string seen[5];
  for (const TextRow& r : layout.rows) {
    HeadingLevel level = headingOf(squeezeSpace(r.text)).level;
    size_t k = size_t(level);
    if (level == HeadingLevel::none || !seen[k].empty()) continue;
    seen[k] = r.font.empty() ? "?" : r.font;
    if (faceKind(r.font) != want[k]) f.ok = false;
  }
  for (size_t k = 1; k < 5; ++k)
    if (!seen[k].empty()) f.measured += (f.measured.empty() ? "" : "，") + std::string(names[k]) + " " + seen[k];
  if (f.measured.empty()) {
    f.applies = false;
    f.measured = "正文中没有分级标题";
  }
  return f;
}

CheckFigure issueDate(const FieldValues& values, const std::vector<std::string>& fields) {
  CheckFigure f{"成文日期", "", "阿拉伯数字，年份写全，月、日不编虚位（如 2026年3月5日）", true,
                false};
  if (std::find(fields.begin(), fields.end(), "成文日期") == fields.end()) {
    f.applies = false;
    f.measured = "模板没有成文日期";
    return f;
  }
  auto it = values.find("成文日期");
  std::string value(trimSpace(it == values.end() ? std::string_view() : std::string_view(it->second)));
  f.measured = value.empty() ? "空" : value;
  std::string standard;
  if (standardDateText(value, standard)) {
    f.ok = standard == value;
    f.expected = standard;
  }
  return f;
}

// headingSample opens the check's body with a heading of every level, so that their faces
// can be measured when the user gave no body of their own.
const std::string& headingSample() {
  static const std::string s =
      "一、总体要求\n（一）工作目标。全面完成版式自检。\n1.时间安排\n（1）第一阶段\n";
  return s;
}

}  // namespace

Error CheckLayout(const std::string& templateID, const FieldValues& given,
                  std::vector<CheckFigure>& out) {
  out.clear();
  std::vector<std::string> fields;
  if (Error err = GetTemplateFields(templateID, fields)) return err;
  PageFrame frame;
  if (Error err = templatePageFrame(templateID, frame)) return Error::Wrap("版式测量失败", err);

  FieldValues values = sampleFieldValues(fields);
  for (const auto& [name, value] : given)
    if (values.count(name) && !trimSpace(value).empty()) values[name] = value;
  if (auto body = values.find("正文"); body != values.end() && body->second == sampleBody())
    body->second = headingSample() + sampleBody();
  const bool hasBlock = autoBlankLinesApply(fields);
  LaidOutDocument doc;
  if (Error err = LayOutDocument(templateID, values, {.autoBlankLines = hasBlock}, doc)) return err;
  PDFLayout layout;
  if (Error err = readPDFLayout(doc.pdf, layout)) return Error::Wrap("版式测量失败", err);

  RedPrint red;
  if (Error err = redPrint(doc.pdf, 1, 0.8 * (frame.right - frame.left), red))
    return Error::Wrap("版式测量失败", err);

  out.push_back(paper(layout));
  out.push_back({"版心尺寸",
                 format("%.1f × %.1f mm", mm(frame.right - frame.left), mm(frame.rows * frame.pitch)),
                 "156 × 225 mm", true,
                 near(mm(frame.right - frame.left), kBlockWidth) &&
                     near(mm(frame.rows * frame.pitch), kBlockHeight)});
  out.push_back({"版心位置", format("左 %.1f mm，上 %.1f mm", mm(frame.left), mm(frame.top())),
                 "左 28 mm，上 37 mm", true,
                 near(mm(frame.left), kBlockLeft) && near(mm(frame.top()), kBlockTop)});
  out.push_back({"每页行数", std::to_string(frame.rows), std::to_string(kLinesPerPage), true,
                 frame.rows == kLinesPerPage});
  out.push_back({"每行字数", frame.charsPerLine ? std::to_string(frame.charsPerLine) : "未测得整行",
                 std::to_string(kCharsPerLine), true, frame.charsPerLine == kCharsPerLine});
  out.push_back(pageNumbers(layout, frame));
  out.push_back(closingBlock(doc.pdf, layout, frame, hasBlock));
  std::vector<int> blank = blankPages(layout, frame);
  std::string which;
  for (int p : blank) which += (which.empty() ? "第 " : "、") + std::to_string(p);
  out.push_back({"空白页", blank.empty() ? "无" : which + " 页", "无", true, blank.empty()});
  out.push_back(authorityMark(red, frame, templateID));
  out.push_back(separator(red, layout, frame));
  out.push_back(headingFaces(layout));
  out.push_back(issueDate(values, fields));
  return {};
}

}  // namespace kestrin
