#include <cstdio>

#include "backend/templates/templates.h"
#include "cli/commands.h"

namespace kestrin::cli {

int cmdTemplates(const Args& args) {
  if (!args.empty()) return usageError("kestrin templates");
  for (const TemplateEntry& e : fillTemplates()) std::printf("%s\n", e.ID.c_str());
  return 0;
}

}  // namespace kestrin::cli
