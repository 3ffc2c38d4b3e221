#include <cstdio>

#include "backend/base/fsutil.h"
#include "backend/text/doc_extract.h"
#include "cli/commands.h"

namespace kestrin::cli {

int cmdText(const Args& args) {
  if (args.size() != 1 || args.isOption(0)) return usageError();
  std::string content;
  if (Error err = readRegularFile(args[0], content, maxSourceDocumentBytes)) return failure(err.message());
  std::string text;
  if (Error err = ExtractText(args[0], content, text))
    return failure(Error::Wrap("文档解析失败", err).message());
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return failure("写入标准输出失败");
  return 0;
}

}  // namespace kestrin::cli
