// template_add.h — a .docx of the user's own made a template: checked, then copied into the
// template folder, where the catalogue finds it.
#pragma once
#include <string>

#include "backend/base/error.h"

namespace kestrin {

// NewTemplate is what adding a file as a template would give.
struct NewTemplate {
  std::string id;     // the template's ID: the file name without ".docx"
  std::string file;   // its file name in the template folder
  bool exists = false;  // the template folder already has a file of that name
};

// newTemplateFor tells what adding the file at src would give, without adding it. It refuses a
// file whose name does not end in ".docx" (in any case), a name that the template folder cannot
// take, and the names of the built-in templates, which the program restores at every start.
Error newTemplateFor(const std::string& src, NewTemplate& out);

// AddFillTemplate copies the .docx at src into the template folder as newTemplateFor names it
// and reloads the catalogue. The file must be a readable Word document of at most 64 MiB. A
// template of the same name is replaced only with replace; otherwise the call fails and sets
// existed. The copy is written whole or not at all, and the folder is never reached through a
// link.
Error AddFillTemplate(const std::string& src, bool replace, NewTemplate& out, bool& existed);

}  // namespace kestrin
