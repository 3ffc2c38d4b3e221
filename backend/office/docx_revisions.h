// docx_revisions.h — laying out a document with tracked changes as if they were accepted.
#pragma once
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace kestrin {

// hasRevisionMarks reports whether a WordprocessingML part holds tracked insertions,
// deletions, moves or formatting changes.
bool hasRevisionMarks(std::string_view xml);

// showRevisionsAsAccepted checks the .docx held in docx for tracked changes. When there are
// none it leaves out empty and rewritten false. Otherwise it stores in out a copy whose
// settings ask for the final view (insertions shown plainly, deletions hidden), which is how
// the document reads once every revision is accepted, and sets rewritten. It fails on bytes
// that are no readable archive.
Error showRevisionsAsAccepted(std::string_view docx, std::string& out, bool& rewritten);

}  // namespace kestrin
