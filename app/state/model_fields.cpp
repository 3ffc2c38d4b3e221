// The field model: which fields the selected template has, their editors, and the field-value
// map and change key built from them.
#include <algorithm>
#include <string_view>

#include "app/state/model.h"
#include "backend/office/auto_layout.h"
#include "backend/templates/field_defaults.h"
#include "backend/templates/template_fields.h"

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

void AppState::selectTemplate(const std::string& id) {
  checkUIThread("selectTemplate");
  if (id == selected) return;
  selected = id;
  tmplStatus.clear();
  tmplStatusKind.clear();
  loadFields();
  prefillDocNumber();
  // The change of the field key schedules the new template's preview a moment later.
  clearPreview();
}

void AppState::loadFields() {
  checkUIThread("loadFields");
  fields.clear();
  // A template that cannot be read simply shows no fields; the user can pick another one.
  if (selected.empty() || GetTemplateFields(selected, fields)) fields.clear();
  for (const auto& name : fields) {
    auto [ed, created] = editors.try_emplace(name);
    if (created) ed->second.multiLine = isMultiLineField(name);
    if (name == "空行") ed->second.filter = "0123456789";
    editorClicks.try_emplace(name);
  }
  autoBlankApplies = autoBlankLinesApply(fields);
}

bool AppState::autoBlankActive() const {
  return autoBlankLines && autoBlankApplies && !(wordChecked && !wordAvailable);
}

void AppState::prefillDocNumber() {
  checkUIThread("prefillDocNumber");
  auto ed = editors.find("文号");
  if (ed == editors.end() || !IsDocNumberPlaceholder(ed->second.text)) return;
  // The default still holds "机构简称", so it stays a placeholder that the fill completes
  // with the organisation's short name.
  std::string number = DocNumberDefault(selected, "");
  if (number.empty()) return;
  ed->second.setText(number);
  values["文号"] = number;
}

FieldValues AppState::collectFields() const {
  checkUIThread("collectFields");
  FieldValues out;
  for (const auto& name : fields) out[name] = fieldValue(*this, name);
  return out;
}

std::string AppState::fieldsKey() const {
  checkUIThread("fieldsKey");
  std::string key = selected;
  // While 空行 is computed the number typed before does not count, but the switch does.
  const bool computed = autoBlankActive();
  for (const auto& name : fields) {
    key += '|';
    key += name;
    key += '=';
    if (computed && name == "空行") key += "\x01auto";
    else key += fieldValue(*this, name);
  }
  return key;
}

bool AppState::detectFieldsChange() {
  checkUIThread("detectFieldsChange");
  std::string key = fieldsKey();
  if (key == lastFieldsKey) return false;
  lastFieldsKey = std::move(key);
  schedulePreview(previewDelay());
  return true;
}

std::chrono::milliseconds AppState::previewDelay() const {
  if (!lastLayoutTime) return timing.previewDelay;
  // A fast layout lets the preview follow the typing closely; a slow one keeps the pause long
  // enough that a word typed on does not start a layout per character.
  const auto lo = std::min(timing.previewDelayMin, timing.previewDelay);
  return std::clamp(2 * *lastLayoutTime, lo, timing.previewDelay);
}

}  // namespace kestrin
