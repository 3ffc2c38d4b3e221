// yaml_edit.h — removing one top-level key from a YAML file without losing its comments.
#pragma once
#include <string>

#include "backend/base/error.h"

namespace kestrin {

// hasTopLevelYAMLKey reports in found whether the document's top-level mapping has a key whose
// text is key. It fails when text is not valid YAML.
Error hasTopLevelYAMLKey(const std::string& text, const std::string& key, bool& found);

// removeTopLevelYAMLKey stores in out the text with the first top-level key named key removed
// together with its value; every other line stays byte for byte, comments included. The edit is
// made on the text and then checked: the result must parse to the old tree without that key,
// else it fails and out is left empty. A key of that name inside another mapping is never
// touched.
Error removeTopLevelYAMLKey(const std::string& text, const std::string& key, std::string& out);

}  // namespace kestrin
