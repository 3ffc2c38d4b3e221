#include "backend/office/auto_layout.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "backend/base/textutil.h"
#include "backend/office/template_pdf.h"
#include "backend/office/wordcom.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/template_fields.h"
#include "backend/templates/templates.h"

namespace kestrin {

namespace {

// The fill engine makes at most this many blank lines.
constexpr int kMaxBlankLines = 50;
// A layout the engine leaves lines free below the block after the computed blank lines were
// added is corrected once; more runs would not change what the engine does.
constexpr int kMaxLayouts = 3;

// FrameEntry is the measured text block of one template file, with the sample layout it was
// measured on: the first layout of the same values needs no second run of the engine.
struct FrameEntry {
  std::string fileKey;
  PageFrame frame;
  FieldValues values;  // the sample values, defaults applied, as they went into the fill
  std::string pdf;
};

std::mutex framesMu;
std::map<std::string, FrameEntry>& frames() {
  static std::map<std::string, FrameEntry> byPath;
  return byPath;
}

std::string fileKey(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return "";
  auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return "";
  return std::to_string(size) + ":" + std::to_string(time.time_since_epoch().count());
}

// sampleLayout gives the PDF of the sample layout kept for templatePath when values are the
// sample values.
bool sampleLayout(const std::string& templatePath, const FieldValues& values, std::string& pdf) {
  std::lock_guard<std::mutex> lock(framesMu);
  auto it = frames().find(templatePath);
  if (it == frames().end() || it->second.values != values ||
      it->second.fileKey != fileKey(templatePath))
    return false;
  pdf = it->second.pdf;
  return true;
}

// layOut fills the template in memory and has the engine lay it out; runs counts the engine's
// runs, and in preview mode docx receives the filled document.
Error layOut(const std::string& templatePath, FieldValues& values, bool preview, std::string& pdf,
             int& runs, std::string* docx = nullptr) {
  if (!preview && sampleLayout(templatePath, values, pdf)) return {};
  ++runs;
  TemplateLayout layout;
  Error err = LayoutTemplatePDF(templatePath, values, preview, layout);
  if (docx && preview) *docx = std::move(layout.docx);
  pdf = std::move(layout.pdf);
  if (!err) return {};
  if (!layout.filled || (preview && layout.timedOut)) return err;
  return Error::Wrap(preview ? "渲染失败" : "导出 PDF 失败", err);
}

bool hasField(const std::vector<std::string>& fields, const std::string& name) {
  return std::find(fields.begin(), fields.end(), name) != fields.end();
}

// shownText is the text the document shows for a field: the value, or in preview mode the
// placeholder of an empty field of the template.
std::string shownText(const FieldValues& values, const std::vector<std::string>& fields,
                      const std::string& name, bool preview) {
  auto it = values.find(name);
  std::string v(trimSpace(it == values.end() ? std::string_view() : std::string_view(it->second)));
  if (v.empty() && preview && hasField(fields, name)) return "{{" + name + "}}";
  return v;
}

// hintHolds reports whether the layout with a hint's blank lines is the one that counting from
// 0 leads to. Either the closing block lies whole on the page of the text above it (without
// the blank lines only the block moves, up that page, and counting from 0 would lay out this
// document next), or the text above it ends where it ended when the hint was made and the
// block, as long as then, is at the foot (what follows that text is what followed it then, so
// counting from 0 comes to the same number).
bool hintHolds(const PDFLayout& layout, const PageFrame& frame, const ClosingBlock& block,
               const BlankHint& hint) {
  const size_t above = rowAboveBlock(layout, frame, block);
  if (above == std::string::npos) return false;
  const TextRow& first = layout.rows[block.first];
  const TextRow& last = layout.rows[block.last];
  const TextRow& text = layout.rows[above];
  if (first.page != last.page) return false;
  if (text.page == first.page) return true;
  return text.page == hint.abovePage && std::abs(text.middle() - hint.aboveMiddle) < frame.pitch / 2 &&
         block.lines == hint.blockLines && linesBelow(last, frame) == 0;
}

// hintFor is the hint a final layout with these blank lines and this closing block leaves.
BlankHint hintFor(const PDFLayout& layout, const PageFrame& frame, const ClosingBlock& block,
                  int blank) {
  BlankHint hint;
  const size_t above = rowAboveBlock(layout, frame, block);
  if (above == std::string::npos) return hint;
  hint.blankLines = blank;
  hint.abovePage = layout.rows[above].page;
  hint.aboveMiddle = layout.rows[above].middle();
  hint.blockLines = block.lines;
  return hint;
}

}  // namespace

bool autoBlankLinesApply(const std::vector<std::string>& fields) {
  return hasField(fields, "空行") && (hasField(fields, "抄送") || hasField(fields, "印发日期"));
}

const std::string& sampleBody() {
  static const std::string body = [] {
    // Characters without punctuation, so that no line break moves a mark: 26 characters
    // after the two-character indent, 28 on the second line, the full stop last.
    const std::string_view phrase =
        "公文版式自检样例正文用于测量版心的行数与每行字数并核对页码和版记的位置";
    std::vector<std::string> runes;
    for (size_t i = 0; i < phrase.size();) {
      char32_t r;
      size_t n = decodeRune(phrase, i, r);
      runes.emplace_back(phrase.substr(i, n));
      i += n;
    }
    std::string out;
    for (size_t p = 0; p < 30; ++p) {
      if (p > 0) out += '\n';
      for (size_t k = 0; k < 53; ++k) out += runes[(p * 7 + k) % runes.size()];
      out += "。";
    }
    return out;
  }();
  return body;
}

FieldValues sampleFieldValues(const std::vector<std::string>& fields) {
  static const std::map<std::string, std::string> samples = {
      {"机构名称", "某某市人民政府办公室"},
      {"标题", "关于做好公文版式自检工作的通知"},
      {"主送机关", "各区人民政府，市政府各部门"},
      {"附件", ""},
      {"成文日期", "2025年1月1日"},
      {"印发日期", "2025年1月1日"},
      {"联系人", "张三"},
      {"联系电话", "12345678"},
      {"空行", "0"},
      {"抄送", "市委办公室，市人大常委会办公室"},
      {"呈报", "市人民政府"},
  };
  FieldValues values;
  for (const std::string& f : fields) {
    auto it = samples.find(f);
    values[f] = f == "正文" ? sampleBody() : it != samples.end() ? it->second : f;
  }
  // The organisation fields and the number follow from 机构名称, as they would for a user.
  for (const char* derived : {"文号", "落款单位", "发文单位"})
    if (values.count(derived)) values[derived] = "";
  return values;
}

Error templatePageFrame(const std::string& templateID, PageFrame& frame) {
  std::string templatePath;
  if (Error err = resolveFillTemplateFile(templateID, templatePath)) return err;
  const std::string key = fileKey(templatePath);
  {
    std::lock_guard<std::mutex> lock(framesMu);
    auto it = frames().find(templatePath);
    if (it != frames().end() && !key.empty() && it->second.fileKey == key) {
      frame = it->second.frame;
      return {};
    }
  }
  std::vector<std::string> fields;
  if (Error err = GetTemplateFields(templateID, fields)) return err;
  FrameEntry entry;
  entry.fileKey = key;
  entry.values = sampleFieldValues(fields);
  applyFieldDefaults(templateID, entry.values);
  FieldValues filled = entry.values;
  int runs = 0;
  if (Error err = layOut(templatePath, filled, false, entry.pdf, runs)) return err;
  PDFLayout layout;
  if (Error err = readPDFLayout(entry.pdf, layout)) return err;
  if (Error err = measurePageFrame(layout, sampleBody(), entry.frame)) return err;
  frame = entry.frame;
  if (!key.empty()) {
    std::lock_guard<std::mutex> lock(framesMu);
    frames()[templatePath] = std::move(entry);
  }
  return {};
}

Error LayOutDocument(const std::string& templateID, FieldValues& values, const LayoutOptions& opts,
                     LaidOutDocument& out) {
  const auto started = std::chrono::steady_clock::now();
  OfficeCall call;
  out = LaidOutDocument();
  std::string templatePath;
  if (Error err = resolveFillTemplateFile(templateID, templatePath)) return err;
  applyFieldDefaults(templateID, values);

  // A template whose fields cannot be read has nothing to place; its fill reports the cause.
  std::vector<std::string> fields;
  if (GetTemplateFields(templateID, fields)) fields.clear();
  const bool hasBlock = autoBlankLinesApply(fields);
  bool place = opts.autoBlankLines && hasBlock;
  PageFrame frame;
  bool haveFrame = false;
  // Why the blank lines were not computed after all; the document is then laid out with the
  // number as the user gave it (0 without one), and the export goes ahead.
  std::string skipped;
  if (hasBlock && (place || opts.warnings)) {
    Error err = templatePageFrame(templateID, frame);
    if (err && place) {
      place = false;
      skipped = err.message();
    }
    haveFrame = !err;
  }

  auto given = values.find("空行");
  const bool hadBlank = given != values.end();
  const std::string manual = hadBlank ? given->second : "";
  // asTyped stops the placing and puts back the user's number; it reports whether that calls
  // for another layout.
  auto asTyped = [&](const std::string& why) {
    place = false;
    skipped = why;
    const std::string want = hadBlank ? manual : "0";
    if (values["空行"] == want) return false;
    values["空行"] = want;
    return true;
  };
  // A hint is tried first; where it does not hold, the count starts from 0.
  const BlankHint& hint = opts.blankHint;
  bool hinted = place && hint.blankLines > 0 && hint.blankLines <= kMaxBlankLines;
  int blank = hinted ? hint.blankLines : 0;
  // The engine runs counted against kMaxLayouts as if the count had started from 0.
  int counted = hinted ? 1 : 0;
  if (place) values["空行"] = std::to_string(blank);
  PDFLayout layout;
  ClosingBlock block;  // of the last layout read while placing
  bool measured = false;
  size_t blankPagesBefore = 0;
  for (;;) {
    const int before = out.layouts;
    if (Error err = layOut(templatePath, values, opts.preview, out.pdf, out.layouts, &out.docx))
      return err;
    counted += out.layouts - before;
    if (!place && !opts.warnings) break;
    Error err = readPDFLayout(out.pdf, layout);
    measured = !err;
    if (err && place) {
      if (asTyped(err.message())) continue;
      break;
    }
    if (!place) break;
    // Blank lines that leave a page without text (a block that can never fit pushed on and
    // on) are not worth a closing block at the foot.
    const size_t empty = blankPages(layout, frame).size();
    block = findClosingBlock(layout, frame);
    if (hinted) {
      hinted = false;
      if (empty > 0 || !hintHolds(layout, frame, block, hint)) {
        counted = 0;
        blank = 0;
        values["空行"].assign(1, '0');
        continue;
      }
    } else if (blank == 0) {
      blankPagesBefore = empty;
    } else if (empty > blankPagesBefore) {
      if (asTyped("空行会留下空白页")) continue;
      break;
    }
    if (counted >= kMaxLayouts) break;
    if (!block.found) {
      // Nothing reads as a closing block: the user's own number stands.
      place = false;
      if (hadBlank && manual == "0") break;
      if (!hadBlank) values.erase("空行");
      else values["空行"] = manual;
      continue;
    }
    int more = linesBelow(layout.rows[block.last], frame);
    if (more == 0) break;
    if (blank + more > kMaxBlankLines) {
      if (asTyped("版记无法排到末页页脚")) continue;
      break;
    }
    blank += more;
    values["空行"] = std::to_string(blank);
  }
  if (place) {
    out.blankLines = blank;
    if (blank > 0 && measured) out.nextBlankHint = hintFor(layout, frame, block, blank);
  }
  if (!skipped.empty()) out.autoBlankSkipped = "版记自动落底未执行: " + skipped;
  if (measured) {
    ShownTexts shown{shownText(values, fields, "标题", opts.preview),
                     shownText(values, fields, "落款单位", opts.preview),
                     shownText(values, fields, "成文日期", opts.preview)};
    out.warnings = layoutWarnings(layout, haveFrame ? &frame : nullptr, shown, place);
  }
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  return {};
}

}  // namespace kestrin
