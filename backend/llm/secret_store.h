// secret_store.h — the API key in the user's protected store, one entry per data folder.
#pragma once
#include <string>

#include "backend/base/error.h"

namespace kestrin {

// The operations fail with a Chinese sentence that says what to do (start the secret service,
// unlock the keyring); the service's own English text is logged as "[llm] 系统密钥服务的错误原文:
// …", unless logFailure is false, for a caller to whom the failure does not matter.

// storeAPIKey puts key into the protected store as the entry of the configuration folder dir,
// replacing the folder's earlier entry. It fails when no secret service answers or the service
// refuses; the key is then stored nowhere. No message contains the key.
Error storeAPIKey(const std::string& dir, const std::string& key);

// lookupAPIKey stores the key of dir's entry in out, or "" when there is none. It fails when
// no secret service answers.
Error lookupAPIKey(const std::string& dir, std::string& out, bool logFailure = true);

// deleteAPIKey removes dir's entry; a folder without an entry is no failure.
Error deleteAPIKey(const std::string& dir, bool logFailure = true);

}  // namespace kestrin
