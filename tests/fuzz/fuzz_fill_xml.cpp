// libFuzzer target for the fill engine over template XML: the bytes as one document part,
// filled in both modes with values for the fields its placeholders name. The last byte picks
// the mode and the kind of values, so every seed is also a valid part.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/templates/bound_controls.h"
#include "backend/templates/fill.h"
#include "backend/templates/template_fields.h"

namespace {

// Values that exercise the paragraph rules: empty, several lines, markup that must be
// escaped, a placeholder inside a value, and a long line.
const std::vector<std::vector<std::string>> kValueSets = {
    {""},
    {"关于开展检查的通知", "一、范围\n二、要求\n\n三、时间"},
    {"a<b>&c\"d'", "{{标题}}", "\t缩进\r\n换行"},
    {std::string(300, 'x'), "附件一\n附件二", "  "},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view part(reinterpret_cast<const char*>(data), size);
  unsigned char pick = size ? data[size - 1] : 0;
  bool preview = pick & 1;
  const std::vector<std::string>& set = kValueSets[(pick >> 1) % kValueSets.size()];

  std::vector<std::string> tokens;
  kestrin::tokensInPart(part, tokens);
  kestrin::FieldValues values;
  size_t i = 0;
  for (const std::string& name : kestrin::baseFieldNames(tokens)) values[name] = set[i++ % set.size()];
  for (const char* fixed : {"正文", "附件", "联系人", "联系电话", "空行"})
    if (!values.count(fixed)) values[fixed] = set[i++ % set.size()];

  std::string filled = kestrin::fillXML(std::string(part), values, preview);
  // The content controls bound to data, as the archive fill looks for them.
  for (const kestrin::dataBinding& b : kestrin::changedBindings(part, filled))
    (void)kestrin::removeBindings(filled, {b.tag});
  (void)kestrin::normalizeTokenRuns(part);
  (void)kestrin::fillParagraphSingle(part, values, !preview);
  return 0;
}
