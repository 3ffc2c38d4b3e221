// template_faces.h — the font faces a fill template sets its text in.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// facesInPart appends to out the faces one part's XML names that are not yet in it, in order
// of appearance: the attributes of w:rFonts (ascii, hAnsi, eastAsia, cs) and the
// font-family of VML text (the red header's mark), entity references decoded.
void facesInPart(std::string_view xml, std::vector<std::string>& out);

// templateFaces lists the faces of the .docx at path: those of the main document, the headers
// and footers and the styles, and, where the fill sets headings in faces of their own
// (withHeadingFaces), 黑体 and 楷体 after them. It fails only when the archive cannot be
// opened; unreadable parts are skipped.
Error templateFaces(const std::string& path, bool withHeadingFaces, std::vector<std::string>& out);

}  // namespace kestrin
