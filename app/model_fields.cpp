// The field model: which fields the selected template has, their editors, and the field-value
// map and change key built from them.
#include <string_view>

#include "app/model.h"

namespace kestrin {

bool isMultiLineField(const std::string& name) {
  static constexpr std::string_view kMarks[] = {"正文", "纪要", "附件", "内容",
                                                "说明", "意见", "情况"};
  for (auto m : kMarks)
    if (name.find(m) != std::string::npos) return true;
  return false;
}

namespace {

// fieldValue is the editor's text, or the stored value for a field without an editor.
const std::string& fieldValue(const AppState& st, const std::string& name) {
  static const std::string kEmpty;
  if (auto ed = st.editors.find(name); ed != st.editors.end()) return ed->second.text;
  if (auto v = st.values.find(name); v != st.values.end()) return v->second;
  return kEmpty;
}

}  // namespace

FieldValues AppState::collectFields() const {
  checkUIThread("collectFields");
  FieldValues out;
  for (const auto& name : fields) out[name] = fieldValue(*this, name);
  return out;
}

std::string AppState::fieldsKey() const {
  checkUIThread("fieldsKey");
  std::string key = selected;
  for (const auto& name : fields) {
    key += '|';
    key += name;
    key += '=';
    key += fieldValue(*this, name);
  }
  return key;
}

bool AppState::detectFieldsChange() {
  checkUIThread("detectFieldsChange");
  std::string key = fieldsKey();
  if (key == lastFieldsKey) return false;
  lastFieldsKey = std::move(key);
  schedulePreview(timing.previewDelay);
  return true;
}

}  // namespace kestrin
