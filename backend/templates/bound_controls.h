// bound_controls.h — content controls bound to document data. A content control (w:sdt) may be
// bound through w:dataBinding to a document property (docProps/core.xml) or to a node of a
// custom XML part; Word and LibreOffice show the bound value, not the control's text, when
// they open the file. A fill that changes such a control's text writes the text into the
// bound node too, or, where the binding cannot be followed, removes the binding, so that the
// filled text stays.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace kestrin {

// dataBinding is one content control's binding and the text the fill gave the control.
struct dataBinding {
  std::string tag;  // the w:dataBinding element as it stands in the part
  std::string storeItemID;
  std::string xpath;
  std::string prefixMappings;
  std::string value;
};

// changedBindings lists the bound content controls of filled whose text the fill changed: a
// control whose binding element stands in original around text with a placeholder and whose
// text differs in filled. A control's text is the text of its runs, paragraphs joined by
// line feeds.
std::vector<dataBinding> changedBindings(std::string_view original, std::string_view filled);

// setBoundValue writes b.value into the node of the data part store that b.xpath names and
// returns the rewritten part in out. It follows absolute paths of element steps with
// positions ("/ns1:coreProperties[1]/ns0:title[1]"), an attribute as the last step, the
// prefixes bound in b.prefixMappings. It fails for another path, a prefix without a mapping, a
// part that is not well-formed or larger than 16 MiB, and a path that names no node.
Error setBoundValue(std::string_view store, const dataBinding& b, std::string& out);

// removeBindings returns part without the w:dataBinding elements listed in tags.
std::string removeBindings(std::string_view part, const std::vector<std::string>& tags);

// kCorePropertiesStoreID is the store ID under which Word binds to docProps/core.xml.
inline constexpr std::string_view kCorePropertiesStoreID = "{6C3C8BC8-F283-45AE-878A-BAB7291924A1}";
// kExtendedPropertiesStoreID is the one of docProps/app.xml.
inline constexpr std::string_view kExtendedPropertiesStoreID =
    "{6668398D-A668-4E3E-A5EB-62B293D839F1}";

// customXmlItemID returns the item ID ("{…}") that a custom XML properties part
// (customXml/itemProps1.xml) gives its item, or "" when it names none.
std::string customXmlItemID(std::string_view itemProps);

}  // namespace kestrin
