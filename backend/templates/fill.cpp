#include "backend/templates/fill.h"

#include <re2/re2.h>

#include <charconv>
#include <utility>
#include <vector>

#include "backend/base/fsutil.h"
#include "backend/base/textutil.h"
#include "backend/templates/fill_util.h"
#include "backend/templates/template_fields.h"

namespace kestrin {

namespace {

// Replacement is one placeholder and the escaped text that takes its place.
struct Replacement {
  std::string token;
  std::string text;
};
using Replacements = std::vector<Replacement>;

// replacementsFor lists what the general replacement writes: every field except the three
// that only the paragraph rules handle. In preview mode a blank field keeps its placeholder
// visible, except the fields whose empty value must vanish there too.
Replacements replacementsFor(const FieldValues& values, bool preview) {
  Replacements out;
  for (const auto& [name, value] : values) {
    if (name == "正文" || name == "附件" || name == "空行") continue;
    bool clearWhenEmpty = name == "附件" || name == "联系人" || name == "联系电话";
    if (preview && !clearWhenEmpty && trimSpace(value).empty()) continue;
    out.push_back({"{{" + name + "}}", escapeXML(value)});
  }
  return out;
}

std::string replaceTokens(std::string_view s, const Replacements& reps) {
  std::string out(s);
  if (out.find("{{") == std::string::npos) return out;
  for (const Replacement& r : reps) {
    for (size_t at = out.find(r.token); at != std::string::npos;
         at = out.find(r.token, at + r.text.size()))
      out.replace(at, r.token.size(), r.text);
  }
  return out;
}

std::string fillParagraph(std::string_view para, const FieldValues& values,
                          const Replacements& reps) {
  if (para.find("{{") == std::string_view::npos) return std::string(para);
  // Tabs and shapes would be lost by rebuilding the paragraph as one run, so such a paragraph
  // (the red header, the issuer/date line) is filled inside its existing runs.
  if (para.find("<w:tab") != std::string_view::npos || hasShapeInPara(para))
    return replaceTokens(para, reps);
  std::string text = extractParaText(para);
  std::string filled = replaceTokens(cleanEmptyContactParts(text, values), reps);
  if (filled == text) return std::string(para);
  std::string out = "<w:p>";
  out += extractTag(para, paragraphPropsPattern());
  out += "<w:r>";
  out += firstTextRpr(para);
  out += "<w:t xml:space=\"preserve\">";
  out += filled;
  out += "</w:t></w:r></w:p>";
  return out;
}

// onlyEmptyElements reports whether markup holds nothing but self-closing elements (proofing
// marks, comment anchors) and white space. Runs are merged across such markup only: dropping
// an opening or closing tag of a hyperlink, field or tracked change would break the XML.
bool onlyEmptyElements(std::string_view markup) {
  size_t i = 0;
  while (i < markup.size()) {
    char c = markup[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c != '<' || i + 1 >= markup.size() || markup[i + 1] == '/') return false;
    size_t close = markup.find('>', i);
    if (close == std::string_view::npos || markup[close - 1] != '/') return false;
    i = close + 1;
  }
  return true;
}

// blankLineCount reads 空行 as a decimal whole number: 0 when it is empty or no number,
// at most 50.
int blankLineCount(std::string_view value) {
  std::string_view v = trimSpace(value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  long long n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || end != v.data() + v.size()) return 0;
  if (ec == std::errc::result_out_of_range) return v.front() == '-' ? 0 : 50;
  if (ec != std::errc()) return 0;
  if (n > 50) return 50;
  return n < 0 ? 0 : int(n);
}

bool contains(std::string_view s, std::string_view what) {
  return s.find(what) != std::string_view::npos;
}

}  // namespace

bool hasShapeInPara(std::string_view para) {
  for (std::string_view marker :
       {"<w:pict", "<w:drawing", "<wps:wsp", "<v:line", "mc:AlternateContent"})
    if (contains(para, marker)) return true;
  return false;
}

std::string_view firstTextRpr(std::string_view para) {
  static const RE2 run(R"(<w:r\b[^>]*>.*?</w:r>)");
  re2::StringPiece m;
  size_t pos = 0;
  while (pos < para.size() && run.Match(para, pos, para.size(), RE2::UNANCHORED, &m, 1)) {
    std::string_view r(m.data(), m.size());
    if (contains(r, "<w:t")) return extractTag(r, runPropsPattern());
    pos = size_t(m.data() - para.data()) + m.size();
  }
  return {};
}

std::string removeBookmarks(std::string_view part) {
  static const RE2 bookmark(R"(<w:bookmarkStart\b[^>]*/>|<w:bookmarkEnd\b[^>]*/>)");
  std::string out(part);
  if (contains(part, "<w:bookmark")) RE2::GlobalReplace(&out, bookmark, "");
  return out;
}

std::string normalizeTokenRuns(std::string_view para) {
  static const RE2 run(R"((?s)<w:r\b[^>]*>.*?</w:r>)");
  static const RE2 firstText(R"(<w:t[^>]*>([^<]*)</w:t>)");
  static const RE2 runProps(R"((?s)<w:rPr>.*?</w:rPr>)");
  // Only a run whose text is exactly "{{" opens a group, so without "{{" nothing can change.
  if (!contains(para, "{{")) return std::string(para);

  std::string out;
  size_t copied = 0;      // para[0, copied) is already in out
  bool grouping = false;  // a run with "{{" opened a group that is not yet closed
  size_t groupStart = 0;
  std::string_view groupRPr;
  std::string text;
  bool mergeable = true;
  size_t prevEnd = 0;

  re2::StringPiece m, t[2];
  size_t pos = 0;
  while (pos < para.size() && run.Match(para, pos, para.size(), RE2::UNANCHORED, &m, 1)) {
    size_t start = size_t(m.data() - para.data());
    std::string_view r(m.data(), m.size());
    pos = start + r.size();
    bool hasText = firstText.Match(r, 0, r.size(), RE2::UNANCHORED, t, 2);
    std::string_view tx = hasText ? std::string_view(t[1].data(), t[1].size()) : "";
    if (!hasText) {
      grouping = false;  // the group and this run stay as they were
    } else if (grouping) {
      mergeable = mergeable && onlyEmptyElements(para.substr(prevEnd, start - prevEnd));
      if (tx.ends_with("}}")) {
        text += tx;
        grouping = false;
        if (mergeable) {
          std::string_view rPr = groupRPr.empty() ? extractTag(r, runProps) : groupRPr;
          out.append(para.substr(copied, groupStart - copied));
          out.append("<w:r>").append(rPr).append("<w:t xml:space=\"preserve\">");
          out.append(text).append("</w:t></w:r>");
          copied = pos;
        }
      } else if (text.ends_with("}}")) {
        grouping = false;
      } else {
        text += tx;
      }
    } else if (tx == "{{") {
      grouping = true;
      groupStart = start;
      groupRPr = extractTag(r, runProps);
      text = "{{";
      mergeable = true;
    }
    prevEnd = pos;
  }
  if (copied == 0) return std::string(para);
  out.append(para.substr(copied));
  return out;
}

std::string fillParagraphSingle(std::string_view para, const FieldValues& values, bool preview) {
  return fillParagraph(para, values, replacementsFor(values, preview));
}

std::string replaceTokensFlat(std::string_view part, const FieldValues& values, bool preview) {
  return replaceTokens(part, replacementsFor(values, preview));
}

std::string fillXML(std::string part, FieldValues& values, bool preview) {
  part = removeBookmarks(part);

  // Runs are merged only after a run whose text is exactly "{{", so a part without such a
  // text element needs no pass.
  if (contains(part, "{{</w:t>")) {
    std::vector<Span> spans = paragraphSpans(part);
    std::string out;
    out.reserve(part.size());
    size_t last = 0;
    for (const Span& s : spans) {
      out.append(part, last, s.start - last);
      out += normalizeTokenRuns(std::string_view(part).substr(s.start, s.end - s.start));
      last = s.end;
    }
    out.append(part, last);
    part = std::move(out);
  }

  if (auto body = values.find("正文"); body != values.end() && contains(part, "{{正文}}")) {
    if (!preview || !trimSpace(body->second).empty())
      part = expandMultiLine(part, "正文", body->second, "");
  }

  std::string attachments;
  if (auto it = values.find("附件"); it != values.end()) attachments = trimSpace(it->second);
  if (!attachments.empty()) {
    if (contains(part, "{{附件::")) part = expandIndexedAttachment(part, attachments);
    else if (contains(part, "{{附件}}")) part = expandMultiLine(part, "附件", attachments, "附件：");
  } else {
    if (contains(part, "{{附件::")) part = removeIndexedAttachmentSlots(part);
    if (contains(part, "{{附件}}")) part = removeTokenParagraphs(part, "附件");
  }

  values.try_emplace("联系人");
  values.try_emplace("联系电话");
  if (isBlank(values, "联系人") && isBlank(values, "联系电话") &&
      (contains(part, "{{联系人}}") || contains(part, "{{联系电话}}")))
    part = removeContactLine(part);

  if (auto it = values.find("空行"); it != values.end())
    part = expandBlankLines(part, blankLineCount(it->second));

  const Replacements reps = replacementsFor(values, preview);
  std::vector<Span> spans = paragraphSpans(part);
  if (spans.empty()) return replaceTokens(part, reps);
  std::string out;
  out.reserve(part.size() + part.size() / 4);
  size_t last = 0;
  for (const Span& s : spans) {
    out.append(part, last, s.start - last);
    out += fillParagraph(std::string_view(part).substr(s.start, s.end - s.start), values, reps);
    last = s.end;
  }
  out.append(part, last);
  return out;
}

Error fillTemplateArchive(const ZipArchive& tmpl, FieldValues& values, bool preview,
                          std::string& out) {
  ZipWriter writer;
  if (Error err = openZipWriter(writer)) return err;
  int64_t n = zipEntryCount(tmpl);
  for (int64_t i = 0; i < n; ++i) {
    ZipEntryInfo info;
    if (Error err = zipEntryInfo(tmpl, i, info)) return err;
    if (!isFilledPart(info.name)) {
      // Entries the fill does not change keep their compressed bytes: no inflate, no deflate.
      if (Error err = zipCopyEntry(writer, tmpl, i)) return err;
      continue;
    }
    std::string xml;
    if (Error err = readZipEntry(tmpl, i, xml)) return err;
    std::string filled = fillXML(xml, values, preview);
    // A part without placeholders (a footer with only the page number) comes out as it went
    // in; copying its compressed bytes saves deflating it again.
    Error err = filled == xml ? zipCopyEntry(writer, tmpl, i)
                              : zipAddEntry(writer, info.name, std::move(filled), info.method);
    if (err) return err;
  }
  return finishZip(writer, out);
}

Error FillTemplate(const std::string& templatePath, const std::string& outPath,
                   FieldValues& values, bool preview) {
  ZipArchive tmpl;
  if (Error err = openZip(templatePath, tmpl)) return err;
  std::string bytes;
  if (Error err = fillTemplateArchive(tmpl, values, preview, bytes)) return err;
  return writeFile(outPath, bytes, 0666);
}

}  // namespace kestrin
