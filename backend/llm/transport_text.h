// transport_text.h — what the user reads when the model service could not be reached: one
// Chinese sentence per kind of failure of the HTTP library, saying what to check. The
// library's own English text goes to the log only.
#pragma once
#include <chrono>
#include <string>

namespace kestrin {

// transportMessage returns the sentence for a transfer that ended without an answer. code is
// libcurl's result code, connectCode the status a proxy gave to the tunnel request (0 when
// there was none), limit the attempt's time limit and host the service's host name.
std::string transportMessage(int code, long connectCode, std::chrono::milliseconds limit,
                             const std::string& host);

// isCertificateFailure reports whether code means that the service's certificate was refused:
// a second attempt would only be refused again.
bool isCertificateFailure(int code);

}  // namespace kestrin
