#include <cstdio>

#include "backend/office/font_standins.h"
#include "backend/office/layout_check.h"
#include "cli/commands.h"
#include "cli/fill_args.h"

namespace kestrin::cli {

int cmdCheck(const Args& args) {
  static const char* usage =
      "kestrin check ID [--values FILE.json]\n"
      "  按公文版式国家标准逐项测量排版结果（PDF）；--values 未给出的字段用样例值";
  std::string templateID, valuesFile;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args.isOption(i) && args[i] == "--values" && i + 1 < args.size()) valuesFile = args[++i];
    else if (!args.isOption(i) && templateID.empty()) templateID = args[i];
    else return usageError(usage);
  }
  if (templateID.empty()) return usageError(usage);
  FieldValues given;
  if (!valuesFile.empty())
    if (Error err = readValuesFile(valuesFile, given)) return failure(err.message());

  std::vector<CheckFigure> figures;
  if (Error err = CheckLayout(templateID, given, figures)) return failure(err.message());
  std::string failed;
  for (const CheckFigure& f : figures) {
    const char* mark = !f.applies ? "–" : f.ok ? "✓" : "✗";
    if (f.applies)
      std::printf("%s %s: %s（应为 %s）\n", mark, f.name.c_str(), f.measured.c_str(),
                  f.expected.c_str());
    else
      std::printf("%s %s: %s\n", mark, f.name.c_str(), f.measured.c_str());
    if (f.applies && !f.ok) failed += (failed.empty() ? "" : "、") + f.name;
  }
  // The faces the layout was measured in, where they are stand-ins for the document's own.
  bool lacking = false;
  std::string fonts = substituteNotice(templateSubstitutes(templateID, fontFamilyInstalled), lacking);
  std::printf("字体: %s\n", fonts.empty() ? "所用字体均已安装" : fonts.c_str());
  std::fflush(stdout);
  if (failed.empty()) return 0;
  return failure("版式自检未通过: " + failed);
}

}  // namespace kestrin::cli
