// templates.h — the template catalogue: the .docx files in the template folder, by ID.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// TemplateEntry is one fill template. ID and Name are the file name without ".docx";
// File is the file name inside the template folder.
struct TemplateEntry {
  std::string ID;
  std::string Name;
  std::string File;
};

// loadFillTemplates rebuilds the catalogue from the template folder: every entry that is not
// a folder and whose name ends in exactly ".docx", sorted by file name. A missing folder
// leaves the catalogue empty.
void loadFillTemplates();

// fillTemplates returns a copy of the catalogue as the last loadFillTemplates built it. Both may
// be called from any thread.
std::vector<TemplateEntry> fillTemplates();

// resolveFillTemplateFile returns the full path of the template with this ID, or the error
// "未找到模板: ID" when the catalogue has no such entry.
Error resolveFillTemplateFile(const std::string& id, std::string& path);

// docNumberFormats maps a built-in template ID to its document-number format, in which
// "机构简称" and "{Y}" are replaced by the organisation's short name and the year.
const std::map<std::string, std::string>& docNumberFormats();

}  // namespace kestrin
