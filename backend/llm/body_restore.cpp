#include "backend/llm/body_restore.h"

#include <algorithm>
#include <vector>

#include "backend/base/textutil.h"

namespace kestrin {

namespace {

// Punctuation and spacing that models change freely when they retouch a line; they take no
// part when a body line is compared with the source.
bool ignoredForCompare(char32_t r) {
  switch (r) {
    case U'，': case U'。': case U'；': case U'：': case U'、': case U'！': case U'？':
    case U'"': case U'\'': case U'“': case U'”': case U'（': case U'）': case U'【':
    case U'】': case U'\n': case U'\r': case U'\t': case U' ': case 0xA0: case 0x3000:
      return true;
    default:
      return false;
  }
}

// longestCommon is the dynamic programme over one row: row[j+1] holds the length of the common
// run ending at a[i] and b[j]; walking j downwards reads the previous row's value before it is
// overwritten.
int longestCommon(const std::u32string& a, const std::u32string& b, std::vector<int>& row) {
  if (a.empty() || b.empty()) return 0;
  row.assign(b.size() + 1, 0);
  int best = 0;
  for (char32_t ca : a) {
    for (size_t j = b.size(); j-- > 0;) {
      int v = ca == b[j] ? row[j] + 1 : 0;
      row[j + 1] = v;
      if (v > best) best = v;
    }
  }
  return best;
}

// sharedRunes counts the characters that two sorted sequences have in common, repeats
// included: no common run can be longer.
size_t sharedRunes(const std::u32string& a, const std::u32string& b) {
  size_t n = 0;
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) ++i;
    else if (b[j] < a[i]) ++j;
    else ++n, ++i, ++j;
  }
  return n;
}

struct sourceLine {
  std::string_view text;  // trimmed, as the source has it
  std::string norm;
  std::u32string runes;   // of norm
  std::u32string sorted;  // runes, sorted
};

template <typename Fn>
void forEachLine(std::string_view s, Fn fn) {
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    fn(s.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string normalizeForCompare(std::string_view text) {
  return withoutRunes(trimSpace(text), ignoredForCompare);
}

int longestCommonRunes(std::string_view a, std::string_view b) {
  std::vector<int> row;
  return longestCommon(fromUTF8(a), fromUTF8(b), row);
}

std::string postProcessBodyField(const std::string& body, const std::string& document) {
  if (body.empty() || document.empty()) return body;

  std::vector<sourceLine> sources;
  forEachLine(document, [&](std::string_view line) {
    std::string_view t = trimSpace(line);
    if (t.empty()) return;
    sourceLine s{t, normalizeForCompare(t), {}, {}};
    s.runes = fromUTF8(s.norm);
    s.sorted = s.runes;
    std::sort(s.sorted.begin(), s.sorted.end());
    sources.push_back(std::move(s));
  });

  std::vector<int> row;
  std::string out;
  forEachLine(body, [&](std::string_view line) {
    std::string_view t = trimSpace(line);
    if (t.empty()) return;
    if (!out.empty()) out += '\n';
    const std::string b = normalizeForCompare(t);
    if (b.empty()) {
      out += t;
      return;
    }

    // A fragment of a longer source paragraph stands for the whole paragraph.
    const sourceLine* pick = nullptr;
    for (const sourceLine& s : sources) {
      if (s.norm.empty() || s.norm.size() <= (pick ? pick->norm.size() : 0)) continue;
      if (double(b.size()) / double(s.norm.size()) < 0.85 &&
          s.norm.find(b) != std::string::npos)
        pick = &s;
    }

    if (!pick) {
      const std::u32string br = fromUTF8(b);
      std::u32string bsorted = br;
      std::sort(bsorted.begin(), bsorted.end());
      double best = 0.75;
      for (const sourceLine& s : sources) {
        if (s.runes.empty()) continue;
        const double total = double(br.size() + s.runes.size());
        // The common run is at most the shorter text, and at most the characters the two
        // share: skip lines that could not score higher than the best so far even then. This
        // spares the quadratic comparison for nearly every unrelated pair.
        auto bound = [&](size_t run) { return 2.0 * double(run) / total; };
        if (bound(std::min(br.size(), s.runes.size())) <= best) continue;
        if (bound(sharedRunes(bsorted, s.sorted)) <= best) continue;
        double score = bound(size_t(longestCommon(br, s.runes, row)));
        if (score > best) {
          best = score;
          pick = &s;
        }
      }
    }
    out += pick ? pick->text : t;
  });
  return out;
}

}  // namespace kestrin
