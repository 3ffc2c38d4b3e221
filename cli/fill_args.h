// fill_args.h — the options shared by the commands that fill a template:
// "ID -o OUT [--preview] [--auto-blank-lines] [--set NAME=VALUE]... [--values FILE.json]".
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/office/auto_layout.h"
#include "backend/templates/fields.h"
#include "cli/commands.h"

namespace kestrin::cli {

// FillArgs holds what the command line said.
struct FillArgs {
  std::string templateID;
  std::string out;
  bool preview = false;
  bool autoBlankLines = false;                             // --auto-blank-lines
  std::string valuesFile;                                  // --values, "" when absent
  std::vector<std::pair<std::string, std::string>> sets;   // --set, in order, "\n" decoded
};

// parseFillArgs reads args into out. --preview is accepted only when allowPreview is set,
// --auto-blank-lines only when allowAutoBlankLines is. It returns false, with a short Chinese
// reason in problem, for wrong usage.
bool parseFillArgs(const Args& args, bool allowPreview, bool allowAutoBlankLines, FillArgs& out,
                   std::string& problem);

// readValuesFile reads a JSON object of field name to text from path (at most 16 MiB) into out.
Error readValuesFile(const std::string& path, FieldValues& out);

// templateValues builds the field-value map the desktop program would fill: one entry per
// field of the template, empty unless the values file or a --set (which wins) gives it. Names
// the template does not have are left out and listed in ignored. It fails when the template
// is unknown or unreadable, or the values file cannot be read or is not a JSON object of texts.
Error templateValues(const FillArgs& args, FieldValues& values, std::vector<std::string>& ignored);

// prepareFill parses args, builds the map with templateValues and warns on standard error about
// each ignored name. It returns 0 when the command can go on, otherwise the exit status to
// return (2 for wrong usage, with the usage printed; 1 for a failure, with its message).
int prepareFill(const Args& args, bool allowPreview, bool allowAutoBlankLines, FillArgs& out,
                FieldValues& values);

// printLayoutReport tells on standard error what --auto-blank-lines did: the 空行 chosen, or
// that the template has nothing to place, and each warning of the layout.
void printLayoutReport(const FillArgs& args, const LaidOutDocument& report);

// LaidOutExport lays the filled template out and returns the exported file's bytes in out.
using LaidOutExport = std::function<Error(const std::string& templateID, FieldValues& values,
                                          std::string& out, bool autoBlankLines,
                                          LaidOutDocument* report)>;

// runLaidOutExport is a fixed-layout export command (pdf, ofd): it fills, exports, writes the
// file atomically (a file already there is replaced only by a complete one) and reports what
// --auto-blank-lines did. A failed write reads writeFailure followed by the cause.
int runLaidOutExport(const Args& args, const LaidOutExport& exportFile,
                     const std::string& writeFailure);

}  // namespace kestrin::cli
