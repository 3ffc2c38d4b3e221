// Filled documents as LibreOffice reads them: every hostile value shows where it belongs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backend/office/office_linux.h"
#include "backend/templates/fill.h"
#include "backend/text/doc_extract.h"
#include "tests/support/fill_fixtures.h"
#include "tests/support/testutil.h"

namespace kestrin {
namespace {

// withoutSpace drops white space, which the conversion to text lays out in its own way (a
// line break inside a paragraph becomes a space, the tab before the issue date a tab).
std::string withoutSpace(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

TEST(FilledTemplates, LibreOfficeShowsEveryValueInOrder) {
  test::TempDir dir;
  nlohmann::json values = nlohmann::json::object();
  for (const auto& [name, value] : test::hardValues()) values[name] = value;
  test::writeText(dir / "values.json", values.dump());

  std::vector<std::string> convert = {"soffice", "--headless", "--norestore",
                                      "-env:UserInstallation=file://" + dir.path + "/profile",
                                      "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                                      dir / "txt"};
  const auto& ids = test::builtinTemplateIDs();
  for (const std::string& id : ids) {
    auto r = test::runProcess({test::cliPath(), "fill", id, "-o", dir / (id + ".docx"),
                               "--values", dir / "values.json"},
                              {{"APPDATA", dir / "appdata"}});
    ASSERT_EQ(r.exitCode, 0) << id << ": " << r.err;
    convert.push_back(dir / (id + ".docx"));
  }
  auto r = test::runProcess(convert, {{"HOME", dir.path}});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  for (const std::string& id : ids) {
    std::string text = withoutSpace(test::readText(dir / ("txt/" + id + ".txt")));
    ASSERT_FALSE(text.empty()) << id;
    EXPECT_EQ(text.find("{{"), std::string::npos) << id;
    size_t at = 0;
    for (const std::string& para : test::hardValuesText(id)) {
      size_t found = text.find(withoutSpace(para), at);
      EXPECT_NE(found, std::string::npos) << id << ": " << para << " not found after byte " << at;
      if (found != std::string::npos) at = found + withoutSpace(para).size();
    }
  }
}

TEST(FilledTemplates, BoundContentControlsShowTheFilledValues) {
  // LibreOffice, like Word, shows a bound control's data when it opens the file: the fill
  // must have written the values there too, or unbound the control.
  test::TempDir dir;
  FieldValues v{{"标题", "关于开展安全检查的通知"}, {"发文单位", "某某市财政局"}, {"主送机关", "各区县财政局"}};
  ASSERT_FALSE(FillTemplate(test::sourceDir() + "/tests/fixtures/templates/bound.docx",
                            dir / "out.docx", v, false));
  std::string docx = test::readText(dir / "out.docx");
  OfficeTask task;
  task.input = docx;
  task.inputExt = "docx";
  task.format = "pdf";
  std::string pdf, text;
  OfficeResult r = officeRun(task, pdf);
  ASSERT_EQ(r.failed, OfficeStep::None) << r.cause.message();
  ASSERT_FALSE(extractPDFText(pdf, text));
  text = withoutSpace(text);
  for (const char* shown : {"关于开展安全检查的通知", "某某市财政局", "各区县财政局"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " missing in " << text;
  for (const char* gone : {"旧标题", "旧单位", "{{"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " shows in " << text;
}

}  // namespace
}  // namespace kestrin
