// docx_revisions.h — laying out a document with tracked changes as if they were accepted.
#pragma once
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace kestrin {

// hasRevisionMarks reports whether a WordprocessingML part holds tracked insertions,
// deletions, moves or formatting changes.
bool hasRevisionMarks(std::string_view xml);

// showRevisionsAsAccepted checks the document at docx for tracked changes. When there are
// none it writes nothing and leaves rewritten false. Otherwise it writes a copy to out whose
// settings ask for the final view (insertions shown plainly, deletions hidden), which is how
// the document reads once every revision is accepted, and sets rewritten. The source file
// is never changed.
Error showRevisionsAsAccepted(const std::string& docx, const std::string& out, bool& rewritten);

}  // namespace kestrin
