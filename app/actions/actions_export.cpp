// The three exports: .docx through the fill service, PDF through the office suite and OFD
// written from that PDF, each to a path chosen in the Save dialog and run on a background task
// behind the busy overlay.
#include <filesystem>
#include <utility>


#include "app/state/model.h"
#include "backend/base/fsutil.h"
#include "backend/base/textutil.h"
#include "backend/office/office_linux.h"

namespace kestrin {

std::string exportDefaultName(const FieldValues& values, const std::string& templateID,
                              const std::string& ext) {
  std::string_view title;
  if (auto it = values.find("标题"); it != values.end()) title = trimSpace(it->second);
  std::string cleaned;
  cleaned.reserve(title.size());
  for (char c : title) {
    switch (c) {
      case '/': case '\\': case ':': case '*': case '?': case '"':
      case '<': case '>': case '|': case '\r': case '\n':
        break;
      case '\t':
        cleaned += ' ';
        break;
      default:
        cleaned += c;
    }
  }
  std::string t(trimSpace(cleaned));
  if (t.empty()) t = templateID;

  size_t at = 0;
  for (int n = 0; at < t.size() && n < 80; ++n) {
    char32_t r;
    at += decodeRune(t, at, r);
  }
  t.resize(at);
  return t + "." + ext;
}

namespace {

// ExportKind holds what differs between the exports.
struct ExportKind {
  const char* ext;
  const char* title;
  std::vector<FileFilter> filters;
  const char* busyText;
};

const ExportKind kWord{"docx", "保存套打结果", {{"Word 文档", "*.docx"}, {"所有文件", "*.*"}},
                       "正在导出 Word…"};
const ExportKind kPDF{"pdf", "保存套打结果为 PDF", {{"PDF 文档", "*.pdf"}, {"所有文件", "*.*"}},
                      "正在导出 PDF…"};
const ExportKind kOFD{"ofd", "保存套打结果为 OFD", {{"OFD 版式文件", "*.ofd"}, {"所有文件", "*.*"}},
                      "正在导出 OFD…"};

using ExportWork = std::function<Error(const std::string& id, FieldValues& values,
                                       const std::string& path, bool autoBlankLines)>;

// runExport asks for the target path and runs work on a background task. The values and the
// template are those of the moment of the click; edits made meanwhile do not reach the file.
void runExport(AppState& st, const ExportKind& kind, ExportWork work) {
  st.checkUIThread("export");
  if (st.busy || st.selected.empty()) return;
  FieldValues values = st.collectFields();
  const bool autoBlank = st.autoBlankActive();
  const std::string name = exportDefaultName(values, st.selected, kind.ext);
  std::string path;
  if (!st.dialogs.save) return;
  if (Error err = st.dialogs.save(kind.title, kind.ext, name, kind.filters, path); err || path.empty())
    return;

  st.setBusy(true, kind.busyText);
  AppState* self = &st;
  auto queue = st.uiQueue;
  runInBackground([self, queue, work = std::move(work), id = st.selected, autoBlank,
                   values = std::move(values), path]() mutable {
    Error err = work(id, values, path, autoBlank);
    postUpdate(queue, [self, err, path] {
      self->setBusy(false);
      // Without this line a failed export would look exactly like a successful one.
      if (err) self->setPreviewStatus("导出失败: " + err.message(), kStatusErr);
      else self->setExportOutcome(path);
    });
  });
}

}  // namespace

void AppState::generate() {
  runExport(*this, kWord, services.fillAndExport);
}

void AppState::openPath(const std::string& path) {
  checkUIThread("openPath");
  if (path.empty() || !openURL) return;
  // Only links to local files reach the desktop.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (!ec) openURL(fileURL(absolute.string()));
}

void AppState::openFolderOf(const std::string& path) {
  if (path.empty()) return;
  openPath(std::filesystem::path(path).parent_path().string());
}

namespace {

// exportBytes runs an export whose service returns the file's bytes.
void exportBytes(AppState& st, const ExportKind& kind,
                 const std::function<Error(const std::string&, FieldValues&, std::string&, bool)>& make) {
  runExport(st, kind,
            [make](const std::string& id, FieldValues& values, const std::string& path,
                   bool autoBlankLines) {
              std::string bytes;
              if (Error err = make(id, values, bytes, autoBlankLines)) return err;
              // Written beside the target and renamed over it, so that a failed write never
              // destroys a file the user chose to replace.
              return Error::Wrap("写出文件失败", writeFileAtomic(path, bytes, 0644));
            });
}

}  // namespace

void AppState::exportPDF() { exportBytes(*this, kPDF, services.exportPDF); }

void AppState::exportOFD() { exportBytes(*this, kOFD, services.exportOFD); }

}  // namespace kestrin
