// The text of .docx sources against the text LibreOffice itself gives for the same file: the
// parts it reads and the list numbers it counts.
#include <gtest/gtest.h>

#include "backend/office/office_linux.h"
#include "backend/text/doc_extract.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

// linesOf splits text into lines without their white space (LibreOffice indents list
// paragraphs and puts its own space after a list number), leaving out empty ones and the byte
// order mark.
std::vector<std::string> linesOf(std::string text) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::string> out;
  std::string line;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\n';
    if (c == '\n') {
      if (!line.empty()) out.push_back(line);
      line.clear();
    } else if (c != ' ' && c != '\t' && c != '\r') {
      line += c;
    }
  }
  return out;
}

std::vector<std::string> libreOfficeLines(const std::string& docx) {
  OfficeTask task;
  task.input = docx;
  task.inputExt = "docx";
  task.format = "txt:Text (encoded)";
  task.filterOptions = "UTF8";
  task.commandLine = true;
  std::string text;
  OfficeResult r = officeRun(task, text);
  EXPECT_EQ(r.failed, OfficeStep::None) << r.cause.message();
  return linesOf(text);
}

std::vector<std::string> ourLines(const std::string& docx) {
  std::string text;
  Error err = ExtractText("来文.docx", docx, text);
  EXPECT_FALSE(err) << err.message();
  return linesOf(text);
}

std::string zipped(const std::vector<test::DocxPart>& parts) {
  test::TempDir dir;
  test::writeZip(dir / "d.docx", parts);
  return test::readText(dir / "d.docx");
}

// Parts whose Unicode-path extra fields name each other are read by their raw names.
TEST(DocxTextAsLibreOfficeReadsIt, PartsByTheirRawNames) {
  const std::string docx = test::readText(test::sourceDir() + "/tests/fixtures/text/unicodepath.docx");
  ASSERT_FALSE(docx.empty());
  EXPECT_EQ(ourLines(docx), libreOfficeLines(docx));
  EXPECT_EQ(ourLines(docx), (std::vector<std::string>{"{{标题}}", "按原名读出的正文"}));
}

// Lists whose numbering instances share one definition, with and without start overrides, and
// a bullet whose symbol-font character has no known sign.
TEST(DocxTextAsLibreOfficeReadsIt, ListNumbers) {
  auto lvl = [](int i, const char* fmt, const char* text, const std::string& font = "") {
    std::string l = "<w:lvl w:ilvl=\"" + std::to_string(i) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" +
                    fmt + "\"/><w:lvlText w:val=\"" + text + "\"/><w:lvlJc w:val=\"left\"/>";
    if (!font.empty()) l += "<w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\"/></w:rPr>";
    return l + "</w:lvl>";
  };
  auto num = [](int id, int abstractId, const std::string& overrides = "") {
    return "<w:num w:numId=\"" + std::to_string(id) + "\"><w:abstractNumId w:val=\"" +
           std::to_string(abstractId) + "\"/>" + overrides + "</w:num>";
  };
  auto startAt = [](int ilvl, int start) {
    return "<w:lvlOverride w:ilvl=\"" + std::to_string(ilvl) + "\"><w:startOverride w:val=\"" +
           std::to_string(start) + "\"/></w:lvlOverride>";
  };
  const std::string numbering =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:abstractNum w:abstractNumId=\"0\">" + lvl(0, "decimal", "%1.") + lvl(1, "lowerLetter", "%2)") +
      "</w:abstractNum><w:abstractNum w:abstractNumId=\"1\">" +
      lvl(0, "bullet", "\xEF\x82\x9F", "Wingdings") + "</w:abstractNum>" + num(1, 0) + num(2, 0) +
      num(3, 0, startAt(0, 1)) + num(4, 0, startAt(1, 3)) + num(5, 1) + "</w:numbering>";
  std::string body;
  const std::pair<int, int> paragraphs[] = {{1, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {3, 0}, {1, 0},
                                            {4, 1}, {1, 1}, {2, 0}, {5, 0}};
  int n = 0;
  for (auto [id, ilvl] : paragraphs)
    body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) + "\"/><w:numId w:val=\"" +
            std::to_string(id) + "\"/></w:numPr></w:pPr><w:r><w:t>第" + std::to_string(++n) +
            "项</w:t></w:r></w:p>";
  auto parts = test::minimalDocx(body);
  parts[0].data.insert(parts[0].data.find("</Types>"),
                       "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>");
  parts.push_back({"word/_rels/document.xml.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                   "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships/numbering\" Target=\"numbering.xml\"/></Relationships>"});
  parts.push_back({"word/numbering.xml", numbering});
  const std::string docx = zipped(parts);
  const std::vector<std::string> ours = ourLines(docx);
  EXPECT_EQ(ours, libreOfficeLines(docx));
  EXPECT_EQ(ours, (std::vector<std::string>{"1.第1项", "2.第2项", "3.第3项", "a)第4项", "b)第5项",
                                            "1.第6项", "2.第7项", "c)第8项", "d)第9项", "3.第10项",
                                            "•第11项"}));
}

}  // namespace
}  // namespace kestrin
