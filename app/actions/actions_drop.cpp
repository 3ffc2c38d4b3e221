// Files dropped on the window: a source document, a new template, or the rows of a batch.
#include <utility>

#include "app/state/model.h"
#include "backend/base/fsutil.h"
#include "backend/templates/template_add.h"
#include "backend/templates/templates.h"

namespace kestrin {

namespace {

// This list is appended to the notice shown for an unsupported drop.
constexpr const char* kAcceptedKinds =
    "可拖入文档（.txt / .docx / .doc / .pdf）、表格（.csv / .xlsx / .xls / .ods），"
    "或按住 Shift 拖入 .docx 添加为模板";

bool isSourceExt(const std::string& ext) {
  return ext == ".txt" || ext == ".docx" || ext == ".doc" || ext == ".pdf";
}

bool isSheetExt(const std::string& ext) {
  return ext == ".csv" || ext == ".xlsx" || ext == ".xls" || ext == ".ods";
}

}  // namespace

bool AppState::acceptsDrop() const {
  // Drops are refused while busy, while the AI settings or a template offer is open, or while a
  // batch runs.
  return !busy && !showAI && !templateOffer.open && batch.phase != BatchPhase::Running;
}

DropKind AppState::dropKind(const std::string& path, bool asTemplate) const {
  const std::string ext = lowerExtension(path);
  // A .docx becomes a template only with asTemplate or with the template dropdown open; otherwise
  // it is checked as a source. So "a.DOCX", lowered to ".docx", is a source without Shift.
  if (ext == ".docx" && (asTemplate || tmplDropdownOpen)) return DropKind::Template;
  if (isSourceExt(ext)) return DropKind::Source;
  if (isSheetExt(ext)) return DropKind::Rows;
  return DropKind::Unsupported;
}

void AppState::dropHoverFor(const std::vector<std::string>& paths, bool asTemplate) {
  checkUIThread("dropHoverFor");
  // The hover flag is set for any non-empty drag, even one of several files, which then shows the
  // one-file notice.
  dropHover = !paths.empty();
  if (paths.size() != 1) {
    dropHoverText = "一次只能拖入一个文件";
    return;
  }
  switch (dropKind(paths[0], asTemplate)) {
    case DropKind::Source: dropHoverText = "松开鼠标，作为内容源文档"; break;
    case DropKind::Template: dropHoverText = "松开鼠标，添加为模板"; break;
    case DropKind::Rows: dropHoverText = "松开鼠标，用此表格批量生成"; break;
    case DropKind::Unsupported: dropHoverText = "不支持此类文件"; break;
  }
}

void AppState::dropFiles(const std::vector<std::string>& paths, bool asTemplate) {
  checkUIThread("dropFiles");
  // The hover is cleared before any check, so a refused drop never leaves the overlay on screen.
  dropHover = false;
  if (paths.empty() || !acceptsDrop()) return;
  if (paths.size() != 1) {
    setExtractStatus("一次只能拖入一个文件", kStatusErr);
    return;
  }
  const std::string& path = paths[0];
  switch (dropKind(path, asTemplate)) {
    case DropKind::Source:
      useSourceFile(path);
      return;
    case DropKind::Template:
      tmplDropdownOpen = false;
      offerTemplate(path);
      return;
    case DropKind::Rows:
      if (selected.empty()) {
        tmplStatus = "请先选择模板，再拖入表格批量生成";
        tmplStatusKind = kStatusErr;
        return;
      }
      // A result on screen gives way to the new batch.
      if (batch.phase == BatchPhase::Done) closeBatch();
      openBatch();
      useBatchRows(path);
      return;
    case DropKind::Unsupported:
      setExtractStatus("不支持的文件：" + baseName(path) + "。" + kAcceptedKinds, kStatusErr);
      return;
  }
}

void AppState::useSourceFile(const std::string& path) {
  checkUIThread("useSourceFile");
  // A source dropped or picked during a busy phase is ignored.
  if (busy) return;
  sourcePath = path;
  sourceFileName = baseName(path);
  setExtractStatus("已选择：" + sourceFileName, kStatusOK);
}

void AppState::offerTemplate(const std::string& path) {
  checkUIThread("offerTemplate");
  NewTemplate t;
  // newTemplateFor supplies the id and whether a template of that name already exists; the offer
  // is reset and shown only when it succeeds.
  if (Error err = newTemplateFor(path, t)) {
    tmplStatus = "无法添加为模板: " + err.message();
    tmplStatusKind = kStatusErr;
    return;
  }
  templateOffer = TemplateOffer{};
  templateOffer.open = true;
  templateOffer.path = path;
  templateOffer.id = t.id;
  templateOffer.exists = t.exists;
}

void AppState::acceptTemplateOffer() {
  checkUIThread("acceptTemplateOffer");
  TemplateOffer& o = templateOffer;
  // adding keeps a second click from starting a second add, and cancelTemplateOffer refuses while
  // it is set.
  if (!o.open || o.adding) return;
  o.adding = true;
  o.error.clear();
  AppState* self = this;
  auto queue = uiQueue;
  // The user has seen the name taken and agreed to replace it; otherwise nothing is replaced.
  runInBackground([self, queue, path = o.path, replace = o.exists] {
    NewTemplate t;
    bool existed = false;
    Error err = AddFillTemplate(path, replace, t, existed);
    postUpdate(queue, [self, err, t, existed] {
      TemplateOffer& o = self->templateOffer;
      o.adding = false;
      if (err) {
        // A file of that name appeared meanwhile: the next click replaces it, knowingly.
        if (existed) o.exists = true;
        o.error = err.message();
        return;
      }
      o = TemplateOffer{};
      self->reloadTemplates();
      // The same name as the template in use: its fields are read anew from the new file.
      if (self->selected == t.id) self->selected.clear();
      self->selectTemplate(t.id);
      self->tmplStatus = "已添加模板：" + t.id;
      self->tmplStatusKind = kStatusOK;
    });
  });
}

void AppState::cancelTemplateOffer() {
  checkUIThread("cancelTemplateOffer");
  if (templateOffer.adding) return;
  templateOffer = TemplateOffer{};
}

void AppState::reloadTemplates() {
  checkUIThread("reloadTemplates");
  templates = fillTemplates();
  // The click areas are rebuilt with one slot more than there are templates, so their count
  // follows the reloaded list.
  tmplOptionClicks.assign(templates.size() + 1, Clickable{});
}

}  // namespace kestrin
