// ui_dialog_linux.h — the Open and Save As file dialogs.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/state/model.h"
#include "backend/base/error.h"

class QFileDialog;

namespace kestrin {

// makeFilter turns the filters into Qt's name-filter text, "文档 (*.txt *.docx);;所有文件 (*)":
// patterns separated by ";" become one space-separated list, and "*.*" means every file.
std::string makeFilter(const std::vector<FileFilter>& filters);

// OpenFileDialog shows the Open dialog and blocks until it closes. It returns the chosen
// existing file in path, or an empty path when the user cancelled.
Error OpenFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                     std::string& path);

// SaveFileDialog shows the Save As dialog with defaultName filled in and blocks until it
// closes. The dialog asks before an existing file is overwritten and appends defaultExt to
// a name typed without an extension. Results as for OpenFileDialog.
Error SaveFileDialog(const std::string& title, const std::string& defaultExt,
                     const std::string& defaultName, const std::vector<FileFilter>& filters,
                     std::string& path);

// FolderDialog shows a dialog that chooses an existing folder and blocks until it closes.
// Results as for OpenFileDialog.
Error FolderDialog(const std::string& title, std::string& path);

// makeOpenDialog and makeSaveDialog build the dialogs that the two functions above show; they
// have no owner window.
std::unique_ptr<QFileDialog> makeOpenDialog(const std::string& title,
                                            const std::vector<FileFilter>& filters);
std::unique_ptr<QFileDialog> makeSaveDialog(const std::string& title,
                                            const std::string& defaultExt,
                                            const std::string& defaultName,
                                            const std::vector<FileFilter>& filters);
std::unique_ptr<QFileDialog> makeFolderDialog(const std::string& title);

}  // namespace kestrin
