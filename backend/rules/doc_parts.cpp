#include "backend/rules/doc_parts.h"

#include <algorithm>
#include <array>

namespace kestrin {

namespace {

using sv = std::u32string_view;
constexpr size_t npos = DocumentParts::npos;

// How far the reader looks: the header zone at the top, the closing block at the foot. Both
// bounds keep the work linear whatever the text.
constexpr size_t kHeaderLines = 12;
constexpr size_t kClosingLines = 25;
constexpr size_t kMaxTitleLines = 4;
constexpr size_t kMaxContinuation = 5;
// A document has a few dozen labelled lines; a text of nothing else stops being read for them
// here, so that its labels cannot fill the memory.
constexpr size_t kMaxLabels = 2000;

bool content(const RuleLine& l) { return !l.blank() && !l.pageNumber; }

size_t nextContent(const std::vector<RuleLine>& lines, size_t i, size_t end) {
  while (i < end && !content(lines[i])) ++i;
  return i;
}

size_t prevContent(const std::vector<RuleLine>& lines, size_t i, size_t begin) {
  while (i > begin) {
    --i;
    if (content(lines[i])) return i;
  }
  return npos;
}

bool endsWithColon(sv t) { return !t.empty() && isColon(t.back()); }

// splitLabel reads "标签：值": a label of one to ten characters without punctuation before
// the first colon. The label comes back without spaces.
bool splitLabel(sv t, std::u32string& label, std::u32string& value) {
  size_t colon = npos;
  for (size_t i = 0; i < t.size() && i < 16; ++i)
    if (isColon(t[i])) {
      colon = i;
      break;
    }
  if (colon == npos || colon == 0) return false;
  std::u32string l = withoutSpaces(t.substr(0, colon));
  if (l.empty() || l.size() > 10 || hasSentencePunctuation(l)) return false;
  for (char32_t c : l)
    if (sv(U"、《》“”\"（）()·.．").find(c) != sv::npos) return false;
  label = std::move(l);
  value = trimmed(t.substr(colon + 1));
  return true;
}

// Labels that never introduce an addressee: those of minutes, attachments, contacts and the
// closing block.
bool isKnownLabel(sv label) {
  static constexpr sv known[] = {
      U"时间", U"会议时间", U"地点", U"会议地点", U"主持", U"主持人", U"会议主持", U"出席",
      U"出席人员", U"参加人员", U"参会人员", U"与会人员", U"列席", U"列席人员", U"请假",
      U"请假人员", U"缺席", U"缺席人员", U"记录", U"记录人", U"整理", U"附件", U"联系人",
      U"联系电话", U"电话", U"抄送", U"呈报", U"报", U"报送", U"签发人", U"主题词", U"议题",
      U"会议议题"};
  for (sv k : known)
    if (label == k) return true;
  return startsWith(label, U"附件");
}

bool isMarker(sv t) {
  if (t.size() >= 5 && t.size() <= 8 &&
      std::all_of(t.begin(), t.end(), [](char32_t c) { return digitValue(c) >= 0; }))
    return true;  // the copy number
  if (t.size() <= 14 && (t.find(U"秘密") != sv::npos || t.find(U"机密") != sv::npos ||
                         t.find(U"绝密") != sv::npos || t.find(U"★") != sv::npos))
    return true;
  for (sv u : {sv(U"特急"), sv(U"加急"), sv(U"特提"), sv(U"平急")})
    if (startsWith(t, u) && t.size() <= 6) return true;
  return false;
}

// issueLine reads "某某办公室　　2026年3月12日印发" into its organisation and date.
bool issueLine(sv text, std::u32string& org, std::u32string& date) {
  std::u32string t = trimmed(text);
  if (!endsWith(t, U"印发")) return false;
  std::u32string_view head = sv(t).substr(0, t.size() - 2);
  while (!head.empty() && isSpaceChar(head.back())) head.remove_suffix(1);
  size_t len;
  size_t at = findDate(head, len);
  if (at == npos || at + len != head.size()) return false;
  org = withoutSpaces(head.substr(0, at));
  date = trimmed(head.substr(at));
  return true;
}

// issueNumber is an issue line without the brackets around it: "（2026年第1号）" numbers the
// document as "2026年第1号".
std::u32string issueNumber(std::u32string t) {
  if (t.size() > 2 && (t.front() == U'（' || t.front() == U'(') &&
      (t.back() == U'）' || t.back() == U')'))
    t = t.substr(1, t.size() - 2);
  return t;
}

bool closingPhrase(sv t) {
  for (sv p : {sv(U"特此"), sv(U"此复"), sv(U"妥否"), sv(U"以上"), sv(U"当否"), sv(U"请予")})
    if (startsWith(t, p)) return true;
  return false;
}

bool attachmentNote(sv t, size_t& valueAt) {
  std::u32string_view v = t;
  if (!startsWith(v, U"附")) return false;
  size_t i = 1;
  while (i < v.size() && isSpaceChar(v[i])) ++i;
  if (i >= v.size() || v[i] != U'件') return false;
  ++i;
  while (i < v.size() && (isSpaceChar(v[i]) || digitValue(v[i]) >= 0)) ++i;
  if (i >= v.size() || !isColon(v[i])) return false;
  valueAt = i + 1;
  return true;
}

bool contactLine(sv t) {
  if (t.size() > 100) return false;
  std::u32string s = withoutSpaces(t.substr(0, 12));
  sv v = s;
  if (startsWith(v, U"（") || startsWith(v, U"(")) v.remove_prefix(1);
  for (sv p : {sv(U"联系人"), sv(U"联系电话"), sv(U"联系方式"), sv(U"电话"), sv(U"手机")})
    if (startsWith(v, p)) return v.size() > p.size();
  return false;
}

bool phoneChar(char32_t c) {
  return digitValue(c) >= 0 || sv(U"-－—–+转、/ （）()").find(c) != sv::npos;
}

// readPhone returns the telephone number that starts at or after s[i]: digits with the
// dashes, brackets and "转" of extensions, several numbers joined by "、" or "/".
std::u32string readPhone(sv s, size_t i) {
  while (i < s.size() && (isColon(s[i]) || isSpaceChar(s[i]))) ++i;
  size_t b = i;
  while (b < s.size() && digitValue(s[b]) < 0 && s[b] != U'(' && s[b] != U'（') {
    if (b - i > 4) return {};
    ++b;
  }
  size_t e = b;
  while (e < s.size() && phoneChar(s[e])) ++e;
  std::u32string p = trimmed(s.substr(b, e - b));
  // A closing bracket that ends the contact note is not part of the number.
  while (!p.empty() && digitValue(p.back()) < 0) {
    char32_t c = p.back();
    if ((c == U'）' || c == U')') &&
        std::count(p.begin(), p.end(), U'（') + std::count(p.begin(), p.end(), U'(') >=
            std::count(p.begin(), p.end(), U'）') + std::count(p.begin(), p.end(), U')'))
      break;
    p.pop_back();
    p = trimmed(p);
  }
  if (std::none_of(p.begin(), p.end(), [](char32_t c) { return digitValue(c) >= 0; })) return {};
  // "（0571-85012345）" after a name: the brackets hold the number, they are not part of it.
  if (p.size() > 2 && (p.front() == U'（' || p.front() == U'(') &&
      (p.back() == U'）' || p.back() == U')') &&
      p.substr(1, p.size() - 2).find_first_of(U"（）()") == npos)
    p = p.substr(1, p.size() - 2);
  return p;
}

void readContact(sv text, std::u32string& name, std::u32string& phone) {
  std::u32string t = trimmed(text);
  sv s = t;
  size_t at = s.find(U"联系人");
  size_t nameEnd = npos;
  if (at != npos && name.empty()) {
    size_t i = at + 3;
    size_t colon = s.find_first_of(U"：:", i);
    if (colon != npos && colon - i <= 6) {
      size_t b = colon + 1;
      while (b < s.size() && isSpaceChar(s[b])) ++b;
      size_t e = b;
      while (e < s.size() && sv(U"，,；;、 \u3000（()）。").find(s[e]) == sv::npos &&
             digitValue(s[e]) < 0 && !startsWith(s.substr(e), U"联系") &&
             !startsWith(s.substr(e), U"电话") && !startsWith(s.substr(e), U"手机"))
        ++e;
      name = trimmed(s.substr(b, e - b));
      nameEnd = e;
    }
  }
  if (phone.empty()) {
    for (sv key : {sv(U"联系电话"), sv(U"电话"), sv(U"手机"), sv(U"联系方式")}) {
      size_t k = s.find(key);
      if (k == npos) continue;
      phone = readPhone(s, k + key.size());
      if (!phone.empty()) break;
    }
  }
  // "联系人及电话：张三，13800000000", "联系人：赵敏（0571-85012345）": the number follows the name.
  if (phone.empty() && nameEnd != npos) phone = readPhone(s, nameEnd);
}

// measureWrapping finds the width of a full line: the largest width that a good share of the
// lines reach (within three units), so that a single wider line — a closing block set in a
// smaller size, a line aligned with spaces — does not count. The text is hard-wrapped when
// such lines exist and few lines are wider than that.
void measureWrapping(DocumentParts& p) {
  constexpr size_t kCap = 240;
  std::array<size_t, kCap + 1> hist{};
  size_t count = 0;
  for (const RuleLine& l : p.lines) {
    if (!content(l)) continue;
    // Lines laid out with runs of spaces (the 印发 line, 签发人) say nothing about the width.
    if (l.text.find(U'\u3000') != sv::npos || l.text.find(U"  ") != sv::npos) continue;
    size_t w = widthUnits(l.text);
    if (w < 24) continue;
    ++count;
    hist[std::min(w, kCap)]++;
  }
  auto window = [&](size_t v) {
    size_t sum = 0;
    for (size_t d = 0; d <= 3 && d <= v; ++d) sum += hist[v - d];
    return sum;
  };
  size_t most = 0;
  for (size_t v = 24; v < kCap; ++v) most = std::max(most, window(v));
  const size_t enough = std::max<size_t>(2, (most * 2 + 4) / 5);
  size_t best = 0;
  for (size_t v = kCap - 1; v >= 24 && best == 0; --v)
    if (hist[v] > 0 && window(v) >= enough) best = v;
  size_t wide = 0;
  for (size_t v = best + 7; v <= kCap && best > 0; ++v) wide += hist[v];
  p.fullWidth = best;
  p.hardWrapped = best > 0 && best <= 120 && wide * 5 <= count;
}

}  // namespace

bool isFullLine(const DocumentParts& p, const RuleLine& line, size_t indent) {
  return p.hardWrapped && widthUnits(line.text) + 3 + indent >= p.fullWidth;
}

DocumentParts readDocumentParts(std::string_view text) {
  DocumentParts p;
  p.source = std::make_shared<const std::u32string>(fromUTF8(text));
  p.lines = splitRuleLines(*p.source);
  std::vector<RuleLine>& L = p.lines;
  const size_t n = L.size();
  measureWrapping(p);

  // --- The header zone: markers, the red header, the document number. ---
  size_t i = nextContent(L, 0, n);
  bool orgLineBefore = false;  // the line just consumed named the organisation on its own
  for (size_t seen = 0; i < n && seen < kHeaderLines; i = nextContent(L, i + 1, n), ++seen) {
    const std::u32string t = withoutSpaces(L[i].text);
    const bool plain = t.size() <= 40 && !hasSentencePunctuation(t) && !startsWith(t, U"关于");
    orgLineBefore = false;
    if (isMarker(t)) continue;
    // "某市人民政府文件": what precedes 文件 must read as an organisation's name.
    if (plain && endsWith(t, U"文件") && t.size() > 2 &&
        looksLikeOrgName(sv(t).substr(0, t.size() - 2))) {
      if (p.headerOrg.empty()) p.headerOrg = t.substr(0, t.size() - 2);
      continue;
    }
    if (t == U"文件") continue;
    if (plain && endsWith(t, U"会议纪要") && t.size() > 4 && !p.minutesMark) {
      // A mark when a number or another title follows; otherwise the title itself.
      size_t j = nextContent(L, i + 1, n);
      std::u32string next = j < n ? withoutSpaces(L[j].text) : std::u32string();
      size_t dateLen;
      if (!findDocNumber(next).empty() || isIssueNumberLine(next) || startsWith(next, U"关于") ||
          endsWithDocumentKind(next) || findDate(next, dateLen) != npos) {
        p.headerOrg = t.substr(0, t.size() - 4);
        p.minutesMark = true;
        continue;
      }
    }
    if (std::u32string num = findDocNumber(L[i].text); !num.empty() && t.size() <= 60) {
      if (p.number.empty()) p.number = num;
      continue;
    }
    if (isIssueNumberLine(t)) {
      if (p.number.empty()) p.number = issueNumber(t);
      continue;
    }
    if (startsWith(t, U"签发人")) continue;
    size_t dlen;
    if (size_t at = findDate(t, dlen); plain && at != npos && at + dlen == t.size() &&
                                       looksLikeOrgName(t.substr(0, at))) {
      continue;  // "某局办公室　2026年3月5日" under the mark of minutes
    }
    if (plain && looksLikeOrgName(t) && !endsWithDocumentKind(t)) {
      size_t j = nextContent(L, i + 1, n);
      // An organisation's name over the title is its header; one over a colon line is the
      // first addressee of a draft without title.
      if (j < n && !endsWithColon(L[j].text)) {
        if (p.headerOrg.empty()) p.headerOrg = t;
        orgLineBefore = true;
        continue;
      }
    }
    break;
  }
  const bool hadHeader = !p.headerOrg.empty() || !p.number.empty();

  // --- The title, over up to four lines. ---
  size_t after = i;  // the first line after what the title and number take
  if (i < n) {
    std::u32string first = withoutSpaces(L[i].text);
    std::u32string label, value;
    const bool isLabel = splitLabel(L[i].text, label, value) && !value.empty();
    const bool startsTitle = startsWith(first, U"关于") || endsWithDocumentKind(first);
    const bool shortPlain = first.size() <= 40 && !hasSentencePunctuation(first) &&
                            !endsWithColon(first) && !isDateLine(first) && !isLabel &&
                            !contactLine(first) && listMarkerLength(first) == 0;
    if ((startsTitle && !isLabel && !endsWithColon(first) && first.size() <= 60) || shortPlain) {
      std::u32string title = first;
      size_t last = i;
      for (size_t lines = 1; lines < kMaxTitleLines; ++lines) {
        size_t k = last + 1;
        if (k >= n || !content(L[k])) break;
        std::u32string next = withoutSpaces(L[k].text);
        std::u32string l2, v2;
        size_t dateLen;
        if (endsWithDocumentKind(title)) {
          // "（试行）" or "的复函" may still follow on the next line.
          bool note = (startsWith(next, U"（") || startsWith(next, U"(")) && next.size() <= 14 &&
                      !isIssueNumberLine(next) && findDate(next, dateLen) == npos;
          if (!(note || startsWith(next, U"的"))) break;
        } else if (endsWithColon(next) || !findDocNumber(next).empty() ||
                   isIssueNumberLine(next) || next.find(U'。') != sv::npos || next.size() > 40 ||
                   isDateLine(next) || L[k].indented || (splitLabel(next, l2, v2) && !v2.empty())) {
          break;
        }
        title += next;
        last = k;
      }
      size_t j = nextContent(L, last + 1, n);
      std::u32string next = j < n ? withoutSpaces(L[j].text) : std::u32string();
      const bool confirmed = startsTitle || endsWithDocumentKind(title) || hadHeader ||
                             endsWithColon(next) || isIssueNumberLine(next) ||
                             !findDocNumber(next).empty();
      if (confirmed) {
        // "公　告" under the organisation's name on a line of its own is that organisation's.
        if (orgLineBefore && titleEnding(title).size() <= 3) title = p.headerOrg + title;
        p.title = std::move(title);
        after = last + 1;
        j = nextContent(L, after, n);
        if (j < n) {
          std::u32string t = withoutSpaces(L[j].text);
          std::u32string num = t.size() <= 30 ? findDocNumber(t) : std::u32string();
          if (isIssueNumberLine(t) || !num.empty()) {
            if (p.number.empty()) p.number = num.empty() ? issueNumber(t) : num;
            after = j + 1;
          }
        }
      }
    }
  }

  // --- The addressee: a line (or up to three) ending in a colon. ---
  p.bodyBegin = after;
  {
    size_t j = nextContent(L, after, n);
    std::u32string joined;
    for (size_t k = j, lines = 0; k < n && lines < 3 && content(L[k]); ++k, ++lines) {
      std::u32string t = withoutSpaces(L[k].text);
      if (t.find(U'。') != sv::npos || t.size() > 120) break;
      std::u32string label, value;
      if (lines == 0 && splitLabel(t, label, value) && (isKnownLabel(label) || !value.empty()))
        break;
      if (t.find(U"如下") != sv::npos || startsWith(t, U"现将") || startsWith(t, U"根据")) break;
      joined += t;
      if (endsWithColon(t)) {
        joined.pop_back();
        p.addressee = joined;
        p.bodyBegin = k + 1;
        break;
      }
      // A wrapped list of addressees goes on after a comma or a full line.
      if (!(endsWith(t, U"，") || endsWith(t, U"、") || endsWith(t, U",") || isFullLine(p, L[k])))
        break;
    }
  }

  // --- The closing block at the foot: 抄送, 呈报 and the 印发 line. ---
  size_t closing = n;
  size_t copyLine = npos, reportLine = npos, issueLineAt = npos;
  for (size_t k = n, seen = 0; k-- > p.bodyBegin && seen < kClosingLines;) {
    if (!content(L[k])) continue;
    ++seen;
    std::u32string t = withoutSpaces(L[k].text);
    std::u32string org, date, label, value;
    if (issueLineAt == npos && issueLine(L[k].text, org, date)) {
      issueLineAt = k;
      p.issuer = org;
      p.issueDate = date;
      closing = std::min(closing, k);
    } else if (splitLabel(t, label, value)) {
      if (label == U"抄送" && copyLine == npos) copyLine = k;
      else if ((label == U"呈报" || label == U"报" || label == U"报送" || label == U"呈送") &&
               reportLine == npos)
        reportLine = k;
      else if (label == U"主题词") closing = std::min(closing, k);
      else continue;
      closing = std::min(closing, k);
    }
  }
  if (issueLineAt != npos && p.issuer.empty()) {
    // A closing block laid out as a table gives the organisation a line of its own.
    size_t k = prevContent(L, issueLineAt, p.bodyBegin);
    std::u32string l, v;
    if (k != npos && looksLikeOrgName(L[k].text) && !splitLabel(L[k].text, l, v)) {
      p.issuer = withoutSpaces(L[k].text);
      closing = std::min(closing, k);
    }
  }
  auto labelValue = [&](size_t at) {
    std::u32string label, value;
    splitLabel(L[at].text, label, value);
    for (size_t k = at + 1, more = 0; k < n && more < 4; ++k) {
      if (L[k].pageNumber) continue;
      std::u32string l2, v2, o, d;
      if (!content(L[k]) || k == issueLineAt || k == copyLine || k == reportLine ||
          issueLine(L[k].text, o, d) || splitLabel(L[k].text, l2, v2) || endsWith(value, U"。"))
        break;
      if (issueLineAt != npos && k > issueLineAt) break;
      if (issueLineAt == npos && !isFullLine(p, L[k - 1]) && !endsWith(value, U"，") &&
          !endsWith(value, U"、"))
        break;
      value += withoutSpaces(L[k].text);
      ++more;
    }
    return value;
  };
  if (copyLine != npos) p.copyTo = labelValue(copyLine);
  if (reportLine != npos) p.reportTo = labelValue(reportLine);

  // --- The signature and the date. ---
  size_t signatureLine = npos;
  for (size_t k = p.bodyBegin; k < closing; ++k) {
    if (!content(L[k])) continue;
    const sv t = L[k].text;
    if (isDateLine(t)) {
      p.dateLine = k;
      p.date = trimmed(t);
      break;
    }
    size_t len;
    size_t at = findDate(t, len);
    if (at != npos && at > 0 && at + len == t.size() && looksLikeOrgName(t.substr(0, at))) {
      p.dateLine = k;
      p.date = t.substr(at);
      p.signature = withoutSpaces(t.substr(0, at));
      break;
    }
  }
  if (p.dateLine != npos && p.signature.empty()) {
    size_t k = prevContent(L, p.dateLine, p.bodyBegin);
    std::u32string t = k != npos ? withoutSpaces(L[k].text) : std::u32string();
    if (t == U"（印章）" || t == U"（盖章）") {
      k = prevContent(L, k, p.bodyBegin);
      t = k != npos ? withoutSpaces(L[k].text) : std::u32string();
    }
    size_t valueAt;
    if (k != npos && !t.empty() && t.size() <= 40 && !hasSentencePunctuation(t) &&
        t.find_first_of(U"：:") == npos && listMarkerLength(t) == 0 && !closingPhrase(t) &&
        !attachmentNote(t, valueAt) && !contactLine(t)) {
      p.signature = t;
      signatureLine = k;
    }
  }

  // --- The attachment note and its list. ---
  const size_t noteLimit = std::min({signatureLine, p.dateLine, closing});
  for (size_t k = p.bodyBegin; k < noteLimit && k < n; ++k) {
    size_t valueAt;
    if (!content(L[k]) || !attachmentNote(L[k].text, valueAt)) continue;
    p.attachFirst = p.attachLast = k;
    std::u32string head = withoutSpaces(L[k].text.substr(0, valueAt));
    std::u32string first = trimmed(sv(L[k].text).substr(valueAt));
    // "附件1：名称" numbers the attachment in its label.
    std::u32string number;
    for (char32_t c : head)
      if (digitValue(c) >= 0) number.push_back(c);
    if (!number.empty() && !first.empty() && listMarkerLength(first) == 0)
      first = number + U"．" + first;
    if (!first.empty()) p.attachments.push_back(withoutSpaces(first));
    bool numbered = !first.empty() && listMarkerLength(withoutSpaces(first)) > 0;
    for (size_t m = k + 1; m < noteLimit && m < n; ++m) {
      if (L[m].pageNumber) continue;
      if (L[m].blank()) {
        size_t nx = nextContent(L, m, noteLimit);
        if (nx >= noteLimit || listMarkerLength(withoutSpaces(L[nx].text)) == 0) break;
        continue;
      }
      std::u32string t = withoutSpaces(L[m].text);
      size_t va;
      const bool marked = listMarkerLength(t) > 0 || attachmentNote(t, va);
      if (attachmentNote(t, va)) {
        std::u32string h = t.substr(0, va), rest = t.substr(va), num;
        for (char32_t c : h)
          if (digitValue(c) >= 0) num.push_back(c);
        t = num.empty() || listMarkerLength(rest) > 0 ? rest : num + U"．" + rest;
      }
      if (p.attachments.empty()) numbered = marked;
      const bool continues = !p.attachments.empty() &&
                             ((numbered && !marked) ||
                              (!numbered && isFullLine(p, L[p.attachLast])));
      if (continues) p.attachments.back() += t;
      else p.attachments.push_back(t);
      p.attachLast = m;
      if (p.attachments.size() > 50) break;
    }
    break;
  }

  p.bodyEnd = std::min({p.attachFirst, signatureLine, p.dateLine, closing, n});
  if (p.bodyEnd < p.bodyBegin) p.bodyEnd = p.bodyBegin;

  // --- The contact line: after the date, else the last one of the body. ---
  auto takeContact = [&](size_t k) {
    size_t last = k;
    readContact(L[k].text, p.contactName, p.contactPhone);
    for (size_t m = k + 1; m < n && m <= k + 2 && content(L[m]) && contactLine(L[m].text); ++m) {
      readContact(L[m].text, p.contactName, p.contactPhone);
      last = m;
    }
    p.contactFirst = k;
    p.contactLast = last;
  };
  if (p.dateLine != npos)
    for (size_t k = p.dateLine + 1; k < closing && k < p.dateLine + 6; ++k)
      if (content(L[k]) && contactLine(L[k].text)) {
        takeContact(k);
        break;
      }
  if (p.contactFirst == npos) {
    for (size_t k = p.bodyEnd; k-- > p.bodyBegin;) {
      if (!content(L[k]) || !contactLine(L[k].text)) continue;
      size_t first = k;
      while (first > p.bodyBegin && content(L[first - 1]) && contactLine(L[first - 1].text) &&
             k - first < 2)
        --first;
      takeContact(first);
      break;
    }
  }
  if (p.contactFirst == npos) {
    // A contact named inside a sentence of the body: read, never cut out.
    for (size_t k = p.bodyEnd; k-- > p.bodyBegin;) {
      if (!content(L[k]) || L[k].text.find(U"联系人") == sv::npos) continue;
      std::u32string name, phone;
      readContact(L[k].text, name, phone);
      if (!name.empty()) {
        p.contactName = name;
        p.contactPhone = phone;
        break;
      }
    }
  }

  // --- Labelled lines between the title and the closing block. ---
  for (size_t k = p.bodyBegin; k < closing; ++k) {
    if (!content(L[k])) continue;
    if (k >= p.attachFirst && k <= p.attachLast && p.attachFirst != npos) continue;
    LabelledLine ll;
    if (!splitLabel(L[k].text, ll.label, ll.value) || ll.value.empty()) continue;
    ll.first = ll.last = k;
    for (size_t m = k + 1, more = 0; m < closing && more < kMaxContinuation; ++m, ++more) {
      std::u32string l2, v2;
      if (!content(L[m]) || L[m].indented || splitLabel(L[m].text, l2, v2) ||
          L[m].text.find(U'。') != sv::npos || m == p.dateLine || m == signatureLine)
        break;
      const bool wrapped = isFullLine(p, L[ll.last]) || endsWith(ll.value, U"、") ||
                           endsWith(ll.value, U"，") || endsWith(ll.value, U",");
      if (!wrapped) break;
      ll.value += withoutSpaces(L[m].text);
      ll.last = m;
    }
    k = ll.last;
    p.labels.push_back(std::move(ll));
    if (p.labels.size() >= kMaxLabels) break;
  }
  return p;
}

}  // namespace kestrin
