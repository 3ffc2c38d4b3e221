#include "backend/llm/llm_classify.h"

#include "backend/base/quote.h"
#include "backend/base/textutil.h"
#include "backend/llm/llm_client.h"

namespace kestrin {

const std::vector<std::string>& documentTypes() {
  static const std::vector<std::string> types = {"报告请示", "函件", "公告通知", "会议纪要"};
  return types;
}

Error detectDocumentType(const LLMRequest& request, const std::string& text, std::string& type) {
  type.clear();
  const LLMSettings s = resolveLLMEndpoint(request.Model, request.BaseURL, request.APIKey);
  if (s.Model.empty()) return Error::New(missingLLMConfigMessage);

  std::string joined;
  for (const std::string& t : documentTypes()) joined += (joined.empty() ? "" : "、") + t;
  const std::string system =
      "你是公文分类助手。判断给定文档属于哪种公文类型，严格只回复一个词，不要解释。";
  const std::string user = "可选类型仅限：" + joined +
                           "、未知。\n请判断下面这份文档的类型，只输出上述词之一：\n\n" + text;

  llmDebug("识别请求 | 文档长度=" + std::to_string(text.size()) +
           " 配置来源=" + cfgSource(request.Model, request.BaseURL, request.APIKey) +
           " model=" + s.Model + " base=" + maskURL(s.BaseURL));
  std::string content;
  if (Error err = llmChat("识别", s, system, user, content)) return err;

  const std::string reply(trimSpace(maskSecret(content, s.APIKey)));
  llmDebug("识别结果原始返回=" + quoteText(maskBearerTokens(reply)));
  for (const std::string& t : documentTypes()) {
    if (reply.find(t) != std::string::npos) {
      type = t;
      llmDebug("识别完成 | 类型=" + t);
      return {};
    }
  }
  type = "未知";
  llmDebug(reply.find("未知") != std::string::npos ? "识别完成 | 类型=未知"
                                                    : "识别完成 | 类型=未知(未匹配)");
  return {};
}

}  // namespace kestrin
