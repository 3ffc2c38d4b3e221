// Filled documents as LibreOffice reads them: every hostile value shows where it belongs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace kestrin
