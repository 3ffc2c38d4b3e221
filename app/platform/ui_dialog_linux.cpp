/*
 * Builds Qt file dialogs from the program's filter lists and runs them modally. makeFilter turns
 * each FileFilter into one Qt name filter; makeOpenDialog and makeSaveDialog configure a dialog
 * with it. OpenFileDialog and SaveFileDialog run that dialog under a ScopedQtChinese and return
 * the chosen path through chosenPath. Cancelling gives an empty path, and no error is ever
 * returned.
 */
#include "app/platform/ui_dialog_linux.h"

#include <QFileDialog>
#include <QStringList>

#include "app/platform/qt_chinese.h"

namespace kestrin {

namespace {

// chosenPath runs the dialog and returns the selected file, or "" when it was cancelled.
std::string chosenPath(QFileDialog& dialog) {
  // Any result other than Accepted, such as closing the window, counts as cancelling.
  if (dialog.exec() != QDialog::Accepted) return "";
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return "";
  return files.first().toStdString();
}

}  // namespace

std::string makeFilter(const std::vector<FileFilter>& filters) {
  std::string out;
  for (const auto& f : filters) {
    if (!out.empty()) out += ";;";
    out += f.description + " (";
    std::string patterns;
    size_t start = 0;
    // The loop runs up to start == size so the last piece is read even when the pattern ends in
    // ";". Empty pieces are dropped, e.g. "*.txt;;*.docx" gives "*.txt *.docx", and an empty
    // pattern gives "description ()".
    while (start <= f.pattern.size()) {
      size_t end = f.pattern.find(';', start);
      if (end == std::string::npos) end = f.pattern.size();
      std::string p = f.pattern.substr(start, end - start);
      // On Windows "*.*" matches every file; here it would need a dot in the name.
      if (p == "*.*") p = "*";
      if (!p.empty()) patterns += (patterns.empty() ? "" : " ") + p;
      start = end + 1;
    }
    out += patterns + ")";
  }
  return out;
}

std::unique_ptr<QFileDialog> makeOpenDialog(const std::string& title,
                                            const std::vector<FileFilter>& filters) {
  auto dialog = std::make_unique<QFileDialog>(nullptr, QString::fromStdString(title));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(QString::fromStdString(makeFilter(filters)));
  return dialog;
}

std::unique_ptr<QFileDialog> makeSaveDialog(const std::string& title,
                                            const std::string& defaultExt,
                                            const std::string& defaultName,
                                            const std::vector<FileFilter>& filters) {
  auto dialog = std::make_unique<QFileDialog>(nullptr, QString::fromStdString(title));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // Keeps Qt's overwrite confirmation switched on.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog->setNameFilter(QString::fromStdString(makeFilter(filters)));
  dialog->setDefaultSuffix(QString::fromStdString(defaultExt));
  // selectFile fills in the name field; this is skipped when no default name is given.
  if (!defaultName.empty()) dialog->selectFile(QString::fromStdString(defaultName));
  return dialog;
}

Error OpenFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                     std::string& path) {
  // The titles and filters are Chinese; so are Qt's buttons and messages around them.
  ScopedQtChinese chinese;
  auto dialog = makeOpenDialog(title, filters);
  path = chosenPath(*dialog);
  // Always succeeds; callers tell a cancel apart by the empty path.
  return {};
}

Error SaveFileDialog(const std::string& title, const std::string& defaultExt,
                     const std::string& defaultName, const std::vector<FileFilter>& filters,
                     std::string& path) {
  ScopedQtChinese chinese;
  auto dialog = makeSaveDialog(title, defaultExt, defaultName, filters);
  path = chosenPath(*dialog);
  return {};
}

}  // namespace kestrin
