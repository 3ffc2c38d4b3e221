// The offline reader over its development set: short official documents of the four kinds,
// each handed to the source-text reader in the form a clerk receives it (.txt in UTF-8 or
// GB18030, .docx, and .pdf and .doc made by the real LibreOffice from the .docx), with the
// document type and the fields a careful person copies out of it in
// tests/fixtures/offline/expected.yaml.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "backend/base/textutil.h"
#include "backend/office/office_linux.h"
#include "backend/rules/offline_extract.h"
#include "backend/templates/templates.h"
#include "tests/support/batch_fixtures.h"
#include "tests/support/llm_home.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

std::string escapeXml(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out.push_back(c);
  }
  return out;
}

// docxOf lays the text out as a clerk's Word document: A4 with the usual margins, 16 pt
// 仿宋, one paragraph a line, a leading pair of full-width spaces turned into a first-line
// indent and a deeper one into a left indent.
std::string docxOf(const std::string& text, const test::TempDir& dir, const std::string& name) {
  const std::string run = "<w:rPr><w:rFonts w:ascii=\"仿宋\" w:hAnsi=\"仿宋\" w:eastAsia=\"仿宋\"/>"
                          "<w:sz w:val=\"32\"/></w:rPr>";
  std::string body;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    int indent = 0;
    while (line.rfind("\u3000", 0) == 0) {
      line.erase(0, 3);
      ++indent;
    }
    std::string ppr = "<w:pPr><w:jc w:val=\"both\"/>";
    if (indent == 2) ppr += "<w:ind w:firstLineChars=\"200\" w:firstLine=\"640\"/>";
    else if (indent > 2) ppr += "<w:ind w:left=\"" + std::to_string(320 * indent) + "\"/>";
    ppr += run + "</w:pPr>";
    body += "<w:p>" + ppr;
    if (!line.empty())
      body += "<w:r>" + run + "<w:t xml:space=\"preserve\">" + escapeXml(line) + "</w:t></w:r>";
    body += "</w:p>";
    if (end == text.size()) break;
  }
  body += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"2098\" "
          "w:right=\"1474\" w:bottom=\"1984\" w:left=\"1588\" w:header=\"851\" w:footer=\"992\" "
          "w:gutter=\"0\"/></w:sectPr>";
  const std::string path = dir / name;
  test::writeZip(path, test::minimalDocx(body));
  return test::readText(path);
}

// comparable drops what the comparison ignores: white space within a line, a closing 。 and
// the width of punctuation. Line breaks stay: 正文 keeps one paragraph a line.
std::string comparable(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    i += decodeRune(s, i, r);
    if (isSpaceRune(r) && r != U'\n') continue;
    if (r >= 0xFF01 && r <= 0xFF5E) r = r - 0xFF01 + 0x21;
    if (r == U'。') r = U'.';
    appendRune(out, r);
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

TEST(OfflineDevSet, FieldsAndTypesOfEveryDocument) {
  test::LLMHome home;
  test::TempDir dir;
  const std::string folder = test::sourceDir() + "/tests/fixtures/offline/";
  YAML::Node cases = YAML::LoadFile(folder + "expected.yaml");
  ASSERT_GE(cases.size(), 20u);

  size_t fields = 0, matched = 0, types = 0;
  std::map<std::string, size_t> forms;
  for (const YAML::Node& c : cases) {
    const std::string file = c["file"].as<std::string>();
    const std::string as = c["as"].as<std::string>();
    const std::string stem = file.substr(0, file.size() - 4);
    std::string text = test::readText(folder + file);
    ASSERT_FALSE(text.empty()) << file;
    forms[as]++;

    std::string name = stem + ".txt", bytes = text;
    if (as == "gb18030") {
      bytes = test::gb18030(text);
      ASSERT_FALSE(bytes.empty()) << file;
    } else if (as != "txt") {
      std::string docx = docxOf(text, dir, stem + ".docx");
      name = stem + "." + as;
      if (as == "docx") {
        bytes = docx;
      } else {
        OfficeTask task;
        task.input = docx;
        task.inputExt = "docx";
        task.format = as;
        OfficeResult r = officeRun(task, bytes);
        ASSERT_EQ(r.failed, OfficeStep::None) << file << ": " << r.cause.message();
      }
    }

    SmartExtractResult result;
    Error err = OfflineExtract(name, bytes, "", /*detect=*/true, result);
    ASSERT_FALSE(err) << file << ": " << err.message();
    EXPECT_EQ(result.Method, "offline");
    const std::string type = c["type"].as<std::string>();
    std::string wantTemplate;
    for (const TemplateEntry& e : fillTemplates())
      if (e.Name.find(type) != std::string::npos && wantTemplate.empty()) wantTemplate = e.ID;
    types += result.DetectedTemplateID == wantTemplate;
    EXPECT_EQ(result.DetectedTemplateID, wantTemplate) << file;

    std::vector<std::string> known;  // fields the source's text itself cannot give exactly
    if (c["known_miss"])
      for (const auto& k : c["known_miss"]) known.push_back(k.as<std::string>());
    for (const auto& kv : c["fields"]) {
      const std::string field = kv.first.as<std::string>();
      const std::string want = kv.second.as<std::string>();
      auto it = result.Fields.find(field);
      const std::string got = it == result.Fields.end() ? "" : it->second;
      ++fields;
      matched += comparable(got) == comparable(want);
      if (std::find(known.begin(), known.end(), field) != known.end()) {
        std::printf("%s %s: known miss\n", file.c_str(), field.c_str());
        continue;
      }
      EXPECT_EQ(comparable(got), comparable(want))
          << file << " (" << as << ") " << field << "\n got: " << got << "\nwant: " << want;
    }
  }
  EXPECT_GE(forms["txt"], 1u);
  EXPECT_GE(forms["gb18030"], 1u);
  EXPECT_GE(forms["docx"], 1u);
  EXPECT_GE(forms["pdf"], 1u);
  EXPECT_GE(forms["doc"], 1u);
  std::printf("offline reader: %zu/%zu fields match, %zu/%zu document types right\n", matched,
              fields, types, size_t(cases.size()));
}

}  // namespace
}  // namespace kestrin
