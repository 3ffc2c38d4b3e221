// embed_data.h — keeps the data folder's copy of the built-in files up to date.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "backend/base/embedded.h"

namespace kestrin {

// ensureEmbeddedData writes every built-in file into the user data folder where the copy on
// disk is missing or differs, logging one "[data]" line per file written or failed. Files the
// program does not carry are never touched. Without a user base folder it does nothing.
void ensureEmbeddedData();

// ensureEmbeddedDataIn does the same for an explicit target folder and file set.
void ensureEmbeddedDataIn(const std::string& target, std::span<const EmbeddedFile> files);

// sameContent reports whether the file at path can be read and holds exactly bytes.
bool sameContent(const std::string& path, std::string_view bytes);

}  // namespace kestrin
