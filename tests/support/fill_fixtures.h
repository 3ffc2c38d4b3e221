// fill_fixtures.h — the built-in templates in a data folder of the test's own, and a set of
// field values chosen to break careless XML handling.
#pragma once
#include <string>
#include <vector>

#include "backend/templates/fields.h"
#include "tests/support/testutil.h"

namespace kestrin::test {

// BuiltinData is a private data folder (APPDATA) holding the built-in files, with the
// catalogue and the system configuration loaded from it. TMPDIR points into it too, so a
// test can see which temporary folders were left behind.
struct BuiltinData {
  LogCapture quiet;
  TempDir home;
  ScopedEnv appdata{"APPDATA", home.path};
  std::string tmp = home / "tmp";
  ScopedEnv tmpdir{"TMPDIR", tmp};
  BuiltinData();
  // tempEntries lists the names in the temporary folder.
  std::vector<std::string> tempEntries() const;
};

// builtinTemplateIDs lists the four built-in templates in catalogue order.
const std::vector<std::string>& builtinTemplateIDs();

// hardValues is one value for every field of the built-in templates: ampersands, angle
// brackets, quotes and apostrophes, line breaks in single-line fields, a three-line body with
// an empty line, three attachments, 空行 = 3, only the telephone of the contact line, an empty
// title. Organisation, issue date and document number come from the field defaults.
FieldValues hardValues();

// hardValuesText lists the non-empty paragraphs of the template filled in export mode with
// hardValues and the field defaults, top to bottom: each value where the template puts it,
// read back as typed (a line break inside a single-line field stays inside its paragraph).
std::vector<std::string> hardValuesText(const std::string& templateID);

// valuesFor keeps those of values that the template has, plus every other field empty, as
// the desktop program's map for that template would be.
FieldValues valuesFor(const std::string& templateID, const FieldValues& values);

}  // namespace kestrin::test
