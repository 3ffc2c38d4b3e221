/*
 * Checks a template's layout, optionally with field values read from a file, and prints each
 * figure either as text lines or as one JSON object. The status is 0 only when every applicable
 * figure is ok; otherwise the names of the failed ones, joined with "、", are reported through
 * failure.
 */
#include <cstdio>

#include "backend/office/layout_check.h"
#include "cli/commands.h"
#include "cli/fill_args.h"
#include "cli/json_out.h"

namespace kestrin::cli {

namespace {

// checkJSON is the --json answer: the same figures as the text, and whether all passed.
nlohmann::json checkJSON(const std::string& templateID, const std::vector<CheckFigure>& figures,
                         bool passed) {
  nlohmann::json list = nlohmann::json::array();
  for (const CheckFigure& f : figures)
    list.push_back({{"name", f.name}, {"applies", f.applies}, {"ok", f.ok},
                    {"measured", f.measured}, {"expected", f.expected}});
  return {{"template", templateID}, {"passed", passed}, {"figures", std::move(list)}};
}

}  // namespace

int cmdCheck(const Args& args) {
  std::string templateID, valuesFile;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // --values with no argument after it, a second operand or any other option falls through to
    // usageError.
    if (args.isOption(i) && args[i] == "--values" && i + 1 < args.size()) valuesFile = args[++i];
    else if (args.isOption(i) && args[i] == "--json") json = true;
    else if (!args.isOption(i) && templateID.empty()) templateID = args[i];
    else return usageError();
  }
  if (templateID.empty()) return usageError();
  FieldValues given;
  if (!valuesFile.empty())
    if (Error err = readValuesFile(valuesFile, given)) return failure(err.message());

  std::vector<CheckFigure> figures;
  if (Error err = CheckLayout(templateID, given, figures)) return failure(err.message());
  std::string failed;
  for (const CheckFigure& f : figures)
    if (f.applies && !f.ok) failed += (failed.empty() ? "" : "、") + f.name;
  if (json) {
    // A nonzero status from printJSON is returned as it is, before the pass check.
    if (int status = printJSON(checkJSON(templateID, figures, failed.empty()))) return status;
  } else {
    for (const CheckFigure& f : figures) {
      // A figure that does not apply is printed without its expected value.
      const char* mark = !f.applies ? "–" : f.ok ? "✓" : "✗";
      if (f.applies)
        std::printf("%s %s: %s（应为 %s）\n", mark, f.name.c_str(), f.measured.c_str(),
                    f.expected.c_str());
      else
        std::printf("%s %s: %s\n", mark, f.name.c_str(), f.measured.c_str());
    }
    std::fflush(stdout);
  }
  if (failed.empty()) return 0;
  return failure("版式自检未通过: " + failed);
}

}  // namespace kestrin::cli
