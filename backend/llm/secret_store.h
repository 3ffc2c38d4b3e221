// secret_store.h — the API key in the user's protected store, one entry per data folder.
#pragma once
#include <string>

#include "backend/base/error.h"

namespace kestrin {

// storeAPIKey puts key into the protected store as the entry of the configuration folder dir,
// replacing the folder's earlier entry. It fails when no secret service answers or the service
// refuses; the key is then stored nowhere. No message contains the key.
Error storeAPIKey(const std::string& dir, const std::string& key);

// lookupAPIKey stores the key of dir's entry in out, or "" when there is none. It fails when
// no secret service answers.
Error lookupAPIKey(const std::string& dir, std::string& out);

// deleteAPIKey removes dir's entry; a folder without an entry is no failure.
Error deleteAPIKey(const std::string& dir);

}  // namespace kestrin
