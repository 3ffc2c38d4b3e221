// xml_namespaces.h — the usual prefixes of the Office Open XML namespaces. Word writes
// WordprocessingML with "w:", "mc:" and the like, but the prefix is the writer's choice: tools
// that generate documents write "ns0:" or bind the namespace as the default one. Readers that
// look for "w:p" first bring a part to the usual prefixes.
#pragma once
#include <string>
#include <string_view>

namespace kestrin {

// kWordNamespace is the namespace of WordprocessingML's elements ("w:").
inline constexpr std::string_view kWordNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// usualPrefixOf returns the prefix Word writes for the namespace uri (the strict variants
// included), or "" for a namespace it does not know.
std::string_view usualPrefixOf(std::string_view uri);

// hasUsualPrefixes reports whether every namespace declaration in xml binds a known namespace
// to its usual prefix and no usual prefix to another namespace, so that names can be read as
// they are written. It looks at the declarations only and never fails.
bool hasUsualPrefixes(std::string_view xml);

// wordNamespacePrefix returns the prefix that xml's first declaration of WordprocessingML's
// namespace binds ("w", "ns0"; "" for the default namespace), or "w" when xml declares it
// nowhere.
std::string wordNamespacePrefix(std::string_view xml);

// withUsualPrefixes returns xml with every element and attribute of a known namespace written
// with its usual prefix, resolved through the declarations in scope, also the prefixes named
// in markup-compatibility attributes (Requires, Ignorable). Names of other namespaces that
// would read as a usual prefix get "_" after theirs. Markup is scanned leniently, as
// nextXmlToken does; text and everything else are copied unchanged.
std::string withUsualPrefixes(std::string_view xml);

}  // namespace kestrin
