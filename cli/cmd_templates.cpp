#include <cstdio>

#include "backend/templates/templates.h"
#include "cli/commands.h"
#include "cli/json_out.h"

namespace kestrin::cli {

int cmdTemplates(const Args& args) {
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args.isOption(i) && args[i] == "--json") json = true;
    else return usageError();
  }
  std::vector<std::string> ids;
  for (const TemplateEntry& e : fillTemplates()) ids.push_back(e.ID);
  return json ? printJSON(nlohmann::json(ids)) : printLines(ids);
}

}  // namespace kestrin::cli
