#include <cstdio>

#include "backend/templates/template_fields.h"
#include "cli/commands.h"

namespace kestrin::cli {

int cmdFields(const Args& args) {
  if (args.size() != 1 || args.isOption(0)) return usageError("kestrin fields ID");
  std::vector<std::string> fields;
  if (Error err = GetTemplateFields(args[0], fields)) return failure(err.message());
  for (const std::string& f : fields) std::printf("%s\n", f.c_str());
  return 0;
}

}  // namespace kestrin::cli
