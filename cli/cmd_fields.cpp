#include <cstdio>

#include "backend/templates/template_fields.h"
#include "cli/commands.h"
#include "cli/json_out.h"

namespace kestrin::cli {

int cmdFields(const Args& args) {
  bool json = false;
  std::vector<std::string> operands;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args.isOption(i) && args[i] == "--json") json = true;
    else if (args.isOption(i)) return usageError();
    else operands.push_back(args[i]);
  }
  if (operands.size() != 1) return usageError();
  std::vector<std::string> fields;
  if (Error err = GetTemplateFields(operands[0], fields)) return failure(err.message());
  return json ? printJSON(nlohmann::json(fields)) : printLines(fields);
}

}  // namespace kestrin::cli
